#pragma once
// The per-frame measuring tools of the high-precision tracker: corner
// detection in the target box, pyramidal optical flow with a
// forward-backward check, a deterministic RANSAC similarity fit, and gray
// templates with a local template search. Each asks the companion library
// first where it can and falls back to its own algorithm; none throws.
// Coordinates are working-image pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "model/OpenCV真实性统计器.h"
#include "model/跟踪算法后端.h"
#include "model/跟踪质量状态.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/highprecision/OpenCV特征跟踪.h"
#include "tracking/highprecision/高精度跟踪配置.h"
#include "tracking/planar/平面几何.h"

namespace velmora {

// Rectangle helpers with the platform geometry's meaning: a standardized
// rectangle has non-negative sides; an intersection that is empty (or a
// rectangle with a NaN) is the null rectangle, for which 是否空 holds.
namespace 矩形工具 {
bool 是否空(const cv::Rect2d& r);
cv::Rect2d 交集(const cv::Rect2d& a, const cv::Rect2d& b);
cv::Point2d 中心(const cv::Rect2d& r);
// The whole of r lies in a picture of size 画面 (its edges may touch it).
bool 完全在内(const cv::Rect2d& r, cv::Size2d 画面);
}  // namespace 矩形工具

// --- Feature detection -----------------------------------------------------------

struct 特征点检测结果 {
    std::vector<cv::Point2d> 点;
    跟踪算法后端 实际后端 = 跟踪算法后端::未知;
    std::optional<std::string> 回退原因;
};

namespace 特征点检测器 {
inline constexpr const char* 区域过小原因 = "目标区域过小";
// Corners inside the box trimmed by 特征检测边缘收缩比例 on every side (at
// least 2 px): the companion library's corners, or else an in-application
// Harris detector on a 4 x 4 grid of the box.
特征点检测结果 检测(const 跟踪工作帧& 工作帧, const 高精度跟踪配置& 配置, 跟踪方向来源 方向,
                    OpenCV真实性统计器* 统计器, const cv::Rect2d& 区域);
// The in-application detector alone on an already trimmed region.
std::vector<cv::Point2d> Harris检测(const 跟踪工作帧& 工作帧, const 高精度跟踪配置& 配置, const cv::Rect2d& 区域);
}  // namespace 特征点检测器

// --- Pyramidal optical flow ------------------------------------------------------

struct 光流估计结果 {
    cv::Point2d 结束点;
    double 误差 = 0;
    bool 有效 = false;
};

namespace 金字塔光流 {
// One correspondence per point, in order. The native result is taken when at
// least ceil(n / 4) points came back valid; otherwise the in-application
// tracker runs and the fallback is recorded.
std::pair<std::vector<跟踪特征对应>, 光流处理统计> 跟踪(const 跟踪工作帧& 前一帧, const 跟踪工作帧& 当前帧,
                                                      const std::vector<cv::Point2d>& 点, const 高精度跟踪配置& 配置,
                                                      std::optional<cv::Rect2d> 区域, 跟踪方向来源 方向,
                                                      OpenCV真实性统计器* 统计器);
// max(1, 层数) levels, each half the previous one (2 x 2 box average, truncating).
std::vector<跟踪工作帧> 构建金字塔(const 跟踪工作帧& 帧, int64_t 层数);
// One point (level-0 coordinates of the first pyramid) tracked coarse to fine.
光流估计结果 跟踪单点(const std::vector<跟踪工作帧>& 起始金字塔, const std::vector<跟踪工作帧>& 目标金字塔,
                      const 高精度跟踪配置& 配置, cv::Point2d 点);
}  // namespace 金字塔光流

// --- Robust similarity -----------------------------------------------------------

struct 二维相似变换 {
    cv::Point2d 平移{0, 0};
    double 缩放 = 1;
    double 旋转弧度 = 0;

    static 二维相似变换 恒等() { return {}; }
    cv::Point2d 应用(cv::Point2d p) const;
    friend bool operator==(const 二维相似变换&, const 二维相似变换&) = default;
};

struct 鲁棒运动估计结果 {
    二维相似变换 变换;
    std::vector<int64_t> 内点索引;
    double 残差 = 0;
};

namespace 运动模型估计器 {
// Candidates from point pairs in a fixed order (budget clamp(3n, 48,
// max(48, RANSAC候选上限))), best by inlier count then error, refitted by
// least squares on its inliers. None for too few pairs or inliers.
std::optional<鲁棒运动估计结果> 估计相似变换(const std::vector<cv::Point2d>& 起始点,
                                              const std::vector<cv::Point2d>& 结束点, const 高精度跟踪配置& 配置);
int64_t 候选预算(int64_t n, const 高精度跟踪配置& 配置);
}  // namespace 运动模型估计器

// --- Templates -------------------------------------------------------------------

// A box turned about its centre by 弧度; 尺寸 are its sides before the turn.
struct 转动框 {
    cv::Point2d 中心;
    cv::Size2d 尺寸;
    double 弧度 = 0;

    // Its axis-aligned outline.
    cv::Rect2d 外框() const;
};

struct 灰度模板 {
    int64_t 尺寸 = 4;
    std::vector<double> 像素;

    // n x n bilinear samples (n = max(4, 尺寸)) over the region; none when the
    // region is under 2 px or a sample falls outside the frame.
    static std::optional<灰度模板> 提取(const 跟踪工作帧& 工作帧, int64_t 尺寸, const cv::Rect2d& 区域);
    // The same over a turned box: the samples follow its turn, so a template
    // cut upright compares with a target that has turned since.
    static std::optional<灰度模板> 提取(const 跟踪工作帧& 工作帧, int64_t 尺寸, const 转动框& 区域);
    // (1 - w) old + w new with w clamped to [0, 1]; another size leaves it unchanged.
    灰度模板 混合更新(const 灰度模板& 新模板, double 新模板权重) const;
    friend bool operator==(const 灰度模板&, const 灰度模板&) = default;
};

struct 模板验证结果 {
    double 原始模板分数 = 0;
    double 自适应模板分数 = 0;
    // The share of the box's samples inside the picture; only those are
    // compared, so a target leaving the picture does not look changed.
    double 画面内比例 = 1;
    // The larger of the two templates' shares of textured parts (4 x 4
    // blocks) that still resemble the box on their own, among those inside
    // the picture; 1 when fewer than four parts can tell.
    double 相符比例 = 1;
    // The smaller of the two templates' shares of textured cells where the
    // box is flat (a card over them); 0 when too few cells can tell.
    double 平坦比例 = 0;
    double 最高分数() const { return std::max(原始模板分数, 自适应模板分数); }
    // Enough of the box is inside the picture for the scores to tell.
    bool 可判断() const;
};

struct 模板局部校正结果 {
    cv::Rect2d 区域;
    double 得分 = 0;
    double 次高得分 = 0;
    double 峰值清晰度 = 0;
    double 尺度 = 1;
};

namespace 模板验证器 {
// Zero-mean normalized cross-correlation in [-1, 1]; 0 for degenerate data.
double 相似度(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const cv::Rect2d& 区域);
// Below this share of a turned box inside the picture the look is not judged.
inline constexpr double 最低画面内比例 = 0.25;
// Both templates against the turned box, on the samples that fall inside the
// picture (each compared with the template's own samples at the same
// places); both scores are 0 when less than 最低画面内比例 of it is inside.
// A part resembles the box at a correlation of 0.5; a part is textured at a
// standard deviation of 4 grey levels. 帧内位移 is the target's move over the
// step (px): a target blurred by it is compared away from the edges it
// smears, half the move in from each, as long as half the samples inside
// stay; 画面内比例 is not changed by it. 画面增益 is the picture's light
// against the light the templates were cut in (its mean grey level over
// theirs): a darker picture has less contrast everywhere, and the flat cells
// are judged against the template's contrast in that light (a brighter one
// is taken as it is).
// 目标样本, where given (one flag per template sample, row by row), keeps
// the samples that hold the target: the others (background in the corners
// of a box drawn around a turned target) are compared in no score, and each
// score is the higher of the correlation over the kept samples and the
// same without the fifth of the textured 8 x 8 cells that resemble the
// template least (the target's edges there hold slivers of background).
模板验证结果 验证(const 跟踪工作帧& 工作帧, const 灰度模板& 原始模板, const 灰度模板& 自适应模板, const 转动框& 区域,
                  cv::Point2d 帧内位移 = {0, 0}, double 画面增益 = 1,
                  const std::vector<bool>* 目标样本 = nullptr);
// The template's 目标区分单元数 x 目标区分单元数 cells, row by row, each
// judged on one frame: -1 where the box's samples there resemble what the
// template's frame (起始帧) held at the same places of the picture, moved by
// the camera's shift since (镜头位移: the picture now is 起始帧 moved by it),
// far better than the template (the cell holds background, which stays
// with the picture while the target moves and turns over it); +1 where they
// resemble the template far better; 0 where neither tells (too little
// motion between target and background, a flat cell, a sample outside the
// picture in either frame, or a cover over it that resembles neither).
inline constexpr int64_t 目标区分单元数 = 8;
std::vector<int> 区分目标与背景(const 跟踪工作帧& 工作帧, const 跟踪工作帧& 起始帧, const 灰度模板& 模板,
                                  const 转动框& 区域, cv::Point2d 镜头位移);
// The flags of an n x n template's samples (row by row) that lie in none of
// the cells 单元 flags (目标区分单元数 x 目标区分单元数 of them, row by row).
std::vector<bool> 单元外样本(int64_t n, const std::vector<bool>& 单元);
// The best match around the region at scales 0.94, 1 and 1.06; none when
// nothing reaches 最低得分, and for a radius that is not a finite number.
std::optional<模板局部校正结果> 局部校正(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const cv::Rect2d& 区域,
                                          double 搜索半径 = 36, double 最低得分 = 0.56);
// The same in the target's own frame: the candidates are the turned box
// moved and scaled, compared on the samples of 目标样本 (see 验证) and only
// where all of them fall inside the picture; 区域 of the result is the
// best candidate's outline. Compared on upright regions, a target turned
// away from the template matches best where its turn and the corners'
// background line up, some pixels off its centre.
std::optional<模板局部校正结果> 局部校正(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const 转动框& 区域,
                                          double 搜索半径, double 最低得分,
                                          const std::vector<bool>* 目标样本 = nullptr);
}  // namespace 模板验证器

}  // namespace velmora
