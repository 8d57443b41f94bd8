#include "ui/preview/state/构图滑块刻度.h"

#include <algorithm>
#include <cmath>

#include "stabilization/core/目标稳定构图计算器.h"

namespace velmora::构图滑块刻度 {

namespace {
constexpr double kStep = 目标稳定构图连续Slider量化器::步长;
// A validated range spans at most a few units; this keeps any range within an int.
constexpr double kMaxSteps = 1e7;
}  // namespace

int 刻度数(const 目标稳定构图闭区间& r) {
    const double n = std::round((r.上限 - r.下限) / kStep);
    if (!std::isfinite(n) || n < 0) return 0;
    return static_cast<int>(std::min(n, kMaxSteps));
}

int 刻度(double v, const 目标稳定构图闭区间& r) {
    const double q = 目标稳定构图连续Slider量化器::量化(v, r.下限, r.上限);
    const double n = std::round((q - r.下限) / kStep);
    if (!std::isfinite(n) || n < 0) return 0;
    return static_cast<int>(std::min<double>(n, 刻度数(r)));
}

double 值(int 刻度, const 目标稳定构图闭区间& r) {
    return 目标稳定构图连续Slider量化器::量化(r.下限 + 刻度 * kStep, r.下限, r.上限);
}

}  // namespace velmora::构图滑块刻度
