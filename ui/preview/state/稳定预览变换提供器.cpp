/*
 * Picks the matrix a previewed frame is drawn with and readies it for the GPU. Whole-frame preview
 * passes straight through to the render plan's transform, while the GPU preview selects by
 * stabilization mode and falls back to identity, so its caller gets a matrix in each case. The
 * helpers then invert that matrix for sampling and print it as a text by which two transforms can
 * be compared.
 */
#include "ui/preview/state/稳定预览变换提供器.h"

#include <charconv>
#include <cmath>

#include "wholeframe/render/整画面渲染计划变换.h"

namespace velmora {

std::optional<目标稳定仿射变换> WholeFrame预览变换提供器::变换(const WholeFrameRenderPlan& 计划, const MediaTime& PTS,
                                                               double W, double H, const 目标稳定构图偏移& 构图偏移) {
    return 整画面渲染计划变换(计划, PTS, W, H, 构图偏移);
}

目标稳定仿射变换 专业GPU预览变换提供器::变换(稳定模式 模式, const 目标稳定仿射变换& 目标变换,
                                           const WholeFrameRenderPlan* 计划, const MediaTime& PTS, double W, double H,
                                           const 目标稳定构图偏移& 构图偏移) {
    switch (模式) {
        case 稳定模式::disabled: return 目标稳定仿射变换::单位;
        case 稳定模式::target: return 目标变换;
        case 稳定模式::global:
            if (!计划) return 目标稳定仿射变换::单位;
            return 整画面渲染计划变换(*计划, PTS, W, H, 构图偏移).value_or(目标稳定仿射变换::单位);
    }
    return 目标稳定仿射变换::单位;
}

// The matrix has rows (a, c, tx), (b, d, ty), (m13, m23, m33), and each result is a cofactor over
// the determinant. With a = d = 2, m33 = 1, tx = 10 and the rest 0, det is 4 and the first row is
// 0.5, 0, -5, so x = 10 samples 0.
std::optional<std::array<专业GPU稳定矩阵工具::行, 3>> 专业GPU稳定矩阵工具::逆矩阵行(const 目标稳定仿射变换& T) {
    const double a = T.a, b = T.b, c = T.c, d = T.d, tx = T.tx, ty = T.ty, m13 = T.m13, m23 = T.m23, m33 = T.m33;
    const double det = a * (d * m33 - ty * m23) - c * (b * m33 - ty * m13) + tx * (b * m23 - d * m13);
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12)) return std::nullopt;
    const double rows[3][3] = {
        {(d * m33 - ty * m23) / det, (tx * m23 - c * m33) / det, (c * ty - tx * d) / det},
        {(ty * m13 - b * m33) / det, (a * m33 - tx * m13) / det, (b * tx - a * ty) / det},
        {(b * m23 - d * m13) / det, (c * m13 - a * m23) / det, (a * d - b * c) / det},
    };
    std::array<行, 3> out{};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            const float f = static_cast<float>(rows[r][k]);
            // The inverse is computed in double, so a finite value beyond the float range shows up
            // only after the narrowing.
            if (!std::isfinite(f)) return std::nullopt;
            out[r][k] = f;
        }
        out[r][3] = 0;
    }
    return out;
}

// Rounding makes nearly equal transforms share one text: tx of 1.0001 and 1.0002 both print as
// 1.000.
std::string 专业GPU稳定矩阵工具::矩阵指纹(const 目标稳定仿射变换& T) {
    // Fixed decimals whatever the user's locale.
    auto fixed = [](double v, int decimals) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
        return std::string(buffer, r.ptr);
    };
    return fixed(T.a, 5) + "," + fixed(T.b, 5) + "," + fixed(T.c, 5) + "," + fixed(T.d, 5) + "," + fixed(T.tx, 3) + "," +
           fixed(T.ty, 3) + "," + fixed(T.m13, 6) + "," + fixed(T.m23, 6) + "," + fixed(T.m33, 5);
}

}  // namespace velmora
