#pragma once
// Presentation times of a video stream read from its packets, without
// decoding: fast enough to index a long file in a moment.
//
// These are the container's times per stored sample. They equal the decoded
// frame times for well-formed streams, but a packet the decoder rejects
// still appears here; where exact frame times matter, use readFrameTimings().

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"

namespace velmora {

struct PacketTimeIndex {
    // One time per packet, in the order the demuxer delivers them (decode
    // order; not sorted, duplicates kept). A packet's time is its
    // presentation timestamp, or its decode timestamp when it has none;
    // packets with neither, and packets the container marks as discarded,
    // are left out and counted in packetsWithoutTime.
    std::vector<MediaTime> times;
    int64_t packetsWithoutTime = 0;
    int streamIndex = -1;
    int64_t trackId = 0;

    // The times sorted ascending with repeats removed.
    std::vector<MediaTime> presentationOrder() const;
};

// Reads every packet of the video stream (the first, or the one with
// `trackId`). Returns what was read so far when cancelled (check the token).
// Throws MediaError: fileNotFound, fileUnreadable, unsupportedContainer,
// invalidMedia, noVideoStream.
PacketTimeIndex readPacketTimeIndex(const std::filesystem::path& path,
                                    std::optional<int64_t> trackId = std::nullopt,
                                    const CancelToken& cancel = {});

}  // namespace velmora
