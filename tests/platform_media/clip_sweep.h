#pragma once
// The reader's seeded sweep: a clip made with the ffmpeg command line from a
// seed (container, codec, GOP shape, rate, edit list, a joined second
// recording, a cut end; from seed 1001 on also one of the later kinds: edit
// lists of several edits, times far from 0, damaged times, a clock that jumps
// forward, a cover picture, an open-GOP tail, HEVC with repeated times), and
// the reader's full read, every start and every key-frame thumbnail of it
// held against ffmpeg's own decode. The tests run a fixed set of seeds;
// bench_reader_sweep runs as many as asked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

enum class SweepContainer { mp4, mov, matroska, mpegTs, m2ts, avi };
enum class SweepCodec { h264, hevc, mpeg4, mpeg2 };
enum class SweepRate {
    constant,
    // Frames left out and the rest moved off the frame grid, on a fine time base.
    jitter,
    // The same jitter rounded to the frame grid by the encoder: some times repeat.
    repeatedTimes,
};

// One edit of an edit list: an empty one (no media start) shows nothing for its length.
struct SweepEdit {
    std::optional<int> mediaStartFrame;   // of the recording, on its frame grid
    int frames = 0;                       // its length, in frame steps
};

// Seeds up to here keep the clips they have always named (failures are cited
// by seed); every later seed also carries one of the later kinds.
constexpr uint32_t kLastSeedOfFirstKinds = 1000;

struct SweepClip {
    uint32_t seed = 0;
    SweepContainer container = SweepContainer::mp4;
    SweepCodec codec = SweepCodec::h264;
    int width = 160;
    int height = 120;
    int frames = 90;   // of the first (or only) recording
    int gop = 30;
    int bFrames = 0;
    bool openGop = false;
    SweepRate rate = SweepRate::constant;
    // MP4 and MOV: the clip is a copy starting here (between two frames), an edit list.
    std::optional<double> editListStartSeconds;
    // MPEG-TS, M2TS and Matroska: a second recording (mirrored) of this many
    // frames appended byte for byte, its times starting again (in Matroska
    // each file written as it is, with or without cues).
    int joinedFrames = 0;
    // The file cut to this share of its bytes.
    std::optional<double> cutShare;
    // MP4 and MOV: the edit list replaced by these edits.
    std::vector<SweepEdit> edits;
    // MPEG-TS and M2TS: the first time (the muxer's own is 1.4 s); MP4 and
    // MOV: an empty first edit this long.
    std::optional<double> firstTimeSeconds;
    // MPEG-TS and M2TS: these video PES packets (0 the first, in file order)
    // carry times moved this far later; the pictures stay where they were.
    std::vector<int> damagedPes;
    double damageSeconds = 0;
    // With a joined second recording: its clock goes on from the first's,
    // jumping this far forward, in place of starting again.
    double clockJumpSeconds = 0;
    // Matroska and MP4: a one-picture MJPEG cover, marked as an attached
    // picture, placed before the video track.
    bool coverFirst = false;
    // Matroska: written to a pipe, where the muxer cannot go back to add cues.
    bool withoutCues = false;

    std::string describe() const;
};

// The clip of a seed. The container and codec follow the seed's residues
// (seeds 0 to 23 give every pair once), the rest its random stream; what the
// container cannot hold is left out (another codec for HEVC in AVI).
SweepClip sweepClipOf(uint32_t seed);

struct MadeSweepClip {
    std::filesystem::path file;
    std::filesystem::path beforeCut;   // the whole file a cut end was cut from; empty without a cut
    // The file whose decode by ffmpeg is what the reader must give, where
    // that is not the clip's own (its times before the damage, the clip
    // without its cover); empty for the clip itself.
    std::filesystem::path reference;
};
// Makes the clip in `dir`; throws std::runtime_error naming the ffmpeg step that failed.
MadeSweepClip makeSweepClip(const SweepClip& clip, const std::filesystem::path& dir);

struct SweepResult {
    std::string clip;          // SweepClip::describe()
    bool made = false;         // ffmpeg made the clip and decoded it
    size_t ffmpegFrames = 0;   // pictures ffmpeg decoded
    size_t readFrames = 0;     // pictures the full read delivered
    size_t starts = 0;         // ranged reads checked
    size_t thumbnails = 0;     // key-frame thumbnails checked
    size_t rangedReads = 0;    // whole ranged reads checked, picture by picture
    size_t rangedPictures = 0;   // pictures of those reads
    size_t cutErrors = 0;      // of those, reads at or past a cut end that said so
    bool refused = false;      // a joined clip the reader refused at open
    std::string refusal;
    std::vector<std::string> problems;

    bool passed() const { return made && problems.empty(); }
};

// Makes the clip of `seed` in a scratch folder and checks it; with
// `keepFailedIn`, a clip that fails is copied there (as seed-N.ext).
SweepResult runSweepSeed(uint32_t seed, const std::filesystem::path& keepFailedIn = {});
// The same for a clip made by hand (its seed names the kept copy).
SweepResult runSweepClip(const SweepClip& clip, const std::filesystem::path& keepFailedIn = {});

}  // namespace velmora::test
