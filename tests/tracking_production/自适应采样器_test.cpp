#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "tracking/production/core/PellmarkParity自适应采样器.h"

using namespace velmora;
using S = PellmarkParity自适应采样状态;
using R = PellmarkParity自适应全帧原因;

namespace {

PellmarkParity配置 配置(PellmarkParity性能实现模式 mode) {
    PellmarkParity配置 c = PellmarkParity配置::默认();
    c.性能实现模式 = mode;
    c.自适应采样模式 = PellmarkParity采样模式::自适应;
    return c;
}

PellmarkParity帧结果 健康结果(double t, double x = 100) {
    PellmarkParity帧结果 r;
    r.当前时间 = t;
    r.状态 = PellmarkParity结果状态::valid;
    PellmarkParity模型证据 e;
    e.整体置信度 = 0.9;
    e.覆盖率 = 0.9;
    r.选定证据 = e;
    r.特征.有效 = 60;
    r.特征.平均FB误差 = 0.1;
    r.特征.平均LK误差 = 1.0;
    r.trace.工作区边缘距离 = 100;
    r.trace.ROIGuardBand = 10;
    r.trace.ROI跟随状态 = PellmarkParityROI跟随状态::stable;
    r.Accepted源四边形 = PellmarkParity四边形(cv::Rect2d(x, 100, 40, 30));
    return r;
}

// Feeds a 60 fps run: the initialization frame, then one measured result per
// frame that the sampler wants measured; returns the decisions.
std::vector<PellmarkParity采样决策> 运行(PellmarkParity自适应采样器& s, int frames,
                                        const std::function<PellmarkParity帧结果(int, double)>& result) {
    std::vector<PellmarkParity采样决策> out;
    s.记录源帧(60.0, 0);
    s.记录初始化测量(点(120, 115), 0);
    for (int i = 1; i < frames; ++i) {
        const double t = i / 60.0;
        s.记录源帧(60.0, t);
        const auto d = s.决策(t);
        out.push_back(d);
        if (d.是否真实测量)
            s.记录测量结果(result(i, t));
        else
            s.记录未测量帧();
    }
    return out;
}

}  // namespace

TEST(自适应采样器, OnlyA60fpsSourceInTheSamplingModesIsSampled) {
    PellmarkParity自适应采样器 thirty(配置(PellmarkParity性能实现模式::stage44C));
    for (int i = 0; i < 20; ++i) {
        thirty.记录源帧(30.0, i / 30.0);
        EXPECT_EQ(thirty.决策(i / 30.0), (PellmarkParity采样决策{true, S::fullRate, R::未启用}));
    }
    PellmarkParity自适应采样器 gold(配置(PellmarkParity性能实现模式::stage44B));
    gold.记录源帧(60.0, 0);
    gold.是否适用60fps = true;
    gold.状态 = S::halfRate;
    EXPECT_EQ(gold.决策(1), (PellmarkParity采样决策{true, S::fullRate, R::未启用}));
    // Without a frame rate the spacing of the first two frames decides.
    PellmarkParity自适应采样器 unknown(配置(PellmarkParity性能实现模式::stage44C));
    unknown.记录源帧(std::nullopt, 0);
    EXPECT_FALSE(unknown.是否适用60fps);
    unknown.记录源帧(std::nullopt, 1 / 60.0);
    EXPECT_TRUE(unknown.是否适用60fps);
    unknown.记录源帧(std::nullopt, std::nan(""));
    EXPECT_FALSE(unknown.是否适用60fps);
}

TEST(自适应采样器, HealthyMeasurementsReachHalfRateAndARiskyOneCoolsDown) {
    PellmarkParity自适应采样器 s(配置(PellmarkParity性能实现模式::stage44C));
    const auto decisions = 运行(s, 30, [](int, double t) { return 健康结果(t); });
    // Start-up: the first 8 frames (the initialization included) are measured.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(decisions[i].主要原因, R::启动) << i;
    EXPECT_EQ(s.状态, S::halfRate);
    // At half rate every other frame of a 60 fps source is measured.
    int measured = 0;
    for (int i = 12; i < 28; ++i) measured += decisions[i].是否真实测量;
    EXPECT_EQ(measured, 8);

    auto held = 健康结果(1.0);
    held.保持帧数 = 1;
    EXPECT_FALSE(s.是否健康(held));
    s.记录测量结果(held);
    EXPECT_EQ(s.状态, S::cooldownFullRate);
    EXPECT_EQ(s.冷却剩余帧数, 8);

    PellmarkParity自适应采样器 c2(配置(PellmarkParity性能实现模式::stage44C2));
    c2.是否适用60fps = true;
    auto recovered = 健康结果(0.5);
    recovered.Recovery成功 = true;
    recovered.Recovery尝试 = true;
    c2.记录测量结果(recovered);
    EXPECT_EQ(c2.冷却剩余帧数, 8);  // the protection after a recovery, not the 3 of stage44C2
}

TEST(自适应采样器, TheCentreTestAllowsAtLeastTwelvePixels) {
    PellmarkParity自适应采样器 s(配置(PellmarkParity性能实现模式::stage44C));
    s.上次测量PTS = 0;
    s.上次中心 = 点(5, 5);
    // A 6 x 8 quadrilateral has a 10 px diagonal: 4.5 px by the multiple, 12 px by the floor.
    auto small = 健康结果(1 / 30.0);
    small.Accepted源四边形 = PellmarkParity四边形(cv::Rect2d(14, 1, 6, 8));
    EXPECT_TRUE(s.是否健康(small));  // centre moved 12 px
    small.Accepted源四边形 = PellmarkParity四边形(cv::Rect2d(15, 1, 6, 8));
    EXPECT_FALSE(s.是否健康(small));
}
