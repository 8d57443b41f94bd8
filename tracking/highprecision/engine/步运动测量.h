#pragma once
// What the flow and the motion model measure over one step of a direction,
// and what a step does when a camera whipping past leaves its points behind.
// The flow of single points reaches some forty working pixels down its
// pyramid; a camera whipping past at eighty source pixels a frame moves the
// target further than that, and smears it. So a step whose points mostly
// failed to follow is measured once more from the frame before moved by the
// whole picture's shift, where only the rest of the motion is left to the
// flow; and where that does not hold them either, the box is carried by the
// shift until the points follow again.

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
    // The whole picture's shift over the step where it was looked for (most
    // points failed to follow) and was too far for the flow, whether or not
    // the points were then followed by it: a target moving on its own as the
    // pan begins is not followed so, yet the camera moved as far.
    std::optional<cv::Point2d> 画面位移;
    double 镜头耗时 = 0;

    std::optional<double> 残差() const { return 估计 ? std::optional<double>(估计->残差) : std::nullopt; }
    int64_t 内点数() const { return 估计 ? int64_t(估计->内点索引.size()) : 0; }
};

// The step's measurement over `区域` of 帧 from S's points in S.当前帧; where
// fewer than half of them stay with the fitted motion, the camera moved 8
// px or more and the target's outline moved little of late beside that (a
// quarter of it at most, or the box is being carried through a pan), the
// measurement from the shifted frame before, when more of the points stay
// with its motion; 镜头位移 is the shift then.
运动测量 测量运动(const 跟踪工作帧& 帧, const 流式方向状态& S, const cv::Rect2d& 区域);

// A camera whipping past smears the picture along its path: the points,
// cut on a sharp frame, find nothing alike on a smeared one at any shift,
// and the target's look is as smeared. What still tells where the target
// went is the whole picture's shift, and a target moving with the scene
// went with it. So where 测量 found the camera moving far and few of the
// points following (and the caller found the look failing where they put
// the target), the direction is advanced to 帧 with the box, the
// target's centre and the points carried by the shift (for at most 10 steps
// in a row); true then, and the step's box stands in doubt. A target the
// camera follows stays sharp, and its points with it.
bool 随镜头带动(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& 测量, double 亮度);

}  // namespace velmora::高精度跟踪核心
