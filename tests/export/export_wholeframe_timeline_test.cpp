// Analysis, then export, on every shared clip and on a variable-rate clip
// with B-frames: the export takes the plan its own analysis just made. Both
// read one timeline of the clip's samples, ending the last sample the same
// way, also where the file states a track end at or before that sample
// (box.mp4 ends at its last sample's time; the variable-rate clip's stated
// end lies a sixth of a second before it). A plan made for a source with
// non-square pixels holds its stretched picture steady.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "export/Stage62正式导出引擎.h"
#include "export/导出任务.h"
#include "export_session_support.h"
#include "export_test_support.h"
#include "platform/media/media_probe.h"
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

// Mean absolute shift from each frame to the next, per axis, of the middle of the pictures.
cv::Point2d meanShift(const std::vector<cv::Mat>& frames) {
    cv::Point2d sum;
    for (size_t i = 1; i < frames.size(); ++i) {
        cv::Mat a, b;
        const cv::Rect middle(frames[i].cols / 4, frames[i].rows / 4, frames[i].cols / 2, frames[i].rows / 2);
        cv::cvtColor(frames[i - 1](middle), a, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(frames[i](middle), b, cv::COLOR_BGRA2GRAY);
        a.convertTo(a, CV_64F);
        b.convertTo(b, CV_64F);
        const cv::Point2d shift = cv::phaseCorrelate(a, b);
        sum += cv::Point2d(std::abs(shift.x), std::abs(shift.y));
    }
    return sum / double(frames.size() - 1);
}

// A hand-held clip stored with pixels 64:45 wide, and the same pixels taken
// as square: the analysis plans both alike on the stored pixels; the export
// shows the first at its display shape, each frame the second's stretched,
// so the plan, moved into the stretched picture, holds it as steady.
TEST(AnalysisThenExportNonSquare, TheStretchedPictureIsStabilizedAsTheSquareOne) {
    test::ScratchDir dir;
    struct Made {
        std::vector<cv::Mat> frames;
        cv::Size coded;
    };
    const auto analyseAndExport = [&](const std::string& name, const std::string& sar) -> std::optional<Made> {
        const auto clip = dir / (name + ".mp4");
        test::runCommand("ffmpeg -v error -i " + test::shellQuote(test::dataFile("shaky_box.mp4").string()) +
                         " -frames:v 90 -vf setsar=" + sar + " -c:v libx264 -pix_fmt yuv420p " +
                         test::shellQuote(clip.string()));
        if (!fs::exists(clip)) return std::nullopt;
        WholeFrame正式分析会话 session;
        const auto plan = test::analysedPlan(session, Uuid::generate(), clip);
        if (!plan) return std::nullopt;
        const auto p = test::wholeFrameJob(clip, dir / (name + "-out.mp4"), *plan);
        Stage62正式导出引擎 engine;
        if (const auto error = test::exportErrorOf([&] { engine.导出(导出任务(p)); })) {
            ADD_FAILURE() << "export failed: " << static_cast<int>(*error);
            return std::nullopt;
        }
        const auto out = probeMedia(p.目标URL);
        if (!out.video) return std::nullopt;
        return Made{test::readFrames(p.目标URL), {out.video->codedWidth, out.video->codedHeight}};
    };
    const auto square = analyseAndExport("square", "1");
    const auto wide = analyseAndExport("wide", "64/45");
    ASSERT_TRUE(square && wide);
    EXPECT_EQ(square->coded, cv::Size(560, 420));
    EXPECT_EQ(wide->coded, cv::Size(796, 420));
    ASSERT_EQ(square->frames.size(), 90u);
    ASSERT_EQ(wide->frames.size(), 90u);

    double worst = 0;
    for (size_t i = 0; i < 90; i += 10) {
        cv::Mat stretched, a, b;
        cv::resize(square->frames[i], stretched, wide->coded, 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(stretched, a, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(wide->frames[i], b, cv::COLOR_BGRA2GRAY);
        worst = std::max(worst, cv::norm(a, b, cv::NORM_L1) / double(a.total()));
    }
    EXPECT_LT(worst, 4.0) << "mean difference per pixel of the worst frame";
    // And the plan does steady the picture (stored pixels are 64/45 display pixels wide).
    const auto shaken = meanShift(test::readFrames(dir / "wide.mp4"));
    const auto steady = meanShift(wide->frames);
    EXPECT_LT(steady.x, 0.5 * shaken.x * 64 / 45);
    EXPECT_LT(steady.y, 0.5 * shaken.y);
}

}  // namespace
}  // namespace velmora
