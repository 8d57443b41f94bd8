#include "tracking/highprecision/跟踪工作分辨率选择.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
// A fraction of the frame: 0 or less (and NaN) counts as 0, above 1 as 1.
double 比例(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }
// A side of at least 1 pixel; NaN and infinite sides count as 1 pixel too,
// so that no conversion below meets a value it cannot take.
double 边(double v) { return std::isfinite(v) ? std::max(v, 1.0) : 1.0; }
}  // namespace

跟踪工作分辨率选择::跟踪工作分辨率选择(std::optional<cv::Size2d> 源, const 高精度跟踪配置& 配置, double 宽, double 高) {
    const double W = 源 ? 边(源->width) : 1920.0, H = 源 ? 边(源->height) : 1080.0;
    const double tw = W * 比例(宽), th = H * 比例(高);
    const double L = std::max(tw, th);
    const int64_t base = L < 配置.小目标最小源像素     ? 配置.小目标工作分辨率
                         : L < 配置.中等目标最小源像素 ? 配置.中等目标工作分辨率
                                                       : 配置.工作分辨率上限;
    // Sources beyond 2^53 pixels are no real video; keep the conversion defined.
    const double S = std::min(std::round(std::max(W, H)), 9007199254740992.0);
    源视觉尺寸 = {W, H};
    目标源像素尺寸 = {tw, th};
    目标源最长边 = L;
    工作分辨率 = std::min(std::max<int64_t>(int64_t(S), 320), std::max<int64_t>(base, 320));
}

}  // namespace velmora
