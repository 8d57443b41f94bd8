/*
 * Carries decoded sound from a writing thread to the default output device and tells how much of
 * it has been played. AudioSampleBuffer is a ring under one mutex: write adds at the tail, the
 * sink takes from the head through BufferDevice, and framesRead_ counts what was taken.
 * SystemAudioOutput derives its played time from the sink's progress, capped by that count. A jump
 * needs clear first, which opens a new epoch, and then flush, so that the counts start over
 * together.
 */
#include "platform/player/audio_output.h"

#include <algorithm>
#include <cstring>

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

namespace velmora {

AudioSampleBuffer::AudioSampleBuffer(int sampleRate, int channels, size_t capacityFrames)
    : sampleRate_(sampleRate), channels_(channels), ring_(capacityFrames * size_t(channels)), capacity_(capacityFrames) {}

// A short count leaves the rest with the caller, who can offer it again once there is room. The
// tail wraps: with capacity 4, head 3 and size 2 it is 5 % 4 = 1.
size_t AudioSampleBuffer::write(uint64_t epoch, const MediaTime& time, const float* samples, size_t frames) {
    std::lock_guard lock(mutex_);
    if (epoch != epoch_ || capacity_ == 0) return 0;
    const size_t n = std::min(frames, capacity_ - size_);
    if (n == 0) return 0;
    // Comes after the early returns, so a refused write cannot set the time on which the audio
    // clock is based.
    if (!firstTime_) firstTime_ = time;
    size_t tail = (head_ + size_) % capacity_;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&ring_[tail * channels_], samples + i * channels_, sizeof(float) * channels_);
        tail = (tail + 1) % capacity_;
    }
    size_ += n;
    return n;
}

size_t AudioSampleBuffer::read(float* out, size_t frames) {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(frames, size_);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(out + i * channels_, &ring_[head_ * channels_], sizeof(float) * channels_);
        head_ = (head_ + 1) % capacity_;
    }
    size_ -= n;
    framesRead_ += static_cast<int64_t>(n);
    return n;
}

// The epoch rises under the same lock that empties the ring, so no write can slip old samples in
// between. A writer still holding the former number gets 0 back.
uint64_t AudioSampleBuffer::clear() {
    std::lock_guard lock(mutex_);
    head_ = size_ = 0;
    firstTime_.reset();
    framesRead_ = 0;
    ended_ = false;
    return ++epoch_;
}

void AudioSampleBuffer::markEnded(uint64_t epoch) {
    std::lock_guard lock(mutex_);
    if (epoch == epoch_) ended_ = true;
}

uint64_t AudioSampleBuffer::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}
size_t AudioSampleBuffer::freeFrames() const {
    std::lock_guard lock(mutex_);
    return capacity_ - size_;
}
size_t AudioSampleBuffer::bufferedFrames() const {
    std::lock_guard lock(mutex_);
    return size_;
}
std::optional<MediaTime> AudioSampleBuffer::firstTime() const {
    std::lock_guard lock(mutex_);
    return firstTime_;
}
int64_t AudioSampleBuffer::framesRead() const {
    std::lock_guard lock(mutex_);
    return framesRead_;
}
bool AudioSampleBuffer::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

namespace {

// The sink pulls from this device; an empty buffer answers with no data
// rather than silence, so the played count stays the count of real samples.
class BufferDevice : public QIODevice {
public:
    explicit BufferDevice(std::shared_ptr<AudioSampleBuffer> buffer) : buffer_(std::move(buffer)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // QIODevice may hold bytes of its own, hence the added base count; 100 stereo frames in the
    // ring give 800 bytes.
    qint64 bytesAvailable() const override {
        return qint64(buffer_->bufferedFrames()) * frameBytes() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        // Rounds down to whole frames: room for 1001 bytes of stereo takes 125 frames and fills
        // 1000 bytes.
        const size_t frames = size_t(maxlen / frameBytes());
        const size_t got = buffer_->read(reinterpret_cast<float*>(data), frames);
        return qint64(got) * frameBytes();
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 frameBytes() const { return qint64(sizeof(float)) * buffer_->channels(); }
    std::shared_ptr<AudioSampleBuffer> buffer_;
};

class SystemAudioOutput : public AudioOutput {
public:
    bool start(std::shared_ptr<AudioSampleBuffer> buffer) override {
        buffer_ = buffer;
        QAudioFormat format;
        format.setSampleRate(buffer->sampleRate());
        format.setChannelCount(buffer->channels());
        format.setSampleFormat(QAudioFormat::Float);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(format)) return false;
        sink_ = std::make_unique<QAudioSink>(device, format);
        device_ = std::make_unique<BufferDevice>(buffer);
        sink_->start(device_.get());
        // The sink begins pulling on start, and the interface promises a paused output, so it is
        // suspended until resume.
        sink_->suspend();
        return sink_->error() == QAudio::NoError;
    }
    void resume() override {
        if (sink_) sink_->resume();
    }
    void pause() override {
        if (sink_) sink_->suspend();
    }
    void flush() override {
        if (!sink_) return;
        // Restarting drops what the device still holds of the old position.
        const bool suspended = sink_->state() == QAudio::SuspendedState;
        sink_->reset();
        sink_->start(device_.get());
        if (suspended) sink_->suspend();
        // Read after the restart, so playedSeconds counts from zero for the new epoch.
        base_ = sink_->processedUSecs();
    }
    double playedSeconds() const override {
        if (!sink_ || !buffer_) return 0;
        // What the device has consumed, never more than the real samples it was given.
        const double processed = double(sink_->processedUSecs() - base_) / 1e6;
        // A gap in the supply must not advance the clock: with 1.5 s processed but 48000 frames
        // read at 48000 Hz, the answer is 1.0.
        const double given = double(buffer_->framesRead()) / buffer_->sampleRate();
        return std::clamp(processed, 0.0, given);
    }
    // The sink holds a bare pointer to the device, so it goes first. Left to the members' own
    // destruction, device_ would go before sink_.
    void stop() override {
        if (sink_) sink_->stop();
        sink_.reset();
        device_.reset();
    }
    ~SystemAudioOutput() override { stop(); }

private:
    std::shared_ptr<AudioSampleBuffer> buffer_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<BufferDevice> device_;
    qint64 base_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSystemAudioOutput() {
    if (QMediaDevices::defaultAudioOutput().isNull()) return nullptr;
    return std::make_unique<SystemAudioOutput>();
}

}  // namespace velmora
