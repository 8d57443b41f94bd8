// A whole-frame export of a real shaky clip with the plan of the analysis
// session: the file decodes to the plan's frames, no uncovered border shows,
// and the camera motion that the project's own motion estimator measures in
// the exported file has lost its hand tremor.

#include <algorithm>
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

#include "export/Stage62正式导出引擎.h"
#include "export/导出任务.h"
#include "export/导出错误.h"
#include "export_session_support.h"
#include "export_test_support.h"
#include "platform/media/video_reader.h"
#include "tests/wholeframe/media_clips.h"
#include "tests/wholeframe_session/session_fixtures.h"
#include "tests/wholeframe_stages/known_camera_path.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// G1 and G2 of a file, as the session runs them.
WholeFrameMotionAnalysisResult measureMotion(const fs::path& file) {
    const auto source = WholeFrameDiagnosticReader::prepare(file);
    return WholeFrameMotionReader::analyze(test::motionJob(source), source);
}

// How far the picture centre moves from each frame to the next, in source
// pixels (the export's crop zoom divided out); none where no motion was measured.
std::vector<std::optional<cv::Point2d>> centreSteps(const WholeFrameMotionAnalysisResult& motion,
                                                    const std::vector<double>& zoom) {
    const auto& size = motion.geometry.displaySize;
    const double cx = (double(size.width) - 1) / 2, cy = (double(size.height) - 1) / 2;
    std::vector<std::optional<cv::Point2d>> steps;
    for (size_t i = 0; i < motion.records.size(); ++i) {
        const auto& e = motion.records[i].estimate;
        if (!e || !e->previousToCurrentDisplay) {
            steps.emplace_back();
            continue;
        }
        const auto p = e->previousToCurrentDisplay->apply(cx, cy);
        steps.emplace_back(cv::Point2d(p.x - cx, p.y - cy) / zoom[i]);
    }
    return steps;
}

// The camera path along one axis, built only from frames measured in both
// files (a frame measured in one file only moves neither path).
std::pair<std::vector<double>, std::vector<double>> paths(const std::vector<std::optional<cv::Point2d>>& a,
                                                          const std::vector<std::optional<cv::Point2d>>& b,
                                                          double cv::Point2d::*axis) {
    std::vector<double> pa{0}, pb{0};
    for (size_t i = 1; i < a.size(); ++i) {
        const bool both = a[i] && b[i];
        pa.push_back(pa.back() + (both ? (*a[i]).*axis : 0));
        pb.push_back(pb.back() + (both ? (*b[i]).*axis : 0));
    }
    return {pa, pb};
}

std::vector<double> slice(const std::vector<double>& v, std::pair<size_t, size_t> run) {
    return {v.begin() + long(run.first), v.begin() + long(run.second) + 1};
}

// Uncovered pixels are rendered as pure black; the scene's darkest parts are
// not far above it, so a dark source pixel excuses a black one.
int brightest(const cv::Vec4b& p) { return std::max({p[0], p[1], p[2]}); }
bool black(const cv::Vec4b& p) { return brightest(p) < 10; }
bool dark(const cv::Vec4b& p) { return brightest(p) < 32; }

// The edge pixels of an exported file against the source frames and the
// plan they were rendered with: an edge pixel whose source position lies
// outside the source frame is uncovered; one that is black where the source
// shows picture is a border the export added. (The source itself has black
// corners where its simulated camera looked past its own picture.)
struct EdgeCheck {
    int64_t frames = 0;
    int64_t edgePixels = 0;
    int64_t outside = 0;
    int64_t blackened = 0;
};

EdgeCheck checkEdges(const fs::path& source, const fs::path& exported, const WholeFrameRenderPlan& plan) {
    VideoReader a(source), b(exported);
    EdgeCheck r;
    while (auto out = b.next()) {
        auto in = a.next();
        if (!in || r.frames >= int64_t(plan.frames.size())) break;
        const cv::Mat& src = in->bgra;
        const cv::Mat& dst = out->bgra;
        // The plan maps pixel centres; its inverse gives where an output pixel is read.
        const WholeFrameMatrix inverse = plan.frames[size_t(r.frames)].finalForwardTransform.inverse();
        const auto check = [&](int x, int y) {
            ++r.edgePixels;
            const auto s = inverse.apply(x, y);
            // Bilinear sampling reads past the source from here on.
            r.outside += s.x < 0 || s.y < 0 || s.x > src.cols - 1 || s.y > src.rows - 1;
            if (!black(dst.at<cv::Vec4b>(y, x))) return;
            // Black next to dark source pixels (the scene's, or the source's
            // own black corners) is that picture, filtered and re-encoded.
            const int sx = int(std::lround(s.x)), sy = int(std::lround(s.y));
            for (int v = sy - 2; v <= sy + 2; ++v)
                for (int u = sx - 2; u <= sx + 2; ++u)
                    if (dark(src.at<cv::Vec4b>(std::clamp(v, 0, src.rows - 1), std::clamp(u, 0, src.cols - 1)))) return;
            ++r.blackened;
        };
        for (int x = 0; x < dst.cols; ++x) check(x, 0), check(x, dst.rows - 1);
        for (int y = 1; y + 1 < dst.rows; ++y) check(0, y), check(dst.cols - 1, y);
        ++r.frames;
    }
    return r;
}

TEST(WholeFrameClipExport, ShakyBoxExportHasThePlansFramesNoBorderAndNoTremor) {
    const fs::path clip = test::dataFile("shaky_box.mp4");
    test::ScratchDir dir;
    const Uuid material = Uuid::generate();
    WholeFrame正式分析会话 session;
    const auto plan = test::analysedPlan(session, material, clip);
    ASSERT_TRUE(plan);
    const auto input = session.g2().slot(material).motionResult;
    ASSERT_TRUE(input);

    auto p = test::wholeFrameJob(clip, dir / "shaky_box_稳定.mp4", *plan);
    {
        Stage62正式导出引擎 engine;
        ASSERT_EQ(test::exportErrorOf([&] { engine.导出(导出任务(p)); }), std::nullopt);
        const auto& s = *engine.最后统计();
        EXPECT_EQ(s.源有效Sample数, int64_t(plan->frames.size()));
        EXPECT_EQ(s.稳定矩阵查询数, int64_t(plan->frames.size()));
        EXPECT_EQ(s.回读帧数, int64_t(plan->frames.size()));
        EXPECT_EQ(s.通路, 导出像素通路::YUV);
        EXPECT_EQ(s.YUV帧数, int64_t(plan->frames.size()));
    }
    // The BGRA road gives the same pictures within the rounding of its two
    // colour conversions and two lossy encodes (about 2 levels per BGRA
    // byte at worst on this clip; a picture a pixel off differs far more).
    {
        test::ScratchDir elsewhere;   // the folder checks below see only the first file
        auto bgra = p;
        bgra.目标URL = elsewhere / "shaky_box_bgra.mp4";
        Stage62正式导出引擎 engine;
        engine.只用BGRA通路(true);
        ASSERT_EQ(test::exportErrorOf([&] { engine.导出(导出任务(bgra)); }), std::nullopt);
        EXPECT_EQ(engine.最后统计()->通路, 导出像素通路::BGRA);
        const auto a = test::readFrames(p.目标URL), b = test::readFrames(bgra.目标URL);
        ASSERT_EQ(a.size(), b.size());
        double worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, cv::norm(a[i], b[i], cv::NORM_L1) / double(a[i].total() * a[i].channels()));
        EXPECT_LE(worst, 3.0);
        RecordProperty("worstMeanDifferenceToTheBgraRoad", std::to_string(worst));
    }

    // Decodes to the plan's frames, covered to every edge.
    const EdgeCheck edges = checkEdges(clip, p.目标URL, *plan);
    EXPECT_EQ(edges.frames, int64_t(plan->frames.size()));
    EXPECT_EQ(int64_t(readFrameTimings(p.目标URL).size()), int64_t(plan->frames.size()));
    EXPECT_EQ(edges.outside, 0);
    // An uncovered column or row would blacken hundreds of pixels per frame;
    // a handful may be the scene's darkest pixels filtered below the threshold.
    EXPECT_LE(edges.blackened, 20);
    RecordProperty("edgePixelsBlackenedByTheExport", std::to_string(edges.blackened));

    // The tremor band of the camera path, measured in both files by the motion
    // estimator: over the whole clip, and over the plan's corrected stretches
    // (quality segments of 2 s and more, without their 0.2 s ramps). While the
    // hand swings the large box through the view G2 finds no trustworthy camera
    // motion and the plan leaves those frames uncorrected.
    const auto output = measureMotion(p.目标URL);
    ASSERT_EQ(output.records.size(), input->records.size());
    std::vector<double> noZoom(plan->frames.size(), 1.0), zoom;
    for (const auto& f : plan->frames)
        for (const auto& shot : plan->shots)
            if (shot.shotID == f.shotID) zoom.push_back(shot.fixedScale);
    ASSERT_EQ(zoom.size(), plan->frames.size());
    const auto in = centreSteps(*input, noZoom), out = centreSteps(output, zoom);

    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t a = 0; a < plan->frames.size();) {
        size_t b = a;
        while (b + 1 < plan->frames.size() && plan->frames[b + 1].qualitySegment == plan->frames[a].qualitySegment) ++b;
        if (b - a + 1 >= 60) runs.emplace_back(a + 6, b - 6);
        a = b + 1;
    }
    ASSERT_FALSE(runs.empty());
    for (auto [axis, name] : {std::pair{&cv::Point2d::x, "x"}, std::pair{&cv::Point2d::y, "y"}}) {
        const auto [pin, pout] = paths(in, out, axis);
        const double whole = stagetest::energyAbove(pin, 3.0) / stagetest::energyAbove(pout, 3.0);
        double segIn = 0, segOut = 0;
        for (auto run : runs) {
            segIn += stagetest::energyAbove(slice(pin, run), 3.0);
            segOut += stagetest::energyAbove(slice(pout, run), 3.0);
        }
        const double corrected = segIn / segOut;
        RecordProperty(std::string("tremorEnergyReductionWholeClip_") + name, shortestDouble(whole));
        RecordProperty(std::string("tremorEnergyReductionCorrected_") + name, shortestDouble(corrected));
        std::cout << name << ": tremor energy reduced " << whole << "x over the clip, " << corrected
                  << "x over the corrected stretches\n";
        EXPECT_GE(corrected, 5.0) << name;
        EXPECT_GE(whole, 1.2) << name;
    }

    // The same plan without one frame time in the middle is refused, and no file is left.
    auto missing = *plan;
    missing.frames.erase(missing.frames.begin() + long(missing.frames.size() / 2));
    p.目标URL = dir / "missing.mp4";
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(missing);
    EXPECT_EQ(test::exportErrorOf([&] { Stage62正式导出引擎().导出(导出任务(p)); }), 导出错误::身份不匹配);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"shaky_box_稳定.mp4"});
}

}  // namespace
}  // namespace velmora
