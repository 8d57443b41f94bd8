// The library column's rules: its width, the card texts and the hints.

#include <gtest/gtest.h>

#include <limits>

#include "ui/library/state/素材库规则.h"

namespace velmora {
namespace {

// 1400 gives 378 directly, 1020 would give 275.4 and is raised to 300, and 1600 would give 432 and
// is cut to 390. The width 1111.11… is where 27% is exactly 300, and an empty window still gets
// the minimum.
TEST(LibraryRules, ColumnWidthIs27PercentClampedTo300And390) {
    struct Case {
        double window, width;
    } cases[] = {{1020, 300}, {1400, 378}, {1600, 390}, {1111.1111111111111, 300}, {1300, 351}, {0, 300}};
    // The tolerance absorbs the rounding of the multiplication by 0.27.
    for (const auto& c : cases) EXPECT_NEAR(素材库规则::列宽(c.window), c.width, 1e-9) << c.window;
}

TEST(LibraryRules, TargetAndRangeTexts) {
    // Makes a new ten-second material for each case, so no setup sees the changes of another. It
    // stays in its default mode, target, unless the setup changes it.
    auto material = [] {
        素材模型 m("/v/a.mov");
        m.时长 = 10;
        return m;
    };
    const 归一化跟踪框 box(0.1, 0.1, 0.2, 0.2);
    struct Case {
        const char* name;
        std::function<void(素材模型&)> setup;
        const char* target;
        const char* range;  // empty: no range text (not target mode)
    } cases[] = {
        {"off", [](素材模型& m) { m.稳定模式 = 稳定模式::disabled; }, "稳定已关闭", ""},
        {"global", [](素材模型& m) { m.稳定模式 = 稳定模式::global; }, "全局稳定", ""},
        {"nothing", [](素材模型&) {}, "未设置目标", "未选范围"},
        {"pending target, no segment",
         [&](素材模型& m) { m.待绑定目标初始化 = 目标初始化模型{Uuid::generate(), m.id, 1.0, box, std::nullopt}; }, "目标已设置", "未选范围 · 可整段处理"},
        {"segment with box",
         [&](素材模型& m) { m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0, 2, false, box, 1.0)); }, "目标已设置", "范围已设置"},
        {"whole-material segment",
         [&](素材模型& m) {
             // The same segment as in the case before, apart from the flag, so the flag alone
             // turns "范围已设置" into "整段处理".
             跟踪片段模型 s(Uuid::generate(), 0, 2, false, box, 1.0);
             s.是否系统整段处理 = true;
             m.跟踪片段数组.push_back(s);
         },
         "目标已设置", "整段处理"},
        {"pending target on a clip of unknown length",
         [&](素材模型& m) {
             // The pending target is the one that counts as set on the ten-second clip; taking the
             // length away is enough to make it invalid.
             m.时长.reset();
             m.待绑定目标初始化 = 目标初始化模型{Uuid::generate(), m.id, 1.0, box, std::nullopt};
         },
         "目标无效", "未选范围"},
        {"pending target outside the segment",
         [&](素材模型& m) {
             // The segment runs from 2 to 4 s and the target sits at 1 s, so it falls before the
             // range. Both texts then change, the range text saying what to do about it.
             m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 2, 4, true));
             m.待绑定目标初始化 = 目标初始化模型{Uuid::generate(), m.id, 1.0, box, std::nullopt};
         },
         "目标框在范围外", "目标框须在跟踪范围内"},
        {"a range without a box",
         [&](素材模型& m) { m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 1.51, 4.795, true)); },
         "范围未设置目标", "请在范围内框选目标"},
    };
    for (const auto& c : cases) {
        素材模型 m = material();
        c.setup(m);
        EXPECT_EQ(素材库规则::目标状态文本(m), c.target) << c.name;
        // Looks at the first character: an empty string means the case expects no range text, and
        // the range rule is not asked.
        if (*c.range) {
            EXPECT_EQ(素材库规则::范围状态文本(m), c.range) << c.name;
        }
    }
}

TEST(LibraryRules, DurationTextAndThumbnailTime) {
    // NaN compares false with everything, so a plain check for negative values would let it
    // through. It must end as zero in both the text and the thumbnail time.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An unknown length shows dashes, while a negative or NaN one shows zeros. Text drops the
    // fraction (15.2 s is 00:00:15), but the thumbnail time is half the unrounded length, 7.6.
    struct Case {
        std::optional<double> d;
        const char* text;
        double at;
    } cases[] = {{std::nullopt, "--:--:--", 0}, {-4, "00:00:00", 0}, {nan, "00:00:00", 0}, {15.2, "00:00:15", 7.6},
                 {3725, "01:02:05", 1862.5}};
    for (const auto& c : cases) {
        EXPECT_EQ(素材库规则::时长文本(c.d), c.text);
        EXPECT_DOUBLE_EQ(素材库规则::缩略图时间(c.d), c.at);
    }
}

TEST(LibraryRules, StatusElementAndBatchProgress) {
    素材模型 m("/v/a.mov");
    // The second argument says that a batch line exists, the third that the material is done. The
    // batch line wins over both the done mark and a failed task.
    EXPECT_EQ(素材库规则::卡片状态元素(m, false, false), 素材库规则::状态元素::状态标签);
    // Done on its own road (a whole-frame result, too): "稳定完成" unless a batch line shows.
    EXPECT_EQ(素材库规则::卡片状态元素(m, false, true), 素材库规则::状态元素::稳定完成);
    EXPECT_EQ(素材库规则::卡片状态元素(m, true, true), 素材库规则::状态元素::流水线摘要);
    m.当前任务状态 = 任务状态::failed;
    EXPECT_EQ(素材库规则::卡片状态元素(m, false, false), 素材库规则::状态元素::待重新处理);
    EXPECT_EQ(素材库规则::卡片状态元素(m, true, false), 素材库规则::状态元素::流水线摘要);

    每素材流水线摘要 s;
    // Both figures are set at once, so the state has to pick the right one. Waiting for export and
    // finished give none, although the figures are there.
    s.跟踪进度 = 0.5;
    s.导出进度 = 0.125;
    struct Case {
        流水线业务状态 state;
        std::optional<double> progress;
    } cases[] = {{流水线业务状态::正在跟踪, 0.5}, {流水线业务状态::正在导出, 0.125}, {流水线业务状态::等待导出, std::nullopt},
                 {流水线业务状态::已完成, std::nullopt}};
    for (const auto& c : cases) {
        s.状态 = c.state;
        EXPECT_EQ(素材库规则::流水线进度(s), c.progress);
    }
    EXPECT_EQ(素材库规则::百分比文本(0.5), "50%");
    // Halves round up: 12.5 becomes 13 and 0.5 becomes 1. NaN has no number to show and gives
    // dashes.
    EXPECT_EQ(素材库规则::百分比文本(0.125), "13%");
    EXPECT_EQ(素材库规则::百分比文本(0.005), "1%");
    EXPECT_EQ(素材库规则::百分比文本(std::numeric_limits<double>::quiet_NaN()), "--%");
}

TEST(LibraryRules, DropHintsCountOnlyMaterialsReallyAdded) {
    // Ignored files take precedence: one added and two ignored mentions only the two. Files
    // already listed are mentioned only when nothing was added or ignored, and three zeros give no
    // hint at all.
    struct Case {
        int64_t added, already, ignored;
        std::optional<std::string> hint;
    } cases[] = {{0, 0, 0, std::nullopt},
                 {3, 0, 0, "已导入 3 个视频"},
                 {2, 1, 0, "已导入 2 个视频"},
                 {0, 2, 0, "所选视频已在素材库中"},
                 {1, 0, 2, "已忽略 2 个非视频文件"},
                 {0, 0, 1, "已忽略 1 个非视频文件"}};
    for (const auto& c : cases) EXPECT_EQ(素材库规则::拖放提示文本(c.added, c.already, c.ignored), c.hint);
}

TEST(LibraryRules, RemovalMessageNamesTheMaterialWhenListed) {
    素材模型 m("/v/trip.final.mov");
    // Only the last extension is dropped, so trip.final.mov is called "trip.final". Without a
    // material the sentence about its settings goes too.
    EXPECT_EQ(素材库规则::移除确认消息(m), "“trip.final”已有跟踪范围或处理设置。只会从当前项目移除，不会删除硬盘上的原视频。");
    EXPECT_EQ(素材库规则::移除确认消息(std::nullopt), "只会从当前项目移除，不会删除硬盘上的原视频。");
}

// A batch line says the source file is missing only when its run failed or
// went stale for that reason; a cancelled or finished line keeps its title;
// a skipped material's line gives the reason its card gave.
TEST(LibraryRules, BatchLineSaysTheSourceIsMissingAndWhyAClipWasSkipped) {
    using S = 流水线业务状态;
    // The shared constant is used instead of a typed copy, because the rules recognise this reason
    // by its text.
    const std::string missing(源文件缺失文本);
    // The reason can change title and colour together: an outdated analysis is red when the file
    // is missing but orange when the material changed. A skip reason the cards do not use, as in
    // the last row, falls back to "未设置目标 · 已跳过".
    struct Case {
        S status;
        std::optional<std::string> error;
        const char* title;
        流水线状态颜色 colour;
    } cases[] = {
        {S::全局稳定分析结果已过期, missing, "源素材不可访问", 流水线状态颜色::红色},
        {S::全局稳定分析失败, missing, "源素材不可访问", 流水线状态颜色::红色},
        {S::跟踪失败, missing, "源素材不可访问", 流水线状态颜色::红色},
        {S::全局稳定分析结果已过期, std::string("Global 素材、源文件或稳定范围已变化。"), "全局稳定分析结果已失效",
         流水线状态颜色::橙色},
        {S::全局稳定分析已取消, missing, "全局稳定分析已取消", 流水线状态颜色::橙色},
        {S::已完成, missing, "已完成", 流水线状态颜色::绿色},
        {S::未设置目标已跳过, std::string("目标框在范围外"), "目标框在范围外 · 已跳过", 流水线状态颜色::次要},
        {S::未设置目标已跳过, std::string("范围未设置目标"), "范围未设置目标 · 已跳过", 流水线状态颜色::次要},
        {S::未设置目标已跳过, std::string("目标无效"), "目标无效 · 已跳过", 流水线状态颜色::次要},
        {S::未设置目标已跳过, std::string("未设置目标"), "未设置目标 · 已跳过", 流水线状态颜色::次要},
        {S::未设置目标已跳过, std::nullopt, "未设置目标 · 已跳过", 流水线状态颜色::次要},
        {S::未设置目标已跳过, std::string("未设置合法目标、范围或初始化帧"), "未设置目标 · 已跳过", 流水线状态颜色::次要},
    };
    for (const auto& c : cases) {
        // A new line for each case, so no error text is left over from the one before.
        每素材流水线摘要 line;
        line.状态 = c.status;
        line.最后错误 = c.error;
        EXPECT_EQ(素材库规则::流水线摘要标题(line), c.title);
        EXPECT_EQ(素材库规则::流水线摘要颜色(line), c.colour) << c.title;
    }
}

// What a card's status line says in place of its target text.
TEST(LibraryRules, ACardSaysWhatIsWrongWithItsMaterial) {
    using S = 流水线业务状态;
    const std::string damaged = "整画面诊断读取失败：源文件已损坏或不完整";
    // Wraps the line in an optional, because a material may have no batch line and the rule takes
    // that as nullopt.
    const auto line = [](S status, std::optional<std::string> error) {
        每素材流水线摘要 l;
        l.状态 = status;
        l.最后错误 = std::move(error);
        return std::optional(l);
    };
    // The columns follow the arguments of 问题文本. The first row fills three of them to fix their
    // order: the unreadable file comes before the session's analysis and the batch line. A running
    // analysis hides an earlier analysis failure but not a failed export.
    const struct {
        const char* what;
        std::optional<std::string> unreadable, analysis;
        bool analysing;
        std::optional<每素材流水线摘要> batch;
        std::optional<std::string> shown;
    } cases[] = {
        {"an unreadable file says so first", "素材没有视频轨道", damaged, false, line(S::跟踪失败, "x"),
         "素材没有视频轨道"},
        {"the session's failed analysis", std::nullopt, damaged, false, std::nullopt, damaged},
        {"a batch analysis that failed", std::nullopt, std::nullopt, false, line(S::全局稳定分析失败, damaged), damaged},
        {"a failed tracking run", std::nullopt, std::nullopt, false, line(S::跟踪失败, "视频文件无法读取"),
         "视频文件无法读取"},
        {"a new analysis under way hides the old failure", std::nullopt, std::nullopt, true,
         line(S::全局稳定分析失败, damaged), std::nullopt},
        {"a missing file is the batch line's title already", std::nullopt, std::nullopt, false,
         line(S::全局稳定分析失败, std::string(源文件缺失文本)), std::nullopt},
        {"a failed export after a finished analysis", std::nullopt, std::nullopt, true,
         line(S::导出失败, "无法读取源视频。"), "无法读取源视频。"},
        {"a cancelled run is no failure", std::nullopt, std::nullopt, false, line(S::全局稳定分析已取消, damaged),
         std::nullopt},
        {"nothing wrong", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(素材库规则::问题文本(c.unreadable, c.analysis, c.analysing, c.batch), c.shown) << c.what;
}

TEST(LibraryRules, SubModeTakesARowOfItsOwnWhenModeAndSubModeDoNotFitSideBySide) {
    struct Case {
        double details, mode, subMode, spacing;
        // Side by side the two need 118 + 72 + 4 = 194. A width of exactly 194 still fits, and 193
        // is the first that moves the sub-mode to its own row.
        bool ownRow;
    } cases[] = {{246, 118, 72, 4, false}, {194, 118, 72, 4, false}, {193, 118, 72, 4, true}, {168, 118, 72, 4, true}};
    for (const auto& c : cases)
        EXPECT_EQ(素材库规则::另起一行(c.details, c.mode, c.subMode, c.spacing), c.ownRow) << c.details;
}

}  // namespace
}  // namespace velmora
