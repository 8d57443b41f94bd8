#pragma once
// The region of interest of a parity run: where in the source frame the
// working image looks, at what scale, and how points move between source
// pixels (as displayed, origin top left) and working-image pixels. Small
// targets get a window around them, enlarged to a workable size; others are
// tracked on the whole (possibly reduced) frame.

#include <cstdint>
#include <string_view>

#include <opencv2/core.hpp>

#include "model/视频方向.h"
#include "platform/core/json.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/parity/PellmarkParity几何.h"
#include "tracking/planar/平面几何.h"

namespace velmora {

// Intersection of two standardized rectangles; empty (all 0) when they do not overlap.
cv::Rect2d 矩形交集(const cv::Rect2d& a, const cv::Rect2d& b);
// Rounds halves away from zero.
double 四舍五入(double v);

struct PellmarkParity坐标桥 {
    cv::Size2d 源帧尺寸{1, 1};
    cv::Rect2d 源ROI{0, 0, 1, 1};
    cv::Size2d 工作尺寸{1, 1};
    double 工作缩放 = 1;

    PellmarkParity坐标桥() = default;
    PellmarkParity坐标桥(cv::Size2d 源帧尺寸, cv::Rect2d 源ROI, cv::Size2d 工作尺寸, double 工作缩放);

    点 源点到工作点(double x, double y) const;
    点 工作点到源点(double x, double y) const;
    cv::Rect2d 源帧矩形() const { return {0, 0, 源帧尺寸.width, 源帧尺寸.height}; }
    cv::Rect2d 工作矩形() const { return {0, 0, 工作尺寸.width, 工作尺寸.height}; }
    PellmarkParity四边形 源四边形到工作四边形(const PellmarkParity四边形& q) const;
    PellmarkParity四边形 工作四边形到源四边形(const PellmarkParity四边形& q) const;

    friend bool operator==(const PellmarkParity坐标桥&, const PellmarkParity坐标桥&) = default;
};

enum class 小目标Planar路径 { smallPrecision, normalPlanar };
template <>
struct EnumRaw<小目标Planar路径> {
    static constexpr std::array table{std::pair{小目标Planar路径::smallPrecision, std::string_view("smallPrecision")},
                                      std::pair{小目标Planar路径::normalPlanar, std::string_view("normalPlanar")}};
};
std::string_view 显示名称(小目标Planar路径 v);

struct 小目标Planar目标度量 {
    cv::Size2d 源帧尺寸{1, 1};
    cv::Rect2d 源目标矩形;
    double 源目标像素宽度 = 0;
    double 源目标像素高度 = 0;
    double 源目标面积比 = 0;
    double 跟踪目标像素宽度 = 0;
    double 跟踪目标像素高度 = 0;
    double 工作缩放 = 1;
    小目标Planar路径 路径 = 小目标Planar路径::smallPrecision;

    小目标Planar目标度量() = default;
    小目标Planar目标度量(cv::Size2d 源帧尺寸, cv::Rect2d 源目标矩形, cv::Rect2d 跟踪目标矩形, double 工作缩放);

    bool 是否小目标精密路径() const { return 路径 == 小目标Planar路径::smallPrecision; }
    static 小目标Planar路径 路径规则(double 源目标像素宽度, double 源目标像素高度, double 源目标面积比);

    friend bool operator==(const 小目标Planar目标度量&, const 小目标Planar目标度量&) = default;
};

struct 小目标PlanarROI规划 {
    cv::Size2d 源视觉尺寸{1, 1};
    cv::Rect2d 源ROI;
    cv::Size2d 工作尺寸{1, 1};  // not rounded; the frame builder rounds it
    cv::Rect2d 工作目标矩形;
    小目标Planar目标度量 目标度量;
    double 搜索边距倍数 = 0;

    PellmarkParity坐标桥 坐标桥() const;

    friend bool operator==(const 小目标PlanarROI规划&, const 小目标PlanarROI规划&) = default;
};

// Keyed JSON with the field names as keys; a size is [width, height] and a
// rectangle [[x, y], [width, height]], the path its raw value.
template <>
struct JsonCodec<cv::Size2d> {
    static Json encode(const cv::Size2d& v);
    static cv::Size2d decode(const Json& j);
};
template <>
struct JsonCodec<cv::Rect2d> {
    static Json encode(const cv::Rect2d& v);
    static cv::Rect2d decode(const Json& j);
};
template <>
struct JsonCodec<PellmarkParity坐标桥> {
    static Json encode(const PellmarkParity坐标桥& v);
    static PellmarkParity坐标桥 decode(const Json& j);
};
template <>
struct JsonCodec<小目标Planar目标度量> {
    static Json encode(const 小目标Planar目标度量& v);
    static 小目标Planar目标度量 decode(const Json& j);
};
template <>
struct JsonCodec<小目标PlanarROI规划> {
    static Json encode(const 小目标PlanarROI规划& v);
    static 小目标PlanarROI规划 decode(const Json& j);
};

namespace 小目标PlanarROI规划器 {
inline constexpr double 默认搜索边距倍数 = 4.0;
inline constexpr int64_t 默认最大工作边长 = 1152;

// 目标框 is normalized to 0...1 of the displayed frame.
小目标PlanarROI规划 规划(int64_t 最大工作边长, bool 使用扩展跟踪上下文, cv::Size2d 源视觉尺寸, cv::Rect2d 目标框,
                      double 搜索边距倍数);
}  // namespace 小目标PlanarROI规划器

namespace 小目标Planar帧构建器 {
inline constexpr int64_t 预览最长边 = 640;

// One decoded BGRA frame (CV_8UC4, encoded orientation, any row stride) cut
// to the plan's ROI and resampled into a gray working image of the plan's
// rounded working size. Throws 跟踪引擎异常(文件不可读取) for a frame without
// pixels.
跟踪工作帧 构建工作帧(int64_t 帧编号, const cv::Mat& bgra, 视频方向 方向, const 小目标PlanarROI规划& 规划, bool 生成预览,
                      int64_t 预览最长边, double 当前时间, double 解码耗时, double 编码宽度, double 编码高度);

// The per-pixel fallback used when the native resampler declines (nearest
// sample, BT.601 luma); exposed so tests can compare the two paths.
字节数组 应用内ROI灰度(const cv::Mat& bgra, 视频方向 方向, const 小目标PlanarROI规划& 规划, int64_t 宽度, int64_t 高度,
                      double 编码宽度, double 编码高度);
}  // namespace 小目标Planar帧构建器

// A working frame made under 源坐标桥, resampled (bilinear) into the working
// image of 目标坐标桥; pixels the old image does not cover are black.
跟踪工作帧 经坐标桥重采样(const 跟踪工作帧& 帧, const PellmarkParity坐标桥& 源坐标桥, const PellmarkParity坐标桥& 目标坐标桥);

}  // namespace velmora
