// A clip's one time line from the file through the application state to
// the export, on clips whose stored times start at 0, 1.4 s, 100 s or after
// an empty first edit, in every container the import reads
// (time_line_sweep.h); bench_time_line_sweep runs many more seeds.

#include <gtest/gtest.h>

#include "tests/app_state/time_line_sweep.h"
#include "tests/platform_media/time_line_clip.h"

namespace velmora {
namespace {

// Every container with every start: (seed % 5) picks the container, (seed /
// 5) % 4 the start; odd seeds export the whole clip, even ones a stretch.
class TimeLineEndToEnd : public testing::TestWithParam<uint32_t> {};

TEST_P(TimeLineEndToEnd, EveryFrameIsShownAtItsTimeAndARangeExportsTheFramesItMarks) {
    const auto r = test::runTimeLineSweepSeed(GetParam());
    std::printf("[ figures  ] %s: %zu frames, %zu of %zu seeks wrong, first %s, last %s, range %zu frames, export %zu\n",
                r.clip.c_str(), r.frames, r.wrongSeeks, r.seeks, r.firstReachable ? "reached" : "missed",
                r.lastReachable ? "reached" : "missed", r.markedFrames, r.exportedFrames);
    ASSERT_TRUE(r.made) << r.clip << (r.problems.empty() ? std::string() : ": " + r.problems.front());
    for (const auto& p : r.problems) ADD_FAILURE() << r.clip << ": " << p;
    EXPECT_TRUE(r.exported && r.exportTimesMatch) << r.clip;
}

// MP4 from 0 and after a short empty edit, TS at its muxer's 1.4 s and at
// 101.4 s, M2TS at 1.4 s, MOV at 100 s, Matroska at 100 s and from 0; TS
// at 1.4 s (a stretch) and at 101.4 s (whole) whose first time is damaged.
INSTANTIATE_TEST_SUITE_P(Seeds, TimeLineEndToEnd, testing::Values(0u, 15u, 8u, 13u, 9u, 11u, 12u, 2u, 208u, 213u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "seed_" + std::to_string(info.param);
                         });

// A cover picture muxed into Matroska as a track placed first, marked
// neither default nor cover (ffmpeg's documented way of adding cover art):
// the import, the player, tracking and the export all take the clip's
// video, never the one-picture cover. Seed 2 is a Matroska clip from 0
// whose export is a stretch of it.
TEST(TimeLineEndToEndCover, TheClipsVideoIsTakenNeverTheCoverPlacedFirst) {
    test::TimeLineClip clip = test::timeLineClipOf(2);
    ASSERT_EQ(clip.container, test::TimeLineContainer::matroska);
    clip.coverFirst = true;
    const auto r = test::runTimeLineSweepClip(clip);
    ASSERT_TRUE(r.made) << r.clip;
    EXPECT_EQ(r.frames, size_t(clip.frames)) << r.clip;
    for (const auto& p : r.problems) ADD_FAILURE() << r.clip << ": " << p;
    EXPECT_TRUE(r.exported && r.exportTimesMatch) << r.clip;
}

}  // namespace
}  // namespace velmora
