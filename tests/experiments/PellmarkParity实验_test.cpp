// The parity bench: its window and frame-count rules, presets, the event fold with its bounds and
// final-packet check, the display texts as tables, and the sheet driven on box.mp4 in both
// preview modes; and what every bench sheet shows of its segment picker and stop buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "experiments/state/PellmarkParity实验显示.h"
#include "experiments/state/PellmarkParity实验状态.h"
#include "experiments/state/R31小目标Planar实验状态.h"
#include "experiments/state/R3Planar长时实验状态.h"
#include "experiments/state/平面实验可视验收状态.h"
#include "experiments/views/PellmarkParity实验视图.h"
#include "experiments/views/R31小目标Planar实验视图.h"
#include "experiments/views/R3Planar长时实验视图.h"
#include "experiments/views/平面实验可视验收视图.h"
#include "pipeline/coordination/素材状态.h"
#include "tests/experiments/实验截图.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/preview/state/播放器状态.h"
#include "tracking/planar/平面几何.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using S = PellmarkParity实验状态;
using Len = PellmarkParity运行长度;
using Dir = PellmarkParity方向;
namespace 显示 = PellmarkParity实验显示;

// Builds a segment with a fixed normalized target box, so the tests vary only its time span and
// the time tracking starts from; a null init means that no start time is set.
跟踪片段模型 segment(double start, double end, std::optional<double> init) {
    return 跟踪片段模型(Uuid::generate(), start, end, true, 归一化跟踪框(0.32, 0.16, 0.30, 0.18), init);
}

TEST(PellmarkParity实验状态Test, WindowsRangesAndFrameCounts) {
    // The window starts at the init time and is cut at the material's end: 12.5 - 8.0 leaves 4.5
    // of the requested 10 s. Backward it ends at the init time and is cut at 0, so 1.2 s remain.
    // Without a duration the segment end is the limit, 6.0 - 2.0 = 4.0. A duration that is not
    // later than the init time does not cut the window, and an empty window has text but no range.
    const struct {
        const char* name;
        std::optional<double> duration;
        跟踪片段模型 seg;
        Len length;
        Dir direction;
        const char* text;
        std::optional<std::pair<double, double>> range;
    } cases[] = {
        {"forward five", 10.0, segment(0, 60, 2.0), Len::fiveSeconds, Dir::forward, "本次实际测试 5.0 秒",
         std::pair{2.0, 7.0}},
        {"forward ten near the end", 12.5, segment(0, 60, 8.0), Len::tenSeconds, Dir::forward,
         "素材剩余 4.5 秒，本次实际测试 4.5 秒", std::pair{8.0, 12.5}},
        {"backward near the start", 10.0, segment(0, 60, 1.2), Len::fiveSeconds, Dir::backward,
         "素材剩余 1.2 秒，本次实际测试 1.2 秒", std::pair{0.0, 1.2}},
        {"no duration", std::nullopt, segment(0, 6, 2.0), Len::tenSeconds, Dir::forward,
         "素材剩余 4.0 秒，本次实际测试 4.0 秒", std::pair{2.0, 6.0}},
        {"at the segment end", std::nullopt, segment(0, 6, 6.0), Len::fiveSeconds, Dir::forward,
         "素材剩余 0.0 秒，本次实际测试 0.0 秒", std::nullopt},
        {"duration equal to init", 2.0, segment(0, 6, 2.0), Len::threeSeconds, Dir::forward, "本次实际测试 3.0 秒",
         std::pair{2.0, 5.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path need not exist: the window is worked out from the times alone.
        素材模型 m(fs::path("/nowhere/a.mov"));
        m.时长 = c.duration;
        const auto w = S::计算运行窗口(m, c.seg, c.length, c.direction);
        EXPECT_EQ(w.说明, c.text);
        EXPECT_EQ(w.范围, c.range);
    }
    // Both ends of the window count: 5 s at 29.97 is 149.85, about 150 intervals, hence 151
    // frames. With no rate at all the expected count is the same, as 30 fps would give.
    EXPECT_EQ(S::预计帧数(2.0, 7.0, 29.97, std::nullopt), 151);
    EXPECT_EQ(S::预计帧数(2.0, 7.0, std::nullopt, std::nullopt), 151);
    // A material rate that gives no count is refused instead of reaching an integer conversion.
    EXPECT_EQ(S::预计帧数(2.0, 7.0, std::nullopt, std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(S::预计帧数(2.0, 7.0, std::nullopt, std::nan("")), std::nullopt);
}

TEST(PellmarkParity实验状态Test, PresetsAndTheRunConfiguration) {
    S s;
    EXPECT_EQ(s.设置值(), S::设置{});
    using M = PellmarkParity性能实现模式;
    // These two view choices are set away from their defaults first, to show below that a preset
    // replaces the tracking settings but leaves them alone.
    s.修改设置([](auto& v) {
        v.预览模式 = PellmarkParity预览模式::跟踪工作区;
        v.显示Raw候选 = false;
    });
    s.应用历史复验预设(PellmarkParity历史复验预设::stage44GoldFull);
    auto v = s.设置值();
    EXPECT_EQ(v.运行模型, PellmarkParity运行模型::auto_);
    EXPECT_EQ(v.性能实现模式, M::stage44Gold);
    EXPECT_EQ(v.采样模式, PellmarkParity采样模式::关闭);
    EXPECT_EQ(v.Accepted尺度门模式, PellmarkParity尺度门模式::关闭);
    EXPECT_EQ(v.预览模式, PellmarkParity预览模式::跟踪工作区);
    EXPECT_FALSE(v.显示Raw候选);
    s.应用历史复验预设(PellmarkParity历史复验预设::stage44DFull);
    EXPECT_EQ(s.设置值().运行模型, PellmarkParity运行模型::similarity);
    EXPECT_EQ(s.设置值().Accepted尺度门模式, PellmarkParity尺度门模式::D趋势);
    // Both presets are expected to yield the same tracking settings here, so the stored preset
    // value is what tells them apart.
    for (const auto p : {PellmarkParity历史复验预设::currentFormalFull, PellmarkParity历史复验预设::currentFormalAdaptive}) {
        s.应用历史复验预设(p);
        EXPECT_EQ(s.设置值().运行模型, PellmarkParity运行模型::auto_);
        EXPECT_EQ(s.设置值().性能实现模式, M::stage44Gold);
        EXPECT_EQ(s.设置值().采样模式, PellmarkParity采样模式::关闭);
        EXPECT_EQ(s.设置值().历史复验预设, p);
    }
    // The run configuration is derived from the settings, not copied: with stage44B the requested
    // adaptive sampling comes out as off, while the untouched defaults keep both adaptive sampling
    // and the scale gate.
    S::设置 b;
    b.性能实现模式 = M::stage44B;
    b.采样模式 = PellmarkParity采样模式::自适应;
    b.Accepted尺度门模式 = PellmarkParity尺度门模式::关闭;
    const auto c = S::运行配置(b);
    EXPECT_EQ(c.自适应采样模式, PellmarkParity采样模式::关闭);
    EXPECT_FALSE(c.启用Accepted尺度门);
    EXPECT_TRUE(c.使用扩展跟踪上下文);
    EXPECT_TRUE(S::运行配置(S::设置{}).启用Accepted尺度门);
    EXPECT_EQ(S::运行配置(S::设置{}).自适应采样模式, PellmarkParity采样模式::自适应);
}

// A minimal result on a 30 fps time line, so frame 75 lies at 2.5 s. The trace carries the same
// frame number as the result.
PellmarkParity帧结果 result(int64_t frame) {
    PellmarkParity帧结果 r;
    r.帧编号 = frame;
    r.当前时间 = frame / 30.0;
    r.trace.帧编号 = frame;
    return r;
}

// Wraps one frame as a display event. The frame number doubles as the sequence number from which
// progress is computed, and a null result makes a packet that shows a picture without tracking
// data.
PellmarkParity运行事件 packet(const Uuid& run, int64_t frame, int64_t total, std::optional<PellmarkParity帧结果> r) {
    PellmarkParity运行进度 info;
    info.预计总帧数 = total;
    info.当前序号 = frame;
    return {PellmarkParity运行事件::显示包{PellmarkParity显示包(run, Uuid::generate(), std::nullopt,
                                                              跟踪工作帧(frame, frame / 30.0, 8, 8, {}), std::move(r),
                                                              {}, {}, info)}};
}

TEST(PellmarkParity实验状态Test, TheEventFold) {
    S s;
    // A refused start still leaves a current run id unset; the fold needs a run, so start one on a
    // real clip and fold made-up events of its id (its own events arrive only when pumped).
    素材模型 m(test::dataFile("box.mp4"));
    m.稳定模式 = 稳定模式::target;
    m.时长 = 15.2;
    m.跟踪片段数组.push_back(segment(4, 12, 5));
    // The default settings apply here, which is why the window text says 5.0 s and the log line
    // names the similarity model and adaptive sampling.
    s.开始(m, m.跟踪片段数组[0]);
    ASSERT_TRUE(s.是否运行中()) << s.最后错误().value_or("");
    EXPECT_EQ(s.测试窗口说明(), "本次实际测试 5.0 秒");
    EXPECT_EQ(s.事件日志().front(),
              "开始对齐跟踪：box.mp4，方向=向后跟踪，模型=相似变换（推荐），性能=Stage 4.4C.2（Similarity默认与真半速流水线），"
              "采样=自适应（约30fps测量），动态 ROI 跟随，尺度证据门控=4.4D 趋势尺度门");
    // Copied out of the state, so the id stays usable for late events after the run has completed
    // or been stopped.
    const Uuid run = *s.当前运行ID();

    // Progress is the sequence number over the last index: 75 / (151 - 1) = 0.5. A total of 1
    // would divide by zero and must give 0, and 200 of 151 is held at 1.
    const struct {
        int64_t frame;
        int64_t total;
        double progress;
    } progress[] = {{75, 151, 0.5}, {75, 1, 0.0}, {200, 151, 1.0}};
    for (const auto& p : progress) {
        s.处理事件(packet(run, p.frame, p.total, std::nullopt), run);
        EXPECT_EQ(s.当前进度(), p.progress);
    }
    const size_t before = s.诊断轨迹().size();
    s.处理事件(packet(run, 10, 151, result(10)), run);
    // A display packet repeated for the same frame must not add a second trace entry.
    s.处理事件(packet(run, 10, 151, result(10)), run);
    EXPECT_EQ(s.诊断轨迹().size(), before + 1);
    // A plain result event does add an entry, even though frame 10 is already in the trace; only
    // repeated packets are merged.
    s.处理事件({PellmarkParity运行事件::结果{result(10), 10, 151, {}}}, run);
    EXPECT_EQ(s.诊断轨迹().size(), before + 2);
    // One more than the cap, so the trace must drop entries whatever it held before.
    for (int i = 0; i < 2001; ++i) s.处理事件({PellmarkParity运行事件::结果{result(i), i, 151, {}}}, run);
    EXPECT_EQ(s.诊断轨迹().size(), 2000u);
    auto withError = result(12);
    withError.错误说明 = "x";
    s.处理事件({PellmarkParity运行事件::结果{withError, 12, 151, {}}}, run);
    // The fold puts the frame number in front of the result's own error text.
    EXPECT_EQ(s.最后错误(), "帧 12：x");
    // A packet of another run is dropped, as is any event under another id.
    s.处理事件(packet(Uuid::generate(), 3, 151, result(3)), run);
    // Still 10, although results up to frame 2000 were folded since: plain result events do not
    // replace the shown packet.
    EXPECT_EQ(s.当前显示包()->帧编号, 10);
    ASSERT_TRUE(s.显示PTS诊断());
    EXPECT_TRUE(s.显示PTS诊断()->是否对齐());

    // The completion keeps the trace cap; the last shown packet is checked against the last frame.
    PellmarkParity运行摘要 summary;
    summary.总帧数 = 151;
    // More traces than the cap, since completion delivers a whole list at once and could otherwise
    // bypass the limit applied to single results.
    std::vector<PellmarkParity帧Trace> traces(2500);
    s.修改设置([](auto& v) { v.性能实现模式 = PellmarkParity性能实现模式::stage44Gold; });
    // One frame short on purpose: with 151 frames the last index is 150, so a shown 149 must be
    // reported on completion.
    s.处理事件(packet(run, 149, 151, result(149)), run);
    s.处理事件({PellmarkParity运行事件::完成{summary, traces, {}}}, run);
    EXPECT_TRUE(s.是否已完成());
    EXPECT_FALSE(s.是否运行中());
    EXPECT_EQ(s.诊断轨迹().size(), 2000u);
    EXPECT_EQ(s.最后错误(), "最终显示包未到达末帧：显示 149，应为 150");
    ASSERT_TRUE(s.用户可见总耗时());
    // Only the start of the line is compared, because the peak cache figure that follows is not
    // fixed by the test.
    EXPECT_EQ(s.事件日志().back().rfind("完成：总帧 151，有效 0，保持 0，丢失 0，峰值工作缓存 ", 0), 0u);

    s.停止();
    // After the stop a failure under the old id must be ignored: the earlier error text stays and
    // "X" does not appear. The stop has also cleared the shown packet.
    s.处理事件({PellmarkParity运行事件::失败{"X"}}, run);
    EXPECT_EQ(s.最后错误(), "最终显示包未到达末帧：显示 149，应为 150");
    EXPECT_FALSE(s.当前显示包());
    // The log holds 120 lines. Writing "0" to "120" is 121 entries, so "0" falls out and "1"
    // becomes the first.
    for (int i = 0; i < 121; ++i) s.记录事件(std::to_string(i));
    EXPECT_EQ(s.事件日志().size(), 120u);
    EXPECT_EQ(s.事件日志().front(), "1");

    // The segment still has a box and an init time; only the global stabilization mode makes the
    // start fail. A refused start also replaces the old log with its single line.
    素材模型 global = m;
    global.稳定模式 = 稳定模式::global;
    s.开始(global, global.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "当前片段缺少合法目标框或初始化时间");
    EXPECT_EQ(s.事件日志(), std::vector<std::string>{"未启动：当前片段缺少合法目标框或初始化时间"});
}

// box.mp4 with one target segment whose box sits on the box's top face at 5 s.
素材模型 boxMaterial() {
    素材模型 m(test::dataFile("box.mp4"));
    m.稳定模式 = 稳定模式::target;
    m.时长 = 15.2;
    m.帧率 = 29.97;
    m.跟踪片段数组.push_back(segment(4, 12, 5));
    return m;
}

PellmarkParity四边形 四边形(std::vector<点> corners) { return PellmarkParity四边形(std::move(corners)); }

TEST(PellmarkParity实验状态Test, AQuadrilateralThatIsNoPictureOfTheTargetIsNeverShownAsValid) {
    // A run on box.mp4 through the bench; the canvas drew a result's quadrilateral as valid (yellow)
    // even when its sides crossed. Such a result is now graded lost before it is shown.
    S s;
    const 素材模型 m = boxMaterial();
    s.开始(m, m.跟踪片段数组[0]);
    ASSERT_TRUE(s.是否运行中()) << s.最后错误().value_or("");
    const Uuid run = *s.当前运行ID();
    // The corners are joined in the given order, so the first side runs from (10,10) to (90,90)
    // and the third from (90,10) to (10,90); they cross at (50,50). The square uses the same four
    // points in ring order.
    const auto bowTie = 四边形({{10, 10}, {90, 90}, {90, 10}, {10, 90}});
    const auto square = 四边形({{10, 10}, {90, 10}, {90, 90}, {10, 90}});
    // Either quadrilateral alone is enough to lose the result, in working or in source pixels, and
    // whatever state it came with. The folded corner (40,40) lies inside the line from (90,10) to
    // (10,90), so that shape does not cross itself but is not convex. A missing source
    // quadrilateral is not itself tested as a fault.
    const struct {
        const char* what;
        PellmarkParity四边形 working;
        std::optional<PellmarkParity四边形> source;
        PellmarkParity结果状态 state, shown;
    } cases[] = {
        {"crossing in working pixels", bowTie, square, PellmarkParity结果状态::valid, PellmarkParity结果状态::lost},
        {"crossing in source pixels", square, bowTie, PellmarkParity结果状态::held, PellmarkParity结果状态::lost},
        {"a corner folded in", 四边形({{10, 10}, {90, 10}, {40, 40}, {10, 90}}), std::nullopt,
         PellmarkParity结果状态::lowConfidence, PellmarkParity结果状态::lost},
        {"convex", square, square, PellmarkParity结果状态::valid, PellmarkParity结果状态::valid},
    };
    int64_t frame = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh frame number, 21 to 24, because a repeated packet would not add a
        // trace entry.
        auto r = result(++frame);
        r.显示四边形 = c.working;
        r.Displayed源四边形 = c.source;
        r.状态 = c.state;
        s.处理事件(packet(run, frame, 151, r), run);
        ASSERT_TRUE(s.当前显示包() && s.当前显示包()->结果);
        EXPECT_EQ(s.当前显示包()->结果->状态, c.shown);
        EXPECT_EQ(s.当前结果()->状态, c.shown);
        // The packet took a copy, so r still has its ungraded state. Sending it again as a plain
        // result shows that this path grades too, and that the trace stores the graded state.
        s.处理事件({PellmarkParity运行事件::结果{r, frame, 151, {}}}, run);
        EXPECT_EQ(s.当前结果()->状态, c.shown);
        EXPECT_EQ(s.诊断轨迹().back().状态, c.shown);
        if (c.shown == PellmarkParity结果状态::lost) {
            EXPECT_EQ(s.最后错误(), "帧 " + std::to_string(frame) + "：显示四边形自相交或不凸，判为无效");
        }
    }
    s.停止();
}

TEST(PellmarkParity实验状态Test, OnBoxTheFormalPresetTracksLikeTheProductionEngineAndTheDefaultsStayTheComparison) {
    // box.mp4, 5 s forward from 5 s with the box on the box's top face. The production engine (and
    // track_bench) keep every frame good there; so does the bench with the current formal preset,
    // which runs the production configuration. The bench's initial settings are the 4.4D comparison
    // (similarity model, trend scale gate, Stage 4.4C.2, adaptive sampling), which loses this box:
    // measured 1 valid, 15 held, 134 lost. They stay as they are; the figures are printed.
    const auto runBox = [](S& s) {
        const 素材模型 m = boxMaterial();
        int shownBad = 0;
        auto watch = QObject::connect(&s.notifier(), &Notifier::changed, [&](int f) {
            // The notifier reports many fields; only a change of the shown packet that carries a
            // result is of interest.
            if (f != S::当前显示包字段 || !s.当前显示包() || !s.当前显示包()->结果) return;
            const auto& R = *s.当前显示包()->结果;
            const auto& q = R.显示四边形.点数组;
            // A lost result may have any shape, and one without four corners has no quadrilateral
            // to judge.
            if (R.状态 != PellmarkParity结果状态::lost && q.size() == 4 &&
                !平面四边形{{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}}.是否凸())
                ++shownBad;
        });
        s.开始(m, m.跟踪片段数组[0]);
        // The run's events arrive only while the event loop is pumped, so a plain blocking wait
        // would never see it finish.
        EXPECT_TRUE(test::pumpUntil([&] { return !s.是否运行中(); }, 240000));
        // The handler refers to locals of this call, and the state outlives the call, so it must
        // be disconnected before returning.
        QObject::disconnect(watch);
        EXPECT_EQ(shownBad, 0);
        EXPECT_TRUE(s.是否已完成()) << s.最后错误().value_or("");
    };
    S formal;
    formal.应用历史复验预设(PellmarkParity历史复验预设::currentFormalFull);
    runBox(formal);
    ASSERT_TRUE(formal.运行摘要());
    // A floor rather than an exact count, leaving room for a few held frames, while no lost frame
    // at all is accepted.
    EXPECT_GE(formal.运行摘要()->有效帧数, 145);
    EXPECT_EQ(formal.运行摘要()->丢失帧数, 0);

    S defaults;
    // Pins the derived configuration as well as the settings, so the defaults cannot drift to the
    // formal preset unnoticed. The run below asserts completion and well-formed shapes, not
    // tracking quality.
    const auto c = S::运行配置(defaults.设置值());
    EXPECT_EQ(c.运行模型, PellmarkParity运行模型::similarity);
    EXPECT_EQ(c.Accepted尺度门模式, PellmarkParity尺度门模式::D趋势);
    EXPECT_EQ(c.性能实现模式, PellmarkParity性能实现模式::stage44C2);
    EXPECT_EQ(c.自适应采样模式, PellmarkParity采样模式::自适应);
    runBox(defaults);
    ASSERT_TRUE(defaults.运行摘要());
    const auto& d = *defaults.运行摘要();
    std::cout << "box.mp4 5 s at 5 s, bench defaults: valid " << d.有效帧数 << ", held " << d.保持帧数 << ", lost "
              << d.丢失帧数 << " of " << d.总帧数 << "; formal preset: valid " << formal.运行摘要()->有效帧数 << "\n";
}

TEST(PellmarkParity实验显示Test, TextsAsTables) {
    // Sorted by count, largest first, with ties in name order (A before C) and only the top three
    // kept, so D is left out.
    EXPECT_EQ(显示::全帧原因排行({{"A", 5}, {"B", 7}, {"C", 5}, {"D", 1}}), "B 7、A 5、C 5");
    EXPECT_EQ(显示::全帧原因排行({}), "");
    // Halves round up: 12.5 becomes 13 and 37.5 becomes 38, while 6.25 becomes 6. A value that is
    // not a number shows as a dash, not as a percentage.
    const struct {
        double p;
        const char* text;
    } percents[] = {{0.375, "38%"}, {0.125, "13%"}, {0.0625, "6%"}, {0, "0%"}, {1, "100%"}, {NAN, "—"}};
    for (const auto& p : percents) EXPECT_EQ(显示::百分比(p.p), p.text);
    // Rates of 50, 60 and 70 are not fixed, while 29.97 and 70.5 on either side are. An unknown,
    // zero or non-numeric rate must not count as fixed.
    const struct {
        std::optional<double> rate;
        bool fixed;
    } rates[] = {{std::nullopt, false}, {60.0, false}, {50.0, false}, {70.0, false}, {70.5, true},
                 {29.97, true},         {NAN, false},  {0.0, false}};
    for (const auto& r : rates) EXPECT_EQ(显示::固定帧率(r.rate), r.fixed) << r.rate.value_or(-1);
    EXPECT_EQ(显示::采样说明(29.97), "当前素材约30.0fps，自适应采样不会启用");
    // The arguments are running, has a material and can start from its segment, and the first
    // obstacle in that order wins: a running bench reports that even when no material is chosen.
    EXPECT_EQ(显示::开始不可用原因(true, false, false), "正在运行");
    EXPECT_EQ(显示::开始不可用原因(false, false, false), "未选择素材");
    EXPECT_EQ(显示::开始不可用原因(false, true, false), "未设置目标框或初始化时间");
    EXPECT_EQ(显示::开始不可用原因(false, true, true), std::nullopt);
    // The option text uses the first six hex digits of the id and the init time with two decimals,
    // or a dash when there is none.
    跟踪片段模型 seg(Uuid::parse("3F2A9C00-0000-4000-8000-000000000000").value(), 0, 5, true, std::nullopt, 2.5);
    EXPECT_EQ(显示::片段选项(seg), "3F2A9C · 2.50秒");
    seg.初始化时间 = std::nullopt;
    EXPECT_EQ(显示::片段选项(seg), "3F2A9C · —");
}

TEST(PellmarkParity实验显示Test, MetricCellsOfAPacket) {
    S s;
    素材模型 m(test::dataFile("box.mp4"));
    m.稳定模式 = 稳定模式::target;
    m.跟踪片段数组.push_back(segment(4, 12, 5));
    s.开始(m, m.跟踪片段数组[0]);
    const Uuid run = *s.当前运行ID();
    // Before the first packet there is nothing to measure, so the grid is empty and not filled
    // with dashes.
    EXPECT_TRUE(显示::指标网格(s).empty());
    auto r = result(4);
    r.trace.样本类型 = PellmarkParity样本类型::synthesized;
    // Fractions are chosen so that rounding shows: 100.4 is displayed as 100 and 50.6 as 51.
    r.工作ROI源坐标 = cv::Rect2d(100.4, 50.6, 640, 360);
    r.工作区边缘距离 = std::numeric_limits<double>::quiet_NaN();
    s.处理事件(packet(run, 4, 151, r), run);
    const auto cells = 显示::指标网格(s);
    // The cells are taken before this call, since stopping clears the shown packet they are built
    // from.
    s.停止();
    ASSERT_EQ(cells.size(), 57u);
    // Looks a cell up by label so the checks do not depend on its position; a wrong label yields
    // "missing" and fails the comparison.
    const auto cell = [&](const std::string& label) {
        for (const auto& c : cells) {
            if (c.标签 == label) return c.值;
        }
        return std::string("missing");
    };
    EXPECT_EQ(cell("当前模型"), "插值补帧（端点模型）");
    EXPECT_EQ(cell("跟踪工作区（源像素）"), "x 100  y 51  640×360");
    EXPECT_EQ(cell("工作区边缘距离"), "—");
    EXPECT_EQ(cell("覆盖率"), "0.0%");
    EXPECT_EQ(cell("重投影残差"), "—");
    EXPECT_EQ(cell("置信度"), "0.000");
    EXPECT_EQ(cell("特征点"), "0/0/0/0");
    EXPECT_EQ(cell("全帧/测量原因"), "未启用");
    EXPECT_EQ(cell("峰值缓存"), "0.000 MB");
    EXPECT_EQ(cells.back().标签, "PTS 重复/遗漏/乱序");
    EXPECT_EQ(显示::指标说明("光流误差（LK）"), "LK：Lucas-Kanade 光流的像素误差。");
}

// Matches part of the text, and visibility is judged relative to the root, so a button hidden
// inside the sheet is skipped. Returns null when nothing matches.
QPushButton* visibleButton(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QPushButton*>()) {
        if (b->text().contains(text) && b->isVisibleTo(&root)) return b;
    }
    return nullptr;
}

// How many pixels of `img` inside `area` pass `match`.
int countPixels(const QImage& img, const QRect& area, const std::function<bool(const QColor&)>& match) {
    int n = 0;
    // The area is clipped to the image, so a rectangle that reaches past the edge is counted only
    // where pixels exist. Coordinates are image pixels, not widget units.
    for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x) n += match(img.pixelColor(x, y));
    return n;
}

bool reddish(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }

// The bench sheets share their picker and stop buttons: the chosen segment reads whole (the
// picker was first shown holding only "选择片段"), and a stop that cannot stop is not red.
TEST(实验页面Test, TheChosenSegmentReadsWholeAndOnlyAStopThatCanStopIsRed) {
    // The states are declared before the sheets that refer to them, so they are destroyed after
    // them.
    素材状态 materials;
    播放器状态 player;
    平面实验可视验收状态 planar;
    R3Planar长时实验状态 longTerm;
    R31小目标Planar实验状态 smallTarget;
    PellmarkParity实验状态 parity;
    struct Sheet {
        const char* name;
        std::unique_ptr<QWidget> widget;
    };
    Sheet sheets[] = {
        {"planar", std::make_unique<平面实验可视验收视图>(materials, planar, player)},
        {"longterm", std::make_unique<R3Planar长时实验视图>(materials, longTerm, player)},
        {"smalltarget", std::make_unique<R31小目标Planar实验视图>(materials, smallTarget, player)},
        {"parity", std::make_unique<PellmarkParity实验视图>(materials, parity, player)},
    };
    for (auto& s : sheets) {
        s.widget->resize(1020, 680);
        s.widget->show();
    }
    // A material whose target is not set yet: the pickers show with "选择片段" alone...
    素材模型 m(test::dataFile("box.mp4"));
    m.稳定模式 = 稳定模式::target;
    m.时长 = 15.2;
    m.帧率 = 29.97;
    materials.添加素材({m});
    // The sheets must be laid out with the short placeholder first; the longer segment text
    // arriving later is the case under test.
    ASSERT_TRUE(test::pumpUntil([&] { return sheets[3].widget->isVisible(); }));
    QApplication::processEvents();
    // ... and then it gets one segment, 1.02 s in.
    materials.更新素材(m.id, [](素材模型& v) { v.跟踪片段数组.push_back(segment(1.02, 3.5, 1.2)); });
    QApplication::processEvents();
    for (auto& s : sheets) {
        SCOPED_TRACE(s.name);
        QComboBox* picker = nullptr;
        for (auto* box : s.widget->findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("目标片段")) picker = box;
        ASSERT_TRUE(picker);
        // The developer picks the segment with the keyboard.
        if (picker->currentIndex() != 1) {
            // Index 0 is the placeholder, so one Down key moves to the only segment. A sheet that
            // has already selected it skips this step.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(picker, &down);
            QApplication::processEvents();
        }
        ASSERT_EQ(picker->currentIndex(), 1);   // the segment, not "选择片段"
        // Asks the style for the part of the box that is left for text, without arrow and frame;
        // comparing the text with the full widget width would miss a clipped label.
        QStyleOptionComboBox opt;
        opt.initFrom(picker);
        opt.editable = false;
        const QRect field = picker->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, picker);
        EXPECT_GE(field.width(), picker->fontMetrics().horizontalAdvance(picker->currentText()))
            << picker->currentText().toStdString() << " in " << field.width();

        int stops = 0;
        for (auto* stop : s.widget->findChildren<QPushButton*>()) {
            if (stop->text() != QStringLiteral("停止")) continue;
            ++stops;
            // Nothing runs: a stop is disabled, or hidden until a run starts (planar).
            const bool enabled = stop->isEnabled();
            ASSERT_TRUE(!enabled || !stop->isVisibleTo(s.widget.get()));
            stop->setEnabled(false);
            // The same button is drawn in both states: no red pixel when disabled, at least one
            // when enabled. The second check keeps the first from passing on a button that is
            // never red.
            EXPECT_EQ(countPixels(stop->grab().toImage(), stop->grab().rect(), reddish), 0);
            stop->setEnabled(true);
            EXPECT_GT(countPixels(stop->grab().toImage(), stop->grab().rect(), reddish), 0);
            stop->setEnabled(enabled);
        }
        EXPECT_GE(stops, 1);
        test::saveShot(*s.widget, QString::fromUtf8(s.name) + QStringLiteral("_segment_chosen"));
    }

    // The parity footer shows the percentage, and the legend its three colours (orange only
    // with a search range): before any packet, yellow and cyan.
    auto& sheet = static_cast<PellmarkParity实验视图&>(*sheets[3].widget);
    auto* percent = sheet.findChild<QLabel*>(QStringLiteral("footer-percent"));
    ASSERT_TRUE(percent);
    EXPECT_EQ(percent->text(), QStringLiteral("0%"));
    auto* canvas = test::findView<PellmarkParity画布>(sheet);
    ASSERT_TRUE(canvas);
    test::saveShot(*canvas, QStringLiteral("parity_legend_waiting"));
    // The grabbed image is in device pixels, so the 60-unit legend strip is scaled by the pixel
    // ratio: at a ratio of 2 it covers the bottom 120 rows.
    const QImage picture = canvas->grab().toImage();
    const QRect legend(0, picture.height() - int(60 * canvas->devicePixelRatioF()), picture.width(),
                       int(60 * canvas->devicePixelRatioF()));
    // More than five pixels are required, so a few stray edge pixels do not pass for a legend
    // entry. Orange must be entirely absent, since no packet has brought a search range.
    EXPECT_GT(countPixels(picture, legend, [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; }), 5);
    EXPECT_GT(countPixels(picture, legend, [](const QColor& c) { return c.red() < 80 && c.green() > 200 && c.blue() > 200; }), 5);
    EXPECT_EQ(countPixels(picture, legend, [](const QColor& c) { return c.red() > 200 && c.green() > 110 && c.green() < 180 && c.blue() < 60; }), 0);
}

TEST(PellmarkParity实验视图Test, ADeveloperRunsFiveSecondsOfBoxInBothPreviewModes) {
    素材状态 materials;
    PellmarkParity实验状态 bench;
    播放器状态 player;
    PellmarkParity实验视图 sheet(materials, bench, player);
    sheet.resize(1020, 680);
    sheet.show();
    ASSERT_TRUE(test::pumpUntil([&] { return sheet.isVisible(); }));
    test::saveShot(sheet, "parity_01_no_material");
    EXPECT_EQ(sheet.开始不可用原因(), QStringLiteral("未选择素材"));
    materials.添加素材({boxMaterial()});
    // Adding the material is enough: the sheet is expected to have a current segment without
    // anything being picked by hand.
    ASSERT_TRUE(sheet.当前片段());
    EXPECT_TRUE(sheet.可以开始());
    auto* canvas = test::findView<PellmarkParity画布>(sheet);
    ASSERT_TRUE(canvas);

    // The same bench and sheet serve both passes, so the second also shows that a new run can
    // start from a completed one.
    for (const auto mode : {PellmarkParity预览模式::完整画面, PellmarkParity预览模式::跟踪工作区}) {
        SCOPED_TRACE(static_cast<int>(mode));
        bench.修改设置([mode](auto& v) { v.预览模式 = mode; });
        // Looked up again on each pass, because only a button visible at that moment is wanted.
        QPushButton* start = visibleButton(sheet, QStringLiteral("开始跟踪"));
        ASSERT_TRUE(start);
        start->click();
        ASSERT_TRUE(bench.是否运行中()) << bench.最后错误().value_or("");
        // The preset picker and the segment picker are locked during a run.
        ASSERT_TRUE(test::pumpUntil([&] { return !bench.是否运行中(); }, 240000));
        ASSERT_TRUE(bench.是否已完成()) << bench.最后错误().value_or("");
        EXPECT_EQ(bench.测试窗口说明(), "本次实际测试 5.0 秒");
        ASSERT_TRUE(bench.运行摘要());
        // A 5 s window at 29.97 fps is estimated at 151 frames; the floor of 140 allows for a
        // slightly different decoded count.
        EXPECT_GE(bench.运行摘要()->总帧数, 140);
        EXPECT_FALSE(bench.诊断轨迹().empty());
        EXPECT_LE(bench.诊断轨迹().size(), PellmarkParity实验状态::轨迹上限);
        ASSERT_TRUE(bench.当前显示包());
        EXPECT_EQ(bench.当前进度(), 1.0);
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("footer-percent"))->text(), QStringLiteral("100%"));
        EXPECT_FALSE(canvas->当前图像().isNull());
        // The canvas coordinates follow the preview mode: the full picture uses 640×480, whereas
        // the working area uses the size of the frame in the last packet.
        const QSizeF size = canvas->坐标尺寸();
        if (mode == PellmarkParity预览模式::完整画面) {
            EXPECT_EQ(size, QSizeF(640, 480));
        } else {
            EXPECT_EQ(size, QSizeF(bench.当前显示包()->帧.宽度(), bench.当前显示包()->帧.高度()));
        }
        // The sheet scrolls: the picture and then the diagnostics are brought into view for the shots.
        auto* scroll = sheet.findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        scroll->ensureWidgetVisible(canvas, 0, 0);
        test::saveShot(sheet, mode == PellmarkParity预览模式::完整画面 ? "parity_02_done_full" : "parity_03_done_working");
        // The scroll bar's maximum is the bottom of the sheet, where the diagnostics are.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        test::saveShot(sheet, mode == PellmarkParity预览模式::完整画面 ? "parity_04_diagnostics_full"
                                                                       : "parity_05_diagnostics_working");
        // Back to the top, so the next pass starts from the same view as the first.
        scroll->verticalScrollBar()->setValue(0);
    }
    // Closing the sheet stops a run.
    visibleButton(sheet, QStringLiteral("开始跟踪"))->click();
    // The run must really be going here, or the check after closing would hold without the close
    // having stopped anything.
    ASSERT_TRUE(bench.是否运行中());
    sheet.close();
    // Checked without pumping events, so the close has to stop the run before it returns.
    EXPECT_FALSE(bench.是否运行中());
}

}  // namespace
}  // namespace velmora
