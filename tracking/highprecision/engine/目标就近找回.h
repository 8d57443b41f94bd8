#pragma once
// Where a box whose look failed finds the target close by: a few pixels
// beside it, where the last step's motion takes it, or at a size a little
// nearer the one the look last held at.

#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/highprecision/高精度跟踪工具.h"
#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora::高精度跟踪核心 {

// The look is the target's: a template resembles what the box holds, most
// of the target's parts do, and no card leaves it flat where the target had
// texture.
bool 外观相符(double 分数, double 相符比例, double 平坦比例, const 高精度跟踪配置& 配置);

// The scales to look at besides 当前 (first in the list): 5 and 10 % either
// way and 确认 (the one the look last held at), each kept only once, and
// only where it lies within a tenth of 确认 or nearer the drawn size (1) or
// 确认 than 当前 does.
std::vector<double> 找回候选尺度(double 当前, double 确认);

struct 就近找回结果 {
    cv::Point2d 中心;
    double 尺度 = 1;
    模板验证结果 外观;
};

// The box of 初始尺寸 x 尺度, turned by 转角, at each of 找回候选尺度(尺度,
// 确认尺度), moved on a grid of a fifth of a quarter of its shorter side
// (the radius) around 中心 and around each of 其他中心 that lies further than
// the radius from those before it; of the places whole inside 画面 whose look (比较) holds,
// the one with the best score. None where it holds nowhere, and where the
// box at 中心 is not whole inside 画面 (the look compares the whole
// template, so a target partly out would be matched on what is left);
// 中心 itself at 尺度 is not looked at again.
std::optional<就近找回结果> 就近寻找(cv::Size2d 画面, cv::Size2d 初始尺寸, cv::Point2d 中心,
                                     const std::vector<cv::Point2d>& 其他中心,
                                     double 尺度, double 确认尺度, double 转角, const 高精度跟踪配置& 配置,
                                     const std::function<模板验证结果(const 转动框&)>& 比较);

// Of the places 粗点 (in their order) and then the 24 about the best of them
// on a grid of 细步, those 可看 lets through, the one whose look (比较) can be
// judged with the best score; the first of equal ones. None where no look
// can be judged.
std::optional<std::pair<cv::Point2d, 模板验证结果>> 粗细寻找(
    const std::vector<cv::Point2d>& 粗点, double 细步, const std::function<bool(cv::Point2d)>& 可看,
    const std::function<模板验证结果(cv::Point2d)>& 比较);

// After the box was carried through a whip pan by the whole picture's
// shift, which a smeared picture lets be told only roughly (a fifth of the
// pan short, or more), the target is looked for at its size on a grid of 3
// px within 半径 of 中心, then 1 px about the best place; of the places
// whole inside 画面, the best whose look holds with a score of at least
// 模板更新最低相似度 (as firmly as a template is learned from, since the
// search is wide). None where it holds nowhere.
std::optional<就近找回结果> 镜头带动后寻找(cv::Size2d 画面, cv::Size2d 初始尺寸, cv::Point2d 中心, double 半径,
                                         double 尺度, double 转角, const 高精度跟踪配置& 配置,
                                         const std::function<模板验证结果(const 转动框&)>& 比较);

}  // namespace velmora::高精度跟踪核心
