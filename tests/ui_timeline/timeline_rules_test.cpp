// The timeline's texts, numbers and track geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/preview/state/主工作区预览策略.h"
#include "ui/timeline/时间线规则.h"

namespace velmora {
namespace {

using namespace 时间线规则;
using 状态 = 当前批次处理计时::状态;
using 结果 = 当前批次处理计时::结果;

素材模型 material(double duration) {
    素材模型 m(std::filesystem::path("/v/a.mov"));
    m.时长 = duration;
    m.稳定模式 = 稳定模式::target;
    return m;
}

TEST(TimelineTexts, HeaderFeedbackMarkerAndStopwatch) {
    主工作区预览策略 p;
    p.入点 = 1.0;
    p.出点 = 62.25;
    EXPECT_EQ(入出点文本(p), "入点 00:00:01.000    出点 00:01:02.250");
    EXPECT_EQ(入出点文本(std::nullopt), "入点  —    出点  —");
    EXPECT_EQ(标记提示(1.5), "目标初始化 00:00:01.500");
    // The remove key is named as the settings and menus name it, by its binding.
    const std::string key = 删除键文本(默认快捷键(快捷键动作::删除当前选中对象));
    EXPECT_EQ(key, "Backspace");
    EXPECT_EQ(删除键文本(std::nullopt), "Backspace");   // no binding: the track's own key
    EXPECT_EQ(删除键文本(快捷键绑定::单键("x", {快捷键修饰键::command})), "Ctrl+X");
    EXPECT_EQ(操作提示文本(时间线范围呈现路由::disabled, key), "点击或拖动定位播放头");
    EXPECT_EQ(操作提示文本(时间线范围呈现路由::target, key), "拖动创建范围 · 点击定位 · Backspace 删除");
    EXPECT_EQ(操作提示文本(时间线范围呈现路由::global, key), "未选范围时默认整段 · 拖动选择稳定范围 · Backspace 恢复整段");

    const struct {
        时间线范围操作结果 r;
        std::optional<std::string> text;
    } feedback[] = {
        {时间线范围操作结果::成功(), std::nullopt},
        {时间线范围操作结果::需要确认(), "请确认切换为单段"},
        {时间线范围操作结果::失败(时间线范围错误::范围与现有片段重叠), "跟踪范围不能重叠"},
        {时间线范围操作结果::失败(时间线范围错误::范围越界), "跟踪范围不能超出视频范围"},
        {时间线范围操作结果::失败(时间线范围错误::没有可用时长), "正在等待读取视频时长"},
        {时间线范围操作结果::失败(时间线范围错误::片段不存在), "跟踪范围已不存在"},
    };
    for (const auto& f : feedback) EXPECT_EQ(范围操作反馈(f.r), f.text);

    const struct {
        状态 s;
        std::optional<double> seconds;
        bool compact;
        std::optional<std::string> text;
    } stopwatch[] = {
        {状态::running, 75, false, "批次 01:15"},
        {状态::running, 75, true, "01:15"},
        {状态::finished, 3725, false, "批次 1:02:05"},
        {状态::running, std::nullopt, false, "批次 00:00"},
        {状态::idle, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : stopwatch) EXPECT_EQ(批次计时文本(c.s, c.seconds, c.compact), c.text);
    const std::string tail = "：本次稳定批次耗时，包含自动导出，不包含之后独立手动导出。";
    EXPECT_EQ(批次计时提示(状态::running, 结果::completed), "处理中" + tail);
    EXPECT_EQ(批次计时提示(状态::finished, 结果::failed), "失败" + tail);
    EXPECT_EQ(批次计时提示(状态::finished, 结果::cancelled), "已取消" + tail);
    EXPECT_EQ(批次计时占位文本(false), "批次 9:59:59");
}

TEST(TimelineDurations, DrawingAndWorkingDurations) {
    EXPECT_EQ(绘制时长(std::nullopt, std::nullopt), 30);  // unknown: a 30-second scale
    EXPECT_EQ(绘制时长(std::nullopt, 0.4), 1);            // never below 1 s
    EXPECT_EQ(交互时长(std::nullopt, 0.4), 0.4);           // no floor for interactions
    // One length per clip: the material's measured one over the player's
    // (whose header may promise more than a truncated file holds).
    struct Case { std::optional<double> player, material, length; };
    const Case cases[] = {
        {15.184, 2.3, 2.3},           // a truncated copy: its header against what it holds
        {12.5, std::nullopt, 12.5},   // not measured yet: the player's
        {12.5, 0.0, 12.5},            // no usable measure: the player's
        {12.5, std::numeric_limits<double>::quiet_NaN(), 12.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(交互时长(c.player, c.material), c.length) << c.player.value_or(-1) << " " << c.material.value_or(-1);
        EXPECT_EQ(绘制时长(c.player, c.material), *c.length);
    }
    EXPECT_FALSE(交互时长(std::nullopt, std::nullopt));
    EXPECT_EQ(工作时长(std::nullopt, std::nullopt), std::pair(30.0, true));
    EXPECT_EQ(工作时长(std::nullopt, 8.0), std::pair(8.0, false));
    EXPECT_EQ(工作时长(0.0, 8.0), std::pair(30.0, true));  // a given non-positive duration ignores the material's
}

TEST(TimelineMarkers, SegmentsWithBoxAndTimeAndThePendingTargetByTime) {
    auto m = material(10);
    const 归一化跟踪框 box{0.1, 0.1, 0.2, 0.2};
    const Uuid a = Uuid::generate(), b = Uuid::generate(), c = Uuid::generate(), pending = Uuid::generate();
    m.跟踪片段数组 = {跟踪片段模型(a, 4, 6, false, box, 5.0), 跟踪片段模型(b, 0, 2, false, std::nullopt, 1.0),
                      跟踪片段模型(c, 7, 9, false, box, std::nullopt)};
    m.待绑定目标初始化 = 目标初始化模型{pending, m.id, 2.5, box, std::nullopt};
    const auto list = 初始化标记列表(m);
    ASSERT_EQ(list.size(), 2u);  // b has no box, c no time
    EXPECT_EQ(list[0], (初始化标记数据{pending, 2.5, std::nullopt, true}));
    EXPECT_EQ(list[1], (初始化标记数据{a, 5.0, a, false}));
}

TEST(TimelineGeometry, PlayheadBarsDimmingAndStripCells) {
    // The playhead leaf stays on the track; zero width puts everything at 0.
    EXPECT_EQ(播放头偏移(0, 10, 500), 0);
    EXPECT_EQ(播放头偏移(5, 10, 500), 247);
    EXPECT_EQ(播放头偏移(12, 10, 500), 492);
    EXPECT_EQ(播放头偏移(5, 10, 0), 0);
    // Range bars: at least 4 points, kept on the track.
    EXPECT_EQ(范围条区段(2, 2, 10, 500), (横向区段{100, 4}));
    EXPECT_EQ(范围条区段(9.99, 10, 10, 500), (横向区段{496, 4}));
    EXPECT_EQ(范围条区段(2, 4, 10, 500), (横向区段{100, 100}));
    EXPECT_EQ(范围条区段(2, 4, 10, 0), (横向区段{0, 4}));

    auto m = material(10);
    EXPECT_TRUE(灰显区段(m, 0, 10, 10, 500).empty());
    EXPECT_EQ(灰显区段(m, 2, 8, 10, 500), (std::vector<横向区段>{{0, 100}, {400, 100}}));
    EXPECT_EQ(灰显区段(m, 8, 2, 10, 500), (std::vector<横向区段>{{0, 400}, {400, 100}}));  // in after out: all
    m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    m.跟踪片段数组 = {跟踪片段模型(Uuid::generate(), 6, 8), 跟踪片段模型(Uuid::generate(), 1, 3),
                      跟踪片段模型(Uuid::generate(), 3, 5)};
    // Gaps between consecutive segments by start time; adjacent ones leave none.
    EXPECT_EQ(灰显区段(m, 1, 8, 10, 500), (std::vector<横向区段>{{0, 50}, {400, 100}, {250, 50}}));
    m.目标稳定子模式 = 目标稳定子模式::singleSegment;
    EXPECT_EQ(灰显区段(m, 1, 8, 10, 500).size(), 2u);
    EXPECT_DOUBLE_EQ(灰显不透明度, 0.42);

    EXPECT_NEAR(缩略图格宽(300, 28), (300 - 6 - 27) / 28.0, 1e-12);
    EXPECT_DOUBLE_EQ(缩略图格宽(20, 28), 1.0 / 28);
    EXPECT_DOUBLE_EQ(缩略图格宽(20, 0), 14);
    EXPECT_EQ(缩略图任务标识(std::nullopt, 28), "empty-28");
    auto n = material(12.5);
    EXPECT_EQ(缩略图任务标识(n, 28), n.id.text() + "-12.5-28");
    n.时长.reset();
    EXPECT_EQ(缩略图任务标识(n, 3), n.id.text() + "-0.0-3");

    EXPECT_EQ(拖动标签X(1000, 100), 104);
    EXPECT_EQ(拖动标签X(1000, 900), 850);  // never past 150 points before the end
    EXPECT_EQ(拖动标签X(100, 50), 4);
    EXPECT_EQ(拖动标签文本(3.5, 1.25), "00:00:01.250 — 00:00:03.500");
}

}  // namespace
}  // namespace velmora
