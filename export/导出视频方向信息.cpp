#include "export/导出视频方向信息.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "model/视频方向.h"

namespace velmora {

namespace {

导出像素尺寸 映射尺寸(const PreferredTransform& t, double w, double h) {
    // The corners (0, 0), (w, 0), (0, h), (w, h) mapped by the linear part;
    // the translation moves the box, not its size.
    const double xs[4] = {0, t.a * w, t.c * h, t.a * w + t.c * h};
    const double ys[4] = {0, t.b * w, t.d * h, t.b * w + t.d * h};
    const auto [x0, x1] = std::minmax_element(std::begin(xs), std::end(xs));
    const auto [y0, y1] = std::minmax_element(std::begin(ys), std::end(ys));
    return {std::abs(*x1 - *x0), std::abs(*y1 - *y0)};
}

}  // namespace

导出像素尺寸 导出视频方向信息::显示尺寸() const {
    return 映射尺寸(preferredTransform, physicalSize.宽 * 像素宽高比, physicalSize.高);
}

导出像素尺寸 导出视频方向信息::方形像素显示尺寸() const {
    return 映射尺寸(preferredTransform, physicalSize.宽, physicalSize.高);
}

导出视频方向信息 导出视频方向信息::读取(const VideoStreamInfo& 轨道, 导出像素尺寸 physicalSize) {
    导出视频方向信息 info;
    info.physicalSize = physicalSize;
    info.naturalSize = {std::abs(double(轨道.codedWidth)), std::abs(double(轨道.codedHeight))};
    info.preferredTransform = 轨道.transform;
    if (轨道.pixelAspectRatio) {
        const double r = 轨道.pixelAspectRatio->value();
        // A stated ratio far from any real one is taken for a damaged field.
        if (std::isfinite(r) && r >= 0.1 && r <= 10) info.像素宽高比 = r;
    }
    return info;
}

namespace 导出CoreImage方向 {

uint32_t 从变换(double a, double b) {
    switch (视频方向从仿射变换(a, b, 0, 0, 0, 0)) {
    case 视频方向::九十度: return 6;
    case 视频方向::一百八十度: return 3;
    case 视频方向::二百七十度: return 8;
    default: return 1;
    }
}

cv::Mat 应用(const cv::Mat& 画面, uint32_t 方向) {
    cv::Mat out;
    switch (方向) {
    case 6: cv::rotate(画面, out, cv::ROTATE_90_CLOCKWISE); return out;
    case 3: cv::rotate(画面, out, cv::ROTATE_180); return out;
    case 8: cv::rotate(画面, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
    default: return 画面;
    }
}

}  // namespace 导出CoreImage方向

}  // namespace velmora
