/*
 * Brings progress values into range on construction and on partial updates, using the same helpers
 * for both, so an update cannot bring back a value that the constructor would have corrected.
 */
#include "model/任务进度模型.h"

#include <cmath>

namespace velmora {

namespace {
int64_t clampCount(int64_t v) { return v < 0 ? 0 : v; }
// Not at least 0 (negative or NaN) becomes 0; +inf stays.
double clampTime(double v) { return v >= 0 ? v : 0; }
double clampFraction(double v) {
    // Infinity counts as unknown progress and gives 0, not 1, while a finite 1.7 is cut to 1.
    if (!std::isfinite(v) || v <= 0) return 0;
    return v > 1 ? 1 : v;
}
}  // namespace

任务进度模型::任务进度模型(int64_t 当前帧_, std::optional<int64_t> 总帧数_, double 当前时间_,
                         std::optional<double> 总时间_, double 百分比_, 任务状态 当前阶段_,
                         std::optional<跟踪处理阶段> 跟踪阶段_)
    : 当前帧(clampCount(当前帧_)),
      总帧数(总帧数_ ? std::optional<int64_t>(clampCount(*总帧数_)) : std::nullopt),
      当前时间(clampTime(当前时间_)),
      总时间(总时间_ ? std::optional<double>(clampTime(*总时间_)) : std::nullopt),
      百分比(clampFraction(百分比_)),
      当前阶段(当前阶段_),
      跟踪阶段(跟踪阶段_) {}

void 任务进度模型::更新(std::optional<int64_t> 当前帧_, std::optional<double> 当前时间_,
                       std::optional<double> 百分比_, std::optional<任务状态> 当前阶段_,
                       std::optional<跟踪处理阶段> 跟踪阶段_) {
    // An absent argument means "keep", so a tracking stage once set cannot be cleared through this
    // call.
    if (当前帧_) 当前帧 = clampCount(*当前帧_);
    if (当前时间_) 当前时间 = clampTime(*当前时间_);
    if (百分比_) 百分比 = clampFraction(*百分比_);
    if (当前阶段_) 当前阶段 = *当前阶段_;
    if (跟踪阶段_) 跟踪阶段 = *跟踪阶段_;
}

}  // namespace velmora
