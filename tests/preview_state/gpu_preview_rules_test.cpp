// The GPU preview's rules without OpenGL: which renderer draws, the values
// its shader reads, and how it counts the frames it draws.

#include <gtest/gtest.h>

#include "ui/preview/state/专业GPU预览规则.h"

namespace velmora {
namespace {

TEST(GpuPreviewRules, WhichRendererDrawsThePicture) {
    using Q = 稳定预览渲染质量;
    struct Row {
        稳定模式 mode;
        bool stabilized, tracking;
        Q quality;
        bool gpu, expected;
    };
    const Row rows[] = {
        {稳定模式::target, true, false, Q::专业GPU, true, true},
        {稳定模式::target, true, false, Q::标准, true, false},
        {稳定模式::target, true, false, Q::专业GPU, false, false},   // OpenGL failed: the standard preview
        {稳定模式::target, false, false, Q::专业GPU, true, false},   // the source picture
        {稳定模式::target, true, true, Q::专业GPU, true, false},     // a live tracking picture
        {稳定模式::global, true, false, Q::标准, true, true},        // whole-frame pictures always go to the GPU
        {稳定模式::global, true, false, Q::标准, false, false},
        {稳定模式::disabled, true, false, Q::专业GPU, true, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(专业GPU预览规则::由GPU绘制(r.mode, r.stabilized, r.tracking, r.quality, r.gpu), r.expected)
            << static_cast<int>(r.mode) << r.stabilized << r.tracking << static_cast<int>(r.quality) << r.gpu;
    EXPECT_EQ(稳定预览默认项::渲染质量, Q::专业GPU);
}

TEST(GpuPreviewRules, ShaderValuesOfOneDraw) {
    专业GPU预览规则::着色输入 in;
    in.正向变换.tx = 10;
    in.正向变换.a = 2;
    in.内容宽 = 0;   // not a size: taken as 1
    in.内容高 = 480;
    in.编码宽 = 480;
    in.编码高 = 640;
    in.方向 = 视频方向::二百七十度;
    in.重采样 = 专业GPU重采样方式::Lanczos2;
    in.缩放因子 = 2;
    in.输出宽 = 320;
    in.输出高 = 240;
    const auto p = 专业GPU预览规则::计算着色参数(in);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->逆矩阵行[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p->逆矩阵行[0][2], -5.0f);
    EXPECT_EQ(p->尺寸, (std::array<float, 4>{1, 480, 480, 640}));
    EXPECT_EQ(p->选项, (std::array<float, 4>{3, 2, 2, 0}));
    EXPECT_EQ(p->输出尺寸, (std::array<float, 2>{320, 240}));

    in.正向变换 = 目标稳定仿射变换{};
    in.正向变换.a = 0;
    in.正向变换.c = 0;
    EXPECT_FALSE(专业GPU预览规则::计算着色参数(in)) << "no inverse: nothing to draw";

    EXPECT_EQ(专业GPU重采样方式从原始值(1), 专业GPU重采样方式::双三次);
    EXPECT_FALSE(专业GPU重采样方式从原始值(3));
}

TEST(GpuPreviewRules, FrameCountsOfPlaybackPausesAndSeeks) {
    专业GPU帧计数 n;
    n.新帧(MediaTime(0, 30));
    n.新帧(MediaTime(1, 30));
    n.重复();
    n.重复();   // paused: the last frame again
    EXPECT_EQ(n.帧序号(), 2);
    EXPECT_EQ(n.重复帧数量(), 2);
    EXPECT_EQ(n.丢帧数量(), 0);
    // 0.21 s after the last: a frame was lost on the way.
    n.新帧(MediaTime(1, 30) + MediaTime(21, 100));
    EXPECT_EQ(n.丢帧数量(), 1);
    // A seek moves more than 0.25 s: no gap counted, and the next frame follows it.
    n.新帧(MediaTime(5, 1));
    n.新帧(MediaTime(151, 30));
    EXPECT_EQ(n.丢帧数量(), 1);
    EXPECT_EQ(n.帧序号(), 5);
    n.重置帧状态();
    n.重复();
    EXPECT_EQ(n.重复帧数量(), 0) << "nothing to repeat after a reset";
    EXPECT_EQ(n.帧序号(), 5) << "the new-frame count keeps counting";
}

}  // namespace
}  // namespace velmora
