// Analysis, then export, on every shared clip and on a variable-rate clip
// with B-frames: the export takes the plan its own analysis just made. Both
// read one timeline of the clip's samples, ending the last sample the same
// way, also where the file states a track end at or before that sample
// (box.mp4 ends at its last sample's time; the variable-rate clip's stated
// end lies a sixth of a second before it).

#include <gtest/gtest.h>

#include "export/Stage62正式导出引擎.h"
#include "export/导出任务.h"
#include "export_session_support.h"
#include "export_test_support.h"
#include "platform/media/video_reader.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class AnalysisThenExport : public ::testing::TestWithParam<std::string> {};

TEST_P(AnalysisThenExport, TheExportTakesThePlanItsAnalysisMade) {
    test::ScratchDir dir;
    fs::path clip;
    if (GetParam() == "vfr") {
        clip = dir / "vfr.mp4";
        test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=60 -t 3 -vf "
                         "\"select='lt(n\\,40)+between(n\\,70\\,100)*not(mod(n\\,3))+gte(n\\,130)*not(mod(n\\,2))'\" "
                         "-vsync vfr -c:v libx264 -bf 3 -pix_fmt yuv420p " + test::shellQuote(clip.string()));
        ASSERT_TRUE(fs::exists(clip));
    } else {
        clip = test::dataFile(GetParam());
    }
    WholeFrame正式分析会话 session;
    const auto plan = test::analysedPlan(session, Uuid::generate(), clip);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->frames.size(), readFrameTimings(clip).size()) << "the analysis plans every frame";

    const auto p = test::wholeFrameJob(clip, dir / "out.mp4", *plan);
    Stage62正式导出引擎 engine;
    ASSERT_EQ(test::exportErrorOf([&] { engine.导出(导出任务(p)); }), std::nullopt);
    EXPECT_EQ(engine.最后统计()->回读帧数, int64_t(plan->frames.size()));
    const auto written = readFrameTimings(p.目标URL);
    ASSERT_EQ(written.size(), plan->frames.size());
    // Every frame keeps its source time (moved to start at zero).
    const MediaTime origin = plan->frames.front().pts.mediaTime();
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i].time, plan->frames[i].pts.mediaTime() - origin) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(SharedClips, AnalysisThenExport,
                         ::testing::Values("box.mp4", "box_rot90.mov", "cup.mp4", "cup_hlg_hevc10.mov", "Megamind.avi",
                                           "tree.avi", "shaky_box.mp4", "shaky_walkway.mp4", "vfr"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace velmora
