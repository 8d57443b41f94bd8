#pragma once
// The per-frame step of one tracking direction of the high-precision
// engine. A direction keeps one streaming state (the last frame, the box in
// working pixels, the features, the two templates, the stabilizers, the
// quality machine and the template scheduler); each next frame is measured
// with optical flow and a robust similarity, the box is moved, rescaled and
// stabilized, the quality is graded and the state advanced. Once the quality
// machine confirms the loss the state no longer changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/OpenCV真实性统计器.h"
#include "model/归一化跟踪框.h"
#include "model/跟踪帧结果.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/highprecision/engine/目标副本辨别.h"
#include "tracking/highprecision/目标框稳定器.h"
#include "tracking/highprecision/高精度跟踪工具.h"
#include "tracking/highprecision/高精度跟踪规则.h"
#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora::高精度跟踪核心 {

struct 流式方向状态 {
    跟踪工作帧 当前帧;
    cv::Rect2d 当前框;
    灰度模板 原始模板;
    灰度模板 自适应模板;
    std::vector<cv::Point2d> 当前特征点;
    跟踪方向来源 方向 = 跟踪方向来源::forward;
    高精度跟踪配置 配置;
    OpenCV真实性统计器* OpenCV真实性统计 = nullptr;  // the engine's; may be null
    int64_t 帧序号 = 0;
    跟踪质量状态机 质量状态机;
    目标框位置稳定器 位置稳定器;
    目标框尺度稳定器 尺度稳定器;
    模板验证调度器 模板调度;
    跟踪算法后端 实际后端 = 跟踪算法后端::未知;
    std::optional<std::string> 最近回退原因;
    double 最近原始模板分数 = 1.0;
    double 最近自适应模板分数 = 1.0;
    double 最近相符比例 = 1.0;  // of the last look check that could judge
    double 最近平坦比例 = 0.0;  // of the last look check that could judge
    bool 已失败 = false;
    double 初始化模板耗时 = 0;
    double 初始化特征耗时 = 0;
    double 初始化总耗时 = 0;
    // The target as an oriented box: the initial box's size, turned by the
    // accumulated rotation and scaled by the stabilized accumulated scale;
    // the tracked box is its axis-aligned outline. The accumulated measured
    // scale (the product of the per-frame scales) is what the scale
    // stabilizer smooths.
    cv::Size2d 初始框尺寸{};
    double 累计旋转弧度 = 0;
    double 累计测量尺度 = 1;
    // The oriented box's centre. It may lie near or past the picture's edge
    // while the target leaves the picture in part; 当前框 is the part of the
    // outline inside the picture, whose centre is not the target's then.
    cv::Point2d 目标中心{};
    // How far the oriented box's centre moved over the last step that moved
    // it (px).
    cv::Point2d 最近步位移{};
    // How far its outline moves a step of late (the centre's move and the
    // turn's at the box's corners): each step that moves it weighs 0.3
    // against the steps before (px).
    double 近来步长 = 0;
    // The scale of the last step whose look was judged at its box and held
    // as firmly as a template is learned from.
    double 外观确认尺度 = 1;
    // The interval of the last step between frames no more than half a
    // second apart, s (0 before one).
    double 最近常规帧间隔 = 0;
    // The mean grey level of 当前帧 and of the frame the raw template was
    // cut from, and how many steps in a row the whole picture has differed
    // from 当前帧 (a flash) so far.
    double 当前帧亮度 = 0;
    double 模板帧亮度 = 0;
    int64_t 画面变化帧数 = 0;
    // How many steps in a row the box has been carried by the camera's
    // shift, its points unable to follow (see 测量运动).
    int64_t 镜头带动帧数 = 0;
    // How far (px) the box has been carried so since its look was last
    // firmly confirmed at it, and the frame, the target's centre and its
    // turn before the first such carry: a smeared picture tells the
    // camera's shift only roughly, the frame before the pan and a sharp one
    // after it tell it well.
    double 镜头带动距离 = 0;
    std::optional<跟踪工作帧> 带动前帧 = std::nullopt;
    cv::Point2d 带动前中心{};
    double 带动前转角 = 0;
    // The frame, the target's centre and its turn at the last step whose
    // look was firmly confirmed at its box: a whip pan whose smeared points
    // still followed part of the way, a target moving on its own the while,
    // leaves the box short of the target without being carried, and the
    // whole picture's shift since that frame tells where the target went.
    std::optional<跟踪工作帧> 确认帧 = std::nullopt;
    cv::Point2d 确认中心{};
    double 确认转角 = 0;
    int64_t 确认序号 = 0;  // the step's 帧序号
    // Whether a step since then found the camera moving further than the
    // points could follow (a copy of the target passing by moves no camera).
    bool 确认后镜头移动 = false;
    // A box drawn around a turned target holds background in its corners,
    // which the look must not judge: over the first steps the frame the
    // raw template was cut from is kept, and each of the template's cells
    // gathers votes for holding the target or background (see
    // 模板验证器::区分目标与背景); 目标样本 flags the template samples the
    // look compares (empty: all of them).
    std::optional<跟踪工作帧> 起始帧 = std::nullopt;
    std::vector<int> 目标票 = {};
    std::vector<int> 背景票 = {};
    std::vector<bool> 目标样本 = {};
    // The scale (against the drawn box) of the last step reported good.
    double 担保尺度 = 1;
    // The drawn template's score at the look last judged by that step, and
    // the better of the two templates' scores there.
    double 担保外观 = 0;
    double 担保最高外观 = 1;
    // The look a place a search moved the box to owes before the box is
    // reported good or warning again, where the look held there less firmly
    // than on the target (see 找回所欠外观).
    std::optional<double> 找回欠外观 = std::nullopt;
    // A place a search moved the box to, with the step it was found on and
    // the target's speed before (see 找回动向未证); the whole picture's
    // shift since, over the steps it was measured on; whether the box's
    // moves since were found unlike it.
    struct 找回动向 {
        cv::Point2d 起点{};
        cv::Point2d 速度{};
        int64_t 序号 = 0;
        cv::Point2d 画面位移{};
        bool 不符 = false;
    };
    std::optional<找回动向> 找回待证 = std::nullopt;
    // Where the target was last vouched for, against which a box that
    // vouches again after steps that did not is watched (a copy of the
    // target may have taken it).
    副本守望 副本 = {};

    // From the initialization frame and the normalized initial box; none when
    // no raw template can be cut. An empty feature list is accepted here.
    static std::optional<流式方向状态> 创建(const 跟踪工作帧& 初始帧, 跟踪方向来源 方向, const 高精度跟踪配置& 配置,
                                            OpenCV真实性统计器* 统计, double x, double y, double width, double height);

    // The box grown by max(0.85 x its longer side, 32) on every side, within the frame.
    cv::Rect2d 搜索区域() const;
    int64_t 特征点数量() const { return static_cast<int64_t>(当前特征点.size()); }
};

// One frame of the direction; never throws. The result's 处理进度 is a
// placeholder that the engine replaces.
跟踪帧结果 处理帧(const 跟踪工作帧& 帧, 流式方向状态& 状态);

// A pixel box of a W x H frame as a normalized box, from its corners clamped
// to the frame (so an edge-touching box cannot round past 1); none for a box
// that is empty or not a number.
std::optional<归一化跟踪框> 归一化像素框(const cv::Rect2d& 框, double W, double H);

struct 高精度方向结果 {
    std::vector<跟踪帧结果> 帧结果;
    bool 到达边界 = true;
};

// A whole direction over frames already in memory, from 初始索引 towards the
// end (forward) or the start (backward) of the array.
高精度方向结果 跟踪方向(const std::vector<跟踪工作帧>& 帧数组, int64_t 初始索引, 跟踪方向来源 方向,
                        const 高精度跟踪配置& 配置, const std::function<bool()>& 是否继续, OpenCV真实性统计器* 统计,
                        double x, double y, double width, double height);

}  // namespace velmora::高精度跟踪核心
