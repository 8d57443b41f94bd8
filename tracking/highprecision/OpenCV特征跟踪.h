#pragma once
// Corner detection and forward-backward point tracking of the high-precision
// tracker through the companion library. Absent instead of failing; the
// realism statistics record whether the native path really ran.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/OpenCV真实性统计器.h"
#include "model/跟踪算法后端.h"
#include "model/跟踪质量状态.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora {

struct 跟踪特征对应 {
    cv::Point2d 起始点;
    cv::Point2d 结束点;
    double 前后向误差 = 0;
    bool 有效 = false;
    friend bool operator==(const 跟踪特征对应&, const 跟踪特征对应&) = default;
};

struct 光流处理统计 {
    double 金字塔耗时 = 0;
    double 光流耗时 = 0;
    double 前后向耗时 = 0;
    跟踪算法后端 实际后端 = 跟踪算法后端::openCV;
    std::optional<std::string> 回退原因;

    // Negative and NaN times become 0.
    光流处理统计(double 金字塔耗时, double 光流耗时, double 前后向耗时, 跟踪算法后端 实际后端,
                 std::optional<std::string> 回退原因);
    friend bool operator==(const 光流处理统计&, const 光流处理统计&) = default;
};

namespace OpenCV跟踪后端 {

std::optional<std::vector<cv::Point2d>> 检测特征点(const 跟踪工作帧& 工作帧, const 高精度跟踪配置& 配置,
                                                   跟踪方向来源 方向, OpenCV真实性统计器* 统计器,
                                                   const cv::Rect2d& 区域);

std::optional<std::pair<std::vector<跟踪特征对应>, 光流处理统计>> 跟踪特征点(
    const 跟踪工作帧& 前一帧, const 跟踪工作帧& 当前帧, const std::vector<cv::Point2d>& 点,
    const 高精度跟踪配置& 配置, std::optional<cv::Rect2d> 区域, 跟踪方向来源 方向, OpenCV真实性统计器* 统计器);

}  // namespace OpenCV跟踪后端

}  // namespace velmora
