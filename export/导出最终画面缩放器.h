#pragma once
// Scales rendered pictures to the final output size when it differs from the
// render size.

#include <opencv2/core.hpp>

#include "export/导出画面缓冲池.h"

namespace velmora {

// Each axis on its own: the output size decides the aspect.
class 导出最终画面缩放器 {
public:
    // Throws 导出异常(渲染失败) for a size that is not finite or not positive.
    导出最终画面缩放器(double 宽, double 高);
    cv::Mat 缩放(const cv::Mat& 画面);

    int 宽() const { return 宽_; }
    int 高() const { return 高_; }

private:
    int 宽_;
    int 高_;
    导出画面缓冲池 池_;
};

}  // namespace velmora
