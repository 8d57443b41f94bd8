#include "export/导出最终画面缩放器.h"

#include <opencv2/imgproc.hpp>

#include "export/导出错误.h"

namespace velmora {

导出最终画面缩放器::导出最终画面缩放器(double 宽, double 高) : 宽_(导出画面边长(宽)), 高_(导出画面边长(高)) {}

cv::Mat 导出最终画面缩放器::缩放(const cv::Mat& 画面) {
    if (画面.empty()) 抛出导出错误(导出错误::渲染失败);
    cv::Mat out = 池_.取(高_, 宽_);
    // Area averaging when shrinking keeps fine detail from aliasing.
    const bool shrinking = 宽_ <= 画面.cols && 高_ <= 画面.rows;
    cv::resize(画面, out, out.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

}  // namespace velmora
