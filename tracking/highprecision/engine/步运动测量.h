#pragma once
// What the flow and the motion model measure over one step of a direction.
// The flow of single points reaches some forty working pixels down its
// pyramid; a camera whipping past at eighty source pixels a frame moves the
// target further than that, and the step would measure nothing (or a few
// stray points) while the target is sharp and in view a little later. So a
// step whose points mostly failed to follow is measured once more from the
// frame before moved by the camera's shift, where only the rest of the
// motion is left to the flow.

#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/highprecision/engine/高精度跟踪核心.h"

namespace velmora::高精度跟踪核心 {

struct 运动测量 {
    光流处理统计 光流;
    std::vector<跟踪特征对应> 有效;  // the valid correspondences, from the points of 当前帧
    double 平均误差 = std::numeric_limits<double>::infinity();  // forward-backward, over those with a finite error
    std::optional<鲁棒运动估计结果> 估计;
    double RANSAC耗时 = 0;
    // The whole picture's shift over the step (working px), where the step
    // looked for it and it was too far for the flow; the points were then
    // followed from the frame before moved by it.
    std::optional<cv::Point2d> 镜头位移;
    double 镜头耗时 = 0;

    std::optional<double> 残差() const { return 估计 ? std::optional<double>(估计->残差) : std::nullopt; }
    int64_t 内点数() const { return 估计 ? int64_t(估计->内点索引.size()) : 0; }
};

// The step's measurement over `区域` of 帧 from S's points in S.当前帧; where
// fewer than half of them stay with the fitted motion and the camera moved
// further than the flow follows, the measurement from the shifted frame
// before, when more of the points stay with its motion.
运动测量 测量运动(const 跟踪工作帧& 帧, const 流式方向状态& S, const cv::Rect2d& 区域);

}  // namespace velmora::高精度跟踪核心
