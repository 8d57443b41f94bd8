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
// The same headers, bisected by the clusters' times, tell where the key
// frames around a time lie. The file is untrusted: every size is checked
// against what holds it, and whatever does not parse as clusters up to the
// file's end gives nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct AVFormatContext;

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
        bool delayed = false;           // states a codec delay: its times are moved
    };
    std::vector<Track> tracks;          // in file order
    // Cues are listed in the seek head or come before the clusters (the
    // demuxer reads them at its first seek).
    bool cuesListed = false;
    int64_t firstCluster = -1;          // where the first cluster starts
    // Where the segment ends: the file's end where its size is unknown
    // (what follows a stated end, such as a second file put after it, is
    // not the segment's).
    int64_t segmentEnd = 0;
};
// The header of the file read through `fd` (of `size` bytes), up to its
// first cluster. None when it is not a Matroska file as expected.
std::optional<MatroskaHead> readMatroskaHead(int fd, int64_t size);

// Whether another Matroska file follows the first one's segment (files put
// together with `cat`): after a stated segment end, or, in a segment of
// unknown size (written to a pipe), among its top-level elements, walked
// by their sizes. The demuxer would read on into the second file, whose
// times start again. False where the elements do not parse that far (a
// cluster of unknown size, a file cut short): the file is then read as one.
bool matroskaFilesJoined(int fd, int64_t size);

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

// A key frame of a track as the demuxer indexes it when it reads the block:
// where its cluster starts, and its time in ticks.
struct MatroskaKeyFrame {
    int64_t cluster = 0;
    int64_t time = 0;
};
// Without cues the demuxer's seek reads every cluster from the last one it
// indexed up to the target. Here the clusters from `from` (where one starts)
// on, up to the segment's end, are bisected by their stated times and read
// on from the last one found at or before the target, each cluster's
// elements parsed through and followed by the next: the key frames of track
// `number` from the latest at or before `target` (ticks) up to the first
// after it. Nothing where no key frame lies at or before the target from
// `from`, or the clusters there do not parse (the demuxer's own seek then
// reads them).
std::vector<MatroskaKeyFrame> matroskaKeyFramesAround(int fd, int64_t size, const MatroskaHead& head, uint64_t number,
                                                      int64_t from, int64_t target);

// The streams a Matroska demuxer made of the tracks in the file's header,
// by stream index: one for each track of a kind it reads that names its
// codec, in their order, with the attachments (files, or pictures) after
// them. None where the streams are not those, or a stream's times are not
// in the file's ticks.
std::optional<std::map<int, uint64_t>> matroskaTrackNumbers(const AVFormatContext* ctx, const MatroskaHead& head);

}  // namespace velmora::media_detail
