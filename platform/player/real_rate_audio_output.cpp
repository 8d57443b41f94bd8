/*
 * Turns elapsed wall time into a number of frames, reads that many from the buffer on a thread and
 * counts those it got; that count is the playback position. start() leaves the output paused, so
 * nothing is consumed until resume(). mutex_ guards the three state flags, while the two counters
 * are atomic.
 */
#include "platform/player/real_rate_audio_output.h"

#include <chrono>
#include <vector>

namespace velmora {

RealRateAudioOutput::~RealRateAudioOutput() { stop(); }

bool RealRateAudioOutput::start(std::shared_ptr<AudioSampleBuffer> buffer) {
    // The old thread is joined before buffer_ changes, since run() reads it without the lock.
    stop();
    buffer_ = std::move(buffer);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        paused_ = true;
        running_ = true;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void RealRateAudioOutput::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    wake_.notify_all();
}

void RealRateAudioOutput::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void RealRateAudioOutput::flush() { played_.store(0); }

double RealRateAudioOutput::playedSeconds() const {
    return buffer_ ? double(played_.load()) / buffer_->sampleRate() : 0.0;
}

void RealRateAudioOutput::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        stopping_ = true;
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RealRateAudioOutput::run() {
    using clock = std::chrono::steady_clock;
    const int rate = buffer_->sampleRate();
    std::vector<float> scratch;
    // Consume in 5 ms periods, catching up on the wall clock so the average rate stays exact.
    const auto period = std::chrono::milliseconds(5);
    auto last = clock::now();
    double owed = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (paused_) {
            wake_.wait(lock, [this] { return stopping_ || !paused_; });
            // Time spent paused is not owed; without this reset a long pause would be read out as
            // one burst.
            last = clock::now();
            owed = 0;
            continue;
        }
        wake_.wait_for(lock, period, [this] { return stopping_ || paused_; });
        if (stopping_ || paused_) continue;
        const auto now = clock::now();
        // At 44100 Hz and factor 1, 5 ms owe 220.5 frames: 220 are read and 0.5 is carried over.
        owed += std::chrono::duration<double>(now - last).count() * rate * rateFactor_;
        last = now;
        const auto frames = static_cast<size_t>(owed);
        if (frames == 0) continue;
        owed -= double(frames);
        // Unlocked so that pause() and stop() need not wait for the read.
        lock.unlock();
        scratch.resize(frames * size_t(buffer_->channels()));
        const size_t got = buffer_->read(scratch.data(), frames);
        played_ += static_cast<int64_t>(got);
        missed_ += static_cast<int64_t>(frames - got);
        lock.lock();
    }
}

}  // namespace velmora
