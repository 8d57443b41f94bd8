#pragma once
// Where preview audio goes, and the buffer it is pulled from.
//
// The decode thread writes decoded samples into an AudioSampleBuffer; an
// AudioOutput pulls them at the device's pace and reports how much it has
// played, which is the playback clock while audio plays. The system output
// is a QAudioSink; tests put in an output of their own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/media_time.h"

namespace velmora {

// A bounded ring of interleaved float samples with the time of the first
// sample written since the last clear. Each clear starts a new epoch; writes
// made for an older epoch are dropped, so samples decoded before a seek never
// reach the output after it.
class AudioSampleBuffer {
public:
    AudioSampleBuffer(int sampleRate, int channels, size_t capacityFrames);

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

    // Writes as many whole frames as fit; returns the frames written.
    size_t write(uint64_t epoch, const MediaTime& time, const float* samples, size_t frames);
    // Reads up to `frames` frames; returns the frames read (fewer when empty).
    size_t read(float* out, size_t frames);
    // Drops everything and starts a new epoch, which it returns.
    uint64_t clear();
    void markEnded(uint64_t epoch);

    uint64_t epoch() const;
    size_t freeFrames() const;
    size_t bufferedFrames() const;
    // Time of the first sample of this epoch; absent before anything was written.
    std::optional<MediaTime> firstTime() const;
    // Frames handed to the output in this epoch.
    int64_t framesRead() const;
    // The decoder reached the end of the track in this epoch.
    bool ended() const;

private:
    mutable std::mutex mutex_;
    const int sampleRate_;
    const int channels_;
    std::vector<float> ring_;
    size_t capacity_;   // frames
    size_t head_ = 0;   // next frame to read
    size_t size_ = 0;   // frames buffered
    uint64_t epoch_ = 0;
    std::optional<MediaTime> firstTime_;
    int64_t framesRead_ = 0;
    bool ended_ = false;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts pulling from `buffer` (paused until resume()). False when the
    // device cannot play that format.
    virtual bool start(std::shared_ptr<AudioSampleBuffer> buffer) = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    // After the buffer was cleared: forget what was queued towards the device.
    virtual void flush() = 0;
    // Seconds of this buffer epoch's samples that have been heard.
    virtual double playedSeconds() const = 0;
    virtual void stop() = 0;
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// The default output device through QAudioSink; nullptr when the system has
// no audio output (as on a build machine), and playback then runs silent.
std::unique_ptr<AudioOutput> makeSystemAudioOutput();

}  // namespace velmora
