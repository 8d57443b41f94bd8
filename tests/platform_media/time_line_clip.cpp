/*
 * Builds reproducible test videos whose container, start time, frame timing and length all follow
 * from a single seed. timeLineClipOf turns the seed into a TimeLineClip description, and
 * makeTimeLineClip renders numbered pictures into an intermediate H.264 MP4, which ffmpeg then
 * remuxes into the wanted container without encoding again. Depending on the description, a last
 * step moves the first PES time or puts a cover picture ahead of the video. Failures of these
 * external steps are thrown with the clip's own description, seed included, so a failing case can
 * be rebuilt.
 */
#include "tests/platform_media/time_line_clip.h"

#include <random>

#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "tests/platform_media/media_test_support.h"

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// The result serves both as file extension and as the label in describe(), hence "mkv" for
// Matroska.
const char* containerName(TimeLineContainer c) {
    switch (c) {
        case TimeLineContainer::mp4: return "mp4";
        case TimeLineContainer::mov: return "mov";
        case TimeLineContainer::matroska: return "mkv";
        case TimeLineContainer::mpegTs: return "ts";
        case TimeLineContainer::m2ts: return "m2ts";
    }
    return "?";
}

double startSeconds(TimeLineStart s) {
    switch (s) {
        case TimeLineStart::zero: return 0;
        case TimeLineStart::oneFour: return 1.4;
        case TimeLineStart::hundred: return 100;
        case TimeLineStart::halfSecond: return 0.5;
    }
    return 0;
}

bool transportStream(TimeLineContainer c) { return c == TimeLineContainer::mpegTs || c == TimeLineContainer::m2ts; }

// ffmpeg's output options that put the first picture where the clip asks.
std::string startOptions(const TimeLineClip& clip) {
    const std::string offset = std::to_string(startSeconds(clip.start));
    if (transportStream(clip.container)) {
        // The muxer's own start is 1.4 s; 100 s lands on 101.4 s, as a
        // camcorder's clock plus that delay would.
        switch (clip.start) {
            case TimeLineStart::oneFour: return "";
            case TimeLineStart::hundred: return "-output_ts_offset 100";
            // With the muxer's own delay set to zero, the offset alone decides the start:
            // halfSecond gives "-output_ts_offset 0.500000 -muxdelay 0 -muxpreload 0".
            case TimeLineStart::zero:
            case TimeLineStart::halfSecond: return "-output_ts_offset " + offset + " -muxdelay 0 -muxpreload 0";
        }
    }
    // MP4 and MOV store a later start as an empty first edit.
    return clip.start == TimeLineStart::zero ? "" : "-output_ts_offset " + offset;
}

// A still patch of coarse random blocks above the index blocks: texture a
// tracker can hold (kTargetBox is its place, in parts of the picture).
void drawTarget(cv::Mat& frame, uint32_t seed) {
    // Seeding afresh on each call gives every frame of a clip the same blocks, which is what keeps
    // the patch still.
    std::mt19937 random(seed + 99);
    std::uniform_int_distribution<int> gray(0, 255);
    // For a 192 x 144 picture this is x 57, y 5, 76 wide and 43 high. The blocks are not clipped
    // to it: 13 columns of 6 pixels cover 78, so the drawn texture reaches slightly past the right
    // and bottom edges.
    const cv::Rect patch(int(frame.cols * 0.3), int(frame.rows * 0.04), int(frame.cols * 0.4), int(frame.rows * 0.3));
    const int cell = 6;
    for (int y = patch.y; y < patch.y + patch.height; y += cell)
        for (int x = patch.x; x < patch.x + patch.width; x += cell) {
            const int v = gray(random);
            cv::rectangle(frame, cv::Rect(x, y, cell, cell), cv::Scalar(v, 255 - v, (v * 7) & 0xff, 255), cv::FILLED);
        }
}

}  // namespace

std::string TimeLineClip::extension() const { return containerName(container); }

std::string TimeLineClip::describe() const {
    return "seed " + std::to_string(seed) + ": " + containerName(container) + ", start " +
           std::to_string(startSeconds(start)).substr(0, 5) + " s" + (transportStream(container) && start != TimeLineStart::zero && start != TimeLineStart::halfSecond ? " (+ muxer)" : "") +
           ", " + (variableRate ? "variable" : "constant") + " rate, " + std::to_string(frames) + " frames" +
           (damagedFirstTime ? ", the first PES time 1000 s late" : "") +
           (coverFirst ? ", a cover picture placed first" : "");
}

// Container and start cycle through the seed, so any 20 consecutive seeds below the 32-bit wrap
// meet each pairing once; seed 7 gives container value 2 and start value 1. This relies on the
// enumerators being numbered from zero without gaps.
TimeLineClip timeLineClipOf(uint32_t seed) {
    TimeLineClip c;
    c.seed = seed;
    c.container = static_cast<TimeLineContainer>(seed % 5);
    c.start = static_cast<TimeLineStart>((seed / 5) % 4);
    std::mt19937 random(seed * 2654435761u + 17);
    // The order of the draws matters: taking the frame count first would change the clip behind
    // existing seeds.
    c.variableRate = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    c.frames = std::uniform_int_distribution<int>(24, 90)(random);
    c.damagedFirstTime = seed >= 200 && seed < 400 && transportStream(c.container);
    return c;
}

// Returns the path of the finished clip. undamaged may be null and is written only for a damaged
// clip, where both files stay in dir; damage takes precedence over a cover. File names depend only
// on the container, so clips sharing an extension need separate directories.
fs::path makeTimeLineClip(const TimeLineClip& clip, const fs::path& dir, fs::path* undamaged) {
    std::mt19937 random(clip.seed * 40503u + 5);
    ClipSpec spec;
    spec.width = 192;
    spec.height = 144;
    spec.frames = clip.frames;
    spec.timeScale = 90000;
    if (clip.variableRate) {
        // Frame lengths from 1/60 s to 1/12 s, whole milliseconds, so that
        // Matroska's millisecond clock keeps every one apart.
        std::uniform_int_distribution<int> ms(17, 83);
        MediaTime t = MediaTime::zero();
        for (int i = 0; i < clip.frames; ++i) {
            spec.times.push_back(t);
            // 90 ticks of the 90000 clock are one millisecond, so a draw of 17 advances by 1530
            // ticks exactly.
            t = t + MediaTime(ms(random) * 90, 90000);
        }
    } else {
        spec.frameDuration = MediaTime(3000, 90000);   // 30 fps
    }
    const fs::path base = dir / "base.mp4";
    std::vector<MediaTime> times = spec.times;
    // Fills in the constant-rate times 0, 3000, 6000 ticks and so on; with a variable rate the
    // list is already full and the loop does not run.
    for (MediaTime t = MediaTime::zero(); times.size() < size_t(clip.frames); t = t + spec.frameDuration)
        times.push_back(t);
    VideoWriterSettings settings;
    settings.codec = VideoCodec::h264;
    settings.container = VideoContainer::mp4;
    settings.width = spec.width;
    settings.height = spec.height;
    settings.timeScale = spec.timeScale;
    {
        // The inner block ends the writer's life before ffmpeg opens base.mp4.
        VideoWriter writer(base, settings);
        for (size_t i = 0; i < times.size(); ++i) {
            cv::Mat frame = makeIndexFrame(spec.width, spec.height, static_cast<int>(i));
            drawTarget(frame, clip.seed);
            writer.append(frame, times[i]);
        }
        writer.finish();
    }
    const fs::path out = dir / ("clip." + clip.extension());
    std::string format;
    switch (clip.container) {
        case TimeLineContainer::mp4: format = "-f mp4"; break;
        case TimeLineContainer::mov: format = "-f mov"; break;
        case TimeLineContainer::matroska: format = "-f matroska"; break;
        case TimeLineContainer::mpegTs: format = "-f mpegts"; break;
        case TimeLineContainer::m2ts: format = "-f mpegts -mpegts_m2ts_mode 1"; break;
    }
    if (!runFfmpeg("-i " + shellQuote(base.string()) + " -c copy " + startOptions(clip) + " " + format + " " +
                   shellQuote(out.string())))
        throw std::runtime_error("ffmpeg could not remux " + clip.describe());
    fs::remove(base);
    if (clip.damagedFirstTime) {
        const fs::path damaged = dir / ("damaged." + clip.extension());
        if (!shiftVideoPesTimes(out, damaged, 1000, {0})) throw std::runtime_error("could not damage " + clip.describe());
        if (undamaged) *undamaged = out;
        return damaged;
    }
    if (!clip.coverFirst) return out;
    const fs::path cover = dir / "cover.png", covered = dir / ("covered." + clip.extension());
    // Mapping the cover first makes it video stream 0 and the clip stream 1. Only the cover is
    // encoded, as MJPEG; the clip's pictures are copied.
    if (!runFfmpeg("-f lavfi -i testsrc=size=96x96 -frames:v 1 " + shellQuote(cover.string())) ||
        !runFfmpeg("-i " + shellQuote(cover.string()) + " -i " + shellQuote(out.string()) +
                   " -map 0 -map 1 -c:v:0 mjpeg -c:v:1 copy -disposition:v:0 attached_pic -disposition:v:1 0 " + format + " " +
                   shellQuote(covered.string())))
        throw std::runtime_error("ffmpeg could not add the cover to " + clip.describe());
    fs::remove(out);
    fs::remove(cover);
    return covered;
}

}  // namespace velmora::test
