// The planar bench: run ranges and frame counts, the run state on a real clip, the display
// helpers, and the sheet driven as a developer would.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>

#include "experiments/state/平面实验可视验收状态.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "experiments/views/平面实验可视验收视图.h"
#include "experiments/views/平面实验画布.h"
#include "pipeline/coordination/素材状态.h"
#include "tests/experiments/实验截图.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

// box.mp4 with one segment whose box sits on the box's top face at 5 s.
素材模型 boxMaterial(std::optional<归一化跟踪框> box = 归一化跟踪框(0.32, 0.16, 0.30, 0.18), double init = 5.0) {
    // The defaults describe a usable segment from 4 to 12 s. Runs begin at the initialisation
    // time, not at the segment start, so a one-second run covers 5.0 to 6.0. Passing nullopt as
    // the box yields a segment that cannot be run.
    素材模型 m(test::dataFile("box.mp4"));
    m.时长 = 15.2;
    m.帧率 = 29.97;
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 4.0, 12.0, true, box, init));
    return m;
}

// Each row fixes the material duration, the segment and the chosen length, and expects the range
// that results. A range starts at the segment's initialisation time; nullopt means there is
// nothing to run.
TEST(平面实验状态Test, RunRangesAndFrameCounts) {
    素材模型 m(fs::path("/nowhere/a.mov"));
    const auto segment = [](double start, double end, double init) {
        return 跟踪片段模型(Uuid::generate(), start, end, false, 归一化跟踪框(0.1, 0.1, 0.2, 0.2), init);
    };
    using S = 平面实验可视验收状态;
    // With initialisation at 2, a length of 3 ends at 5, but a material of 4 s cuts that to 4. A
    // duration of 1.5 lies before the initialisation and is ignored, so the end stays at 5.
    // Lengths of 7 and NaN both run 5 s.
    const struct {
        const char* name;
        std::optional<double> duration;
        跟踪片段模型 seg;
        double length;
        std::optional<std::pair<double, double>> range;
    } cases[] = {
        {"half a second runs one", 100.0, segment(0, 10, 2), 0.5, std::pair{2.0, 3.0}},
        {"three seconds", 100.0, segment(0, 10, 2), 3.0, std::pair{2.0, 5.0}},
        {"seven runs five", 100.0, segment(0, 10, 2), 7.0, std::pair{2.0, 7.0}},
        {"NaN runs five", 100.0, segment(0, 10, 2), std::nan(""), std::pair{2.0, 7.0}},
        {"material ends first", 4.0, segment(0, 10, 2), 3.0, std::pair{2.0, 4.0}},
        {"no duration", std::nullopt, segment(0, 10, 2), 3.0, std::pair{2.0, 5.0}},
        {"duration before init", 1.5, segment(0, 10, 2), 3.0, std::pair{2.0, 5.0}},
        {"init at the end", 100.0, segment(0, 10, 10), 3.0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        m.时长 = c.duration;
        const auto r = S::计算运行范围(m, c.seg, c.length);
        // Fatal on purpose: once both sides agree, a present result means the expected pair may be
        // dereferenced too.
        ASSERT_EQ(r.has_value(), c.range.has_value());
        if (r) {
            EXPECT_EQ(r->起点, c.range->first);
            EXPECT_EQ(r->结束, c.range->second);
        }
    }
    // A hundredth of a second at 30 frames per second is 0.3 of a frame, yet the estimate is never
    // below one here.
    EXPECT_EQ(S::预计帧数(0, 0.01, 30.0, std::nullopt), 1);
    // 2 s at 29.97 is 59.94 frames, given as 60.
    EXPECT_EQ(S::预计帧数(0, 2.0, 29.97, std::nullopt), 60);
    // With neither rate known, 30 frames per second is assumed: 3 s give 90.
    EXPECT_EQ(S::预计帧数(0, 3.0, std::nullopt, std::nullopt), 90);
    // The last argument steps in when the third is missing. A rate of 0.5 would give 1.5 frames
    // over 3 s; the expected 3 corresponds to one frame per second.
    EXPECT_EQ(S::预计帧数(0, 3.0, std::nullopt, 0.5), 3);
    // A rate that gives no count is refused instead of reaching an integer conversion.
    EXPECT_EQ(S::预计帧数(0, 3.0, std::numeric_limits<double>::infinity(), std::nullopt), std::nullopt);
    EXPECT_EQ(S::预计帧数(0, 3.0, std::nullopt, std::nan("")), std::nullopt);
}

TEST(平面实验状态Test, RefusalsLogAndStaleEvents) {
    平面实验可视验收状态 s;
    s.停止();
    EXPECT_TRUE(s.事件日志().empty());  // stopping while idle logs nothing

    素材模型 missing(fs::path("/nowhere/a.mov"));
    // Borrowing a valid segment leaves the absent file as the reason for the refusal. The message
    // carries the file name without its directory.
    missing.跟踪片段数组 = boxMaterial().跟踪片段数组;
    s.开始(missing, missing.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "素材文件不存在：a.mov");
    EXPECT_FALSE(s.是否运行中());
    EXPECT_FALSE(s.当前运行ID());

    // Here the clip is the real one and the missing box causes the refusal, which reaches the log
    // with a prefix in front of the error text.
    const 素材模型 noBox = boxMaterial(std::nullopt);
    s.开始(noBox, noBox.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "当前片段没有合法的目标框或初始化时间");
    EXPECT_EQ(s.事件日志().back(), "Planar 实验未启动：当前片段没有合法的目标框或初始化时间");

    for (int i = 0; i < 81; ++i) s.记录事件("line " + std::to_string(i));
    ASSERT_EQ(s.事件日志().size(), 80u);
    EXPECT_EQ(s.事件日志().front(), "line 1");

    // Events of a run that is not the current one change nothing.
    s.处理运行事件(平面实验完成事件{}, Uuid::generate());
    EXPECT_FALSE(s.是否已完成());
}

TEST(平面实验状态Test, RunsAShortRangeOfARealClip) {
    平面实验可视验收状态 s;
    s.设置选定时长(1.0);
    const 素材模型 m = boxMaterial();
    s.开始(m, m.跟踪片段数组[0]);
    // The run counts as started as soon as the call returns, before any event is pumped; on
    // failure the stored error is printed.
    ASSERT_TRUE(s.是否运行中()) << s.最后错误().value_or("");
    EXPECT_EQ(s.事件日志().front(), "开始 Planar 实验：素材=box.mp4，范围=5.0\u20136.0，初始化=5.0");
    ASSERT_TRUE(pumpUntil([&] { return !s.是否运行中(); }));
    EXPECT_TRUE(s.是否已完成()) << s.最后错误().value_or("");
    EXPECT_EQ(s.当前进度(), 1.0);
    // Looser than the estimate of 30, which comes from 1 s at 29.97, so the test does not depend
    // on an exact number of decoded frames.
    EXPECT_GE(s.当前序号(), 25);
    EXPECT_EQ(s.预计总帧数(), 30);
    ASSERT_TRUE(s.当前帧());
    EXPECT_EQ(s.工作尺寸(), cv::Size2d(640, 480));
    EXPECT_LE(s.失效帧数(), 2);
    ASSERT_TRUE(s.当前四边形());
    // The box moves little in one second: the quadrilateral stays near the reference.
    const auto& q = *s.当前四边形();
    const auto& r = *s.参考四边形();
    EXPECT_LT(std::hypot(q.左上.x - r.左上.x, q.左上.y - r.左上.y), 60);
    // rfind with position 0 tests for a prefix; the numbers after it vary from run to run.
    EXPECT_EQ(s.事件日志().back().rfind("Planar 实验完成：处理帧=", 0), 0u);
}

TEST(平面实验状态Test, BadTargetsFailTheRunAndStopEndsIt) {
    平面实验可视验收状态 s;
    s.设置选定时长(1.0);
    // On a picture 640 wide this box is 0.64 pixels across, less than one pixel, and is reported
    // as an invalid target.
    const 素材模型 tiny = boxMaterial(归一化跟踪框(0.5, 0.5, 0.001, 0.2));
    s.开始(tiny, tiny.跟踪片段数组[0]);
    ASSERT_TRUE(pumpUntil([&] { return !s.是否运行中(); }));
    EXPECT_EQ(s.最后错误(), "初始目标框无效");
    // Ten times wider, about 6.4 pixels, the box gets a different error, one that begins with the
    // general failure prefix.
    const 素材模型 small = boxMaterial(归一化跟踪框(0.5, 0.5, 0.01, 0.2));
    s.开始(small, small.跟踪片段数组[0]);
    ASSERT_TRUE(pumpUntil([&] { return !s.是否运行中(); }));
    ASSERT_TRUE(s.最后错误());
    EXPECT_EQ(s.最后错误()->rfind("Planar 实验失败：", 0), 0u);

    s.设置选定时长(5.0);
    const 素材模型 m = boxMaterial();
    s.开始(m, m.跟踪片段数组[0]);
    // Waiting for a few frames makes sure the stop lands in the middle of a run; the 5 s length
    // leaves plenty still to process.
    ASSERT_TRUE(pumpUntil([&] { return s.当前序号() >= 2; }));
    s.停止();
    EXPECT_FALSE(s.是否运行中());
    EXPECT_EQ(s.事件日志().back(), "Planar 实验已停止");
    const int64_t stoppedAt = s.当前序号();
    // Nothing of the stopped run arrives afterwards.
    QCoreApplication::processEvents();
    // Pumping gives events already queued by the run a chance to be delivered; the frame index
    // must still not move.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.当前序号(), stoppedAt);
    EXPECT_FALSE(s.是否已完成());
}

TEST(平面实验显示辅助Test, FitsMapsAndTexts) {
    namespace 辅助 = 平面实验可视验收显示辅助;
    // The smaller scale wins: 800 / 1920 gives a height of 450, and the remaining 150 is split
    // into 75 above and below. The portrait case below is limited by height, 600 / 1920, and
    // centred sideways.
    EXPECT_EQ(辅助::适配矩形({1920, 1080}, {0, 0, 800, 600}), QRectF(0, 75, 800, 450));
    EXPECT_EQ(辅助::适配矩形({1080, 1920}, {0, 0, 800, 600}), QRectF(231.25, 0, 337.5, 600));
    EXPECT_EQ(辅助::适配矩形({0, 1080}, {0, 0, 800, 600}), QRectF(0, 0, 0, 0));
    EXPECT_EQ(辅助::适配矩形({1920, 1080}, {0, 0, -1, 600}), QRectF(0, 0, 0, 0));
    平面四边形 q = 平面四边形::从矩形(0, 0, 10, 10);
    // Halfway across 720 by 405 must land halfway across the fitted rectangle: 360 / 720 × 800 =
    // 400, and 75 + 202.5 / 405 × 450 = 300.
    q.左上 = {360, 202.5};
    const auto points = 辅助::四边形画布点(q, {720, 405}, {0, 75, 800, 450});
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], QPointF(400, 300));
    // A zero or NaN source size yields no points, so callers must check the count before using
    // corners.
    EXPECT_TRUE(辅助::四边形画布点(q, {0, 405}, {0, 75, 800, 450}).empty());
    EXPECT_TRUE(辅助::四边形画布点(q, {std::nan(""), 405}, {0, 75, 800, 450}).empty());
    EXPECT_EQ(辅助::秒数文本(1.5), "1.500s");
    EXPECT_EQ(辅助::秒数文本(-0.25), "-0.250s");
    EXPECT_EQ(辅助::秒数文本(INFINITY), "—");
    EXPECT_EQ(辅助::倍率文本(1.25), "1.250×");
    // A ratio is shown only when present, finite and above zero; the rest become a dash.
    for (std::optional<double> v : {std::optional<double>(0.0), std::optional<double>(-1.0),
                                    std::optional<double>(INFINITY), std::optional<double>()}) {
        EXPECT_EQ(辅助::倍率文本(v), "—");
    }
}

using test::saveShot;

TEST(平面实验视图Test, ADeveloperRunsTheBenchOnBoxClip) {
    素材状态 materials;
    平面实验可视验收状态 bench;
    播放器状态 player;
    平面实验可视验收视图 sheet(materials, bench, player);
    sheet.resize(820, 650);
    sheet.show();
    ASSERT_TRUE(pumpUntil([&] { return sheet.isVisible(); }));
    saveShot(sheet, "planar_01_no_material");

    // A material with one usable segment and one without a box: only the first is offered.
    素材模型 m = boxMaterial();
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0.0, 3.0, false, std::nullopt, 1.0));
    materials.添加素材({m});
    ASSERT_EQ(sheet.可用片段().size(), 1u);
    ASSERT_TRUE(sheet.选中片段());
    EXPECT_EQ(sheet.选中片段()->id, m.跟踪片段数组[0].id);
    // Just the start of the text is compared, because the segment's ID is generated anew on each
    // run.
    EXPECT_TRUE(平面实验可视验收视图::片段选项(m.跟踪片段数组[0]).startsWith(QStringLiteral("4.000s–12.000s · ")));
    auto* picker = sheet.findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->count(), 2);
    saveShot(sheet, "planar_02_ready");

    bench.设置选定时长(1.0);
    // The button is looked up once, before the run, and the pointer is reused for the second start
    // further down.
    QPushButton* start = nullptr;
    for (auto* b : sheet.findChildren<QPushButton*>()) {
        if (b->text().contains(QStringLiteral("开始 Planar实验跟踪"))) start = b;
    }
    ASSERT_TRUE(start);
    start->click();
    ASSERT_TRUE(bench.是否运行中());
    // Ending on an error as well keeps a failed run from waiting for a completion that will not
    // come; the next line then prints the cause.
    ASSERT_TRUE(pumpUntil([&] { return bench.是否已完成() || (!bench.是否运行中() && bench.最后错误()); }));
    ASSERT_TRUE(bench.是否已完成()) << bench.最后错误().value_or("");
    saveShot(sheet, "planar_03_done");

    // The canvas draws the quadrilateral's corners in yellow where the helpers put them.
    // Our views carry no meta-object of their own, so they are found by their C++ type.
    平面实验画布* canvas = test::findView<平面实验画布>(sheet);
    ASSERT_TRUE(canvas);
    const QImage shot = canvas->grab().toImage();
    const double dpr = canvas->devicePixelRatioF();
    const auto& frame = *bench.当前帧();
    // The rectangle is worked out from the image the canvas holds and its current size, so the
    // expected corners follow the layout instead of fixed coordinates.
    const QRectF fit = 平面实验可视验收显示辅助::适配矩形(QSizeF(canvas->当前图像().size()), QRectF(canvas->rect()));
    const auto corners = 平面实验可视验收显示辅助::四边形画布点(
        *bench.当前四边形(), QSizeF(static_cast<double>(frame.宽度()), static_cast<double>(frame.高度())), fit);
    ASSERT_EQ(corners.size(), 4u);
    for (const QPointF& c : corners) {
        const QColor pixel = shot.pixelColor(static_cast<int>(c.x() * dpr), static_cast<int>(c.y() * dpr));
        // Yellow means strong red and green with little blue; the thresholds leave room for
        // blended edge pixels.
        EXPECT_GT(pixel.red(), 200) << c.x() << "," << c.y();
        EXPECT_GT(pixel.green(), 200);
        EXPECT_LT(pixel.blue(), 80);
    }

    // Closing the sheet stops a run.
    bench.设置选定时长(5.0);
    // The longer length set above keeps this run from finishing before the sheet is closed.
    start->click();
    ASSERT_TRUE(bench.是否运行中());
    sheet.close();
    EXPECT_FALSE(bench.是否运行中());
}

}  // namespace
}  // namespace velmora
