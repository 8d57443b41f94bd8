#pragma once
// Cuts H.264 slices short for decoders whose pictures nobody looks at.
// Private to platform/media.

#include <cstdint>
#include <cstddef>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velmora::media_detail {

// Feeds an H.264 decoder whose pictures nobody looks at. Which frames such a
// decoder outputs, in which order and with which timestamps follows from the
// parameter sets, SEI messages and slice headers alone; the macroblock data
// after a slice header only paints pixels (damage there is concealed, never
// drops a picture). So each slice may reach the decoder cut short a little
// after its header, which saves nearly all the decoding work and changes no
// frame time, count or size.
//
// That holds only where the headers are read here exactly as FFmpeg 5.1's
// decoder reads them (same parameter sets, same bits, same NAL unit
// boundaries). Wherever that is not certain, the slice goes whole: a
// parameter set that fails to parse or is redefined with other content
// leaves whole every slice that depends on it; a packet the decoder would
// split differently, an in-band decoder configuration or a change of it
// leaves the rest of the stream whole. Packets must be passed in the order
// the decoder receives them, every one of them.
class H264TimingTrimmer {
public:
    // Null unless the stream is H.264 stored with 4-byte NAL unit lengths
    // (MP4, MOV, Matroska) and its decoder configuration parses cleanly.
    static std::unique_ptr<H264TimingTrimmer> create(const AVCodecParameters* par);
    ~H264TimingTrimmer();
    H264TimingTrimmer(const H264TimingTrimmer&) = delete;
    H264TimingTrimmer& operator=(const H264TimingTrimmer&) = delete;

    // The packet to send in place of `in`: `in` itself, or a trimmed copy
    // with the same timestamps, flags and side data, valid until the next call.
    const AVPacket* trim(const AVPacket* in);
    // The decoder did not take the last packet: from now on every packet
    // goes whole, since the header state here no longer matches the decoder's.
    void stop();
    // Slices cut short so far (for tests and figures).
    int64_t trimmedSlices() const;

private:
    struct State;
    explicit H264TimingTrimmer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velmora::media_detail
