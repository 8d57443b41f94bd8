// The whole-frame road of the export: the plan's per-frame transform, the
// job's sample window, the engine's checks of a plan against its source, and
// whole exports of generated clips with known motion.

#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "export/Stage62正式导出引擎.h"
#include "export/WholeFrame正式导出变换提供器.h"
#include "wholeframe/render/整画面渲染计划变换.h"
#include "export/导出任务.h"
#include "export/导出错误.h"
#include "export_session_support.h"
#include "export_test_support.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Elements run row by row: a shift sits in the third and sixth, the perspective terms in the
// seventh and eighth.
WholeFrameMatrix matrix(std::array<double, 9> e) { return WholeFrameMatrix(e); }

using test::planOf;

void expectNear(const 目标稳定仿射变换& a, const 目标稳定仿射变换& b, double tolerance = 1e-9) {
    const double x[] = {a.a, a.b, a.c, a.d, a.tx, a.ty, a.m13, a.m23, a.m33};
    const double y[] = {b.a, b.b, b.c, b.d, b.tx, b.ty, b.m13, b.m23, b.m33};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(x[i], y[i], tolerance) << "element " << i;
}

// Leaves m13, m23 and m33 at their defaults, so expectNear also compares the perspective elements
// with those defaults.
目标稳定仿射变换 affine(double a, double b, double c, double d, double tx, double ty) {
    目标稳定仿射变换 t;
    t.a = a, t.b = b, t.c = c, t.d = d, t.tx = tx, t.ty = ty;
    return t;
}

// --- The per-frame transform --------------------------------------------

TEST(WholeFramePlanTransform, FindsOnlyTheExactFrameTime) {
    const Uuid material = Uuid::generate();
    // Frame i is shifted by i pixels, so the tx that comes back tells which frame was found.
    const auto plan = planOf({MediaTime(0, 30), MediaTime(1, 30), MediaTime(2, 30)}, {320, 240}, material, {}, 0,
                             [](size_t i) { return WholeFrameMatrix::translation(double(i), 0); });
    const 目标稳定构图偏移 neutral;
    ASSERT_TRUE(整画面渲染计划变换(plan, MediaTime(2, 60), 320, 240, neutral)) << "1/30 s written as 2/60";
    EXPECT_DOUBLE_EQ(整画面渲染计划变换(plan, MediaTime(2, 60), 320, 240, neutral)->tx, 1.0);
    EXPECT_FALSE(整画面渲染计划变换(plan, MediaTime(3, 60), 320, 240, neutral)) << "between two frames";
    EXPECT_FALSE(整画面渲染计划变换(plan, MediaTime(3, 30), 320, 240, neutral)) << "after the last frame";

    // The export's provider: identity by the rule, a refusal for a decoded frame the plan does not know.
    EXPECT_EQ(WholeFrame正式导出变换提供器::变换(plan, MediaTime(3, 60), neutral), 目标稳定仿射变换::单位);
    const WholeFrame正式导出变换提供器 provider(std::make_shared<const WholeFrameRenderPlan>(plan), neutral);
    EXPECT_DOUBLE_EQ(provider.变换(MediaTime(2, 30)).tx, 2.0);
    EXPECT_EQ(test::exportErrorOf([&] { provider.变换(MediaTime(3, 60)); }), 导出错误::身份不匹配);
}

// Covers two kinds of bad input: sizes that cannot scale a picture, and a matrix that overflows.
// Both give no transform; for the matrix, the provider then falls back to the identity, because
// the frame time itself is known.
TEST(WholeFramePlanTransform, RefusesUnusableSizesAndMatrices) {
    const Uuid material = Uuid::generate();
    const 目标稳定构图偏移 neutral;
    const auto plan = planOf({MediaTime(0, 30)}, {320, 240}, material);
    for (auto [w, h] : {std::pair{0.0, 240.0}, {320.0, -1.0}, {NAN, 240.0}, {320.0, INFINITY}})
        EXPECT_FALSE(整画面渲染计划变换(plan, MediaTime(0, 30), w, h, neutral)) << w << " x " << h;
    EXPECT_FALSE(整画面渲染计划变换(planOf({MediaTime(0, 30)}, {1, 240}, material), MediaTime(0, 30), 320, 240, neutral));
    EXPECT_FALSE(整画面渲染计划变换(planOf({MediaTime(0, 30)}, {320, 1}, material), MediaTime(0, 30), 320, 240, neutral));
    // Finite in the plan, but not once moved into corner coordinates.
    const auto huge = planOf({MediaTime(0, 30)}, {320, 240}, material, {}, 0, [](size_t) {
        // Moving the origin by half a pixel takes half of the first element off the shift:
        // -1.7e308 - 0.85e308 = -2.55e308, beyond the largest double of about 1.8e308.
        return matrix({1.7e308, 0, -1.7e308, 0, 1, 0, 0, 0, 1});
    });
    EXPECT_FALSE(整画面渲染计划变换(huge, MediaTime(0, 30), 320, 240, neutral));
    EXPECT_EQ(WholeFrame正式导出变换提供器::变换(huge, MediaTime(0, 30), neutral), 目标稳定仿射变换::单位);
    const WholeFrame正式导出变换提供器 provider(std::make_shared<const WholeFrameRenderPlan>(huge), neutral);
    EXPECT_EQ(provider.变换(MediaTime(0, 30)), 目标稳定仿射变换::单位) << "a known frame without transform is not an error";
}

// Pixel-centre coordinates put the centre of the first pixel at 0, corner coordinates at 0.5. A
// shift, a zoom, a perspective and the framing are tried in turn, so that a failure points at one
// part of the conversion.
TEST(WholeFramePlanTransform, MovesThePlanFromPixelCentresToTheContentAndAppliesTheFraming) {
    const Uuid material = Uuid::generate();
    const 目标稳定构图偏移 neutral;
    const MediaTime t(0, 30);
    // A shift is the same in both coordinate conventions.
    const auto shift = planOf({t}, {320, 240}, material, {}, 0, [](size_t) { return WholeFrameMatrix::translation(3, -2); });
    expectNear(*整画面渲染计划变换(shift, t, 320, 240, neutral), affine(1, 0, 0, 1, 3, -2));
    // Content twice the plan's size: the shift doubles, the linear part stays.
    expectNear(*整画面渲染计划变换(shift, t, 640, 480, neutral), affine(1, 0, 0, 1, 6, -4));

    // The plan zooms about its frame centre (159.5, 119.5) in pixel-centre
    // coordinates; on the content that is the centre (160, 120) of its corners.
    const double s = 1.25;
    // The x shift is 159.5 * (1 - 1.25) = -39.875, which keeps the centre still: 1.25 * 159.5 -
    // 39.875 = 159.5. In corner coordinates the same zoom needs -40, since 1.25 * 160 - 40 = 160.
    const auto zoom = planOf({t}, {320, 240}, material, {}, 0,
                             [&](size_t) { return matrix({s, 0, 159.5 * (1 - s), 0, s, 119.5 * (1 - s), 0, 0, 1}); });
    const auto m = *整画面渲染计划变换(zoom, t, 320, 240, neutral);
    // Without the half-pixel move the centre would land at 1.25 * 160 - 39.875 = 160.125, far
    // outside the tolerance.
    const 二维点 centre = m.变换点({160, 120});
    EXPECT_NEAR(centre.x, 160, 1e-9);
    EXPECT_NEAR(centre.y, 120, 1e-9);
    EXPECT_NEAR(m.a, s, 1e-12);
    // A shear and a perspective term scale as the coordinates do.
    const auto projective = planOf({t}, {320, 240}, material, {}, 0,
                                   [](size_t) { return matrix({1, 0.1, 0, 0, 1, 0, 1e-4, 2e-4, 1}); });
    // A point's perspective divisor must not depend on the content size: a term t at x 100 and t /
    // 2 at x 200 give the same product. The shear is a ratio of two lengths, so doubling both
    // leaves it alone.
    const auto p1 = *整画面渲染计划变换(projective, t, 320, 240, neutral);
    const auto p2 = *整画面渲染计划变换(projective, t, 640, 480, neutral);
    EXPECT_NEAR(p2.m13, p1.m13 / 2, 1e-15);
    EXPECT_NEAR(p2.m23, p1.m23 / 2, 1e-15);
    EXPECT_NEAR(p2.c, p1.c, 1e-12);

    // Framing: zoom 2 keeps the content centre and doubles distances from it;
    // a tenth of the width moves 1920-wide content 192 pixels right.
    const auto identity = planOf({t}, {1920, 1080}, material);
    const auto zoomed = *整画面渲染计划变换(identity, t, 1920, 1080, 目标稳定构图偏移(0, 0, 2));
    EXPECT_NEAR(zoomed.变换点({960, 540}).x, 960, 1e-9);
    EXPECT_NEAR(zoomed.变换点({1060, 540}).x, 1160, 1e-9);
    const auto moved = *整画面渲染计划变换(identity, t, 1920, 1080, 目标稳定构图偏移(0.1, 0, 1));
    EXPECT_NEAR(moved.变换点({100, 50}).x, 292, 1e-9);
    EXPECT_NEAR(moved.变换点({100, 50}).y, 50, 1e-9);
    expectNear(*整画面渲染计划变换(identity, t, 1920, 1080, neutral), 目标稳定仿射变换::单位);
}

// A window is derived only when the plan carries a range revision and its sample indexes are
// consecutive. The jobs below lack the revision, meet both conditions, break the sequence, and
// finally have no plan at all.
TEST(WholeFrameExportJob, DerivesTheSampleWindowOnlyForAPlanOfAChosenRange) {
    const Uuid material = Uuid::generate(), revision = Uuid::generate();
    const std::vector<MediaTime> times{MediaTime(10, 30), MediaTime(11, 30), MediaTime(12, 30)};
    导出任务参数 p;
    p.素材ID = material;
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(planOf(times, {320, 240}, material, {}, 10));
    EXPECT_FALSE(导出任务(p).全局导出Sample范围()) << "the whole clip";
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(planOf(times, {320, 240}, material, revision, 10));
    const auto selection = 导出任务(p).全局导出Sample范围();
    ASSERT_TRUE(selection);
    // Both ends are inclusive: three frames from index 10 give samples 10 to 12 and times 10/30 to
    // 12/30 s.
    EXPECT_EQ(*selection, (WholeFrameGlobalExportSampleSelection{revision, 10, 12, WholeFrameTime(times[0]),
                                                                 WholeFrameTime(times[2])}));
    auto gap = planOf(times, {320, 240}, material, revision, 10);
    // The indexes become 10, 11, 13; a window given by first and last sample would also take in
    // sample 12, for which the plan has no frame.
    gap.frames[2].sourceSampleIndex = 13;
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(gap);
    EXPECT_FALSE(导出任务(p).全局导出Sample范围());
    EXPECT_FALSE(导出任务(导出任务参数{}).全局导出Sample范围()) << "a target job";
}

// --- Whole exports of generated clips ----------------------------------------

std::optional<导出错误> 运行(Stage62正式导出引擎& engine, const 导出任务参数& p) {
    // Only export errors become a value; another kind of exception leaves this call and fails the
    // test. The caller keeps the engine and can read its statistics afterwards.
    return test::exportErrorOf([&] { engine.导出(导出任务(p)); });
}

std::optional<导出错误> 运行(const 导出任务参数& p) {
    Stage62正式导出引擎 engine;
    return 运行(engine, p);
}

// Keeps the exact rational times, because plan frames are found by exact time and seconds held as
// doubles could miss.
std::vector<MediaTime> sampleTimes(const fs::path& path) {
    std::vector<MediaTime> out;
    for (const auto& t : readFrameTimings(path)) out.push_back(t.time);
    return out;
}

// Builds plans whose correct export is visible in the pixels: centringPlan cancels the known
// motion of the square, job wraps the plan, and worstCentring decodes the result and measures what
// motion is left. A wrong or skipped transform shows up as distance from the centre.
class WholeFrameExport : public test::SquareClipSuite {
protected:
    // A plan that moves the square's centre onto the picture centre; the
    // shift is the same in pixel-centre and pixel-corner coordinates.
    WholeFrameRenderPlan centringPlan(std::optional<Uuid> revision = std::nullopt, size_t first = 0,
                                      size_t count = 0) const {
        auto times = sampleTimes(squarePath());
        // A count of 0 means the whole clip and goes with first 0. Otherwise first + count must
        // not pass the clip's end; 10 and 30 select samples 10 to 39.
        if (count) times = {times.begin() + long(first), times.begin() + long(first + count)};
        return planOf(times, {square.width, square.height}, material, revision, int64_t(first), [&](size_t i) {
            // The callback's i counts within the selection, so first is added to get the clip
            // frame. Frame 0 has its centre at (160, 155) and gets the shift (0, -35).
            const cv::Point2d c = square.centre(int(first + i));
            return WholeFrameMatrix::translation(square.width / 2.0 - c.x, square.height / 2.0 - c.y);
        });
    }

    导出任务参数 job(const fs::path& target, WholeFrameRenderPlan plan) const {
        导出任务参数 p;
        p.源URL = squarePath();
        p.素材ID = material;
        // The identity has to be read here, before the plan is moved away below.
        p.轨迹版本 = "global-" + plan.identity.jobID.text() + "-" + plan.identity.g3Revision.text();
        p.输出配置.编码 = 导出视频编码::H264;
        p.输出配置.容器 = 导出容器::MP4;
        p.输出配置.保存URL = target;
        p.稳定配置 = p.输出配置.稳定配置;
        p.目标URL = target;
        p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(std::move(plan));
        return p;
    }

    // The largest distance of the bright square's centroid from the picture centre.
    double worstCentring(const fs::path& file, size_t expectedFrames) const {
        const auto frames = test::readFrames(file);
        // A file without frames would give a worst distance of 0, so this count is what catches
        // missing frames.
        EXPECT_EQ(frames.size(), expectedFrames);
        double worst = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto c = test::brightCentroid(frames[i]);
            if (!c) {
                ADD_FAILURE() << "no square in frame " << i;
                // Infinity fails any finite limit in the caller, so a lost square cannot pass as
                // well centred.
                return INFINITY;
            }
            worst = std::max({worst, std::abs(c->x - square.width / 2.0), std::abs(c->y - square.height / 2.0)});
        }
        return worst;
    }
};

TEST_F(WholeFrameExport, HoldsTheSquareAtThePictureCentreOnEveryFrame) {
    std::vector<导出进度> reports;
    Stage62正式导出引擎 engine([&](const 导出进度& p) { reports.push_back(p); });
    const auto target = dir / "global.mp4";
    ASSERT_EQ(运行(engine, job(target, centringPlan())), std::nullopt);
    const auto n = size_t(square.frames);
    EXPECT_LE(worstCentring(target, n), 1.5);
    const auto& s = *engine.最后统计();
    EXPECT_EQ(s.源有效Sample数, square.frames);
    EXPECT_EQ(s.稳定矩阵查询数, square.frames);
    EXPECT_EQ(s.Warp输出帧数, square.frames);
    EXPECT_EQ(s.回读帧数, square.frames);
    // Frame 0 already needs a shift of -35 in y, so a non-identity matrix is bound to occur.
    ASSERT_TRUE(s.首个非单位矩阵PTS);
    EXPECT_EQ(engine.最后音频提示(), "导出完成（无音频）");
    const auto written = readFrameTimings(target);
    ASSERT_EQ(written.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(written[i].time, MediaTime(int64_t(i), square.fps));
    EXPECT_EQ(reports.back().阶段, 导出任务状态::完成);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"global.mp4"});
}

TEST_F(WholeFrameExport, APlanOfAChosenRangeExportsExactlyItsSamples) {
    const auto target = dir / "range.mov";
    // The revision is what makes this a range plan; it holds samples 10 to 39, 30 frames or one
    // second.
    auto p = job(target, centringPlan(Uuid::generate(), 10, 30));
    p.输出配置.容器 = 导出容器::MOV;
    std::vector<导出进度> reports;
    Stage62正式导出引擎 engine([&](const 导出进度& r) { reports.push_back(r); });
    ASSERT_EQ(运行(engine, p), std::nullopt);
    EXPECT_LE(worstCentring(target, 30), 1.5);
    const auto written = readFrameTimings(target);
    ASSERT_EQ(written.size(), 30u);
    EXPECT_EQ(written.front().time, MediaTime::zero()) << "sample 10 is written at time zero";
    // The last frame lasts as long as sample 39 did in the source: the track is the window's second.
    const auto video = probeMedia(target).video;
    ASSERT_TRUE(video->duration);
    EXPECT_NEAR(video->duration->seconds(), 1.0, 1e-3);
    // The reading stage reports the window's first sample time.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[1].阶段, 导出任务状态::读取中);
    // Progress uses the source clock, 10/30 s, though the written file starts at zero.
    EXPECT_EQ(reports[1].当前PTS, MediaTime(10, square.fps));
    EXPECT_DOUBLE_EQ(reports.back().百分比, 1.0);
}

TEST_F(WholeFrameExport, AFixedRateOutputHasThePlannedFrameCount) {
    const auto target = dir / "fixed24.mp4";
    auto p = job(target, centringPlan());
    p.输出配置.帧率 = 导出帧率模式::固定(24);
    Stage62正式导出引擎 engine;
    ASSERT_EQ(运行(engine, p), std::nullopt);
    // 2 s of 30 fps: 48 output frames, each source frame written at most once.
    const auto written = readFrameTimings(target);
    EXPECT_EQ(written.size(), 48u);
    for (size_t k = 0; k < written.size(); ++k) EXPECT_EQ(written[k].time, MediaTime(int64_t(k), 24));
    EXPECT_EQ(engine.最后统计()->回读帧数, 48);
    const auto video = probeMedia(target).video;
    ASSERT_TRUE(video->duration);
    EXPECT_NEAR(video->duration->seconds(), 2.0, 1e-3) << "the last frame is one output frame long";
    // Only the 48 written frames ask for a matrix; the 12 dropped source frames do not.
    EXPECT_EQ(engine.最后统计()->稳定矩阵查询数, 48);
    // Output times are mostly not plan times, as 1/24 s lies between 1/30 and 2/30 s. Good
    // centring shows that each picture was moved by the transform of its own source frame.
    EXPECT_LE(worstCentring(target, 48), 1.5);
}

// Each case spoils a job that would otherwise export, so the refusal can be put down to that
// change. The earlier file at the target path shows that a refusal neither replaces nor deletes
// it.
TEST_F(WholeFrameExport, APlanThatDoesNotDescribeItsSourceIsRefusedAndLeavesNoFile) {
    const auto target = dir / "bad.mp4";
    { std::ofstream(dir / "bad.mp4") << "an earlier export"; }
    const Uuid revision = Uuid::generate();
    const struct {
        const char* what;
        std::function<void(导出任务参数&)> change;
    } cases[] = {
        {"tracking results as well",
         [&](auto& p) { p.跟踪结果数组 = {test::squareTracking(square, Uuid::generate(), material)}; }},
        {"a target window as well", [](auto& p) { p.源导出范围 = 视频时间范围(0, 1); }},
        {"another material's plan", [](auto& p) { p.素材ID = Uuid::generate(); }},
        {"a plan without frames",
         [&](auto& p) { p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(planOf({}, {320, 240}, material)); }},
        {"a plan one pixel wider than the picture",
         [&](auto& p) {
             auto plan = centringPlan();
             plan.displaySize.width += 1;
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan of the whole clip missing its last frame",
         [&](auto& p) {
             auto plan = centringPlan();
             plan.frames.pop_back();
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan of a range missing a frame in the middle",
         [&](auto& p) {
             auto plan = centringPlan(revision, 10, 30);
             // Position 15 of a plan starting at sample 10 is sample 25, so the indexes jump from
             // 24 to 26.
             plan.frames.erase(plan.frames.begin() + 15);
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan whose times are 1/600 s off",
         [&](auto& p) {
             auto plan = centringPlan();
             // A frame lasts 20/600 s, so each time is off by a twentieth of a frame; matching to
             // the nearest time would hide this.
             for (auto& f : plan.frames) f.pts = WholeFrameTime(f.pts.mediaTime() + MediaTime(1, 600));
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan whose frame times go backwards",
         [&](auto& p) {
             auto plan = centringPlan();
             // The set of times stays complete; only the order breaks, to 0, 1, 2, 4, 3.
             std::swap(plan.frames[3].pts, plan.frames[4].pts);
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan sampling through infinity (projective)",
         [&](auto& p) {
             auto plan = centringPlan();
             // The inverse divides by 1 - 0.01 * x, which is 0 at x = 100, inside the 320-pixel
             // picture.
             plan.frames[5].finalForwardTransform = matrix({1, 0, 0, 0, 1, 0, 0.01, 0, 1});
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan sampling a millionfold zoom",
         [&](auto& p) {
             auto plan = centringPlan();
             // Sampling goes through the inverse, so output pixel 319 asks for source position
             // 319,000,000.
             plan.frames[5].finalForwardTransform = matrix({1e-6, 0, 0, 0, 1e-6, 0, 0, 0, 1});
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a plan shifted by 1e12",
         [&](auto& p) {
             auto plan = centringPlan();
             plan.frames[5].finalForwardTransform = WholeFrameMatrix::translation(1e12, 0);
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
        {"a range plan starting at a sample the file does not have there",
         [&](auto& p) {
             auto plan = centringPlan(revision, 10, 30);
             // The times still belong to samples 10 to 39 while the indexes say 11 to 40, so only
             // checking both together finds the mismatch.
             for (auto& f : plan.frames) f.sourceSampleIndex += 1;
             p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
         }},
    };
    for (const auto& c : cases) {
        auto p = job(target, centringPlan());
        c.change(p);
        EXPECT_EQ(运行(p), 导出错误::身份不匹配) << c.what;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.mp4"}) << c.what;
        EXPECT_EQ(test::fileBytes(target), "an earlier export") << c.what;
    }
}

TEST_F(WholeFrameExport, ARotatedSourceNeedsAPlanOfItsDisplayedSize) {
    test::SquareClip turned = square;
    turned.frames = 20;
    // Maps (x, y) to (240 - y, x): the stored corner (320, 240) lands on (0, 320), so a 320x240
    // picture is displayed as 240x320.
    turned.transform = PreferredTransform{0, 1, -1, 0, 240, 0};
    test::writeSquareClip(dir / "turned.mp4", turned);
    const auto times = sampleTimes(dir / "turned.mp4");
    auto p = job(dir / "upright.mp4", planOf(times, {240, 320}, material));
    p.源URL = dir / "turned.mp4";
    ASSERT_EQ(运行(p), std::nullopt);
    const auto probe = probeMedia(dir / "upright.mp4");
    EXPECT_EQ(probe.video->codedWidth, 240);
    EXPECT_EQ(probe.video->codedHeight, 320);
    // The turn is in the pixels now; a rotation left in the file as well would make a player turn
    // them twice.
    EXPECT_TRUE(probe.video->transform.isIdentity());

    p.目标URL = dir / "stored.mp4";
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(planOf(times, {320, 240}, material));
    EXPECT_EQ(运行(p), 导出错误::身份不匹配) << "a plan of the stored size";
    EXPECT_FALSE(fs::exists(dir / "stored.mp4"));
}

}  // namespace
}  // namespace velmora
