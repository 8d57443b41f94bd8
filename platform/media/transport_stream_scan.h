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
//
// A time damaged on its own (a PES whose time is far off, the ones after
// it going on from before it), or a run of them that the times after it
// leave where the count of PES puts them on the line, is no restart; left
// as it is, the demuxer would take it for the clock's start (the first
// time: the rest are unwrapped 2^33 ticks late) or a jump. Such times are
// mended as the file is read, so that every demuxer of the file sees the
// one time line.

#include <array>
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

// A PES time to be read otherwise: the 5 bytes of its field at `offset` in
// the file, rewritten as they are handed to the demuxer.
struct PesTimeMend {
    int64_t offset = 0;
    std::array<uint8_t, 5> bytes{};
};

// What one read of a transport stream's PES headers (without demuxing) found.
struct TransportStreamTimes {
    // The byte offset of the first PES, on one of the packet ids scanned,
    // whose decode time (its presentation time where it states none) leaves
    // the time line of that id (goes back, or more than 10 s forward) and
    // starts a line of its own that the next two PES follow, where no later
    // PES up to the file's end comes back to the line where the count of
    // PES since puts it; the 33-bit wrap counts as going on.
    std::optional<int64_t> restart;
    // Damaged times, no restart: up to two PES in a row whose times leave
    // the line and the next one goes on from before them; a run of any
    // length off the line, or one the line went on to more than 1 s ahead
    // of its count of PES (by less than 10 s), that a later PES leaves
    // where that count puts it on the line (within a few steps of the
    // line); the first one or two of an id that the next three leave
    // behind. Their times are put back on the line their neighbours give
    // (evenly between them, or a step apart before the first ones on the
    // line), the presentation time moved with the decode time. Only times
    // more than 1 s off are mended, so that pictures stored out of order
    // with presentation times alone are left as they are. In file order;
    // empty once a restart is found.
    std::vector<PesTimeMend> mends;
    // Per packet id: the offset before which its times, as stored, are plain
    // (each PES states a presentation time, the decode times rise by less
    // than 10 s, and the presentation times come out of a reorder queue of
    // the decoder's delay rising); INT64_MAX when they are plain throughout.
    std::map<int, int64_t> plainBefore;
    // The whole file was read: not interrupted, and its bytes are a transport stream.
    bool complete = false;
};

// Scans the PES times of the video streams `videos`, reading the file
// through `fd` from offset 0 (pread: the descriptor's own position is left
// as it is) up to `size` bytes. Finds nothing when the bytes are no
// transport stream, or `interrupt` becomes true.
TransportStreamTimes scanTransportStreamTimes(int fd, int64_t size, const std::vector<VideoPid>& videos,
                                              const std::atomic<bool>* interrupt);

// Whether the times of `videos` in the bytes [from, to) of the file (of
// `fileSize` bytes) need only the mends the stretch itself shows: on each
// packet id every PES time goes on from the line of the ones before it (at
// most 10 s after the latest, never before it), or is a damaged time that
// the scan of the whole file would mend (`mends`, in file order, the same
// ones it would make). A restart leaves the line for good: in such a
// stretch the scan of the whole file finds no restart that only begins
// there, so what it would make of those bytes is what they hold with
// `mends` made. Packets that lose their sync are found again as that scan
// finds them.
// What it tells holds over [`vouchedFrom`, `vouchedTo`), and `mends` are
// the ones there. Away from the file's first byte the line before the
// stretch is not seen, and its first PES may be damaged times that line
// shows: it holds from where each id has a run of PES going on from each
// other that brings both scans onto one line (the run's first ones too
// when they lie close to the rest). It ends where a later PES may still
// show the last few times on the line to be damaged ones: just after the
// earliest of the latest times the scan of the whole file would keep on
// the line (the file's end: all of it).
// Away from the file's first byte it tells nothing where the whole scan
// may hold another line than the stretch's: where the run's first PES lie
// off the rest of it, or the stretch's line was given up, went far ahead
// of its count or had a run leave it before that run, or it ends far ahead
// of its count (the PES before may be a damaged run that comes back); a
// stretch reaching further back may tell (`vouchedFrom` is `to`), or, for
// the end, one reaching further on (`vouchedFrom` is `from`). A
// stretch that holds only PES of a run of damaged times shows no sign of
// them: what it tells is what they hold.
// Nothing when they may go on but the stretch cannot tell yet (no such run
// on some id, a time off the line not back on it by its end): a wider
// stretch may; `vouchedFrom` is INT64_MAX when the run is missing. False
// when they do not (a run off the line that nothing brings back up to the
// file's end), or the bytes tell nothing (no transport stream,
// interrupted).
std::optional<bool> pesTimesGoOnWithin(int fd, int64_t from, int64_t to, const std::vector<VideoPid>& videos,
                                       int64_t fileSize, const std::atomic<bool>* interrupt, int64_t* vouchedFrom,
                                       int64_t* vouchedTo, std::vector<PesTimeMend>* mends);

// Where the full read's timestamp guess may count a timestamp of one video
// stream as faulty, from a read of its PES headers from the first byte, the
// times taken as the demuxer gets them (damaged ones mended): stretches of
// file offsets around each PES whose times are not plain (see
// TransportStreamTimes::plainBefore; a presentation time that does not come
// out above every one before it counts too, since the full read skips its
// picture). Outside these stretches the guess keeps what it held where the
// last one ended, and what it holds at a key frame there depends only on
// that and the pictures just before it.
struct TimesRegularity {
    bool read = false;   // the bytes are a transport stream, and it was not interrupted
    // Offsets before this are answered for (INT64_MAX: the whole file).
    int64_t answeredBefore = 0;
    // [from, to), in file order, apart: any time not plain; and only the
    // decode times (a missing time, or a decode time that does not rise by
    // less than 10 s), the ones the guess follows once it takes decode times.
    std::vector<std::pair<int64_t, int64_t>> irregular;
    std::vector<std::pair<int64_t, int64_t>> decodeIrregular;
    // Where a model of the guess may start at a key frame at `pos`: from the
    // end of the latest stretch before it (0: none), with `decodeOnly` when
    // only the decode times are regular there. None when `pos` lies in a
    // stretch, or is not answered for.
    struct Start {
        int64_t from = 0;
        bool decodeOnly = false;
    };
    std::optional<Start> startFor(int64_t pos) const;
};
// Reads the PES headers of `video` from the first byte as far as it needs to
// answer for the offsets up to `upTo`.
TimesRegularity readTimesRegularity(int fd, int64_t size, const VideoPid& video, int64_t upTo,
                                    const std::atomic<bool>* interrupt);

// Rewrites the bytes of `mends` (in file order) that fall in the `n` bytes
// read from file offset `at` into `buffer`.
void applyPesTimeMends(const std::vector<PesTimeMend>& mends, int64_t at, uint8_t* buffer, size_t n);

}  // namespace velmora::media_detail
