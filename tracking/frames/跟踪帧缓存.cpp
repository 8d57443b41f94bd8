/*
 * Encodes a small upright JPEG from a decoded frame. It shrinks first, so that dropping alpha,
 * turning and encoding work on the reduced picture.
 */
#include "tracking/frames/跟踪帧缓存.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace velmora::跟踪帧缓存 {

std::optional<字节数组> 编码预览JPEG(const cv::Mat& bgra, 视频方向 方向, int64_t 最长边) {
    if (bgra.empty() || bgra.type() != CV_8UC4) return std::nullopt;
    try {
        const double longest = static_cast<double>(std::max(bgra.cols, bgra.rows));
        // A requested side of 640 turns 1920 x 1080 into 640 x 360. A request of 100 is raised to
        // 320, and the cap of 1 leaves smaller frames at their own size.
        const double s = std::min(static_cast<double>(std::max<int64_t>(最长边, 320)) / longest, 1.0);
        cv::Mat scaled;
        if (s < 1) {
            const int w = std::max(1, static_cast<int>(std::round(bgra.cols * s)));
            const int h = std::max(1, static_cast<int>(std::round(bgra.rows * s)));
            cv::resize(bgra, scaled, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        } else {
            scaled = bgra;
        }
        cv::Mat bgr;
        // JPEG has no alpha channel, so it is removed before encoding.
        cv::cvtColor(scaled, bgr, cv::COLOR_BGRA2BGR);
        const cv::Mat oriented = 按方向转正(bgr, 方向);
        字节数组 out;
        if (!cv::imencode(".jpg", oriented, out, {cv::IMWRITE_JPEG_QUALITY, JPEG质量}) || out.empty())
            return std::nullopt;
        return out;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

}  // namespace velmora::跟踪帧缓存
