#pragma once
// The framings (shift h, v and zoom z) for which the output frame stays fully
// covered by the stabilized picture in every frame of a trajectory: a set of
// half-planes a*h + b*v <= k0 + z*k1.

#include <optional>
#include <vector>

namespace velmora {

struct 目标稳定构图闭区间 {
    double 下限 = 0;
    double 上限 = 0;
    friend bool operator==(const 目标稳定构图闭区间&, const 目标稳定构图闭区间&) = default;
};

struct 目标稳定构图安全区域 {
    struct 半平面 {
        double a = 0, b = 0, k0 = 0, k1 = 0;
        friend bool operator==(const 半平面&, const 半平面&) = default;
    };
    // A picture edge: unit normal pointing into the picture; p is inside when nx*x + ny*y + c >= 0.
    struct 边 {
        double nx = 0, ny = 0, c = 0;
    };
    struct 尺寸 {
        double 宽 = 0, 高 = 0;
    };

    bool 是否可用 = false;
    std::vector<半平面> 约束数组;
    尺寸 内容尺寸;

    // Tolerance 1e-8 throughout. An unavailable area allows nothing.
    bool 是否允许(double h, double v, double z) const;
    // Centred zoom, z first limited to 1.0 ... 2.0.
    bool 允许居中缩放(double z) const;
    std::optional<目标稳定构图闭区间> 水平偏移范围(double v, double z) const;
    std::optional<目标稳定构图闭区间> 垂直偏移范围(double h, double z) const;
    // Clamped into the allowed interval; 0 when there is none.
    double 限制水平偏移(double h, double v, double z) const;
    double 限制垂直偏移(double v, double h, double z) const;
};

}  // namespace velmora
