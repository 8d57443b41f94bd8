#include "platform/media/video_reader.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <utility>

#include "platform/media/bgra_converter.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/h264_timing_trimmer.h"

namespace velmora {

using namespace media_detail;

namespace {

// How far before the range start a seek lands, by attempt; after the last
// one decoding starts at the beginning of the file. The first seek goes to
// the key frame at or before the start, which decodes the fewest frames; the
// later ones step back when that seek lands after the start, or the decode
// from there reaches the end without a frame at or before it.
constexpr int64_t kSeekMarginsSeconds[] = {0, 1, 4, 16};
constexpr int kMaxSeekAttempts = static_cast<int>(std::size(kSeekMarginsSeconds));
// Consecutive packets the decoder may reject before the read gives up.
constexpr int kMaxConsecutiveDecodeErrors = 500;
// Packets read at the start of a stream whose decoder reorders pictures, to
// tell whether their presentation timestamps are stored (they then go back
// somewhere among these) or are only the decode order's (B-frames stored
// without composition offsets: they only go forward).
constexpr int kTimingScanPackets = 240;

}  // namespace

struct VideoReader::Impl {
    std::filesystem::path path;
    VideoReadOptions options;
    StopFlag cancelFlag;

    std::unique_ptr<InputFile> input;
    MediaProbe probe;
    VideoStreamInfo info;
    AVStream* stream = nullptr;
    AVRational timeBase{0, 1};
    UnclearedFramePools framePools;   // before the decoder: outlives it
    CodecContextPtr decoder;
    std::unique_ptr<H264TimingTrimmer> trimmer;   // timing-only reads of H.264
    PacketPtr packet = makePacket();
    FramePtr scratch = makeFrame();
    bool demuxDone = false;
    bool flushSent = false;
    bool finished = false;
    int consecutiveErrors = 0;
    int64_t decodeErrors = 0;
    int64_t framesDecoded = 0;

    std::optional<MediaTime> endLimit;
    bool startResolved = true;
    int seekAttempt = 0;
    bool seekedAway = false;   // decoding began after the stream's first packet
    FramePtr held;             // the latest frame not after the range start
    MediaTime heldTime;
    FramePtr heldKey;          // with startAtKeyFrame: the latest key frame not after it
    MediaTime heldKeyTime;
    AVRational frameRate{0, 1};
    std::optional<MediaTime> lastAccepted;   // the time of the latest frame delivered or held
    std::optional<MediaTime> lastStep;       // from the one before it
    std::deque<std::pair<FramePtr, MediaTime>> ready;

    std::optional<MediaTime> lastTime;
    VideoTimestampGuess timestampGuess;
    // Whether the stream's pictures are timed by their decode timestamps
    // (see kTimingScanPackets), decided once, the first time a read seeks.
    std::optional<bool> timedByDecodeOrder;
    int64_t firstPacketPos = -1;   // file position of the stream's first packet
    bool awaitingFirstPacket = false;
    bool keyFrameFromPacketsTried = false;
    int64_t delivered = 0;
    int64_t skipped = 0;
    BgraConverter converter;
    AVColorRange streamRange = AVCOL_RANGE_UNSPECIFIED;
    MatPool pool;

    Impl(const std::filesystem::path& p, VideoReadOptions o) : path(p), options(std::move(o)) {
        if (options.rangeStart && !options.rangeStart->isNumeric())
            fail(MediaErrorCode::invalidArgument, "the range start is not a numeric time");
        if (options.rangeEnd && !options.rangeEnd->isNumeric())
            fail(MediaErrorCode::invalidArgument, "the range end is not a numeric time");
        if (options.rangeStart && options.rangeEnd && *options.rangeEnd < *options.rangeStart)
            fail(MediaErrorCode::invalidArgument, "the range ends before it starts");
        if (options.rangeEnd) endLimit = *options.rangeEnd + MediaTime(1, 1000000);
        startResolved = !options.rangeStart;
        cancelFlag.follow(options.cancel);
        openAt(0);
        probe = describeInput(*input);
    }

    // (Re)opens the file and the decoder, positioned for seek attempt `attempt`.
    void openInput() {
        input.reset();
        input = std::make_unique<InputFile>(path, cancelFlag.get());
        AVFormatContext* ctx = input->ctx();
        stream = chooseVideoStream(ctx, options.trackId);
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (ctx->streams[i] != stream) ctx->streams[i]->discard = AVDISCARD_ALL;
    }

    // Reads the first packets of the stream in a file of its own (see
    // kTimingScanPackets), leaving the reader's demuxer where it is.
    void decideTiming() {
        timedByDecodeOrder = false;
        if (stream->codecpar->video_delay <= 0) return;
        InputFile scan(path, cancelFlag.get());
        AVStream* scanned = chooseVideoStream(scan.ctx(), options.trackId);
        for (unsigned i = 0; i < scan.ctx()->nb_streams; ++i)
            if (scan.ctx()->streams[i] != scanned) scan.ctx()->streams[i]->discard = AVDISCARD_ALL;
        PacketPtr p = makePacket();
        int64_t lastPts = AV_NOPTS_VALUE;
        int seen = 0;
        bool forwardOnly = true;
        while (seen < kTimingScanPackets && !cancelFlag.isRaised() && av_read_frame(scan.ctx(), p.get()) >= 0) {
            if (p->stream_index == scanned->index) {
                if (seen++ == 0) firstPacketPos = p->pos;
                if (p->pts == AV_NOPTS_VALUE || (lastPts != AV_NOPTS_VALUE && p->pts <= lastPts)) forwardOnly = false;
                lastPts = p->pts;
            }
            av_packet_unref(p.get());
            if (!forwardOnly) break;
        }
        timedByDecodeOrder = forwardOnly && seen > 1;
    }

    void openAt(int attempt) {
        decoder.reset();
        openInput();
        timeBase = stream->time_base;
        info = describeVideoStream(stream);
        if (info.codedWidth <= 0 || info.codedHeight <= 0)
            fail(MediaErrorCode::invalidMedia, "the video track has no picture size");
        seekAttempt = attempt;
        seekedAway = false;
        lastAccepted = lastTime;
        lastStep.reset();
        frameRate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                       : stream->r_frame_rate;
        timestampGuess.reset();
        awaitingFirstPacket = false;
        if (options.rangeStart && attempt < kMaxSeekAttempts) {
            const MediaTime target = *options.rangeStart - MediaTime(kSeekMarginsSeconds[attempt], 1);
            const MediaTime first = info.startTime.value_or(MediaTime::zero());
            if (target.isNumeric() && target > first) {
                if (!timedByDecodeOrder) decideTiming();
                const int64_t ts = timestampFromTime(target, timeBase, true);
                seekedAway = av_seek_frame(input->ctx(), stream->index, ts, AVSEEK_FLAG_BACKWARD) >= 0;
                // A failed seek may leave the demuxer anywhere, not at the start: read from the start.
                if (!seekedAway) openInput();
                awaitingFirstPacket = seekedAway && *timedByDecodeOrder;
            }
        }
        const bool timingOnly = options.mode == VideoReadMode::timingOnly;
        trimmer = timingOnly ? H264TimingTrimmer::create(stream->codecpar) : nullptr;
        // Slices cut short leave the decoder little to do per frame, less than
        // handing frames between threads costs, so that decoder runs on one
        // thread (frame threads deliver the same frames and timestamps).
        const bool verify = options.mode == VideoReadMode::verify;
        decoder = openDecoder(stream, trimmer ? 1 : options.decoderThreads, true,
                              timingOnly ? DecoderUse::timingOnly
                                         : verify ? DecoderUse::verification : DecoderUse::pictures);
        if (trimmer) {
            framePools.attach(decoder.get());
            // Every cut-short slice ends in an error by design: keep those out of the log.
            decoder->log_level_offset = AV_LOG_INFO - AV_LOG_ERROR;
        }
        converter.setStreamColour(stream->codecpar->color_space, stream->codecpar->color_range);
        streamRange = stream->codecpar->color_range;
        demuxDone = flushSent = false;
        consecutiveErrors = 0;
        skipped = 0;
    }

    void noteDecodeError(int r) {
        if (r == AVERROR(ENOMEM)) fail(MediaErrorCode::internal, "out of memory while decoding", r);
        if (options.mode == VideoReadMode::verify) fail(MediaErrorCode::decodeFailed, "a packet does not decode", r);
        ++decodeErrors;
        if (++consecutiveErrors > kMaxConsecutiveDecodeErrors)
            fail(MediaErrorCode::decodeFailed, "the decoder rejects every packet of the video track", r);
    }

    // The next decoded frame in the decoder's output order, or null at the
    // end of the stream or on cancel.
    FramePtr decodeNext() {
        while (true) {
            if (cancelFlag.isRaised()) return nullptr;
            int r = avcodec_receive_frame(decoder.get(), scratch.get());
            if (r == 0) {
                consecutiveErrors = 0;
                if (options.mode == VideoReadMode::verify &&
                    (scratch->decode_error_flags != 0 || (scratch->flags & AV_FRAME_FLAG_CORRUPT)))
                    fail(MediaErrorCode::decodeFailed, "a frame decodes only with damage");
                FramePtr f = makeFrame();
                av_frame_move_ref(f.get(), scratch.get());
                return f;
            }
            if (r == AVERROR_EOF) return nullptr;
            if (r != AVERROR(EAGAIN)) {
                noteDecodeError(r);
                continue;
            }
            if (flushSent) return nullptr;
            if (demuxDone) {
                avcodec_send_packet(decoder.get(), nullptr);
                flushSent = true;
                continue;
            }
            r = av_read_frame(input->ctx(), packet.get());
            if (r == AVERROR_EOF) {
                if (indexReachesPastEnd(stream, input->fileSize()))
                    fail(MediaErrorCode::invalidMedia, "the movie file is truncated", r);
                demuxDone = true;
                continue;
            }
            if (r == AVERROR_EXIT || cancelFlag.isRaised()) return nullptr;
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) fail(MediaErrorCode::invalidMedia, "the movie file is damaged or truncated", r);
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (awaitingFirstPacket) {
                // Landing anywhere but on the stream's first packet, the full read has
                // seen the reordering that switches its times to the decode timestamps.
                awaitingFirstPacket = false;
                if (packet->pos < 0 || packet->pos != firstPacketPos) timestampGuess.seedReordered();
            }
            r = avcodec_send_packet(decoder.get(), trimmer ? trimmer->trim(packet.get()) : packet.get());
            av_packet_unref(packet.get());
            if (r == AVERROR(EAGAIN) && trimmer) trimmer->stop();
            if (r < 0 && r != AVERROR(EAGAIN)) noteDecodeError(r);
        }
    }

    // The frame's planes when it is 8-bit 4:2:0 with a siting the picture
    // can state; the picture then owns the frame.
    std::optional<Yuv420Picture> planesOf(FramePtr& frame) {
        if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return std::nullopt;
        Yuv420Picture p;
        switch (frame->chroma_location) {
        case AVCHROMA_LOC_UNSPECIFIED:
        case AVCHROMA_LOC_LEFT: p.siting = ChromaSiting::left; break;
        case AVCHROMA_LOC_CENTER: p.siting = ChromaSiting::centre; break;
        case AVCHROMA_LOC_TOPLEFT: p.siting = ChromaSiting::topLeft; break;
        default: return std::nullopt;
        }
        const AVColorRange range = frame->color_range != AVCOL_RANGE_UNSPECIFIED ? frame->color_range : streamRange;
        p.fullRange = frame->format == AV_PIX_FMT_YUVJ420P || range == AVCOL_RANGE_JPEG;
        const int w = frame->width, h = frame->height;
        p.y = cv::Mat(h, w, CV_8UC1, frame->data[0], static_cast<size_t>(frame->linesize[0]));
        p.u = cv::Mat((h + 1) / 2, (w + 1) / 2, CV_8UC1, frame->data[1], static_cast<size_t>(frame->linesize[1]));
        p.v = cv::Mat((h + 1) / 2, (w + 1) / 2, CV_8UC1, frame->data[2], static_cast<size_t>(frame->linesize[2]));
        p.owner = std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* f) {
            AVFrame* owned = const_cast<AVFrame*>(f);
            av_frame_free(&owned);
        });
        return p;
    }

    VideoFrame deliver(FramePtr frame, const MediaTime& time, std::chrono::steady_clock::time_point t0) {
        VideoFrame out;
        out.index = delivered++;
        out.time = time;
        if (frame->pkt_duration > 0) {
            const MediaTime d = timeFromTimestamp(frame->pkt_duration, timeBase);
            if (d.isNumeric()) out.duration = d;
        }
        out.width = frame->width;
        out.height = frame->height;
        out.keyFrame = frame->key_frame != 0;
        if (options.mode == VideoReadMode::yuv420) out.yuv = planesOf(frame);
        if (options.mode == VideoReadMode::bgra || (options.mode == VideoReadMode::yuv420 && !out.yuv)) {
            out.bgra = pool.take(frame->height, frame->width);
            converter.convert(frame.get(), out.bgra);
        }
        lastTime = time;
        out.decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return out;
    }

    std::optional<VideoFrame> next() {
        const auto t0 = std::chrono::steady_clock::now();
        while (true) {
            if (cancelFlag.isRaised()) {
                finished = true;
                ready.clear();
                held.reset();
                return std::nullopt;
            }
            if (!ready.empty()) {
                auto [frame, time] = std::move(ready.front());
                ready.pop_front();
                return deliver(std::move(frame), time, t0);
            }
            if (finished) return std::nullopt;
            if (options.startAtKeyFrame && !startResolved && !keyFrameFromPacketsTried) {
                keyFrameFromPacketsTried = true;
                if (keyFrameFromPackets()) continue;
                openAt(seekAttempt);   // the packets read are gone: decode from the same place
            }

            FramePtr frame = decodeNext();
            if (!frame) {
                if (cancelFlag.isRaised()) continue;
                finished = true;
                decoder.reset();
                input.reset();
                if (startResolved) return std::nullopt;
                if (FramePtr* chosen = startFrame()) {
                    // The range starts after the last frame: that frame is the one shown.
                    ready.emplace_back(std::move(*chosen),
                                       chosen == &heldKey ? heldKeyTime : heldTime);
                    startResolved = true;
                    continue;
                }
                if (seekedAway) {
                    // The seek found nothing at or before the start up to the end: step back.
                    stepBack();
                    finished = false;
                    continue;
                }
                if (framesDecoded == 0 && decodeErrors > 0)
                    fail(MediaErrorCode::decodeFailed, "no frame of the video track could be decoded");
                return std::nullopt;
            }
            ++framesDecoded;
            MediaTime time = timeFromTimestamp(timestampGuess.next(frame->pts, frame->pkt_dts), timeBase);
            if (flushSent && frame->pkt_dts == AV_NOPTS_VALUE && lastAccepted &&
                (!time.isNumeric() || time <= *lastAccepted)) {
                // A picture flushed out at the end without a decode timestamp, whose
                // own time does not place it: it is the next one in display order.
                if (const std::optional<MediaTime> step = frameStep(frame.get())) time = *lastAccepted + *step;
            }
            if (!time.isNumeric() || (lastAccepted && time <= *lastAccepted)) {
                ++skipped;
                continue;
            }
            if (lastAccepted) lastStep = time - *lastAccepted;
            lastAccepted = time;
            if (!startResolved) {
                if (time <= *options.rangeStart) {
                    if (options.startAtKeyFrame && frame->key_frame) {
                        heldKey = std::move(frame);
                        heldKeyTime = time;
                        continue;
                    }
                    held = std::move(frame);
                    heldTime = time;
                    continue;
                }
                FramePtr* chosen = startFrame();
                if (!chosen && seekedAway) {
                    // The seek landed after the frame shown at the start (or, for a key
                    // frame, after the last one at or before it): go back further.
                    stepBack();
                    continue;
                }
                startResolved = true;
                if (options.startAtKeyFrame) {
                    // A key-frame read gives that one picture.
                    if (chosen) ready.emplace_back(std::move(*chosen), chosen == &heldKey ? heldKeyTime : heldTime);
                    else ready.emplace_back(std::move(frame), time);
                    finished = true;
                    decoder.reset();
                    input.reset();
                    continue;
                }
                if (chosen) {
                    ready.emplace_back(std::move(*chosen), chosen == &heldKey ? heldKeyTime : heldTime);
                } else {
                    // The range starts before the first frame: that frame is the one shown.
                    ready.emplace_back(std::move(frame), time);
                    continue;
                }
            }
            if (endLimit && time > *endLimit) {
                finished = true;
                decoder.reset();
                input.reset();
                continue;
            }
            ready.emplace_back(std::move(frame), time);
        }
    }

    // The last key frame at or before the range start, found from the
    // packets and decoded alone: the packets read up to the first key packet
    // after the start tell which one it is, so no other picture is decoded.
    // A key packet's time is its presentation time, or where the stream is
    // timed by its decode timestamps, its decode time, which lies a reorder
    // delay before the picture's own: a start closer than that after it is
    // left to the decode. False when the packets cannot tell (a key packet
    // without a time, none at or before the start); the read then decodes.
    bool keyFrameFromPackets() {
        if (!timedByDecodeOrder) decideTiming();
        const bool byDecodeOrder = *timedByDecodeOrder;
        const int64_t startTs = timestampFromTime(*options.rangeStart, timeBase, true);
        int64_t margin = 0;
        if (byDecodeOrder) {
            if (frameRate.num <= 0 || frameRate.den <= 0) return false;
            margin = av_rescale_q(std::max(stream->codecpar->video_delay, 0) + 1, av_inv_q(frameRate), timeBase);
        }
        PacketPtr candidate = makePacket();
        bool found = false;
        int64_t candidateTs = 0;
        while (!cancelFlag.isRaised()) {
            const int r = av_read_frame(input->ctx(), packet.get());
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) break;
            const bool usable = packet->stream_index == stream->index && (packet->flags & AV_PKT_FLAG_KEY) &&
                                !(packet->flags & AV_PKT_FLAG_DISCARD);
            if (!usable) {
                av_packet_unref(packet.get());
                continue;
            }
            const int64_t ts = byDecodeOrder ? packet->dts : packet->pts;
            if (ts == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                return false;
            }
            if (ts > startTs) {
                av_packet_unref(packet.get());
                break;
            }
            av_packet_unref(candidate.get());
            av_packet_move_ref(candidate.get(), packet.get());
            candidateTs = ts;
            found = true;
        }
        if (!found || cancelFlag.isRaised()) return false;
        if (byDecodeOrder && startTs - candidateTs < margin) return false;
        if (avcodec_send_packet(decoder.get(), candidate.get()) < 0) return false;
        avcodec_send_packet(decoder.get(), nullptr);
        FramePtr frame = makeFrame();
        if (avcodec_receive_frame(decoder.get(), frame.get()) < 0) return false;
        const MediaTime time = timeFromTimestamp(candidateTs, timeBase);
        if (!time.isNumeric()) return false;
        ++framesDecoded;
        ready.emplace_back(std::move(frame), time);
        startResolved = true;
        finished = true;
        decoder.reset();
        input.reset();
        return true;
    }

    // The frame a ranged read starts with, once the decode has passed the
    // start or reached the end: the key frame at or before the start where
    // one was asked for and found, else the frame shown at the start; null
    // when neither is at hand.
    FramePtr* startFrame() {
        if (options.startAtKeyFrame && heldKey) return &heldKey;
        if (options.startAtKeyFrame && seekedAway) return nullptr;
        return held ? &held : nullptr;
    }

    void stepBack() {
        held.reset();
        heldKey.reset();
        openAt(seekAttempt + 1);
    }

    // The time from one picture to the next: the step between the two last
    // frames, else the packet's duration, else the stream's frame rate.
    std::optional<MediaTime> frameStep(const AVFrame* frame) const {
        if (lastStep) return lastStep;
        if (frame->pkt_duration > 0) return timeFromTimestamp(frame->pkt_duration, timeBase);
        if (frameRate.num > 0 && frameRate.den > 0) {
            const int64_t ts = av_rescale_q(1, av_inv_q(frameRate), timeBase);
            if (ts > 0) return timeFromTimestamp(ts, timeBase);
        }
        return std::nullopt;
    }
};

VideoReader::VideoReader(const std::filesystem::path& path, VideoReadOptions options)
    : impl_(std::make_unique<Impl>(path, std::move(options))) {}
VideoReader::~VideoReader() = default;
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;

const MediaProbe& VideoReader::probe() const { return impl_->probe; }
const VideoStreamInfo& VideoReader::stream() const { return impl_->info; }
std::optional<VideoFrame> VideoReader::next() { return impl_->next(); }

int64_t VideoReader::forEach(const std::function<bool(VideoFrame&)>& handler) {
    int64_t count = 0;
    while (auto frame = next()) {
        ++count;
        if (!handler(*frame)) break;
    }
    return count;
}

void VideoReader::cancel() { impl_->cancelFlag.raise(); }
bool VideoReader::isCancelled() const { return impl_->cancelFlag.isRaised(); }
int64_t VideoReader::deliveredFrames() const { return impl_->delivered; }
int64_t VideoReader::skippedFrames() const { return impl_->skipped; }

std::vector<FrameTiming> readFrameTimings(const std::filesystem::path& path, VideoReadOptions options) {
    options.mode = VideoReadMode::timingOnly;
    VideoReader reader(path, std::move(options));
    std::vector<FrameTiming> timings;
    while (auto frame = reader.next()) timings.push_back({frame->time, frame->duration, frame->width, frame->height});
    if (reader.isCancelled()) return {};
    return timings;
}

}  // namespace velmora
