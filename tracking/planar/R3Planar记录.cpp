/*
 * Turns the run's enums into text and durations, grades the evidence of a step and carries step
 * diagnostics over into trace records. The grading has two tiers, stable and usable, built on the
 * same measures with different limits. Both read coverage through one helper, so a change there
 * moves both tiers.
 */
#include "tracking/planar/R3Planar记录.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::string R3Planar方向显示名称(R3Planar方向 d) { return d == R3Planar方向::forward ? "向前" : "向后"; }

std::string R3Planar时间方向标签(R3Planar方向 d) {
    return d == R3Planar方向::forward ? "towardLaterTime" : "towardEarlierTime";
}

std::string R3Planar状态显示名称(R3Planar状态 s) {
    switch (s) {
        case R3Planar状态::stable: return "Stable";
        case R3Planar状态::degraded: return "Degraded";
        case R3Planar状态::recovering: return "Recovering";
        case R3Planar状态::lost: return "Lost";
    }
    return "Stable";
}

std::string R3Planar运行长度显示名称(R3Planar运行长度 l) {
    switch (l) {
        case R3Planar运行长度::fiveSeconds: return "5 秒";
        case R3Planar运行长度::tenSeconds: return "10 秒";
        case R3Planar运行长度::fullVisibleRange: return "完整范围";
    }
    return "完整范围";
}

std::optional<double> R3Planar运行长度秒数(R3Planar运行长度 l) {
    if (l == R3Planar运行长度::fiveSeconds) return 5.0;
    if (l == R3Planar运行长度::tenSeconds) return 10.0;
    // No value means the run has no fixed duration.
    return std::nullopt;
}

R3Planar配置 R3Planar配置::默认() {
    static const R3Planar配置 shared{};
    return shared;
}

namespace {

// The larger of the two coverages; the spatial one alone when either is not a number.
double 覆盖(double spatial, double visible) {
    // std::max with a NaN depends on argument order. Here a NaN visible coverage leaves the
    // spatial one to decide, and a NaN spatial coverage fails both tiers.
    if (std::isnan(spatial) || std::isnan(visible)) return spatial;
    return std::max(spatial, visible);
}

}  // namespace

// Spatial coverage 0.3 with visible coverage 0.5 counts as 0.5 and passes the 0.45 limit. The
// other measures must pass too, and direct alignment must have converged.
bool R3Planar质量证据::满足稳定条件() const {
    if (!结果有效 || !几何有效) return false;
    if (特征数 < 8) return false;
    if (!(内点率 >= 0.65)) return false;
    if (!(覆盖(空间覆盖, 可见覆盖) >= 0.45)) return false;
    if (!std::isfinite(重投影误差) || 重投影误差 > 3.0) return false;
    return 直接对齐收敛;
}

// Looser than the stable test in each limit and without the convergence condition, so evidence
// that is stable is also usable.
bool R3Planar质量证据::满足可用条件() const {
    return 结果有效 && 几何有效 && 特征数 >= 4 && 内点率 >= 0.35 && 覆盖(空间覆盖, 可见覆盖) >= 0.25 &&
           std::isfinite(重投影误差) && 重投影误差 <= 6.0;
}

跟踪工作帧 R3Planar关键帧::工作帧() const { return 跟踪工作帧(帧编号, 时间, 宽度, 高度, 图像像素); }

// Copies the model, refinement and scale details only. State, frame number, feature and inlier
// counts, inlier ratio, spatial coverage, reprojection error and failure reason are not touched
// here. A new diagnostic needs its own line to reach the trace.
void R3Planar复制步骤诊断(const 参考平面连续跟踪诊断& d, R3PlanarTrace记录& t) {
    t.选定运动模型 = d.选定运动模型;
    t.模型评分 = d.模型评分;
    t.尺度置信度 = d.尺度置信度;
    t.尺度证据 = d.尺度证据;
    t.纹理覆盖 = d.纹理覆盖;
    t.几何跨度 = d.几何跨度;
    t.平移置信度 = d.平移置信度;
    t.旋转置信度 = d.旋转置信度;
    t.仿射置信度 = d.仿射置信度;
    t.透视置信度 = d.透视置信度;
    t.梯度残差 = d.梯度残差;
    t.边缘残差 = d.边缘残差;
    t.联合目标 = d.联合目标;
    t.特征中心X = d.特征中心X;
    t.特征中心Y = d.特征中心Y;
    t.直接精修中心X = d.直接精修中心X;
    t.直接精修中心Y = d.直接精修中心Y;
    t.边缘精修中心X = d.边缘精修中心X;
    t.边缘精修中心Y = d.边缘精修中心Y;
    t.中心增量X = d.中心增量X;
    t.中心增量Y = d.中心增量Y;
    t.尺度增量 = d.尺度增量;
    t.旋转增量 = d.旋转增量;
    t.仿射增量 = d.仿射增量;
    t.透视增量 = d.透视增量;
    t.稳定纹理支持 = d.稳定纹理支持;
    t.边缘锚点数 = d.边缘锚点数;
    t.边缘接受数 = d.边缘接受数;
    t.亚像素迭代数 = d.亚像素迭代数;
    t.精修回退 = d.精修回退;
    t.补充候选数 = d.补充候选数;
    t.补充循环拒绝数 = d.补充循环拒绝数;
    t.补充时序拒绝数 = d.补充时序拒绝数;
    t.创建关键帧 = d.创建关键帧;
    t.直接对齐接受 = d.直接对齐接受;
    t.粗估计面积 = d.粗估计面积;
    t.直接对齐面积 = d.直接对齐面积;
    t.边缘精修面积 = d.边缘精修面积;
    t.局部尺度X = d.局部尺度X;
    t.局部尺度Y = d.局部尺度Y;
    t.局部面积尺度 = d.局部面积尺度;
    t.局部行列式 = d.局部行列式;
    t.视觉边缘尺度证据 = d.视觉边缘尺度证据;
    t.视觉边缘面积尺度证据 = d.视觉边缘面积尺度证据;
    t.关键帧尺度偏置 = d.关键帧尺度偏置;
}

}  // namespace velmora
