#pragma once
// Temporal trajectory smoother for the presets 轻度, 标准 and 较强, and the
// ten-component decomposition of a transform that the optimizer, the
// interpolator and the diagnostics share.

#include <array>
#include <cstddef>
#include <vector>

#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/core/目标稳定轨迹样本.h"
#include "stabilization/values/目标稳定防抖模式.h"

namespace velmora::目标稳定轨迹平滑器 {

struct 分量 {
    double tx = 0;
    double ty = 0;
    double 角度 = 0;     // radians
    double 对数尺度 = 0;  // natural logarithm of the scale
    double 残差A = 0;
    double 残差B = 0;
    double 残差C = 0;
    double 残差D = 0;
    double 透视X = 0;
    double 透视Y = 0;

    static constexpr std::size_t 数量 = 10;
    double& operator[](std::size_t i);
    double operator[](std::size_t i) const;

    friend bool operator==(const 分量&, const 分量&) = default;
};

struct 分解选项 {
    // Divide by m33 only when it is also finite (else by 1).
    bool 归一需有限 = false;
    // Floor the scale at 1e-12 so that its logarithm stays finite.
    bool 尺度下限 = true;
};

// h = m33 when |m33| > 1e-12 (see 分解选项), else 1; everything is divided by h.
分量 分解(const 目标稳定仿射变换& t, 分解选项 选项 = {});
// The normalizer h that 分解 divides by.
double 归一化因子(const 目标稳定仿射变换& t, 分解选项 选项 = {});
// m33 = 1. With 限制尺度 the scale is clamped into [1e-6, 1e6].
目标稳定仿射变换 重组(const 分量& c, bool 限制尺度 = false);

// Shifts `angle` by whole turns until it lies within pi of `reference`.
double 展开角度(double angle, double reference);

// Smooths each run of valid samples of one piece with a triangular kernel in
// time; 关闭, the two global presets and fewer than two samples come back unchanged.
std::vector<目标稳定轨迹样本> 平滑(const std::vector<目标稳定轨迹样本>& 样本数组, 目标稳定防抖模式 模式,
                                   bool 平移稳定, bool 旋转稳定, bool 缩放稳定, bool 透视稳定);

}  // namespace velmora::目标稳定轨迹平滑器
