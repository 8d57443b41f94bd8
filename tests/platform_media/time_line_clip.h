#pragma once
// Clips whose stored times start anywhere, made from a seed: the same
// index-coded pictures (tests' makeIndexFrame) in MP4, MOV, Matroska,
// MPEG-TS or M2TS, their first picture at 0, 1.4 s (MPEG-TS's own muxer
// start; an empty first edit in MP4 and MOV), 100 s (a camcorder's clock;
// MPEG-TS adds its 1.4 s) or 0.5 s (a short empty first edit), at a
// constant or a variable rate, of a seeded length. The time-line sweep
// carries each of them from the file through the application to the export.

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::test {

enum class TimeLineContainer { mp4, mov, matroska, mpegTs, m2ts };
enum class TimeLineStart { zero, oneFour, hundred, halfSecond };

struct TimeLineClip {
    uint32_t seed = 0;
    TimeLineContainer container = TimeLineContainer::mp4;
    TimeLineStart start = TimeLineStart::zero;
    bool variableRate = false;
    int frames = 60;
    // MPEG-TS and M2TS only: the first video PES time is moved 1000 s later
    // (damage), so the clip must still read on the undamaged clip's times.
    bool damagedFirstTime = false;
    // A one-picture cover track placed before the video, as ffmpeg muxes
    // cover art, neither track marked default (as Matroska then keeps them
    // when the recording's track was not); never from a seed.
    bool coverFirst = false;

    std::string describe() const;
    std::string extension() const;
};

// Where the clip's still textured target lies, in parts of the picture.
inline constexpr double kTimeLineTargetBox[4] = {0.32, 0.06, 0.36, 0.26};

// Seeds 0 to 19 give every container with every start once; the rate and
// the length follow the seed's random stream. Seeds 200 to 399 damage the
// first time of their MPEG-TS and M2TS clips.
TimeLineClip timeLineClipOf(uint32_t seed);

// Writes the clip into `dir`; throws std::runtime_error naming the step that
// failed. A damaged clip's undamaged one is `undamaged` (when asked for).
std::filesystem::path makeTimeLineClip(const TimeLineClip& clip, const std::filesystem::path& dir,
                                       std::filesystem::path* undamaged = nullptr);

}  // namespace velmora::test
