#pragma once
// Copies a window of a source file's audio into an AAC track of an output
// being muxed. Private to platform/media; used by VideoWriter, which runs
// run() on its own audio thread.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/video_writer.h"

namespace velmora::media_detail {

class AudioTrackCopier {
public:
    // Hands one encoded packet (in `timeBase`) to the muxer.
    using PacketSink = std::function<void(AVPacket* packet, AVRational timeBase)>;

    // Opens the source and its audio decoder; decides the AAC format.
    // Throws MediaError (the open errors, noAudioStream, invalidArgument).
    AudioTrackCopier(const AudioSource& source, const std::atomic<bool>* cancel);
    ~AudioTrackCopier();

    const AacFormat& format() const { return format_; }
    // Adds the AAC stream to the output and opens the encoder. Call before
    // the output's header is written.
    AVStream* addStream(AVFormatContext* output);
    // Decodes, trims, resamples, encodes and sinks the whole window. Throws
    // MediaError; returns early (without error) when cancelled.
    void run(const PacketSink& sink);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    AacFormat format_;
};

}  // namespace velmora::media_detail
