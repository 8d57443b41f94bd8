#pragma once
// The gray working image of one frame, on which every tracker runs: 8-bit
// samples, rows packed (stride = width), with the frame's time, an optional
// small JPEG preview of the oriented source frame and the time it took to make.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "model/视频方向.h"

namespace velmora {

using 字节数组 = std::vector<uint8_t>;

class 跟踪工作帧 {
public:
    // Sizes below 1 become 1; the pixels are cut or zero-padded to exactly
    // width x height bytes; a negative or NaN timing becomes 0.
    跟踪工作帧(int64_t 帧编号, double 当前时间, int64_t 宽度, int64_t 高度, 字节数组 像素,
               std::optional<字节数组> 预览JPEG数据 = std::nullopt,
               std::optional<字节数组> 源预览JPEG数据 = std::nullopt, double 解码耗时 = 0,
               double 工作图像耗时 = 0);

    int64_t 帧编号 = 0;
    double 当前时间 = 0;
    int64_t 宽度() const { return 宽度_; }
    int64_t 高度() const { return 高度_; }
    const 字节数组& 像素() const { return *像素_; }
    const std::optional<字节数组>& 预览JPEG数据() const { return *预览_; }
    const std::optional<字节数组>& 源预览JPEG数据() const { return *源预览_; }
    double 解码耗时() const { return 解码耗时_; }
    double 工作图像耗时() const { return 工作图像耗时_; }

    // The pixels as a read-only one-channel view (no copy); valid while this
    // frame or a copy of it lives.
    cv::Mat 视图() const;

    int64_t 估算内存字节数() const;
    bool 点在边距内(int64_t 边距, double x, double y) const;
    std::optional<double> 双线性采样(double x, double y) const;
    // The frame cut to the whole pixels covering 区域 (at least 16 x 16 after
    // clipping), with the crop's origin; otherwise the frame unchanged and (0, 0).
    std::pair<跟踪工作帧, cv::Point2d> 裁剪区域(const cv::Rect2d& 区域) const;

    // Images for display: a one-channel 8-bit copy of the pixels; the decoded
    // preview JPEG (colour) or else the gray image; the decoded source preview.
    std::optional<cv::Mat> 灰度图像() const;
    std::optional<cv::Mat> 预览图像() const;
    std::optional<cv::Mat> 源预览图像() const;

    // One decoded BGRA frame (CV_8UC4, any row stride, encoded orientation)
    // as an oriented gray working image whose longer side is at most
    // 工作最长边 (never enlarged). Throws 跟踪引擎异常(文件不可读取) for an
    // empty or non-BGRA buffer.
    static 跟踪工作帧 从像素缓冲区(int64_t 帧编号, const cv::Mat& bgra, 视频方向 方向, int64_t 工作最长边,
                                   int64_t 预览最长边, bool 生成预览, double 当前时间, double 解码耗时);

    friend bool operator==(const 跟踪工作帧& a, const 跟踪工作帧& b);

private:
    // Shared read-only storage: copies of a frame share these buffers, which
    // nobody writes after construction.
    int64_t 宽度_ = 1;
    int64_t 高度_ = 1;
    std::shared_ptr<const 字节数组> 像素_;
    std::shared_ptr<const std::optional<字节数组>> 预览_;
    std::shared_ptr<const std::optional<字节数组>> 源预览_;
    double 解码耗时_ = 0;
    double 工作图像耗时_ = 0;
};

// A picture in its stored orientation turned upright (the same picture, not
// a copy, when it needs no turn).
cv::Mat 按方向转正(const cv::Mat& 图像, 视频方向 方向);

// The gray of the whole oriented frame at 输出宽度 x 输出高度 into 像素 (which
// must hold that many bytes), the same bytes as the companion library's
// preparation (OpenCV跟踪后端::准备灰度) in about half its time on large
// frames; false for a picture that is not BGRA.
bool 整帧灰度(const cv::Mat& bgra, 视频方向 方向, int64_t 输出宽度, int64_t 输出高度, uint8_t* 像素);

// The in-application gray conversion (nearest sample, BT.601 luma), used when
// the native conversion declines; exposed so tests can compare both paths.
// f is the working scale (工作缩放).
字节数组 应用内灰度转换(const cv::Mat& bgra, 视频方向 方向, int64_t 输出宽度, int64_t 输出高度, double f);

// The scale from the displayed size to the working size: never above 1, 1 when
// undefined; and the working size of a displayed frame (W, H) for a longest side.
double 工作缩放(double 显示宽度, double 显示高度, double 工作最长边);
std::pair<int64_t, int64_t> 工作尺寸(int64_t 显示宽度, int64_t 显示高度, double 工作最长边);

}  // namespace velmora
