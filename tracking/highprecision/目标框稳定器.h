#pragma once
// The filters that keep the tracked box steady: the position stabilizer
// (robust grid-median displacement, an optional pull towards a confirmed
// template match, blended with a constant-velocity prediction), the
// rotation gate of the fitted similarity, and the scale stabilizer (median
// of recent scales, limited per frame and per second, a dead zone, and a
// confidence-weighted step). One of each per tracking direction.

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/跟踪位置诊断.h"
#include "tracking/highprecision/OpenCV特征跟踪.h"
#include "tracking/highprecision/高精度跟踪工具.h"

namespace velmora {

struct 位置稳定输入 {
    cv::Rect2d 前一框;
    cv::Rect2d 运动预测框;
    std::vector<跟踪特征对应> 内点对应;
    int64_t 总特征点数 = 0;
    int64_t 有效特征点数 = 0;
    int64_t 内点数 = 0;
    double 平均前后向误差 = 0;
    double 运动残差 = 0;
    double 模板分数 = 0;
    std::optional<double> 模板峰值清晰度;
    std::optional<cv::Point2d> 模板校正中心;
    double 当前时间 = 0;
    double 帧间隔 = 0;  // negative when tracking backward
    cv::Size2d 视频尺寸;
    // The fitted turn and scale of the step. Each inlier votes for where the
    // box's centre went with them undone, so that on a turning target the
    // points far from the centre do not pull the box along their arcs.
    double 测量旋转弧度 = 0;
    double 测量缩放 = 1;
};

struct 位置稳定结果 {
    cv::Point2d 预测中心;
    cv::Point2d 测量中心;
    cv::Point2d 应用中心;
    cv::Point2d 稳健位移;
    double 置信度 = 0;
    cv::Point2d 速度;
    double 空间覆盖率 = 0;
    bool 是否采用测量 = false;
    bool 是否使用模板校正 = false;

    跟踪位置诊断 诊断() const;
};

struct 目标框位置稳定器 {
    int64_t 网格列数 = 4;
    int64_t 网格行数 = 4;
    double 最低测量置信度 = 0.42;
    double 强测量置信度 = 0.68;
    double 最大速度每秒 = 2400;
    std::optional<cv::Point2d> 当前中心;
    cv::Point2d 当前速度{0, 0};
    std::optional<double> 上次时间;

    位置稳定结果 更新(const 位置稳定输入& 输入);
    void 重置();
    static cv::Point2d 框中心(const cv::Rect2d& r) { return 矩形工具::中心(r); }
};

struct 旋转门控结果 {
    二维相似变换 变换;
    double 原始旋转弧度 = 0;
    double 应用旋转弧度 = 0;
    double 置信度 = 0;
};

namespace 目标框变换门控器 {
// The rotation scaled by 1, 0.5 or 0.18 by the evidence's confidence,
// limited to +-0.35 rad, about 中心点 (whose image stays where it was).
旋转门控结果 门控旋转(const 二维相似变换& 变换, int64_t 有效特征点数, int64_t 内点数, double 平均前后向误差,
                      double 运动残差, cv::Point2d 中心点);
}

struct 尺度置信度输入 {
    int64_t 总特征点数 = 0;
    int64_t 有效特征点数 = 0;
    int64_t 内点数 = 0;
    double 平均前后向误差 = 0;
    double 运动残差 = 0;
    double 模板分数 = 0;
    double 帧间隔 = 0;  // only its absolute value counts
    double 原始尺度 = 1;
    std::optional<double> 模板尺度;
    double 模板置信度 = 0;
    double 旋转置信度 = 0;
};

struct 尺度稳定结果 {
    double 原始尺度 = 1;
    double 估计尺度 = 1;
    double 应用尺度 = 1;
    double 置信度 = 0;
    int64_t 内点数量 = 0;
    double 残差 = 0;
    bool 是否采用新尺度 = false;
    double 预测尺度 = 1;
    std::optional<double> 模板尺度;
    double 尺度速度 = 0;
    bool 是否处于死区 = false;
};

struct 目标框尺度稳定器 {
    int64_t 窗口长度 = 5;
    double 最低置信度 = 0.45;
    int64_t 最低有效特征点数 = 6;
    int64_t 最低内点数 = 4;
    double 最大单帧变化比例 = 0.12;
    double 静止死区比例 = 0.006;
    double 最大尺度变化每秒 = 0.9;
    double 当前尺度 = 1.0;
    double 尺度速度 = 0;
    double 尺度置信度 = 0;
    std::vector<double> 候选尺度;

    尺度稳定结果 更新(const 尺度置信度输入& 输入);
    void 重置(double 初始尺度);
    // The per-frame change limit at a frame interval (0.12 at 30 fps, 0.06 at 60).
    double 单帧限值(double 帧间隔) const;
};

}  // namespace velmora
