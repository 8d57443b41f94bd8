#pragma once
// Decodes one audio track of a file into interleaved 32-bit float samples at
// a rate and channel count of the caller's choosing, each block with the
// exact time of its first sample. For preview playback.
//
// A reader is used by one thread at a time; cancel() may come from another.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/media_time.h"

namespace velmora {

struct AudioReadOptions {
    std::optional<int64_t> trackId;   // the first audio track when absent
    int sampleRate = 48000;           // of the delivered samples
    int channels = 2;                 // 1 or 2: mono is mixed down, more channels are folded into stereo
    // The first block starts at this time: samples before it are cut off.
    std::optional<MediaTime> rangeStart;
};

struct AudioBlock {
    MediaTime time;                  // time of the first sample, from the stream's timestamps
    std::vector<float> samples;      // interleaved, channels per frame as asked
};

class AudioReader {
public:
    // Throws MediaError as VideoReader does, and noAudioStream when the file
    // has no audio track (with that id).
    AudioReader(const std::filesystem::path& path, AudioReadOptions options);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The next block, or nullopt at the end and once cancelled. A damaged
    // packet is skipped.
    std::optional<AudioBlock> next();
    void cancel();

    int sampleRate() const;
    int channels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
