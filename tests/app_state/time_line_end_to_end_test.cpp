// A clip's one time line from the file through the application state to
// the export, on clips whose stored times start at 0, 1.4 s, 100 s or after
// an empty first edit, in every container the import reads
// (time_line_sweep.h); bench_time_line_sweep runs many more seeds.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/app_state/app_state_support.h"
#include "tests/app_state/time_line_sweep.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/platform_media/time_line_clip.h"
#include "tests/support/qt_main/wait_for_events.h"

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

// A long transport stream is described from the part its probe reads, and
// the whole file is checked after. Recordings joined end to end beyond that
// part get their card's facts first; the import refuses them when the check
// answers, with the reason, and nothing of them is left in the library.
TEST(ImportOfJoinedRecordings, ALongOneIsDescribedFirstAndRefusedOnceTheWholeFileIsChecked) {
    namespace fs = std::filesystem;
    test::AppFixture f;
    auto& app = *f.app;
    // At a constant 8 Mbit/s (filler data), so that the file is long in bytes too.
    const fs::path part = test::encodeTestPattern(f.dir, "part.ts",
                                                  "-c:v libx264 -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M -x264-params "
                                                  "nal-hrd=cbr -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p",
                                                  1200, 30);
    ASSERT_FALSE(part.empty());
    const fs::path joined = f.dir / "camcorder_joined.ts";
    ASSERT_FALSE(test::runCommand("cat " + test::shellQuote(part.string()) + " " + test::shellQuote(part.string()) +
                                  " > " + test::shellQuote(joined.string()) + " && echo ok")
                     .empty());
    QObject context;
    bool described = false;
    QObject::connect(&app.素材().notifier(), &Notifier::changed, &context, [&](int) {
        for (const auto& m : app.素材列表())
            if (m.时长) described = true;
    });
    ASSERT_EQ(app.导入素材({joined}).size(), 1u);
    ASSERT_TRUE(test::pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    EXPECT_TRUE(described) << "the card had its facts before the whole file was checked";
    EXPECT_TRUE(app.素材列表().empty());
    const auto refused = app.取出被拒绝导入();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].文件名, "camcorder_joined.ts");
    EXPECT_EQ(refused[0].原因, "素材由多段录像拼接而成，时间中途重新开始");
}

}  // namespace
}  // namespace velmora
