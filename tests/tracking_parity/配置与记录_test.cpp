/*
 * Pins down the settings and the records around tracking: configuration values and the numbers
 * derived from them, enum texts, the minimal trace of a frame, the recovery state machine and the
 * clamping of a run summary. No images are tracked here; the tests build plain values and compare
 * the results exactly. The state machine is the one part where the order of calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/json.h"
#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/parity/PellmarkParity运行摘要.h"
#include "tracking/parity/PellmarkParity运行词汇.h"
#include "tracking/parity/PellmarkParity配置.h"

namespace velmora {
namespace {

// The text is compared word for word, so a change to one of these parameters or to the wording
// shows up here.
TEST(PellmarkParity配置Test, DefaultsGiveTheFixedParameterSummary) {
    EXPECT_EQ(PellmarkParity配置::正式配置().参数摘要(),
              "Shi-Tomasi 300/4×4, cornerSubPix 5/30/0.01, LK 21×21 L3, FB≤1.0, LK≤30.0, RANSAC≤1.0");
    EXPECT_EQ(PellmarkParity配置::默认(), PellmarkParity配置{});
}

TEST(PellmarkParity配置Test, ProductionDiffersFromDefaultInSamplingAndRecoveryOnly) {
    auto production = PellmarkParity配置::正式配置();
    EXPECT_NE(production, PellmarkParity配置::默认());
    EXPECT_EQ(production.自适应采样模式, PellmarkParity采样模式::关闭);
    EXPECT_TRUE(production.启用Recovery);
    // Undoing the two known differences must give the default back; since the whole configurations
    // are compared, a third difference would break the last check.
    production.自适应采样模式 = PellmarkParity采样模式::自适应;
    production.启用Recovery = false;
    EXPECT_EQ(production, PellmarkParity配置::默认());

    auto other = PellmarkParity配置::默认();
    // Reaches into a nested settings group, so equality has to cover the inner fields too.
    other.动态ROI配置.最小移动像素 = 3;
    EXPECT_NE(other, PellmarkParity配置::默认());
}

TEST(PellmarkParity配置Test, GridCellsAndQuota) {
    // The quota rounds up and is at least 1: 300 features over 16 cells are 18.75, so 19. The cell
    // count is limited as a product, not side by side: 0 x 4 and -1 x 4 both give 1 cell, which
    // then receives the full quota.
    struct Case { int64_t rows, cols, features, cells, quota; };
    for (const auto& c : {Case{4, 4, 300, 16, 19}, Case{0, 4, 300, 1, 300}, Case{4, 4, 0, 16, 1},
                          Case{3, 5, 1, 15, 1}, Case{-1, 4, 7, 1, 7}}) {
        PellmarkParity配置 config;
        config.网格行数 = c.rows;
        config.网格列数 = c.cols;
        config.最大特征点数 = c.features;
        EXPECT_EQ(config.网格单元数(), c.cells) << c.rows << "x" << c.cols;
        EXPECT_EQ(config.每格特征上限(), c.quota) << c.rows << "x" << c.cols;
    }
}

TEST(PellmarkParity配置Test, GateModeInForce) {
    using M = PellmarkParity尺度门模式;
    PellmarkParity配置 c;
    EXPECT_EQ(c.生效尺度门模式(), M::关闭);
    c.启用Accepted尺度门 = true;
    // Switched on without a mode of its own, the gate falls back to C2原始.
    EXPECT_EQ(c.生效尺度门模式(), M::C2原始);
    c.Accepted尺度门模式 = M::D趋势;
    EXPECT_EQ(c.生效尺度门模式(), M::D趋势);
    c.启用Accepted尺度门 = false;
    // A mode set explicitly stays in force even with the switch off, so clearing the switch alone
    // does not turn the gate off.
    EXPECT_EQ(c.生效尺度门模式(), M::D趋势);
}

TEST(PellmarkParity配置Test, ModePredicatesFollowTheModeTable) {
    using E = PellmarkParity性能实现模式;
    // preview, display, recovery cache, geometry, reverse pipeline
    struct Row { E mode; bool p, u, r, g, b; };
    // One row for each mode, read against the five predicates. Note that safeCombined leaves the
    // recovery cache off, and that lazyOnly turns on none of the five.
    const Row rows[] = {{E::stage44Gold, 0, 0, 0, 0, 1}, {E::previewOnly, 1, 0, 0, 0, 0}, {E::uiOnly, 0, 1, 0, 0, 0},
                        {E::lazyOnly, 0, 0, 0, 0, 0},    {E::recoveryCacheOnly, 0, 0, 1, 0, 0},
                        {E::safeCombined, 1, 1, 0, 0, 0}, {E::stage44B, 0, 0, 0, 1, 1}, {E::stage44C, 0, 0, 0, 1, 1},
                        {E::stage44C2, 1, 1, 0, 1, 1}};
    for (const auto& row : rows) {
        EXPECT_EQ(启用预览节流(row.mode), row.p) << enumRawValue(row.mode);
        EXPECT_EQ(启用界面节流(row.mode), row.u) << enumRawValue(row.mode);
        EXPECT_EQ(启用恢复缓存(row.mode), row.r) << enumRawValue(row.mode);
        EXPECT_EQ(启用几何稳定(row.mode), row.g) << enumRawValue(row.mode);
        EXPECT_EQ(启用反向流水线(row.mode), row.b) << enumRawValue(row.mode);
    }
}

TEST(PellmarkParity枚举Test, RawValuesRoundTripAndUnknownTextsFail) {
    EXPECT_EQ(enumRawValue(PellmarkParity结果状态::held), "HeldLastReliable");
    // Two enums share this display text while their raw values differ, so the shown name cannot be
    // used to tell them apart or to read a value back.
    EXPECT_EQ(显示名称(PellmarkParity结果状态::held), "保持可靠框");
    EXPECT_EQ(enumRawValue(PellmarkParityRecovery状态::held), "held");
    EXPECT_EQ(显示名称(PellmarkParityRecovery状态::held), "保持可靠框");
    EXPECT_EQ(enumRawValue(PellmarkParity运行模型::auto_), "auto");
    EXPECT_EQ(enumRawValue(PellmarkParity尺度门结果::held), "HeldScale");
    EXPECT_EQ(fromJson<PellmarkParity运行模型>(Json("homography")), PellmarkParity运行模型::homography);
    EXPECT_THROW(fromJson<PellmarkParity性能实现模式>(Json("stage44D")), JsonDecodeError);
    // "auto" is a valid run mode but not a model a frame can end up with, so the same text decodes
    // for one enum and fails for the other.
    EXPECT_THROW(fromJson<PellmarkParity模型>(Json("auto")), JsonDecodeError);
    EXPECT_THROW(fromJson<PellmarkParity方向>(Json("Forward")), JsonDecodeError);
    EXPECT_THROW(fromJson<PellmarkParity采样模式>(Json("off")), JsonDecodeError);
    EXPECT_EQ(完整说明(PellmarkParity方向::backward), "向前跟踪 · PTS递减（向Earlier时间）");
    EXPECT_EQ(秒数(PellmarkParity运行长度::twentySeconds), 20.0);
    const auto models = enumAllCases<PellmarkParity模型>();
    ASSERT_EQ(models.size(), 4u);
    // Homography is expected last, so the order of the cases is fixed here as well as their
    // number.
    EXPECT_EQ(models[3], PellmarkParity模型::homography);
}

TEST(PellmarkParity帧结果Test, MinimalTraceOfAHeldFrame) {
    const 跟踪工作帧 frame(7, 0.25, 32, 32, {});
    const PellmarkParity四边形 quad(cv::Rect2d(2, 4, 10, 6));
    // Without a candidate the raw quad is empty and the raw area NaN, but the raw centre is still
    // filled from the accepted quad: (2 + 10 / 2, 4 + 6 / 2) = (7, 7).
    const auto t = PellmarkParity帧Trace::基础Trace(frame, "Forward", PellmarkParity矩阵::单位(), quad,
                                                    PellmarkParity结果状态::held, PellmarkParity模型::similarity, 3,
                                                    0.5, true, 12);
    EXPECT_EQ(t.帧编号, 7);
    EXPECT_EQ(t.源PTS, 0.25);
    EXPECT_EQ(t.选定模型, "相似变换");
    EXPECT_EQ(t.Accepted尺度状态, PellmarkParity尺度门结果::held);
    EXPECT_EQ(t.Accepted尺度原因, "无有效 Raw Candidate");
    EXPECT_FALSE(t.Raw四边形.has_value());
    EXPECT_TRUE(std::isnan(t.Raw面积));
    EXPECT_EQ(t.Raw中心X, 7.0);
    EXPECT_EQ(t.Raw中心Y, 7.0);
    EXPECT_EQ(t.Accepted面积, 60.0);
    EXPECT_EQ(t.跟踪输入数, 12);
    EXPECT_EQ(t.模型来源, "本帧真实测量");
    EXPECT_TRUE(t.目标在工作区内);
}

TEST(PellmarkParityRecovery状态机Test, TransitionsWithAndWithoutRecovery) {
    using S = PellmarkParity结果状态;
    using R = PellmarkParityRecovery状态;
    // With recovery disabled, low confidence means lost at once, and a request to start a local
    // recovery is ignored.
    PellmarkParityRecovery状态机 off(false, 15);
    off.记录核心结果(S::lowConfidence);
    EXPECT_EQ(off.状态(), R::lost);
    off.记录核心结果(S::held);
    EXPECT_EQ(off.状态(), R::held);
    off.开始局部恢复();
    EXPECT_EQ(off.状态(), R::held);

    PellmarkParityRecovery状态机 on(true, 15);
    // Fifteen failures just reach the limit, so a recovery that ends without success still returns
    // to held. The sixteenth goes over it, and the same ending gives lost.
    for (int i = 0; i < 15; ++i) on.记录核心结果(S::held);
    on.开始局部恢复();
    EXPECT_EQ(on.状态(), R::recoveringLocal);
    on.结束恢复(S::held, true);
    EXPECT_EQ(on.状态(), R::held);
    on.记录核心结果(S::held);
    on.结束恢复(S::held, true);
    EXPECT_EQ(on.状态(), R::lost);
    on.记录核心结果(S::valid);
    EXPECT_EQ(on.状态(), R::tracking);
    // A valid frame must also clear the failure count, or the next occlusion would start with part
    // of its allowance used up.
    EXPECT_EQ(on.连续失败帧数(), 0);

    // A negative limit becomes 0, so the first held frame already exceeds it.
    PellmarkParityRecovery状态机 negative(true, -4);
    EXPECT_EQ(negative.最大保持帧数(), 0);
    negative.记录核心结果(S::held);
    negative.结束恢复(S::held, true);
    EXPECT_EQ(negative.状态(), R::lost);
}

TEST(PellmarkParity运行摘要Test, NormalizationClampsTimesCountsAndRatio) {
    PellmarkParity运行摘要 s;
    s.方向 = "向后跟踪";
    s.首个Sample耗时 = -1;
    // NaN needs its own handling: it compares false with everything, so std::max(value, 0.0) would
    // hand it straight back.
    s.TrackerStarvation总耗时 = std::nan("");
    s.抽样比 = 1.2;
    s.源帧数 = -3;
    s.PTS重复数 = -2;  // stored as given
    const auto n = PellmarkParity运行摘要::归一化(s);
    // The PTS text was never set; normalization fills it from the direction.
    EXPECT_EQ(n.PTS方向说明, "向后跟踪");
    EXPECT_EQ(n.首个Sample耗时, 0);
    EXPECT_EQ(n.TrackerStarvation总耗时, 0);
    EXPECT_EQ(n.抽样比, 1);
    EXPECT_EQ(n.源帧数, 0);
    EXPECT_EQ(n.PTS重复数, -2);
}

}  // namespace
}  // namespace velmora
