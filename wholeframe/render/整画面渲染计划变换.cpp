/*
 * Converts a plan's frame transform, defined on pixel centres at plan size, into an affine
 * transform for a W x H output, then applies the composition offset. Unusable sizes, non-finite
 * results and matrix errors give nullopt.
 */
#include "wholeframe/render/整画面渲染计划变换.h"

#include <array>
#include <cmath>

#include "stabilization/core/目标稳定构图计算器.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameMatrix.h"

namespace velmora {

namespace {

// The matrix is stored row by row, so c comes from m[1] and b from m[3]; swapping them would
// reverse rotations.
目标稳定仿射变换 转为仿射变换(const WholeFrameMatrix& m) {
    目标稳定仿射变换 t;
    t.a = m[0];
    t.c = m[1];
    t.tx = m[2];
    t.b = m[3];
    t.d = m[4];
    t.ty = m[5];
    t.m13 = m[6];
    t.m23 = m[7];
    t.m33 = m[8];
    return t;
}

}  // namespace

std::optional<目标稳定仿射变换> 整画面帧计划变换(const WholeFrameCropFramePlan& frame, double Dw, double Dh, double W,
                                                double H, const 目标稳定构图偏移& 构图偏移) {
    if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0)) return std::nullopt;
    if (!(Dw > 1) || !(Dh > 1)) return std::nullopt;
    const double sx = W / Dw, sy = H / Dh;
    try {
        const WholeFrameMatrix S(std::array<double, 9>{sx, 0, 0, 0, sy, 0, 0, 0, 1});
        const WholeFrameMatrix Sinv(std::array<double, 9>{1 / sx, 0, 0, 0, 1 / sy, 0, 0, 0, 1});
        // Pixel centres of the plan to pixel corners, and back.
        const WholeFrameMatrix toCorners = WholeFrameMatrix::translation(0.5, 0.5);
        const WholeFrameMatrix toCentres = WholeFrameMatrix::translation(-0.5, -0.5);
        // Read from right to left: with Dw 1920 and W 960, output x 100 becomes 200, then centre
        // 199.5; an identity transform leaves it there, and the way back gives 200 and 100.
        const WholeFrameMatrix M =
            S.multiplied(toCorners).multiplied(frame.finalForwardTransform).multiplied(toCentres).multiplied(Sinv);
        const 目标稳定仿射变换 t = 转为仿射变换(M);
        if (!t.是否有限()) return std::nullopt;
        return 目标稳定构图计算器::应用构图偏移(t, 构图偏移, W, H);
    } catch (const WholeFrameError&) {
        return std::nullopt;
    }
}

std::optional<目标稳定仿射变换> 整画面渲染计划变换(const WholeFrameRenderPlan& plan, const MediaTime& PTS, double W,
                                                  double H, const 目标稳定构图偏移& 构图偏移) {
    // A time for which the plan yields no frame gives nullopt, not an identity transform.
    const auto frame = plan.frameForPresentationTime(PTS);
    if (!frame) return std::nullopt;
    return 整画面帧计划变换(*frame, static_cast<double>(plan.displaySize.width),
                            static_cast<double>(plan.displaySize.height), W, H, 构图偏移);
}

}  // namespace velmora
