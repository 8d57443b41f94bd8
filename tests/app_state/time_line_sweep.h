#pragma once
// The time-line sweep: a clip made from a seed (time_line_clip.h) carried
// from the file through the application state to the export. The user's
// times count from the clip's first picture; for every frame a seek
// through the player state at the time the user sees for it must show the
// picture the reader gives there, the first and the last picture must be
// reachable at the two ends of the time line, and a range marked in the
// user's times must export exactly the frames it marks, by count and time.
// The tests run a fixed set of seeds; bench_time_line_sweep runs as many as asked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/media_time.h"

namespace velmora::test {

// A picture as a read gives it: its time and the index the clip drew on it.
struct SweepPicture {
    MediaTime time;
    int index = -1;
};

// Whether a clip whose first stored time was damaged reads as the same clip
// undamaged: the same pictures at the same times, but for the first one's,
// which the damage took and only the file can tell. The reader may give it
// back exactly (where the clip's own steps give it) or put it a step before
// the second picture, as long as the step after that; any other first time
// is wrong.
bool readsAsUndamaged(const std::vector<SweepPicture>& damaged, const std::vector<SweepPicture>& undamaged);

struct TimeLineSweepResult {
    std::string clip;           // TimeLineClip::describe()
    bool made = false;          // ffmpeg made the clip and the reader read it
    size_t frames = 0;          // pictures the reader gives
    size_t seeks = 0;           // seeks made, one per frame
    size_t wrongSeeks = 0;      // seeks that showed another picture (or none)
    bool firstReachable = false;
    bool lastReachable = false;
    bool exported = false;      // the range's export finished
    size_t markedFrames = 0;    // frames the range marks
    size_t exportedFrames = 0;  // frames the export holds
    bool exportTimesMatch = false;
    std::vector<std::string> problems;

    bool passed() const { return made && problems.empty(); }
};

// Makes the clip of `seed` in a scratch folder and checks it; with
// `keepFailedIn`, a clip that fails is copied there (as seed-N.ext).
TimeLineSweepResult runTimeLineSweepSeed(uint32_t seed, const std::filesystem::path& keepFailedIn = {});
struct TimeLineClip;
// The same for a clip not made from a seed alone.
TimeLineSweepResult runTimeLineSweepClip(const TimeLineClip& clip, const std::filesystem::path& keepFailedIn = {});

}  // namespace velmora::test
