/*
 * Builds the packed gray working image of a frame and answers sampling, cropping and display
 * requests on it. A decoded BGRA buffer gets its working size from the displayed size, is
 * converted to oriented gray by the first of three conversions that succeeds, and may gain a
 * preview JPEG before the frame object takes ownership of the bytes. The constructor fixes the
 * buffer length to match the stored size, and the index arithmetic elsewhere relies on that. Frame
 * copies and views then read the same buffers without locking, since the contents stay constant.
 */
#include "tracking/frames/跟踪工作帧.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "model/跟踪引擎错误.h"
#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/frames/面积缩小.h"

namespace velmora {

namespace {

// NaN compares false with everything, so it needs its own test; positive infinity passes through
// unchanged.
double nonNegative(double v) { return (std::isnan(v) || v < 0) ? 0.0 : v; }

// Missing, empty and undecodable data all give the same absent result, so callers need only one
// fallback. The channel count is whatever the JPEG stores.
std::optional<cv::Mat> decodeJpeg(const std::optional<字节数组>& data) {
    if (!data || data->empty()) return std::nullopt;
    try {
        cv::Mat image = cv::imdecode(*data, cv::IMREAD_UNCHANGED);
        if (image.empty()) return std::nullopt;
        return image;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

跟踪工作帧::跟踪工作帧(int64_t 帧编号_, double 当前时间_, int64_t 宽度, int64_t 高度, 字节数组 像素,
                       std::optional<字节数组> 预览JPEG数据, std::optional<字节数组> 源预览JPEG数据, double 解码耗时,
                       double 工作图像耗时)
    : 帧编号(帧编号_), 当前时间(当前时间_), 宽度_(std::max<int64_t>(宽度, 1)), 高度_(std::max<int64_t>(高度, 1)),
      解码耗时_(nonNegative(解码耗时)), 工作图像耗时_(nonNegative(工作图像耗时)) {
    // Uses the clamped members, not the parameters, so that the buffer length equals 宽度_ * 高度_
    // even when a caller passes a size of 0.
    像素.resize(static_cast<size_t>(宽度_ * 高度_), 0);
    像素_ = std::make_shared<const 字节数组>(std::move(像素));
    预览_ = std::make_shared<const std::optional<字节数组>>(std::move(预览JPEG数据));
    源预览_ = std::make_shared<const std::optional<字节数组>>(std::move(源预览JPEG数据));
}

bool operator==(const 跟踪工作帧& a, const 跟踪工作帧& b) {
    // Copies of one frame share their pixel buffer, so comparing the pointers first spares them
    // the byte comparison. Previews are compared by content. A NaN time or differing timings make
    // two frames unequal even when their pixels match.
    return a.帧编号 == b.帧编号 && a.当前时间 == b.当前时间 && a.宽度_ == b.宽度_ && a.高度_ == b.高度_ &&
           a.解码耗时_ == b.解码耗时_ && a.工作图像耗时_ == b.工作图像耗时_ &&
           (a.像素_ == b.像素_ || *a.像素_ == *b.像素_) && *a.预览_ == *b.预览_ && *a.源预览_ == *b.源预览_;
}

cv::Mat 跟踪工作帧::视图() const {
    // cv::Mat takes only a mutable pointer, hence the const_cast. Nothing may be written through
    // the view: the vector is const and shared with other copies of the frame. Code that needs to
    // draw should use 灰度图像, which clones.
    return cv::Mat(static_cast<int>(高度_), static_cast<int>(宽度_), CV_8UC1, const_cast<uint8_t*>(像素_->data()));
}

int64_t 跟踪工作帧::估算内存字节数() const {
    // Each frame counts its buffers in full, so adding up copies that share them overstates the
    // memory used. The two previews count separately because they are separate buffers, even when
    // 从像素缓冲区 fills both from one JPEG.
    int64_t bytes = static_cast<int64_t>(像素_->size());
    if (*预览_) bytes += static_cast<int64_t>((*预览_)->size());
    if (*源预览_) bytes += static_cast<int64_t>((*源预览_)->size());
    return bytes;
}

bool 跟踪工作帧::点在边距内(int64_t 边距, double x, double y) const {
    const double m = static_cast<double>(边距);
    // The near edge is included and the far edge is not: with width 10 and margin 2, x may run
    // from 2 up to but not including 8. NaN fails the comparisons.
    return m <= x && x < static_cast<double>(宽度_) - m && m <= y && y < static_cast<double>(高度_) - m;
}

std::optional<double> 跟踪工作帧::双线性采样(double x, double y) const {
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    // The last pixel centre, 宽度_ - 1, is still a valid position; anything beyond it would need a
    // neighbour outside the frame.
    if (x < 0 || y < 0 || x > static_cast<double>(宽度_ - 1) || y > static_cast<double>(高度_ - 1)) return std::nullopt;
    const int64_t x0 = static_cast<int64_t>(std::floor(x));
    const int64_t y0 = static_cast<int64_t>(std::floor(y));
    // On the last column x0 + 1 would leave the row, so it is clamped back to x0. The fraction fx
    // is 0 there, so the repeated pixel does not alter the result.
    const int64_t x1 = std::min(x0 + 1, 宽度_ - 1);
    const int64_t y1 = std::min(y0 + 1, 高度_ - 1);
    const double fx = x - static_cast<double>(x0);
    const double fy = y - static_cast<double>(y0);
    const auto& p = *像素_;
    auto P = [&](int64_t i, int64_t j) { return static_cast<double>(p[static_cast<size_t>(j * 宽度_ + i)]); };
    // The four weights add up to 1. For x = 1.25 and y = 0.5 they are 0.375, 0.125, 0.375 and
    // 0.125, in the order of the terms.
    return (1 - fy) * (1 - fx) * P(x0, y0) + (1 - fy) * fx * P(x1, y0) + fy * (1 - fx) * P(x0, y1) +
           fy * fx * P(x1, y1);
}

std::pair<跟踪工作帧, cv::Point2d> 跟踪工作帧::裁剪区域(const cv::Rect2d& 区域) const {
    // Standardize, then intersect with the frame.
    double minX = std::min(区域.x, 区域.x + 区域.width), maxX = std::max(区域.x, 区域.x + 区域.width);
    double minY = std::min(区域.y, 区域.y + 区域.height), maxY = std::max(区域.y, 区域.y + 区域.height);
    minX = std::max(minX, 0.0);
    minY = std::max(minY, 0.0);
    maxX = std::min(maxX, static_cast<double>(宽度_));
    maxY = std::min(maxY, static_cast<double>(高度_));
    // NaN bounds fail these tests, so such a region leaves the frame whole.
    if (!(maxX - minX >= 16) || !(maxY - minY >= 16)) return {*this, cv::Point2d(0, 0)};
    // Rounding outwards keeps partly covered pixels. With minX = 10.4 and maxX = 30.2, x0 is 10
    // and cw is ceil(20.2) = 21, which takes columns 10 to 30.
    const int64_t x0 = static_cast<int64_t>(std::floor(minX));
    const int64_t y0 = static_cast<int64_t>(std::floor(minY));
    const int64_t cw = std::min(std::max<int64_t>(static_cast<int64_t>(std::ceil(maxX - static_cast<double>(x0))), 1),
                                宽度_ - x0);
    const int64_t ch = std::min(std::max<int64_t>(static_cast<int64_t>(std::ceil(maxY - static_cast<double>(y0))), 1),
                                高度_ - y0);
    字节数组 out(static_cast<size_t>(cw * ch));
    for (int64_t r = 0; r < ch; ++r)
        std::memcpy(out.data() + r * cw, 像素_->data() + (y0 + r) * 宽度_ + x0, static_cast<size_t>(cw));
    // The crop keeps the number, time and timings of its frame but no previews, because those show
    // the whole picture.
    跟踪工作帧 crop(帧编号, 当前时间, cw, ch, std::move(out), std::nullopt, std::nullopt, 解码耗时_, 工作图像耗时_);
    return {std::move(crop), cv::Point2d(static_cast<double>(x0), static_cast<double>(y0))};
}

std::optional<cv::Mat> 跟踪工作帧::灰度图像() const {
    if (宽度_ < 1 || 高度_ < 1) return std::nullopt;
    return 视图().clone();
}

std::optional<cv::Mat> 跟踪工作帧::预览图像() const {
    // A damaged preview falls back to gray just like a missing one, so callers must accept either
    // channel count.
    if (auto image = decodeJpeg(*预览_)) return image;
    return 灰度图像();
}

std::optional<cv::Mat> 跟踪工作帧::源预览图像() const { return decodeJpeg(*源预览_); }

double 工作缩放(double W, double H, double 工作最长边) {
    const double f = 工作最长边 / std::max(W, H);
    // A zero-sized frame divides by zero: a positive longest side gives infinity, which the
    // minimum cuts to 1, while 0 / 0 gives NaN, which is caught first.
    return std::isnan(f) ? 1.0 : std::min(f, 1.0);
}

std::pair<int64_t, int64_t> 工作尺寸(int64_t W, int64_t H, double 工作最长边) {
    const double f = 工作缩放(static_cast<double>(W), static_cast<double>(H), 工作最长边);
    // For 1920 x 1080 and a longest side of 1152, f is 0.6 and the result is 1152 x 648. The lower
    // bound of 1 matters for very thin frames, whose short side could round to 0.
    const int64_t w = std::max<int64_t>(1, static_cast<int64_t>(std::round(static_cast<double>(W) * f)));
    const int64_t h = std::max<int64_t>(1, static_cast<int64_t>(std::round(static_cast<double>(H) * f)));
    return {w, h};
}

cv::Mat 按方向转正(const cv::Mat& 图像, 视频方向 方向) {
    cv::Mat out;
    switch (方向) {
        case 视频方向::九十度: cv::rotate(图像, out, cv::ROTATE_90_CLOCKWISE); return out;
        case 视频方向::一百八十度: cv::rotate(图像, out, cv::ROTATE_180); return out;
        case 视频方向::二百七十度: cv::rotate(图像, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
        case 视频方向::零度: break;
    }
    // The result shares its pixels with the input here, so writing to it would change the caller's
    // picture.
    return 图像;
}

bool 整帧灰度(const cv::Mat& bgra, 视频方向 方向, int64_t 输出宽度, int64_t 输出高度, uint8_t* 像素) {
    if (bgra.empty() || bgra.type() != CV_8UC4 || bgra.dims != 2 || 输出宽度 < 1 || 输出高度 < 1 ||
        输出宽度 > std::numeric_limits<int>::max() || 输出高度 > std::numeric_limits<int>::max())
        return false;
    try {
        // The companion library's steps and sizes: shrink, turn, gray, and a
        // last shrink only if rounding left the size a pixel off. It shrinks
        // the colour picture without its alpha channel; the area average takes
        // every channel on its own, so shrinking BGRA gives the same colours.
        const int w = bgra.cols, h = bgra.rows;
        // The shrink happens before the turn, so its size must be in encoded orientation while the
        // output size is in displayed orientation. For a 1920 x 1080 buffer turned by 九十度 into 648
        // x 1152, the oriented size is 1080 x 1920, the scale 0.6 and scaledSize 1152 x 648.
        const bool swapped = 方向 == 视频方向::九十度 || 方向 == 视频方向::二百七十度;
        const double orientedWidth = swapped ? h : w, orientedHeight = swapped ? w : h;
        const double scale = std::min(static_cast<double>(输出宽度) / orientedWidth,
                                      static_cast<double>(输出高度) / orientedHeight);
        const cv::Size scaledSize(static_cast<int>(std::max(1.0, std::round(scale * w))),
                                  static_cast<int>(std::max(1.0, std::round(scale * h))));
        // This is only a header on the caller's pixels. Shrinking gives it new storage because the
        // sizes differ, so the source is not overwritten.
        cv::Mat small = bgra;
        if (scaledSize != bgra.size()) 面积缩小(bgra, small, scaledSize);
        cv::Mat gray;
        cv::cvtColor(按方向转正(small, 方向), gray, cv::COLOR_BGRA2GRAY);
        const cv::Size outputSize(static_cast<int>(输出宽度), static_cast<int>(输出高度));
        if (gray.size() != outputSize) {
            cv::Mat resized;
            面积缩小(gray, resized, outputSize);
            gray = resized;
        }
        // Copied row by row because a Mat may pad its rows, while the destination is packed.
        for (int r = 0; r < gray.rows; ++r)
            std::memcpy(像素 + static_cast<size_t>(r) * static_cast<size_t>(gray.cols), gray.ptr<uint8_t>(r),
                        static_cast<size_t>(gray.cols));
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

字节数组 应用内灰度转换(const cv::Mat& bgra, 视频方向 方向, int64_t 输出宽度, int64_t 输出高度, double f) {
    const int64_t w = std::max(1, bgra.cols), h = std::max(1, bgra.rows);
    字节数组 out(static_cast<size_t>(输出宽度 * 输出高度));
    for (int64_t r = 0; r < 输出高度; ++r) {
        for (int64_t i = 0; i < 输出宽度; ++i) {
            // The orientation maps continuous coordinates (pixel edges), so the
            // sample's centre is mapped first and turned into an index after:
            // taking the index first would shift turned pictures by a pixel.
            const double dx = (static_cast<double>(i) + 0.5) / f;
            const double dy = (static_cast<double>(r) + 0.5) / f;
            // With f = 0.6, i = 1 gives dx = 2.5; if the mapping leaves the point as it is, ex is
            // 2 and source column 2 is read. The clamps below keep centres that round past an edge
            // inside the picture.
            auto [cx, cy] = 视觉点转编码点(方向, dx, dy, static_cast<double>(w), static_cast<double>(h));
            const double ex = cx - 0.5, ey = cy - 0.5;
            const int64_t sx = std::clamp<int64_t>(static_cast<int64_t>(std::round(ex)), 0, w - 1);
            const int64_t sy = std::clamp<int64_t>(static_cast<int64_t>(std::round(ey)), 0, h - 1);
            const uint8_t* px = bgra.ptr<uint8_t>(static_cast<int>(sy)) + 4 * sx;
            // Bytes are in B, G, R order and alpha is ignored. Pure red gives 0.299 * 255 =
            // 76.245, stored as 76.
            const double v = std::round(0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2]);
            out[static_cast<size_t>(r * 输出宽度 + i)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    return out;
}

跟踪工作帧 跟踪工作帧::从像素缓冲区(int64_t 帧编号, const cv::Mat& bgra, 视频方向 方向, int64_t 工作最长边,
                                   int64_t 预览最长边, bool 生成预览, double 当前时间, double 解码耗时) {
    // The measured time covers the gray conversion and the preview encoding; decoding happened
    // earlier and comes in as 解码耗时.
    const auto t0 = std::chrono::steady_clock::now();
    if (bgra.empty() || bgra.type() != CV_8UC4 || bgra.dims != 2)
        throw 跟踪引擎异常(跟踪引擎错误::文件不可读取());
    const int64_t w = bgra.cols, h = bgra.rows;
    const auto [W, H] = 视觉尺寸(方向, static_cast<double>(w), static_cast<double>(h));
    const auto [outW, outH] =
        工作尺寸(static_cast<int64_t>(W), static_cast<int64_t>(H), static_cast<double>(工作最长边));
    字节数组 pixels(static_cast<size_t>(outW * outH), 0);
    // The order matters: 整帧灰度 is tried first, the companion library only if that declines, and
    // neither when the backend is unavailable. If both decline, the in-application conversion
    // replaces the whole buffer, so nothing they wrote remains.
    const bool native =
        OpenCV跟踪后端::是否可用() &&
        (整帧灰度(bgra, 方向, outW, outH, pixels.data()) ||
         OpenCV跟踪后端::准备灰度(bgra.data, static_cast<int64_t>(bgra.step[0]), w, h, 方向, outW, outH, pixels.data(),
                                  static_cast<int64_t>(pixels.size())));
    if (!native) pixels = 应用内灰度转换(bgra, 方向, outW, outH, 工作缩放(W, H, static_cast<double>(工作最长边)));
    std::optional<字节数组> jpeg;
    // A failed encoding leaves the preview absent and does not fail the frame.
    if (生成预览) jpeg = 跟踪帧缓存::编码预览JPEG(bgra, 方向, 预览最长边);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    return 跟踪工作帧(帧编号, 当前时间, outW, outH, std::move(pixels), jpeg, jpeg, 解码耗时, seconds);
}

}  // namespace velmora
