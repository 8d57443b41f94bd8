/*
 * Plays one media item at a time: a decode thread fills a bounded frame queue and an audio buffer,
 * and the main thread shows each frame when the clock reaches its time. The two sides meet in
 * Shared under its mutex; results of opening and seeking are posted to the main thread with a
 * generation, so that late ones are ignored. play starts present, which sets its own timer again
 * after each look at the queue. The clock is wall time from an anchor until audio samples arrive,
 * then the audio played. open and the destructor run closeItem, which joins the thread.
 */
#include "platform/player/media_player.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/cancel_token.h"
#include "platform/main_thread.h"
#include "platform/media/audio_reader.h"
#include "platform/media/media_error.h"
#include "platform/media/video_reader.h"

namespace velmora {

namespace {

constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;
constexpr size_t kAudioBufferFrames = kAudioRate / 2;   // half a second ahead of the device
// Frames due within this much are shown now: the timer has millisecond steps.
constexpr double kDueSlack = 0.002;
// Frames this far behind the clock, with a later one due too, are skipped to catch up.
constexpr double kCatchUpSeconds = 0.25;

}  // namespace

// What the main thread and the decode thread share. path and audioTrack are set before the thread
// starts and then stay as they are, so they are read without the lock; stop, seekRequest, frames
// and videoEnded need it.
struct MediaPlayer::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::filesystem::path path;
    std::optional<int64_t> audioTrack;

    struct SeekRequest {
        uint64_t id;
        MediaTime time;
    };
    std::optional<SeekRequest> seekRequest;
    CancelToken readerCancel;   // the current video reader's; cancelled by a new seek or the stop

    std::deque<PlayerFrame> frames;
    double decodeBusySeconds = 0;   // time the decode thread spent producing frames
    size_t capacity = 0;   // 0 until the first frame sizes it
    bool videoEnded = false;
    std::shared_ptr<AudioSampleBuffer> audio;

    std::thread thread;
};

namespace {

using Shared = MediaPlayer::Shared;

PlayerItemInfo describeItem(const MediaProbe& probe, bool playsAudio) {
    const VideoStreamInfo& v = probe.requireVideo();
    PlayerItemInfo info;
    info.duration = probe.duration ? probe.duration : v.duration;
    info.naturalWidth = v.codedWidth;
    info.naturalHeight = v.codedHeight;
    info.displayWidth = v.displayWidth();
    info.displayHeight = v.displayHeight();
    info.preferredTransform = v.transform;
    info.nominalFrameRate = v.nominalFrameRateValue();
    info.playsAudio = playsAudio;
    return info;
}

PlayerFrame toPlayerFrame(VideoFrame&& f) { return PlayerFrame{f.time, f.duration, std::move(f.bgra)}; }

// The decode thread of one item.
void decodeLoop(std::shared_ptr<MediaPlayer::Shared> shared, MediaPlayer* player, uint64_t generation,
                std::function<void(MediaPlayer*, uint64_t, PlayerItemInfo, std::optional<PlayerFrame>, std::string)> opened,
                std::function<void(MediaPlayer*, uint64_t, uint64_t, PlayerFrame)> landed,
                std::function<void(MediaPlayer*, uint64_t, uint64_t, std::string)> missed) {
    Shared& s = *shared;
    std::unique_ptr<VideoReader> video;
    std::unique_ptr<AudioReader> audio;
    uint64_t audioEpoch = 0;
    std::optional<AudioBlock> pending;   // audio decoded but not yet in the buffer
    size_t pendingOffset = 0;            // frames of `pending` already written
    bool audioEnded = true;

    // Clearing first gives the epoch that later writes must carry, and drops samples of the former
    // position. A track that cannot be opened marks that epoch ended, so the video goes on under
    // the steady clock.
    auto openAudioAt = [&](std::optional<MediaTime> start) {
        audio.reset();
        pending.reset();
        pendingOffset = 0;
        audioEnded = true;
        if (!s.audio) return;
        audioEpoch = s.audio->clear();
        try {
            audio = std::make_unique<AudioReader>(
                s.path, AudioReadOptions{s.audioTrack, kAudioRate, kAudioChannels, start});
            audioEnded = false;
        } catch (const MediaError&) {
            s.audio->markEnded(audioEpoch);
        }
    };

    // Open the item and decode its first frame.
    CancelToken token;
    {
        std::lock_guard lock(s.mutex);
        // The check and the storing of the token share one lock with closeItem: either the stop is
        // seen here, or closeItem finds this token and cancels it.
        if (s.stop) return;
        token = CancelToken::create();
        s.readerCancel = token;
    }
    try {
        // Shown only: a joined file is refused by the import's check of the
        // whole file, and by whatever keeps a result.
        const MediaProbe probe = probeMediaToShow(s.path);
        VideoReadOptions options;
        options.cancel = token;
        options.checkWholeFile = false;
        video = std::make_unique<VideoReader>(s.path, options);
        std::optional<VideoFrame> first = video->next();
        if (!first) {
            if (token.isCancelled()) return;
            throw MediaError(MediaErrorCode::invalidMedia, "the video track has no frames");
        }
        // Unless the options set a capacity, the queue gets about 128 MiB of four-byte pixels,
        // held between 4 and 12 frames: 1920x1080 gives 16.2 and is cut to 12, 2560x1440 gives 9,
        // and 7680x4320 gives 1 and is raised to 4.
        if (s.capacity == 0) {
            const double frameBytes = std::max(1.0, 4.0 * first->width * first->height);
            const double fits = (128.0 * 1024 * 1024) / frameBytes;
            std::lock_guard lock(s.mutex);
            s.capacity = static_cast<size_t>(std::clamp(fits, 4.0, 12.0));
        }
        const bool withAudio = s.audioTrack && probe.audioByTrackId(*s.audioTrack);
        if (withAudio) {
            // Must be in place before opened is posted, because startAudio fetches the buffer on
            // the main thread.
            std::lock_guard lock(s.mutex);
            s.audio = std::make_shared<AudioSampleBuffer>(kAudioRate, kAudioChannels, kAudioBufferFrames);
        }
        if (withAudio) openAudioAt(std::nullopt);
        PlayerItemInfo info = describeItem(probe, withAudio);
        runOnMainThread(player, [=, frame = toPlayerFrame(std::move(*first))]() mutable {
            opened(player, generation, std::move(info), std::move(frame), {});
        });
    } catch (const std::exception& e) {
        if (token.isCancelled()) return;
        runOnMainThread(player, [=, text = std::string(e.what())] { opened(player, generation, {}, std::nullopt, text); });
        return;
    }

    // The lock is held at the top of each pass and let go around decoding, so that present and
    // seek do not wait for a reader. Each pass does one piece of work, in the order stop, seek,
    // video, audio.
    std::unique_lock lock(s.mutex);
    for (;;) {
        auto videoWanted = [&] { return video && !s.videoEnded && s.frames.size() < s.capacity; };
        auto audioWanted = [&] { return audio && !audioEnded && s.audio && s.audio->freeFrames() > 0; };
        // The audio buffer drains without telling us: look again every few milliseconds.
        s.wake.wait_for(lock, std::chrono::milliseconds(5),
                        [&] { return s.stop || s.seekRequest || videoWanted() || audioWanted(); });
        if (s.stop) return;

        if (s.seekRequest) {
            const Shared::SeekRequest request = *s.seekRequest;
            // Taken out under the lock, so a request found after the decoding below can only be a
            // newer one.
            s.seekRequest.reset();
            s.frames.clear();
            s.videoEnded = false;
            // The former token was cancelled by seek, so the new reader gets its own, stored where
            // the next seek or closeItem can cancel it.
            token = CancelToken::create();
            s.readerCancel = token;
            lock.unlock();
            std::optional<PlayerFrame> frame;
            std::string reason = "the seek found no frame";
            try {
                VideoReadOptions options;
                options.cancel = token;
                options.checkWholeFile = false;
                options.rangeStart = request.time;
                video = std::make_unique<VideoReader>(s.path, options);
                if (auto f = video->next()) frame = toPlayerFrame(std::move(*f));
            } catch (const MediaError& e) {
                video.reset();
                reason = e.what();
            }
            // Audio starts at the time of the frame found, not at the time asked for, so sound and
            // picture begin together.
            if (frame) openAudioAt(frame->time);
            lock.lock();
            if (s.stop) return;
            if (s.seekRequest) continue;   // a newer seek replaces this one
            if (!frame) {
                // Nothing to show: the seek still ends, with its reason, and playback
                // from here meets the end at once.
                s.videoEnded = true;
                runOnMainThread(player, [=] { missed(player, generation, request.id, reason); });
                continue;
            }
            runOnMainThread(player, [=, f = std::move(*frame)]() mutable { landed(player, generation, request.id, std::move(f)); });
            continue;
        }

        if (videoWanted()) {
            lock.unlock();
            std::optional<PlayerFrame> frame;
            bool failed = false;
            const auto started = std::chrono::steady_clock::now();
            try {
                if (auto f = video->next()) frame = toPlayerFrame(std::move(*f));
            } catch (const MediaError&) {
                failed = true;   // a stream that cannot go on ends here
            }
            const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            lock.lock();
            s.decodeBusySeconds += busy;
            if (s.stop) return;
            if (s.seekRequest) continue;
            // A cancelled reader that returns nothing has not reached the end; a failure, or an
            // empty answer without cancelling, does end the video.
            if (frame) s.frames.push_back(std::move(*frame));
            else if (failed || !token.isCancelled()) s.videoEnded = true;
            continue;
        }

        if (audioWanted()) {
            lock.unlock();
            if (!pending) {
                try {
                    pending = audio->next();
                } catch (const MediaError&) {
                    pending.reset();
                }
                pendingOffset = 0;
                if (!pending) {
                    audioEnded = true;
                    s.audio->markEnded(audioEpoch);
                }
            }
            if (pending) {
                const size_t total = pending->samples.size() / kAudioChannels;
                // The time belongs to the first frame not yet written: a block at 10 s with 480
                // frames already in gives 10.01 s, and the write starts at sample 960. What does
                // not fit stays in pending for a later pass.
                const MediaTime at = pending->time + MediaTime(static_cast<int64_t>(pendingOffset), kAudioRate);
                pendingOffset += s.audio->write(audioEpoch, at, pending->samples.data() + pendingOffset * kAudioChannels,
                                                total - pendingOffset);
                if (pendingOffset >= total) pending.reset();
            }
            lock.lock();
        }
    }
}

}  // namespace

MediaPlayer::MediaPlayer(QObject* parent) : MediaPlayer(Options{}, parent) {}

MediaPlayer::MediaPlayer(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // A negative count would become a huge size_t in open; 0 leaves the size to the decode thread.
    if (options_.frameQueueCapacity < 0) options_.frameQueueCapacity = 0;
    presentTimer_.setSingleShot(true);
    presentTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&presentTimer_, &QTimer::timeout, this, [this] { present(); });
    QObject::connect(&observerTimer_, &QTimer::timeout, this, [this] { notifyObservers(); });
}

MediaPlayer::~MediaPlayer() { closeItem(); }

// The thread is joined before the player's state is reset, because until then it uses the shared
// state and posts to this player. The join blocks the caller, so the reader is cancelled first.
// Time observers stay registered for the next item.
void MediaPlayer::closeItem() {
    presentTimer_.stop();
    observerTimer_.stop();
    if (shared_) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
            shared_->readerCancel.cancel();
        }
        shared_->wake.notify_all();
        if (shared_->thread.joinable()) shared_->thread.join();
        shared_.reset();
    }
    if (audio_) audio_->stop();
    audio_.reset();
    audioBuffer_.reset();
    audioDrives_ = false;
    // Posts of the closed item may still be queued for the main thread; with the number raised,
    // the handlers ignore them.
    ++generation_;
    status_ = PlayerItemStatus::unknown;
    info_ = {};
    errorText_.clear();
    playing_ = false;
    endReported_ = false;
    shown_.reset();
    stats_ = {};
    seekInFlight_ = false;
    seekErrorText_.clear();
    seekCompletions_.clear();   // nothing of the old item arrives, not even a cancelled seek
}

void MediaPlayer::open(const std::filesystem::path& path, std::optional<int64_t> audioTrackId) {
    closeItem();
    auto shared = std::make_shared<Shared>();
    shared->path = path;
    shared->audioTrack = audioTrackId;
    shared->capacity = static_cast<size_t>(options_.frameQueueCapacity);
    shared_ = shared;
    auto opened = [](MediaPlayer* p, uint64_t g, PlayerItemInfo info, std::optional<PlayerFrame> first, std::string error) {
        p->handleOpened(g, std::move(info), std::move(first), std::move(error));
    };
    auto landed = [](MediaPlayer* p, uint64_t g, uint64_t id, PlayerFrame f) { p->handleSeekLanded(g, id, std::move(f)); };
    auto missed = [](MediaPlayer* p, uint64_t g, uint64_t id, std::string reason) {
        p->handleSeekMissed(g, id, std::move(reason));
    };
    shared->thread = std::thread(decodeLoop, shared, this, generation_, opened, landed, missed);
}

void MediaPlayer::handleOpened(uint64_t generation, PlayerItemInfo info, std::optional<PlayerFrame> first,
                               std::string error) {
    if (generation != generation_ || status_ != PlayerItemStatus::unknown) return;
    if (!first) {
        status_ = PlayerItemStatus::failed;
        errorText_ = std::move(error);
        playing_ = false;
        if (statusObserver_) statusObserver_(status_);
        return;
    }
    info_ = std::move(info);
    status_ = PlayerItemStatus::readyToPlay;
    // A seek made before the item was ready brings its own frame, so this one is neither shown nor
    // used as the clock's anchor.
    if (!seekInFlight_) {
        anchorClock(first->time.seconds());
        show(std::move(*first));
    }
    startAudio();
    if (statusObserver_) statusObserver_(status_);
    // A play before readiness only set playing_; the real start happens here, or after the landing
    // when a seek is under way.
    if (playing_ && !seekInFlight_) play();
}

// Without a buffer, a device or a fitting format audio_ stays empty, and the clock runs on wall
// time alone.
void MediaPlayer::startAudio() {
    {
        std::lock_guard lock(shared_->mutex);
        audioBuffer_ = shared_->audio;
    }
    if (!audioBuffer_) return;
    AudioOutputFactory factory = options_.audioOutput ? options_.audioOutput : AudioOutputFactory(&makeSystemAudioOutput);
    audio_ = factory();
    if (audio_ && !audio_->start(audioBuffer_)) audio_.reset();
}

void MediaPlayer::handleSeekLanded(uint64_t generation, uint64_t seekId, PlayerFrame frame) {
    if (generation != generation_ || seekId != seekId_) return;
    seekInFlight_ = false;
    endReported_ = false;
    // The decode thread has already cleared the buffer for this seek, as flush requires. The clock
    // then runs from the landed frame until present finds audio again.
    if (audio_) audio_->flush();
    audioDrives_ = false;
    anchorClock(frame.time.seconds());
    show(std::move(frame));
    if (auto it = seekCompletions_.find(seekId); it != seekCompletions_.end()) {
        // Moved out and erased before the call, because the completion may start another seek or
        // close the item, and both change the map.
        auto completion = std::move(it->second);
        seekCompletions_.erase(it);
        if (completion) completion(true);
    }
    if (generation != generation_) return;   // the completion may have closed the item
    notifyObservers();
    if (generation == generation_ && playing_) play();
}

void MediaPlayer::handleSeekMissed(uint64_t generation, uint64_t seekId, std::string reason) {
    if (generation != generation_ || seekId != seekId_) return;
    seekInFlight_ = false;
    seekErrorText_ = std::move(reason);
    if (auto it = seekCompletions_.find(seekId); it != seekCompletions_.end()) {
        auto completion = std::move(it->second);
        seekCompletions_.erase(it);
        if (completion) completion(false);
    }
    // A play that waited on the landing goes on from the frame on screen, to the end.
    if (generation == generation_ && playing_) play();
}

void MediaPlayer::play() {
    if (status_ == PlayerItemStatus::failed) return;
    playing_ = true;
    // A play with nothing left to show ends again at once, and says so.
    endReported_ = false;
    if (status_ != PlayerItemStatus::readyToPlay || seekInFlight_) return;   // starts once ready or landed
    anchorClock(currentTime().isNumeric() ? currentTime().seconds() : 0.0);
    if (audio_) audio_->resume();
    int ms = 33;
    // One timer serves all observers at the shortest interval, held between 1 and 33 ms: 0.5 s and
    // 0.01 s give 10 ms, 0.5 s alone gives 33.
    for (const auto& [token, o] : observers_) ms = std::min(ms, std::max(1, int(o.interval.seconds() * 1000)));
    observerTimer_.start(ms);
    schedulePresent(0);
}

void MediaPlayer::pause() {
    playing_ = false;
    presentTimer_.stop();
    observerTimer_.stop();
    if (audio_) audio_->pause();
    audioDrives_ = false;
}

double MediaPlayer::decodeBusySeconds() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->decodeBusySeconds;
}

MediaTime MediaPlayer::currentTime() const { return shown_ ? shown_->time : MediaTime::invalid(); }

void MediaPlayer::seek(const MediaTime& time, const MediaTime& before, const MediaTime& after,
                       std::function<void(bool)> completion) {
    (void)before;
    (void)after;
    // Every seek lands on the exact frame: the reader decodes from the key
    // frame anyway, so a tolerance would save no work.
    cancelPendingSeeks();
    if (!shared_ || status_ == PlayerItemStatus::failed || !time.isNumeric()) {
        if (completion) runOnMainThread(this, [completion] { completion(false); });
        return;
    }
    const uint64_t id = ++seekId_;
    seekErrorText_.clear();
    seekCompletions_[id] = std::move(completion);
    seekInFlight_ = true;
    presentTimer_.stop();
    {
        // Request and cancel go under one lock, so the decode thread, once it locks again after
        // being cancelled, finds the request. A second seek overwrites a request not yet taken up,
        // and the older one is then never decoded.
        std::lock_guard lock(shared_->mutex);
        shared_->seekRequest = Shared::SeekRequest{id, time};
        shared_->readerCancel.cancel();
    }
    shared_->wake.notify_all();
}

// Answers the waiting completions with false but leaves the decoder alone: a seek under way still
// lands and shows its frame. The map is emptied first, so a new seek's completion is not mixed
// with these.
void MediaPlayer::cancelPendingSeeks() {
    auto pending = std::move(seekCompletions_);
    seekCompletions_.clear();
    for (auto& [id, completion] : pending)
        if (completion) runOnMainThread(this, [c = std::move(completion)] { c(false); });
}

int MediaPlayer::addPeriodicTimeObserver(const MediaTime& interval, std::function<void(const MediaTime&)> observer) {
    const int token = nextObserverToken_++;
    observers_[token] = TimeObserver{interval, std::move(observer)};
    return token;
}

void MediaPlayer::removeTimeObserver(int token) { observers_.erase(token); }

void MediaPlayer::notifyObservers() {
    const uint64_t generation = generation_;
    // An observer may remove itself or close the item.
    std::vector<int> tokens;
    for (const auto& [token, o] : observers_) tokens.push_back(token);
    for (int token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // A copy, because removing the observer from inside its own call would destroy the
        // function that is running.
        auto fn = it->second.fn;
        if (fn) fn(currentTime());
        if (generation != generation_) return;
    }
}

void MediaPlayer::anchorClock(double mediaSeconds) {
    anchorMedia_ = mediaSeconds;
    anchorWall_ = std::chrono::steady_clock::now();
}

// Time of the epoch's first sample plus the seconds played: 12.5 s and 0.8 s played give 13.3.
// Empty until a sample was written, and clockSeconds then falls back on wall time.
std::optional<double> MediaPlayer::audioClockSeconds() const {
    if (!audio_ || !audioBuffer_) return std::nullopt;
    const auto first = audioBuffer_->firstTime();
    if (!first) return std::nullopt;
    return first->seconds() + audio_->playedSeconds();
}

double MediaPlayer::clockSeconds() const {
    if (!playing_) return shown_ ? shown_->time.seconds() : 0.0;
    const double steady =
        anchorMedia_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorWall_).count();
    if (audioDrives_)
        if (auto a = audioClockSeconds()) return *a;
    return steady;
}

void MediaPlayer::show(PlayerFrame frame) {
    shown_ = std::move(frame);
    if (frameObserver_) frameObserver_(*shown_);
}

// Waits at most 50 ms, so a frame 0.2 s away is approached in several looks and a change of clock
// is noticed soon.
void MediaPlayer::schedulePresent(double delaySeconds) {
    const int ms = static_cast<int>(std::clamp(delaySeconds, 0.0, 0.05) * 1000.0);
    presentTimer_.start(ms);
}

// One look at the queue: settles which clock rules, takes at most one due frame, shows it or
// detects the end, and sets the timer for the next look. Observers are called with the lock
// released, so they may call back into the player.
void MediaPlayer::present() {
    if (!shared_ || !playing_ || seekInFlight_ || status_ != PlayerItemStatus::readyToPlay) return;
    // Audio takes over as the clock once its first samples are known.
    if (!audioDrives_ && audio_ && audioBuffer_ && audioBuffer_->firstTime() && !audioBuffer_->ended())
        audioDrives_ = true;
    if (audioDrives_ && audioBuffer_->ended() && audioBuffer_->bufferedFrames() == 0) {
        // The audio track is over: the steady clock carries on from where it stopped.
        anchorClock(clockSeconds());
        audioDrives_ = false;
    }
    const double clock = clockSeconds();

    std::optional<PlayerFrame> next;
    std::optional<double> nextDue;
    bool ended = false;
    int64_t dropped = 0;
    {
        std::lock_guard lock(shared_->mutex);
        while (!shared_->frames.empty()) {
            const double due = shared_->frames.front().time.seconds();
            if (due > clock + kDueSlack) break;
            // With catchUp on, clock 5.0 and frames at 4.60, 4.64, 4.90 and 5.10, the first two
            // are over 0.25 s behind with a later one due and are dropped, 4.90 is only 0.10
            // behind and is shown, and 5.10 becomes nextDue.
            if (options_.catchUp && shared_->frames.size() > 1 && shared_->frames[1].time.seconds() <= clock &&
                clock - due > kCatchUpSeconds) {
                shared_->frames.pop_front();
                ++dropped;
                continue;
            }
            next = std::move(shared_->frames.front());
            shared_->frames.pop_front();
            break;
        }
        if (!shared_->frames.empty()) nextDue = shared_->frames.front().time.seconds();
        // True only when the last frame has left the queue; if this look took it, the end is dealt
        // with in a later one.
        ended = shared_->videoEnded && shared_->frames.empty();
    }
    shared_->wake.notify_all();
    stats_.framesDropped += dropped;

    if (next) {
        // A frame's allowed lateness is its own duration, else one period of the nominal rate,
        // else 1/30 s. At 25 frames a second, 60 ms behind counts as late and 30 ms does not.
        double interval = 1.0 / 30.0;
        if (next->duration && next->duration->isNumeric() && next->duration->seconds() > 0)
            interval = next->duration->seconds();
        else if (info_.nominalFrameRate && *info_.nominalFrameRate > 0)
            interval = 1.0 / *info_.nominalFrameRate;
        const double late = clock - next->time.seconds();
        ++stats_.framesShown;
        if (late > interval) ++stats_.framesLate;
        stats_.worstLateSeconds = std::max(stats_.worstLateSeconds, late);
        const uint64_t generation = generation_;
        show(std::move(*next));
        // The frame observer may have closed the item or paused, and the timer must then stay off.
        if (generation != generation_ || !playing_) return;
    } else if (ended && shown_) {
        double length = 1.0 / 30.0;
        if (shown_->duration && shown_->duration->isNumeric() && shown_->duration->seconds() > 0)
            length = shown_->duration->seconds();
        else if (info_.nominalFrameRate && *info_.nominalFrameRate > 0)
            length = 1.0 / *info_.nominalFrameRate;
        // The last frame stays for its full length: shown at 9.96 s for 0.04 s, playback ends once
        // the clock reaches 9.998.
        const double end = shown_->time.seconds() + length;
        if (clock + kDueSlack >= end) {
            // Paused and marked before the call, so an observer that plays or seeks again is not
            // undone afterwards.
            pause();
            if (!endReported_) {
                endReported_ = true;
                if (endObserver_) endObserver_();
            }
            return;
        }
        schedulePresent(end - clock);
        return;
    }
    // Aims 1 ms ahead and loses under 1 ms to whole milliseconds, which kDueSlack covers: a frame
    // due in 33.4 ms gives a 32 ms timer, 1.4 ms early. The clock is read afresh because showing a
    // frame takes time.
    if (nextDue) schedulePresent(std::max(0.0, *nextDue - clockSeconds() - kDueSlack / 2));
    else schedulePresent(0.004);   // the decoder is behind: look again shortly
}

}  // namespace velmora
