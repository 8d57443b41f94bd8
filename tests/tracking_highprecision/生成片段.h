#pragma once
// Clips with a known target for the high-precision engine's tests: a square
// of coarse noise on a finer, dimmer noise background that moves, scales and
// turns along a known path (or leaves the picture in part and comes back), written as H.264 at any frame rate, optionally
// with a gap in the timestamps, a frame from which the target vanishes, or a
// flat card that slides over the target, hides it and slides away.

#include <array>
#include <filesystem>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>

#include "model/归一化跟踪框.h"

namespace velmora::test {

struct 目标路径 {
    int 宽 = 1280, 高 = 720;
    double 边 = 150;  // the target's side at scale 1
    // Moving, scaling 0.8...1.25 and turning +-20 degrees over 10 s.
    bool 变换 = true;
    // How fast it moves to the right, in picture widths a second.
    double 横移 = 0.04;
    // The largest turn either way, in degrees, and the period of the
    // scaling, turning and bobbing, in seconds.
    double 旋转幅度度 = 20;
    double 周期秒 = 10;
    // Above 0: an upright target of its first size instead, moving from the
    // middle to the right until this share of its width is past the
    // picture's edge (at half the period), then back.
    double 最大出画比例 = 0;

    cv::Point2d 中心(double t) const;
    double 尺度(double t) const;
    double 旋转弧度(double t) const;
    std::array<cv::Point2d, 4> 角点(double t) const;
    // The axis-aligned box around the turned square, in pixels.
    cv::Rect2d 外框(double t) const;
    归一化跟踪框 归一化外框(double t) const;
};

struct 片段参数 {
    目标路径 路径;
    double 帧率 = 30;
    int 帧数 = 300;
    // Frames from this index on are 间隔秒 later than the rate says.
    std::optional<int> 间隔起点;
    double 间隔秒 = 0;
    // From this index on the whole picture is flat gray: nothing to follow.
    std::optional<int> 消失起点;
    // A flat grey card standing in the picture that hides the passing target
    // wholly from the first to the second frame index.
    std::optional<std::pair<int, int>> 遮挡帧;
};

// Writes the clip; returns the time of frame i.
std::filesystem::path 写入片段(const std::filesystem::path& file, const 片段参数& p);
double 帧时间(const 片段参数& p, int i);

double 交并比(const cv::Rect2d& a, const cv::Rect2d& b);
// The card of frame i in pixels (empty when none), and the share of the
// target's area it hides (0 to 1).
cv::Rect2d 遮挡卡片(const 片段参数& p, int i);
double 遮挡比例(const 片段参数& p, int i);

}  // namespace velmora::test
