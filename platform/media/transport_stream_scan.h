#pragma once
// Where the times of an MPEG transport stream (MPEG-TS, or M2TS with its
// 4-byte time codes) start again part-way, found from its PES headers
// without demuxing. Private to platform/media.
//
// Recordings joined end to end (camcorder files put together with `cat`)
// make one file whose times go back where the second begins, or jump far
// ahead when its clock ran on. The demuxer
// reads such a file as one stream whose times stop rising half-way, so
// pictures of the second part would be dropped, or shown at seeks into the
// first. A file that holds them is refused instead (see InputFile).

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velmora::media_detail {

// A video stream's packet id and the reorder delay of its decoder.
struct VideoPid {
    int pid = 0;
    int reorderDelay = 0;
};

// What one read of a transport stream's PES headers (without demuxing)
// found, through `fd` from offset 0 (pread: the descriptor's own position
// is left as it is) up to `size` bytes.
struct TransportStreamTimes {
    // The offset of the first PES, on one of the video packet ids, whose
    // decode time (its presentation time where it states none) leaves the
    // time line of that id (goes back, or more than 10 s forward) and starts a
    // line of its own that the next two PES follow: two damaged times in a
    // row, which the next sound time leaves behind, are no restart, nor are
    // damaged first times; the 33-bit wrap counts as going on. Nullopt when
    // the times go on throughout, or the bytes are no transport stream.
    std::optional<int64_t> restart;
    // Per packet id: the offset before which its times are plain (each PES
    // states a presentation time, the decode times rise by less than 10 s, and
    // the presentation times come out of a reorder queue of the decoder's
    // delay rising); INT64_MAX when they are plain throughout.
    std::map<int, int64_t> plainBefore;
    // The whole file was read: not interrupted, and its bytes are a transport stream.
    bool complete = false;
};
TransportStreamTimes scanTransportStreamTimes(int fd, int64_t size, const std::vector<VideoPid>& videos,
                                              const std::atomic<bool>* interrupt);

}  // namespace velmora::media_detail
