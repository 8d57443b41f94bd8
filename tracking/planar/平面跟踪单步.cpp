/*
 * Runs one reference-to-current step through a native call and turns its raw output into a checked
 * result. 运行单步 refuses inconsistent frames, then an unusable region, then a missing backend,
 * before the bridge hands raw pixel pointers over. The native verdict alone is not enough for
 * success, since the matrix and the projected corners are tested again here. Early exits keep the
 * NaN matrix and infinite error that were filled in at the start.
 */
#include "tracking/planar/平面跟踪单步.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "trackcore/velmoratrack.h"

namespace velmora {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Raises small settings to a floor: 2 with a minimum of 4 becomes 4, and 5000000000 becomes
// 2147483647.
int32_t atLeast(int64_t v, int32_t minimum) {
    // Settings beyond 32 bits are a caller error; they are held at the largest value rather than wrapped.
    const int64_t clamped = std::min<int64_t>(std::max<int64_t>(v, minimum), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(clamped);
}

bool pixelsConsistent(const 跟踪工作帧& f) {
    // The native call receives a bare pointer and a size, so a buffer of any other length must be
    // stopped before it gets there.
    return static_cast<int64_t>(f.像素().size()) == f.宽度() * f.高度();
}

}  // namespace

const 平面跟踪单步配置& 平面跟踪单步配置::默认() {
    static const 平面跟踪单步配置 defaults{};
    return defaults;
}

OpenCV平面单步输出 OpenCV平面单步桥::执行单步(const 跟踪工作帧& 参考帧, const 跟踪工作帧& 当前帧,
                                              const 平面跟踪单步配置& 配置, const cv::Rect2d& 目标矩形) {
    std::vector<double> homography(9, 0.0);
    float corners[8] = {};
    VLMOpenCVPlanarDiagnostics d{};
    // Preset so that a call which leaves this field alone does not report a perfect error of zero.
    d.reprojection_error = std::numeric_limits<float>::infinity();
    // std::max returns a NaN first argument unchanged, so NaN is replaced before the comparison.
    const double minArea = std::isnan(配置.最小投影面积) ? 1.0 : std::max(配置.最小投影面积, 1.0);
    // Only the reference frame's size is passed on. Both frames must therefore have the same
    // dimensions, which 运行单步 checks and this function does not.
    const int result = vlm_opencv_planar_single_step(
        参考帧.像素().data(), 当前帧.像素().data(), static_cast<int>(参考帧.宽度()), static_cast<int>(参考帧.高度()),
        atLeast(配置.最大特征点数, 4), atLeast(配置.每格最大特征点数, 1), atLeast(配置.网格行数, 1),
        atLeast(配置.网格列数, 1), 目标矩形.x, 目标矩形.y, 目标矩形.width, 目标矩形.height, 配置.特征最小间距,
        static_cast<float>(配置.前后向误差阈值), static_cast<float>(配置.RANSAC残差阈值), static_cast<float>(minArea),
        atLeast(配置.光流窗口半径, 3), atLeast(配置.金字塔层数, 1), atLeast(配置.光流迭代次数, 1),
        atLeast(配置.最小内点数, 4), homography.data(), corners, &d);
    OpenCV平面单步输出 out;
    out.成功 = result != 0;
    out.失败代码 = d.failure_code;
    out.单应性矩阵 = std::move(homography);
    // The corners arrive as x, y pairs, so point 2 is read from elements 4 and 5.
    for (int i = 0; i < 4; ++i) out.投影点[static_cast<size_t>(i)] = {corners[2 * i], corners[2 * i + 1]};
    out.诊断 = d;
    return out;
}

平面跟踪单步结果 平面跟踪实验核心::运行单步(const 跟踪工作帧& 参考帧, const 跟踪工作帧& 当前帧,
                                            const 平面跟踪单步配置& 配置, const cv::Rect2d& 目标矩形) {
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    平面跟踪单步结果 r;
    // The reason is preset for the first early exit; each later outcome overwrites or clears it.
    r.失败原因 = 平面跟踪单步失败原因::输入帧无效;
    r.单应性矩阵行优先.assign(9, kNaN);
    r.参考四边形 = 平面四边形::从矩形(目标矩形.x, 目标矩形.y, 目标矩形.width, 目标矩形.height);
    r.重投影误差 = std::numeric_limits<double>::infinity();
    r.目标区域 = 目标矩形;
    r.工作宽度 = 当前帧.宽度();
    r.工作高度 = 当前帧.高度();
    if (参考帧.宽度() != 当前帧.宽度() || 参考帧.高度() != 当前帧.高度() || !pixelsConsistent(参考帧) ||
        !pixelsConsistent(当前帧)) {
        r.处理耗时 = elapsed();
        return r;
    }
    const cv::Rect2d standard = 标准化矩形(目标矩形);
    const cv::Rect2d frame(0, 0, static_cast<double>(参考帧.宽度()), static_cast<double>(参考帧.高度()));
    const cv::Rect2d area = standard & frame;
    // A region that reaches past the frame is refused and not cropped, so past the next check area
    // covers the whole target. A NaN coordinate fails these comparisons as well.
    const bool inside = standard.x >= 0 && standard.y >= 0 && standard.x + standard.width <= frame.width &&
                        standard.y + standard.height <= frame.height;
    if (area.empty() || area.width < 8 || area.height < 8 || !inside) {
        r.失败原因 = 平面跟踪单步失败原因::目标区域无效;
        r.目标区域 = area;
        r.处理耗时 = elapsed();
        return r;
    }
    if (vlm_opencv_backend_available() == 0) {
        r.失败原因 = 平面跟踪单步失败原因::OpenCV核心不可用;
        r.处理耗时 = elapsed();
        return r;
    }
    const OpenCV平面单步输出 out = OpenCV平面单步桥::执行单步(参考帧, 当前帧, 配置, area);
    const bool homographyUsable = out.单应性矩阵.size() == 9 &&
                                  std::all_of(out.单应性矩阵.begin(), out.单应性矩阵.end(),
                                              [](double v) { return std::isfinite(v); });
    const 平面四边形 quad = 平面四边形::从角点数组(out.投影点);
    const bool quadValid = quad.坐标有限() && quad.是否凸() && !quad.上下边相交();
    const bool largeEnough = quad.面积() >= 配置.最小投影面积;
    r.是否成功 = out.成功 && homographyUsable && quadValid && largeEnough;
    // Kept whenever the outline itself is usable, even if the native call reported failure, so its
    // presence does not mean the step succeeded.
    if (quadValid && largeEnough) r.投影四边形 = quad;
    if (r.是否成功) {
        r.失败原因.reset();
    } else {
        // Also reached when the native call succeeded but a test above failed. A code not listed
        // here falls to the feature count: 3 detected features read as 目标特征不足, 40 as 未知.
        switch (out.失败代码) {
            case 1: r.失败原因 = 平面跟踪单步失败原因::输入帧无效; break;
            case 2: r.失败原因 = 平面跟踪单步失败原因::目标特征不足; break;
            case 3: r.失败原因 = 平面跟踪单步失败原因::前后向有效对应不足; break;
            case 4:
            case 5: r.失败原因 = 平面跟踪单步失败原因::单应性估计失败; break;
            case 6: r.失败原因 = 平面跟踪单步失败原因::投影四边形无效; break;
            case 10: r.失败原因 = 平面跟踪单步失败原因::OpenCV核心不可用; break;
            default:
                r.失败原因 = out.诊断.detected_feature_count < 4 ? 平面跟踪单步失败原因::目标特征不足
                                                                  : 平面跟踪单步失败原因::未知;
        }
    }
    r.单应性矩阵行优先 = out.单应性矩阵;
    r.检测特征数 = out.诊断.detected_feature_count;
    r.跟踪特征数 = out.诊断.tracked_count;
    r.前后向有效数 = out.诊断.fb_valid_count;
    r.单应性对应数 = out.诊断.homography_pairs;
    r.内点数 = out.诊断.inlier_count;
    r.内点率 = out.诊断.inlier_ratio;
    r.重投影误差 = out.诊断.reprojection_error;
    r.目标区域 = area;
    r.处理耗时 = elapsed();
    return r;
}

cv::Rect2d 平面跟踪坐标转换::归一化矩形到像素(double 宽度, double 高度, const cv::Rect2d& r) {
    return {r.x * 宽度, r.y * 高度, r.width * 宽度, r.height * 高度};
}

std::optional<归一化跟踪框> 平面跟踪坐标转换::像素矩形到归一化(double 宽度, double 高度, const cv::Rect2d& 像素矩形) {
    // Written as a negated comparison so that a NaN size is refused along with sizes below 1.
    if (!(宽度 >= 1) || !(高度 >= 1)) return std::nullopt;
    const cv::Rect2d s = 标准化矩形(像素矩形);
    try {
        // Whatever the box constructor throws is turned into an empty result, so callers have one
        // failure form to handle.
        return 归一化跟踪框(s.x / 宽度, s.y / 高度, s.width / 宽度, s.height / 高度);
    } catch (...) {
        return std::nullopt;
    }
}

平面像素点 平面跟踪坐标转换::平移点(const 平面像素点& 点, const 平面像素点& 偏移) {
    return {点.x + 偏移.x, 点.y + 偏移.y};
}

}  // namespace velmora
