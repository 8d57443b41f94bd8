#pragma once
// Shared helpers of the media layer tests (the scratch folder and the data
// folder are every test's, in tests/support): frames that carry their index
// in their pixels, clips written with the layer's own
// writer, and ffprobe's view of a file for cross-checks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/core/media_time.h"
#include "platform/media/media_error.h"
#include "platform/media/video_writer.h"
#include "tests/support/common/test_support.h"

namespace velmora::test {

// A BGRA frame whose 12-bit index is drawn as large black and white blocks
// over a textured background, so it survives lossy coding and chroma
// subsampling.
cv::Mat makeIndexFrame(int width, int height, int index);
// The index drawn by makeIndexFrame, or -1 when the blocks are unreadable.
int readIndexFrame(const cv::Mat& bgra);

struct ClipSpec {
    VideoCodec codec = VideoCodec::h264;
    VideoContainer container = VideoContainer::mp4;
    int width = 320;
    int height = 240;
    int frames = 90;
    int32_t timeScale = 30000;
    // Time of frame i: i * frameDuration, unless `times` is given.
    MediaTime frameDuration = MediaTime(1001, 30000);
    std::vector<MediaTime> times;
    std::optional<PreferredTransform> transform;
    std::optional<AudioSource> audio;
    std::optional<int64_t> averageBitRate;
};
// Writes index-coded frames; returns the times written.
std::vector<MediaTime> writeIndexClip(const std::filesystem::path& path, const ClipSpec& spec);

// Like box.mp4: raw H.264 from libx264 (320 x 240, 30 fps, `x264Options`
// added to its command line) stored in MP4 as it is, so B-frames carry no
// composition offsets and FFmpeg corrects their times from the decode
// timestamps. Returns the clip in `dir`, or an empty path when ffmpeg fails.
std::filesystem::path writeClipWithoutCompositionOffsets(const ScratchDir& dir, int frames,
                                                         const std::string& x264Options);

// `frames` frames of ffmpeg's moving test pattern (320 x 240, `rate` fps)
// encoded with `encodeOptions` (ffmpeg output options) into `dir / fileName`.
// Returns the path, or an empty path when ffmpeg fails.
std::filesystem::path encodeTestPattern(const ScratchDir& dir, const std::string& fileName,
                                        const std::string& encodeOptions, int frames, int rate);

// `frames` frames of one still picture (the frame of `source` shown at
// `atSeconds`) in Matroska, frame N at `frameOfN` / 30 s (an ffmpeg
// expression in N, such as "floor(N/13)*13"): a frame whose time does not
// advance is one a read skips. Returns the path in `dir`, or an empty path
// when ffmpeg fails.
std::filesystem::path writeStillClipWithTimes(const ScratchDir& dir, const std::filesystem::path& source,
                                              double atSeconds, int frames, const std::string& frameOfN);

// One entry of an MP4 edit list: `movieDuration` in the movie's time scale,
// `mediaSeconds` where in the track it starts (negative: an empty edit).
struct EditListEntry {
    int64_t movieDuration = 0;
    double mediaSeconds = 0;
};
// Copies the one-track MP4 or MOV `source` to `target` with its edit list
// rewritten in place to `entries`: as many as the source's list holds. The
// media times are counted from the source's first media edit, so 0 is the
// first picture shown. False when the file's boxes are not as expected.
bool rewriteEditList(const std::filesystem::path& source, const std::filesystem::path& target,
                     const std::vector<EditListEntry>& entries);

// Copies the MPEG-TS or M2TS `source` to `target` with the
// presentation and decode times of the video PES numbered `pesIndexes`
// (0-based, in file order on the first video packet id) moved by
// `seconds`: damaged times. False when no such PES was found, or the
// packets lose their sync.
bool shiftVideoPesTimes(const std::filesystem::path& source, const std::filesystem::path& target, double seconds,
                        const std::vector<int>& pesIndexes);
// The PES numbers first, first + 1, ... (n of them): a run of them to damage.
std::vector<int> pesRun(int first, int n);

// The video PES of an MPEG-TS or M2TS file (on its first video packet id):
// the file offset of the packet that starts each, in file order.
struct VideoPesOffsets {
    int pid = -1;
    std::vector<int64_t> offsets;
};
VideoPesOffsets videoPesOffsets(const std::filesystem::path& path);

// Every way of opening a file (probe, reader, packet index, thumbnail) must
// fail with `expected` and a message that names no path.
void expectEveryOpenFails(const std::filesystem::path& path, MediaErrorCode expected);

// Bytes the process has read from files so far (read and pread calls), -1
// when the system does not say.
int64_t bytesReadByProcess();

// Runs a shell command, returns its standard output; empty on failure.
std::string runCommand(const std::string& command);
std::string shellQuote(const std::string& text);
// Runs ffmpeg (errors only, overwriting) with `arguments`; true when it succeeded.
bool runFfmpeg(const std::string& arguments);

// ffprobe's view of the first video stream: its picture size and every
// frame's best-effort timestamp in the stream's time base, as an exact time
// (invalid for a frame without one), with the decoder's key flag. Empty
// (no frames, size 0) when ffprobe fails.
struct ProbedFrame {
    MediaTime time;
    bool key = false;
};
struct ProbedVideo {
    int width = 0;
    int height = 0;
    std::vector<ProbedFrame> frames;
};
ProbedVideo ffprobeVideo(const std::filesystem::path& path);
// Only the frames' times.
std::vector<MediaTime> ffprobeFrameTimes(const std::filesystem::path& path);

}  // namespace velmora::test
