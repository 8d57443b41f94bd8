#pragma once
// An audio output without a device: it takes samples from the buffer at the
// real rate on a thread of its own and throws them away. For measuring
// audio-clocked playback where no sound card exists; a rate factor other
// than 1 plays a device whose clock runs fast or slow.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/player/audio_output.h"

namespace velmora {

class RealRateAudioOutput : public AudioOutput {
public:
    explicit RealRateAudioOutput(double rateFactor = 1.0) : rateFactor_(rateFactor) {}
    ~RealRateAudioOutput() override;

    bool start(std::shared_ptr<AudioSampleBuffer> buffer) override;
    void resume() override;
    void pause() override;
    void flush() override;
    double playedSeconds() const override;
    void stop() override;

    // Frames asked for while the buffer was empty (underruns).
    int64_t missedFrames() const { return missed_.load(); }

private:
    void run();

    const double rateFactor_;
    std::shared_ptr<AudioSampleBuffer> buffer_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool paused_ = true;
    bool stopping_ = false;
    std::atomic<int64_t> played_{0};
    std::atomic<int64_t> missed_{0};
};

}  // namespace velmora
