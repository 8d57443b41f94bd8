#pragma once
// A few reusable pictures (BGRA, or planes) for the renderer and the scaler: a picture is
// handed out again once nobody holds it any more, so a 1080p export does not
// fault in fresh pages for every frame. Private to the export engine; one
// pool per producer thread.

#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "export/导出错误.h"

namespace velmora {

// A picture side in whole pixels; 渲染失败 for one that is not finite, below 1 or too large.
inline int 导出画面边长(double v) {
    if (!std::isfinite(v) || !(v >= 1) || v > std::numeric_limits<int>::max()) 抛出导出错误(导出错误::渲染失败);
    return static_cast<int>(v);
}

class 导出画面缓冲池 {
public:
    // A picture of this size and type (BGRA unless told) whose pixels are undefined.
    cv::Mat 取(int 行数, int 列数, int 类型 = CV_8UC4) {
        for (auto& m : 缓冲_)
            if (m.u && m.u->refcount == 1 && m.rows == 行数 && m.cols == 列数 && m.type() == 类型) return m;
        if (缓冲_.size() >= 最大数量) 缓冲_.erase(缓冲_.begin());
        缓冲_.emplace_back(行数, 列数, 类型);
        return 缓冲_.back();
    }

private:
    // Pictures in flight between the pipeline stages stay referenced; beyond
    // this many the oldest is let go instead of growing the pool.
    static constexpr size_t 最大数量 = 16;
    std::vector<cv::Mat> 缓冲_;
};

}  // namespace velmora
