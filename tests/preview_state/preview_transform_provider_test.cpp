/*
 * Checks where a video frame is placed: the preview must use the same matrix as the shared
 * whole-frame calculation, the GPU provider must choose its matrix by stabilization mode, and
 * inverse rows must undo a transform. The provider tests share a plan with one frame at 1/30 s and
 * compare matrices field by field. The matrix-tools test builds its own transforms and needs no
 * plan.
 */
#include <gtest/gtest.h>

#include "ui/preview/state/稳定预览变换提供器.h"
#include "wholeframe/render/整画面渲染计划变换.h"

namespace velmora {
namespace {

WholeFrameRenderPlan planWithOneFrame() {
    WholeFrameRenderPlan plan;
    plan.displaySize = WholeFrameSize::make(640, 480);
    WholeFrameCropFramePlan frame;
    frame.pts = WholeFrameTime(MediaTime(1, 30));
    frame.finalForwardTransform = WholeFrameMatrix::translation(3, -2);
    plan.frames.push_back(frame);
    return plan;
}

bool same(const 目标稳定仿射变换& x, const 目标稳定仿射变换& y) {
    // Compares with == and no tolerance, so both sides have to come from the same arithmetic. A
    // NaN in either matrix makes the result false.
    return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.tx == y.tx && x.ty == y.ty && x.m13 == y.m13 &&
           x.m23 == y.m23 && x.m33 == y.m33;
}

TEST(PreviewTransformProviders, PreviewAndExportPlaceWholeFrameFramesAlike) {
    const auto plan = planWithOneFrame();
    const 目标稳定构图偏移 offset(0.1, 0, 1.2);
    // 2/60 is the same instant as the frame's 1/30 in another timescale, so the lookup has to
    // compare times by value. The output is twice the plan's 640 x 480.
    const auto shared = 整画面渲染计划变换(plan, MediaTime(2, 60), 1280, 960, offset);
    ASSERT_TRUE(shared);
    const auto preview = WholeFrame预览变换提供器::变换(plan, MediaTime(2, 60), 1280, 960, offset);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(same(*preview, *shared));
    EXPECT_FALSE(WholeFrame预览变换提供器::变换(plan, MediaTime(3, 60), 1280, 960, offset)) << "between frames";
}

TEST(PreviewTransformProviders, GpuProviderByMode) {
    const auto plan = planWithOneFrame();
    目标稳定仿射变换 target;
    target.tx = 17;
    const 目标稳定构图偏移 none;
    const auto I = 目标稳定仿射变换::单位;
    EXPECT_TRUE(same(专业GPU预览变换提供器::变换(稳定模式::disabled, target, &plan, MediaTime(1, 30), 640, 480, none), I));
    EXPECT_TRUE(same(专业GPU预览变换提供器::变换(稳定模式::target, target, &plan, MediaTime(1, 30), 640, 480, none), target));
    EXPECT_TRUE(same(专业GPU预览变换提供器::变换(稳定模式::global, target, nullptr, MediaTime(1, 30), 640, 480, none), I));
    // 1/31 s is about 1.1 ms before the frame at 1/30 s. A miss gives the identity, neither the
    // nearest frame nor the target transform.
    EXPECT_TRUE(same(专业GPU预览变换提供器::变换(稳定模式::global, target, &plan, MediaTime(1, 31), 640, 480, none), I));
    const auto g = 专业GPU预览变换提供器::变换(稳定模式::global, target, &plan, MediaTime(1, 30), 640, 480, none);
    EXPECT_TRUE(same(g, *整画面渲染计划变换(plan, MediaTime(1, 30), 640, 480, none)));
}

TEST(GpuMatrixTools, InverseRowsUndoTheTransformAndRefuseSingularOnes) {
    目标稳定仿射变换 T;
    T.a = 2;
    T.d = 0.5;
    T.tx = 10;
    T.ty = -4;
    T.m13 = 0.001;
    const auto rows = 专业GPU稳定矩阵工具::逆矩阵行(T);
    ASSERT_TRUE(rows);
    const 二维点 shown = T.变换点({30, 40});
    // The rows give homogeneous coordinates. With m13 set the third one need not be 1, so the
    // checks divide by it.
    auto dot = [&](int r) { return (*rows)[r][0] * shown.x + (*rows)[r][1] * shown.y + (*rows)[r][2]; };
    EXPECT_NEAR(dot(0) / dot(2), 30, 1e-3);
    EXPECT_NEAR(dot(1) / dot(2), 40, 1e-3);
    EXPECT_EQ((*rows)[0][3], 0.0f);
    目标稳定仿射变换 flat;
    flat.a = 1e-7;
    flat.d = 1e-6;   // determinant 1e-13
    EXPECT_FALSE(专业GPU稳定矩阵工具::逆矩阵行(flat));
    EXPECT_EQ(专业GPU稳定矩阵工具::矩阵指纹(目标稳定仿射变换::单位),
              "1.00000,0.00000,0.00000,1.00000,0.000,0.000,0.000000,0.000000,1.00000");
}

}  // namespace
}  // namespace velmora
