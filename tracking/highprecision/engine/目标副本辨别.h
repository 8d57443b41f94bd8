#pragma once
// An identical copy of the target that passes over it takes the box's
// points and look with it: once it has covered the target and goes its own
// way, the box follows the copy, its look holding as well as ever. What
// tells the two apart is where the target was last vouched for and how it
// moved then: a box that vouches again after steps that did not is watched
// against that place, carried on by that speed, and where the target's look
// holds there, nearer the place than the box, the box is on the copy.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <opencv2/core/types.hpp>
#include <optional>

#include "tracking/highprecision/高精度跟踪工具.h"
#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora::高精度跟踪核心 {

struct 担保位置 {
    cv::Point2d 中心{};
    cv::Point2d 速度{};  // px per step
    int64_t 序号 = 0;    // the step's 帧序号
    double 尺度 = 1;     // the box's, against the drawn one

    // Carried on by the speed over 最长外推步数 steps at most: a target's
    // speed holds for a few steps, and a target drifting a pixel a step
    // that slows and turns back (or a shake that moved it so) is no
    // further on for the twenty steps a copy covered it. Carried on over
    // them, the place went a pixel a step the copy's way, most of the way
    // to the box that left the target with the copy.
    cv::Point2d 预计中心(int64_t 序号此时) const {
        return 中心 + 速度 * double(std::min<int64_t>(序号此时 - 序号, 最长外推步数));
    }
    static constexpr int64_t 最长外推步数 = 10;
};

struct 副本守望 {
    // The last step reported good, with its speed of late.
    std::optional<担保位置> 最近担保;
    // Whether a step since then was not reported good.
    bool 担保中断 = false;
    // How far the whole picture moved since then, over the steps that
    // found the camera moving further than the points could follow (px).
    double 担保后画面位移 = 0;
    // Whether the look, judged at the box, failed on a step since then
    // with the box not flat: a copy passing over the target may have taken
    // the box's points (a flat card over it takes none).
    bool 外观中断 = false;
    // Where the target was last vouched for before the box vouched again
    // after steps that did not; kept over 最长守望步数 vouched steps in a row.
    std::optional<担保位置> 守望位置;
    int64_t 守望起始序号 = 0;
    int64_t 连续担保步数 = 0;

    static constexpr int64_t 最长守望步数 = 90;
    // Over the first steps of the watch a box that has left the watched
    // place vouches no further than a warning, and one that has left it by
    // half its side not at all: the copy goes its own way while still over
    // most of the target, where the look can't tell which. A box that
    // vouched within them and then stopped begins them again on its return
    // (see 开始守望).
    static constexpr int64_t 起初守望步数 = 15;
    // Whether a box over the first steps left the watched place by half its
    // side: the watch found it gone, and a return does not begin them again
    // (a fast target bouncing off the picture's edge leaves the place, which
    // is carried on over a few steps only, and the box, reported suspected
    // over every return in a row, ended the run).
    bool 起初离去 = false;

    // How far the box at 框中心 has left the watched place on the watch's
    // first steps, in its shorter side 边长 (0 past them or without a watch).
    double 起初离开(int64_t 序号, cv::Point2d 框中心, double 边长) const {
        if (!守望位置 || 序号 - 守望起始序号 >= 起初守望步数 || !(边长 > 0)) return 0;
        return cv::norm(框中心 - 守望位置->预计中心(序号)) / 边长;
    }

    // Whether the target, last vouched for at 最近担保, could not have come
    // to 处 by step 序号: further from there than twice its pace (its speed
    // then or 步长, how far the box went a step of late, the more) over
    // each step since, a tenth of its shorter side 边长 and the picture's
    // move since besides. A fast target the box fell behind, or one
    // turning back at the picture's edge, is found again within its pace; a
    // copy passing over a slow one hides most of it, and the look holds
    // best on the copy, further off. Not once the picture moved a quarter
    // of the side since (a pan): smeared pictures tell its shift short.
    bool 不可到达(cv::Point2d 处, int64_t 序号, double 步长, double 边长) const {
        if (!最近担保 || !(边长 > 0) || 担保后画面位移 >= 0.25 * 边长) return false;
        const double pace = std::max(cv::norm(最近担保->速度), 步长);
        const double steps = double(std::max<int64_t>(1, 序号 - 最近担保->序号));
        return cv::norm(处 - 最近担保->中心) >
               可到达步速倍数 * pace * steps + 可到达余量 * 边长 + 担保后画面位移;
    }
    static constexpr double 可到达步速倍数 = 2;
    static constexpr double 可到达余量 = 0.1;

    // A step about to be reported good after steps that were not begins
    // the watch at once: the box that first vouches again may already be on
    // the copy, and it is judged against the place too. 边长 is the shorter
    // side of the box last reported good (0 where not known).
    void 开始守望(int64_t 序号, double 边长 = 0);
    // After each step that made a box: its centre, its move over the step,
    // its scale and whether it is reported good.
    void 记录(cv::Point2d 中心, cv::Point2d 步位移, double 尺度, int64_t 序号, bool 报告良好);
    // The target was seen at 中心 on step 序号 while the box was on a copy:
    // the watch is drawn towards it by at most 最大跟随步长 a step, as far
    // as a shake moves a still target, so that a copy still over the place
    // and drifting off slowly does not draw the watch away with it.
    void 跟随(cv::Point2d 中心, int64_t 序号);
    static constexpr double 最大跟随步长 = 2;

    // The step the target was last seen away from the box (跟随), the box
    // on a copy. The copy goes on with the box, and the look the watch
    // found the target by fails there soon after, where the place, carried
    // on by a speed of before, leaves a target that turned: a box shown on
    // a copy is held to the place the target was last seen at for
    // 最长守望步数 steps from then.
    std::optional<int64_t> 副本上序号;
    // How far the box at 框中心 is from the place, in its shorter side
    // 边长, where it left the place by half its side over the first steps
    // (0 otherwise, or past 最长守望步数 steps from the watch's start): the
    // copy leaves the target with the box while its look there is still
    // lowered by the copy beside it. Past the first steps a box no nearer
    // than half its side vouches no further than a warning, one three
    // quarters of its side off not at all. Only where the target at its
    // speed could not have gone a quarter of the side from the place since
    // it was last known there: a fast target bouncing off the picture's
    // edge leaves the place at once, and its box, suspected on it step
    // after step, was lost.
    double 离去未回(int64_t 序号, cv::Point2d 框中心, double 边长) const {
        if (!起初离去 || !守望位置 || !(边长 > 0) || 序号 - 守望起始序号 >= 最长守望步数) return 0;
        if (cv::norm(守望位置->速度) * double(序号 - 守望位置->序号) >= 0.25 * 边长) return 0;
        return cv::norm(框中心 - 守望位置->预计中心(序号)) / 边长;
    }
    // Whether the box at 框中心, of shorter side 边长, is still held on the
    // copy: shown there within those steps and not back within a quarter
    // of its side of the place. Not for a target whose speed takes it a
    // quarter of its side over the steps the place is carried on: a fast
    // blurred target outruns the place, and the look about it found one
    // away from the box on the target.
    bool 仍在副本(int64_t 序号, cv::Point2d 框中心, double 边长) const {
        if (!守望位置 || !副本上序号 || 序号 - *副本上序号 >= 最长守望步数) return false;
        if (cv::norm(守望位置->速度) * double(担保位置::最长外推步数) >= 0.25 * 边长) return false;
        return cv::norm(框中心 - 守望位置->预计中心(序号)) > 0.25 * 边长;
    }
};

// Where the target is when a box reported as tracked at 框中心 is on a copy:
// the watch is on, the box lies more than a quarter of the target's shorter
// side (of 尺寸, turned by 转角) from where the watched place is carried to
// by now, and about that place (within half that side, on a grid of a tenth
// of it, then finely about the best) the look (比较) holds, with a score of
// 最低分数 or more, somewhere nearer the place than the box and a quarter of
// the side away from it. Only places whole inside 画面 are looked at. None
// where the box is not shown to be on a copy.
std::optional<cv::Point2d> 副本处目标(const 副本守望& 守望, int64_t 序号, cv::Size2d 画面, cv::Point2d 框中心,
                                      cv::Size2d 尺寸, double 转角, double 最低分数, const 高精度跟踪配置& 配置,
                                      const std::function<模板验证结果(const 转动框&)>& 比较);

}  // namespace velmora::高精度跟踪核心
