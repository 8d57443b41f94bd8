#pragma once
// How the estimated scale of a small planar target evolves over a long-term run, forward and
// backward: compact scale samples from the trace, a summary per direction, and measures that
// compare the two directions. Pure functions.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tracking/planar/R3Planar记录.h"

namespace velmora {

struct R32A尺度诊断样本 {
    int64_t 帧编号 = 0;
    double 时间 = 0;
    std::string 方向;
    double 局部尺度X = 0;
    double 局部尺度Y = 0;
    double 局部面积尺度 = 0;
    double 局部行列式 = 0;
    double 视觉边缘尺度证据 = 0;
    double 视觉边缘面积尺度证据 = 0;
    double 面积比 = 0;
    double 粗估计面积 = 0;
    double 直接对齐面积 = 0;
    double 边缘精修面积 = 0;
    int64_t 原始特征数 = 0;
    int64_t 补充候选数 = 0;
    int64_t 补充循环拒绝数 = 0;
    int64_t 补充时序拒绝数 = 0;
    bool 创建关键帧 = false;
    bool 直接对齐接受 = false;
    std::string 选定运动模型;

    static R32A尺度诊断样本 从Trace(const R3PlanarTrace记录& t);
    friend bool operator==(const R32A尺度诊断样本&, const R32A尺度诊断样本&) = default;
};

struct R32A尺度方向摘要 {
    std::string 方向;
    int64_t 样本数 = 0;
    double 局部面积首值 = 0;
    double 局部面积末值 = 0;
    double 高频呼吸 = 0;
    double 低频斜率 = 0;
    double 视觉证据斜率 = 0;
    double 估计与视觉证据平均对数差 = 0;
    bool 仍在增长 = false;
    friend bool operator==(const R32A尺度方向摘要&, const R32A尺度方向摘要&) = default;
};

// An affine map x' = a x + c y + tx, y' = b x + d y + ty.
struct R32A仿射变换 {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

namespace R32A前后向尺度诊断 {

std::vector<R32A尺度诊断样本> 样本数组(const std::vector<R3PlanarTrace记录>& 记录);
double 高频呼吸(const std::vector<double>& 值);
double 低频斜率(const std::vector<double>& 值);
R32A尺度方向摘要 方向摘要(const std::vector<R3PlanarTrace记录>& 记录);
std::pair<double, double> 呼吸与漂移(const std::vector<double>& 值);
double 斜率差(const std::vector<double>& 第一, const std::vector<double>& 第二);
double 对数比距离(double a, double b);
bool 是否增长(const std::vector<double>& 值, double 阈值);
double 往返误差(const R32A仿射变换& 前向, const R32A仿射变换& 后向, std::pair<double, double> 参考点,
               std::pair<double, double> 点);
bool 一致性通过(double 点误差, double 尺度差, double 误差容差, double 尺度容差);
std::vector<double> 线性序列(int64_t 数量, double 起点, double 终点);
std::vector<double> 合成面积尺度序列(int64_t 数量, double 参考值, double 增长, double 呼吸幅度);
bool 无强制尺度标记(const std::set<std::string>& 标记);

}  // namespace R32A前后向尺度诊断

}  // namespace velmora
