#pragma once
// The reader's seeded sweep: a clip made with the ffmpeg command line from a
// seed (container, codec, GOP shape, rate, edit list, a joined second
// recording, a cut end), and the reader's full read, every start and every
// key-frame thumbnail of it held against ffmpeg's own decode. The tests run
// a fixed set of seeds; bench_reader_sweep runs as many as asked.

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
    // MPEG-TS and M2TS: a second recording (mirrored) of this many frames
    // appended byte for byte, its times starting again.
    int joinedFrames = 0;
    // The file cut to this share of its bytes.
    std::optional<double> cutShare;

    std::string describe() const;
};

// The clip of a seed. The container and codec follow the seed's residues
// (seeds 0 to 23 give every pair once), the rest its random stream; what the
// container cannot hold is left out (another codec for HEVC in AVI).
SweepClip sweepClipOf(uint32_t seed);

struct MadeSweepClip {
    std::filesystem::path file;
    std::filesystem::path beforeCut;   // the whole file a cut end was cut from; empty without a cut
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
    bool refused = false;      // a joined clip the reader refused at open
    std::string refusal;
    std::vector<std::string> problems;

    bool passed() const { return made && problems.empty(); }
};

// Makes the clip of `seed` in a scratch folder and checks it; with
// `keepFailedIn`, a clip that fails is copied there (as seed-N.ext).
SweepResult runSweepSeed(uint32_t seed, const std::filesystem::path& keepFailedIn = {});

}  // namespace velmora::test
