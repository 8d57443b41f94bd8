/*
 * Pins the texts tied to the enums: raw values, which JSON carries, and titles meant for display.
 * Raw texts must match exactly, including case and spaces, so changing one makes JSON written with
 * the old text undecodable. An unknown text gives an empty optional from enumFromRaw but an
 * exception from fromJson.
 */
#include <gtest/gtest.h>

#include "model/稳定模式.h"
#include "model/跟踪算法后端.h"
#include "model/跟踪质量状态.h"
#include "model/跟踪运行状态.h"

using namespace velmora;

namespace {
// Sends the cases listed by enumAllCases through JSON and through the raw text. Two cases sharing
// one raw text would fail here, since that text can lead back to only one of them.
template <class E>
void expectRoundTripOfEveryCase() {
    for (E e : enumAllCases<E>()) {
        EXPECT_EQ(fromJson<E>(toJson(e)), e);
        EXPECT_EQ(enumFromRaw<E>(enumRawValue(e)), e);
    }
}
}  // namespace

TEST(枚举原始值, RawValuesAreExactAndUnknownTextsFail) {
    EXPECT_FALSE(enumFromRaw<稳定模式>("Target"));
    EXPECT_FALSE(enumFromRaw<稳定模式>(""));
    EXPECT_FALSE(enumFromRaw<稳定模式>(" global"));
    EXPECT_EQ(enumFromRaw<稳定模式>("global"), 稳定模式::global);
    // Similar enums do not accept each other's texts: a finished segment is "completed", and
    // suspectedLost is a 跟踪质量状态, not a 跟踪质量等级.
    EXPECT_THROW(fromJson<跟踪片段状态>(Json("trackingCompleted")), JsonDecodeError);
    EXPECT_EQ(toJson(跟踪片段状态::completed), "completed");
    // A raw text may differ from its identifier, so it cannot be derived from the C++ name.
    EXPECT_EQ(toJson(跟踪预览来源::sourceFull), "SOURCE_FULL");
    EXPECT_EQ(toJson(跟踪运行状态::已暂停), "已暂停");
    EXPECT_THROW(fromJson<跟踪算法后端>(Json("opencv")), JsonDecodeError);
    EXPECT_THROW(fromJson<跟踪质量等级>(Json("suspectedLost")), JsonDecodeError);
    EXPECT_THROW(fromJson<稳定模式>(Json(1)), JsonDecodeError);

    expectRoundTripOfEveryCase<稳定模式>();
    expectRoundTripOfEveryCase<目标稳定子模式>();
    expectRoundTripOfEveryCase<任务状态>();
    expectRoundTripOfEveryCase<跟踪片段状态>();
    expectRoundTripOfEveryCase<缩略图状态>();
    expectRoundTripOfEveryCase<跟踪运行状态>();
    expectRoundTripOfEveryCase<跟踪处理阶段>();
    expectRoundTripOfEveryCase<跟踪帧状态>();
    expectRoundTripOfEveryCase<跟踪预览来源>();
    expectRoundTripOfEveryCase<跟踪方向来源>();
    expectRoundTripOfEveryCase<跟踪质量等级>();
    expectRoundTripOfEveryCase<跟踪质量状态>();
    expectRoundTripOfEveryCase<跟踪算法后端>();
}

TEST(枚举标题, FixedTexts) {
    EXPECT_EQ(标题(稳定模式::disabled), "关闭");
    EXPECT_EQ(标题(稳定模式::global), "全局稳定");
    EXPECT_EQ(标题(目标稳定子模式::multipleSegments), "多段");
    EXPECT_EQ(标题(任务状态::stabilizing), "稳定计算中");
    EXPECT_EQ(标题(任务状态::awaitingReview), "待检查");
    EXPECT_EQ(标题(跟踪片段状态::completed), "跟踪完成");
    EXPECT_EQ(标题(缩略图状态::loading), "生成中");
    EXPECT_EQ(标题(任务状态::failed), "失败");
    EXPECT_EQ(标题(跟踪片段状态::failed), "失败");
    EXPECT_EQ(标题(缩略图状态::failed), "失败");
    EXPECT_EQ(显示文本(跟踪运行状态::空闲), "待开始");
    EXPECT_EQ(显示文本(跟踪处理阶段::forward), "正在分析后半段");
    EXPECT_EQ(提示文本(跟踪帧状态::目标丢失), "目标可能丢失");
    EXPECT_EQ(显示名称(跟踪预览来源::workingROI), "跟踪工作区（仅诊断）");
    EXPECT_EQ(显示名称(跟踪质量状态::suspectedLost), "疑似丢失");
    // Suspected loss is still graded poor; the grade lost needs the confirmed state.
    EXPECT_EQ(质量等级(跟踪质量状态::suspectedLost), 跟踪质量等级::poor);
    EXPECT_EQ(质量等级(跟踪质量状态::confirmedLost), 跟踪质量等级::lost);
    EXPECT_EQ(显示名称(跟踪算法后端::混合), "OpenCV + Builtin fallback");
    EXPECT_TRUE(是否进行中(跟踪运行状态::已暂停));
    EXPECT_FALSE(是否进行中(跟踪运行状态::已取消));
    EXPECT_EQ(稳定模式可选模式.size(), 2u);
    // Adding or removing a 任务状态 case breaks this count, a reminder to look at its title and raw
    // text too.
    EXPECT_EQ(enumAllCases<任务状态>().size(), 11u);
}
