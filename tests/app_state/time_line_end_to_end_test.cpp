// A clip's one time line from the file through the application state to
// the export, on clips whose stored times start at 0, 1.4 s, 100 s or after
// an empty first edit, in every container the import reads
// (time_line_sweep.h); bench_time_line_sweep runs many more seeds.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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
// at 1.4 s (a stretch) and at 101.4 s (whole) whose first time is damaged;
// a variable-rate M2TS whose damaged first time reads back as its own.
INSTANTIATE_TEST_SUITE_P(Seeds, TimeLineEndToEnd,
                         testing::Values(0u, 15u, 8u, 13u, 9u, 11u, 12u, 2u, 208u, 213u, 204u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "seed_" + std::to_string(info.param);
                         });

// A clip whose first stored time was damaged reads as the undamaged one
// with its first time either given back or a step before the second, and
// with nothing else: any other first time, a later time moved, a picture
// lost or swapped fails. The undamaged clip steps unevenly, so that the two
// right first times differ.
TEST(TimeLineSweepCheck, ADamagedFirstTimeReadsBackAsItsOwnOrAStepBeforeTheSecond) {
    using test::SweepPicture;
    const auto at = [](int64_t ticks) { return MediaTime(ticks, 90000); };
    const std::vector<SweepPicture> undamaged{{at(10620), 0}, {at(13620), 1}, {at(16020), 2}, {at(19620), 3}};
    const auto withFirstAt = [&](int64_t ticks) {
        auto d = undamaged;
        d[0].time = at(ticks);
        return d;
    };
    auto laterMoved = undamaged;
    laterMoved[2].time = at(16021);
    auto swapped = undamaged;
    std::swap(swapped[1].index, swapped[2].index);
    const std::vector<SweepPicture> lost(undamaged.begin(), undamaged.end() - 1);
    const struct {
        const char* what;
        std::vector<SweepPicture> damaged;
        bool accepted;
    } cases[] = {
        {"its own first time", undamaged, true},
        {"a step before the second", withFirstAt(11220), true},
        {"a tick after its own", withFirstAt(10621), false},
        {"a tick before a step before the second", withFirstAt(11219), false},
        {"the damaged time", withFirstAt(10620 + 1000 * 90000), false},
        {"at the second's time", withFirstAt(13620), false},
        {"a later time moved", laterMoved, false},
        {"two pictures swapped", swapped, false},
        {"the last picture lost", lost, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::readsAsUndamaged(c.damaged, undamaged), c.accepted) << c.what;
}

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
