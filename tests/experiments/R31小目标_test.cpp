// The R3.2 small-target bench: the run on a planned region of interest around a small target in a
// 1920 x 1080 clip (tracked to within a pixel or two), its failures, and the run state's refusals,
// settings and folds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include <QPushButton>

#include "experiments/state/R31小目标Planar实验状态.h"
#include "experiments/state/R3Planar运行流.h"
#include "experiments/views/R31小目标Planar实验视图.h"
#include "pipeline/coordination/素材状态.h"
#include "tests/experiments/实验截图.h"
#include "ui/preview/state/播放器状态.h"
#include "platform/media/video_writer.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// 24 frames at 30 fps of a 1920 x 1080 smooth background with a 40 x 30 textured patch moving by
// (2, 1) pixels per frame from (900, 500).
cv::Point patchAt(int i) { return {900 + 2 * i, 500 + i}; }

// Builds the clip in memory with a fixed seed of 5, so both tests that call it encode the same
// pictures. The 96 x 54 noise is enlarged twenty times, which leaves slow gradients around a patch
// that has fresh noise in each pixel. The fill order matters too, because background and patch
// draw from the same generator.
fs::path smallTargetClip(const fs::path& dir) {
    cv::Mat noise(54, 96, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::UNIFORM, 60, 190);
    cv::Mat background;
    cv::resize(noise, background, cv::Size(1920, 1080), 0, 0, cv::INTER_CUBIC);
    cv::Mat patch(30, 40, CV_8UC1);
    rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
    const fs::path file = dir / "small.mp4";
    VideoWriterSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.timeScale = 30;
    VideoWriter writer(file, settings);
    for (int i = 0; i < 24; ++i) {
        cv::Mat frame = background.clone();
        // The patch goes onto a fresh clone, so earlier positions leave no trail. At i = 23 it
        // starts at (946, 523) and ends at (986, 553), well inside the picture; a rectangle
        // reaching outside would make OpenCV throw.
        patch.copyTo(frame(cv::Rect(patchAt(i), cv::Size(40, 30))));
        cv::Mat bgra;
        cv::cvtColor(frame, bgra, cv::COLOR_GRAY2BGRA);
        writer.append(bgra, MediaTime(i, 30));
    }
    writer.finish();
    return file;
}

struct Collected {
    std::vector<R3Planar运行事件> events;
};

// Runs the stream to its end and hands back what it sent. The sink holds a reference to the local
// collection, so the result is read after the call has returned.
Collected run(const R3Planar运行流::参数& p) {
    Collected c;
    R3Planar事件出口 out;
    out.送出 = [&](R3Planar运行事件 e) {
        c.events.push_back(std::move(e));
        return true;
    };
    out.结束 = [] {};
    R3Planar运行流::执行(p, out, CancelToken::create());
    return c;
}

TEST(R31小目标Test, ASmallTargetTakesThePrecisionPathAndIsTracked) {
    test::ScratchDir dir;
    const fs::path clip = smallTargetClip(dir.path());
    const cv::Rect2d box(900 / 1920.0, 500 / 1080.0, 40 / 1920.0, 30 / 1080.0);
    // Frame 23 lies at 23/30 s, so an end of 23.5/30 includes it with half a frame to spare and
    // does not depend on rounding. Frame 0 serves as the reference, which leaves 23 frames to
    // track.
    R3Planar运行流::参数 p{素材模型(clip), R3Planar方向::forward, R31小目标Planar实验状态::配置(), 10, 0, 23.5 / 30, box,
                          true};
    const Collected c = run(p);
    ASSERT_GE(c.events.size(), 3u);
    const auto* ready = std::get_if<R3Planar准备事件>(&c.events.front());
    // If the first event is a failure, its text is printed. The fatal check also keeps the lines
    // below from dereferencing a null pointer.
    ASSERT_TRUE(ready) << std::get<R3Planar失败事件>(c.events.front()).文本;
    ASSERT_TRUE(ready->规划);
    const 小目标PlanarROI规划& plan = *ready->规划;
    EXPECT_EQ(plan.目标度量.路径, 小目标Planar路径::smallPrecision);
    // The reference target is given in the working pixels of the planned region, not in those of
    // the 1920 x 1080 source.
    EXPECT_EQ(ready->参考目标, plan.工作目标矩形);
    EXPECT_EQ(ready->帧.宽度(), std::lround(plan.工作尺寸.width));
    EXPECT_FALSE(ready->帧.预览JPEG数据());
    // Truth in working pixels: the target's source corners moved, through the fixed region.
    const double sx = plan.工作尺寸.width / plan.源ROI.width, sy = plan.工作尺寸.height / plan.源ROI.height;
    double worst = 0, sum = 0;
    int tracked = 0;
    // Skips the first event (ready) and the last (completion). The size check above guarantees at
    // least one pass, so the mean printed later has a nonzero divisor. An event of another kind in
    // between makes std::get throw.
    for (size_t k = 1; k + 1 < c.events.size(); ++k) {
        const auto& r = std::get<R3Planar结果事件>(c.events[k]).结果;
        ASSERT_TRUE(r.当前四边形) << k;
        // The truth is looked up by the frame's own number rather than by k, so a skipped or
        // repeated frame is not compared with a wrong position.
        const cv::Point at = patchAt(static_cast<int>(r.帧.帧编号));
        // Source to working pixels: subtract the region's origin, then scale. For frame 10 the
        // source corner (920, 510) becomes ((920 - ROI.x) * sx, (510 - ROI.y) * sy).
        const 平面四边形 truth = 平面四边形::从矩形((at.x - plan.源ROI.x) * sx, (at.y - plan.源ROI.y) * sy, 40 * sx, 30 * sy);
        const auto a = r.当前四边形->角点数组(), b = truth.角点数组();
        for (int i = 0; i < 4; ++i) {
            const double e = std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
            worst = std::max(worst, e);
            sum += e;
        }
        ++tracked;
    }
    EXPECT_EQ(tracked, 23);
    // Corner errors in working pixels (the region is resampled, so a source pixel is sx working ones).
    std::printf("small target: scale %.3f, mean corner error %.3f px, worst %.3f px (working pixels)\n", sx,
                sum / (4.0 * tracked), worst);
    // The bound is on the worst single corner over the run, so one bad frame cannot hide in the
    // mean.
    EXPECT_LT(worst, 1.0);
    const auto& done = std::get<R3Planar完成事件>(c.events.back());
    EXPECT_EQ(done.摘要.有效帧数, 23);
    EXPECT_TRUE(done.摘要.原始引用未改变);

    // A target narrower than 8 working pixels is refused; the message is the engine's.
    p.归一化目标 = cv::Rect2d(900 / 1920.0, 500 / 1080.0, 1 / 1920.0, 30 / 1080.0);
    const Collected tiny = run(p);
    // The refusal stands alone: no ready event comes before it and no completion follows.
    ASSERT_EQ(tiny.events.size(), 1u);
    EXPECT_EQ(std::get<R3Planar失败事件>(tiny.events[0]).文本, "初始目标框无效");
}

TEST(R31小目标Test, StateRefusalsSettingsAndFolds) {
    const R3Planar配置 c = R31小目标Planar实验状态::配置();
    EXPECT_EQ(c.最大工作边长, 1152);
    EXPECT_TRUE(c.启用小目标精度路径 && c.启用证据模型阶梯 && c.启用纹理感知覆盖 && c.启用亚像素锁定 && c.启用边缘锁定 &&
                c.启用稳定纹理掩码 && c.启用R32A生命周期保护);
    EXPECT_EQ(c.最大关键帧数, R3Planar配置::默认().最大关键帧数);

    R31小目标Planar实验状态 s;
    素材模型 m(test::dataFile("box.mp4"));
    m.稳定模式 = 稳定模式::target;
    m.时长 = 15.2;
    // The initial time equals the segment's start at 4.0. That leaves nothing to track backward,
    // while forward has the segment up to 12.0.
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 4.0, 12.0, true, 归一化跟踪框(0.45, 0.3, 0.06, 0.05), 4.0));
    s.设置方向(R3Planar方向::backward);
    s.开始(m, m.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "当前方向没有可运行范围");
    EXPECT_EQ(s.事件日志().back(), "R3.2 未启动：当前方向没有可运行范围");
    s.设置方向(R3Planar方向::forward);
    s.开始(m, m.跟踪片段数组[0]);
    ASSERT_TRUE(s.是否运行中()) << s.最后错误().value_or("");
    // The start line is first although a refusal was logged before it, so a successful start
    // clears the log. The range is five seconds from 4.0, short of the segment's end.
    EXPECT_EQ(s.事件日志().front(), "开始 R3.2：素材=box.mp4，方向=forward，范围=4.0\u20139.0，初始化=4.0");
    // The handmade results below carry the live run's id so that they are folded as its own. They
    // are checked before the event loop is pumped again.
    const Uuid run = *s.当前运行ID();
    R3Planar帧结果 r;
    r.帧.帧编号 = 7;
    r.Trace.选定运动模型 = "affine";
    r.Trace.尺度置信度 = 1.7;
    // Index 3 of a total of 0 must give a progress of 1.0 instead of a division by zero, and the
    // confidence of 1.7 is held to 1.0.
    s.处理事件(R3Planar结果事件{r, 3, 0}, run);
    EXPECT_EQ(s.当前模型(), 小目标Planar运动模型::affine);
    EXPECT_EQ(s.当前尺度置信度(), 1.0);
    EXPECT_EQ(s.当前进度(), 1.0);
    // This model name does not replace the current one: affine stays. The failure reason is still
    // taken over, with the frame number in front.
    r.Trace.选定运动模型 = "perspective";
    r.Trace.失败原因 = "insufficientFeatures";
    s.处理事件(R3Planar结果事件{r, 1, 4}, run);
    EXPECT_EQ(s.当前模型(), 小目标Planar运动模型::affine);
    EXPECT_EQ(s.当前进度(), 0.25);
    EXPECT_EQ(s.最后错误(), "帧 7：insufficientFeatures");
    // The real run goes on; it ends with the R3.2 completion line, or is stopped without a line.
    ASSERT_TRUE(test::pumpUntil([&] { return !s.是否运行中(); }));
    ASSERT_TRUE(s.是否已完成()) << s.最后错误().value_or("");
    ASSERT_TRUE(s.当前规划());
    EXPECT_EQ(s.当前规划()->目标度量.路径, 小目标Planar路径::smallPrecision);
    // rfind with position 0 compared with 0 is a starts-with test; the rest of the line is left
    // open.
    EXPECT_EQ(s.事件日志()[1].rfind("R3.2 ROI 已准备：路径=smallPrecision，源目标=38x24，", 0), 0u) << s.事件日志()[1];
    EXPECT_EQ(s.事件日志().back().rfind("R3.2 完成：帧=", 0), 0u);
    s.停止();
    EXPECT_EQ(s.事件日志().back().rfind("R3.2 完成：帧=", 0), 0u);
}

TEST(R31小目标视图Test, CellTextsWithAndWithoutATrace) {
    // The sizes cover the number formats: 37.6 and 20.4 round to 38 and 20, a negative width shows
    // as 0 and a NaN height as a dash.
    小目标PlanarROI规划 plan;
    plan.目标度量.源目标面积比 = 0.00125;
    plan.目标度量.源目标像素宽度 = 37.6;
    plan.目标度量.源目标像素高度 = 20.4;
    plan.目标度量.跟踪目标像素宽度 = -3;
    plan.目标度量.跟踪目标像素高度 = std::nan("");
    plan.搜索边距倍数 = 4;
    const auto before = R31小目标显示::格值(plan, 小目标Planar运动模型::similarity, 0, nullptr);
    ASSERT_EQ(before.size(), 32u);
    // Finds a cell by its title. An unknown title yields "missing", so a renamed cell fails with a
    // readable difference.
    const auto value = [](const auto& cells, const char* title) {
        for (const auto& [t, v] : cells) {
            if (t == QString::fromUtf8(title)) return v;
        }
        return QStringLiteral("missing");
    };
    const struct {
        const char* title;
        const char* text;
    } empty[] = {{"Area Ratio", "0.125%"}, {"Source Target", "38×20"}, {"Tracking Target", "0×—"},
                 {"Margin", "×4.000"},     {"Model", "Similarity"},    {"Texture Coverage", "0.000"},
                 {"Reprojection", "—"},    {"Center Δ", "—, —"},        {"Edge Anchors", "0/0"},
                 {"Refiner", "Accepted"},  {"Direction", "—"},          {"Local Scale", "1.000 / 1.000"},
                 {"Replenish", "0 / 0 / 0"}, {"Areas", "0.000 → 0.000 → 0.000"}, {"Keyframe", "unchanged"}};
    // Without a trace the cells still show neutral text: zeros, unit scales or dashes, depending
    // on the cell.
    for (const auto& e : empty) EXPECT_EQ(value(before, e.title), QString::fromUtf8(e.text)) << e.title;
    R3PlanarTrace记录 t;
    t.中心增量X = 0.25;
    t.中心增量Y = -1.5;
    t.边缘接受数 = 12;
    t.边缘锚点数 = 20;
    t.方向标签 = "towardLaterTime";
    const auto with = R31小目标显示::格值(plan, 小目标Planar运动模型::affine, 0.5, &t);
    EXPECT_EQ(value(with, "Center Δ"), QStringLiteral("0.250, -1.500"));
    EXPECT_EQ(value(with, "Edge Anchors"), QStringLiteral("12/20"));
    EXPECT_EQ(value(with, "Direction"), QStringLiteral("towardLaterTime"));
    // The trace above sets no model name; the text follows the model passed as an argument.
    EXPECT_EQ(value(with, "Model"), QStringLiteral("Affine"));
}

TEST(R31小目标视图Test, ADeveloperRunsTheSmallTargetBench) {
    test::ScratchDir dir;
    素材模型 m(smallTargetClip(dir.path()));
    m.稳定模式 = 稳定模式::target;
    // 24 frames at 30 fps last 0.8 s, and the segment below spans the same time.
    m.时长 = 0.8;
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0.0, 0.8, true,
                                           归一化跟踪框(900 / 1920.0, 500 / 1080.0, 40 / 1920.0, 30 / 1080.0), 0.0));
    // The three states are declared before the sheet that is built on them, so they are destroyed
    // after it.
    素材状态 materials;
    R31小目标Planar实验状态 bench;
    播放器状态 player;
    R31小目标Planar实验视图 sheet(materials, bench, player);
    sheet.resize(1020, 740);
    sheet.show();
    ASSERT_TRUE(test::pumpUntil([&] { return sheet.isVisible(); }));
    test::saveShot(sheet, "smalltarget_01_no_material");
    // The sheet picks up the added material by itself: its current segment is there without a
    // further call.
    materials.添加素材({m});
    ASSERT_TRUE(sheet.当前片段());
    QPushButton* start = nullptr;
    // The button is found by part of its label, so changing that text breaks this search. With
    // several matches the last one is used.
    for (auto* b : sheet.findChildren<QPushButton*>()) {
        if (b->text().contains(QStringLiteral("开始 R3.2"))) start = b;
    }
    ASSERT_TRUE(start);
    start->click();
    ASSERT_TRUE(bench.是否运行中()) << bench.最后错误().value_or("");
    ASSERT_TRUE(test::pumpUntil([&] { return !bench.是否运行中(); }));
    ASSERT_TRUE(bench.是否已完成()) << bench.最后错误().value_or("");
    ASSERT_TRUE(bench.当前四边形());
    auto* canvas = test::findView<R31小目标Planar画布>(sheet);
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(canvas->当前图像().isNull());
    test::saveShot(sheet, "smalltarget_02_done");
    sheet.close();
    EXPECT_FALSE(bench.是否运行中());
}

}  // namespace
}  // namespace velmora
