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
#include <optional>
#include <vector>

namespace velmora::media_detail {

// The byte offset of the first PES, on one of the packet ids `pids`, whose
// decode time (its presentation time where it states none) leaves the time
// line of that id (goes back, or more than 10 s forward) and starts a line
// of its own that the next PES follow: a few damaged times in a row, which
// the next sound time leaves behind, are no restart, nor are damaged first
// times; the 33-bit wrap counts as going on. Reads the file through `fd` from offset 0 (pread: the descriptor's own
// position is left as it is) up to `size` bytes. Nullopt when the times go
// on throughout, the bytes are no transport stream, or `interrupt` becomes true.
std::optional<int64_t> transportStreamRestart(int fd, int64_t size, const std::vector<int>& pids,
                                              const std::atomic<bool>* interrupt);

}  // namespace velmora::media_detail
