/*
 * Scales a source size uniformly into a preset box and floors both sides to even numbers.
 */
#include "export/导出输出尺寸解析器.h"

#include <algorithm>
#include <cmath>

#include "export/导出错误.h"

namespace velmora::导出输出尺寸解析器 {

导出尺寸 解析(导出分辨率模式 模式, double w, double h) {
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) 抛出导出错误(导出错误::编码尺寸不支持);
    const bool 横向 = h <= w;
    double 框宽 = w, 框高 = h;
    switch (模式) {
    case 导出分辨率模式::原分辨率: break;
    case 导出分辨率模式::p1080: 框宽 = 1920, 框高 = 1080; break;
    case 导出分辨率模式::p2K: 框宽 = 2560, 框高 = 1440; break;
    case 导出分辨率模式::p4K: 框宽 = 3840, 框高 = 2160; break;
    }
    if (!横向 && 模式 != 导出分辨率模式::原分辨率) std::swap(框宽, 框高);
    const double s = std::min(框宽 / w, 框高 / h);
    // At the original resolution the scale is 1, so 853 x 480 becomes 852 x 480; a side below 2 is
    // raised to 2.
    const auto 偶数 = [](double v) { return std::max(2.0, 2 * std::floor(v / 2)); };
    return {偶数(w * s), 偶数(h * s)};
}

}  // namespace velmora::导出输出尺寸解析器
