#pragma once
// Row-major 3 x 3 matrices for the stabilization arithmetic. Internal to the
// stabilization sources; the public unit is 目标稳定仿射变换.

#include <array>

#include "stabilization/core/目标稳定仿射变换.h"

namespace velmora::stabilization_detail {

using 矩阵3 = std::array<double, 9>;

inline constexpr 矩阵3 单位矩阵{1, 0, 0, 0, 1, 0, 0, 0, 1};

inline 矩阵3 相乘(const 矩阵3& A, const 矩阵3& B) {
    矩阵3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = A[i * 3 + 0] * B[0 * 3 + j] + A[i * 3 + 1] * B[1 * 3 + j] + A[i * 3 + 2] * B[2 * 3 + j];
    return r;
}

inline 矩阵3 到矩阵(const 目标稳定仿射变换& t) { return {t.a, t.c, t.tx, t.b, t.d, t.ty, t.m13, t.m23, t.m33}; }

inline 目标稳定仿射变换 从矩阵(const 矩阵3& m) { return {m[0], m[3], m[1], m[4], m[2], m[5], m[6], m[7], m[8]}; }

// Translation applied after the matrix: T(dx, dy) * M.
inline 矩阵3 平移(double dx, double dy) { return {1, 0, dx, 0, 1, dy, 0, 0, 1}; }

}  // namespace velmora::stabilization_detail
