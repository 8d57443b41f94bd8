#pragma once
// What the last clusters of a Matroska file hold, read from their element
// headers without demuxing. Private to platform/media.
//
// A Matroska file written without cues (to a pipe, or by a recorder that
// stopped before it could write them) has no index: its demuxer can find
// the end only by reading every cluster from the first, and its seek by
// byte position does not move it there. The clusters' own headers say where
// each block starts, on which track, at which time and how long it is, so
// the tail of the file tells its end and what each track stores there.
// The file is untrusted: every size is checked against what holds it, and
// whatever does not parse as clusters up to the file's end gives nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velmora::media_detail {

// From the file's header: the time unit of its blocks, and its tracks.
struct MatroskaHead {
    uint64_t timestampScale = 1000000;   // nanoseconds per tick
    struct Track {
        uint64_t number = 0;
        uint64_t type = 0;              // 1 video, 2 audio, 0x11 subtitles, ...
        uint64_t defaultDuration = 0;   // nanoseconds per frame, 0: none stated
        bool hasCodec = false;
        bool scaled = false;            // states a track time scale of its own
    };
    std::vector<Track> tracks;          // in file order
};
// The header of the file read through `fd` (of `size` bytes), up to its
// first cluster. None when it is not a Matroska file as expected.
std::optional<MatroskaHead> readMatroskaHead(int fd, int64_t size);

// What one track's blocks in the tail hold: the bytes of their frames, the
// earliest block time and the latest block end (time plus its duration, or
// the track's default duration per frame), in ticks.
struct MatroskaTrackTally {
    int64_t bytes = 0;
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    bool timedEnd = true;   // every block's end was known from the file
};
// The blocks of the clusters from the first one that starts at or after
// `from` up to the end of the file, by track number, and where that cluster
// starts. None when no cluster starts there, or what follows it does not
// parse as clusters (and the other elements of a segment) of the head's
// tracks that end where the file ends.
struct MatroskaTail {
    std::map<uint64_t, MatroskaTrackTally> tracks;
    int64_t from = 0;
};
std::optional<MatroskaTail> tallyMatroskaTail(int fd, int64_t size, int64_t from, const MatroskaHead& head);

}  // namespace velmora::media_detail
