#pragma once
// Every tunable number of the high-precision tracker, and the scheduler of its
// template checks.

#include <cstdint>
#include <optional>

#include "model/跟踪质量状态.h"

namespace velmora {

// An aggregate: `高精度跟踪配置{}` gives the defaults.
struct 高精度跟踪配置 {
    int64_t 工作分辨率上限 = 720;
    int64_t 中等目标工作分辨率 = 960;
    int64_t 小目标工作分辨率 = 1080;
    double 小目标最小源像素 = 96.0;
    double 中等目标最小源像素 = 320.0;
    // A level count: the pyramid's top level is 金字塔层数 - 1.
    int64_t 金字塔层数 = 3;
    int64_t 光流窗口半径 = 4;
    int64_t 光流迭代次数 = 8;
    double 最大单层位移 = 6.0;
    double 前后向误差阈值 = 1.75;
    double RANSAC残差阈值 = 3.5;
    int64_t 最小内点数 = 4;
    int64_t 最大特征点数 = 80;
    int64_t 每格最大特征点数 = 8;
    double 特征最小间距 = 7.0;
    double 特征检测边缘收缩比例 = 0.08;
    int64_t 模板尺寸 = 32;
    double 模板最低相似度 = 0.42;
    double 模板更新最低相似度 = 0.68;
    int64_t 原始模板复核间隔 = 8;
    int64_t 模板验证间隔 = 3;
    int64_t 重新检测最低特征点数 = 12;
    double 重新检测最低质量 = 0.52;
    int64_t 特征重新检测间隔 = 6;
    double 低质量阈值 = 0.25;
    double 警告质量阈值 = 0.45;
    double 良好质量阈值 = 0.68;
    double 最低特征有效率 = 0.15;
    double 最低内点率 = 0.2;
    double 最低前后向分数 = 0.18;
    double 最低模板分数 = 0.1;
    double 最低运动残差分数 = 0.18;
    int64_t 丢失最少同时指标数 = 2;
    int64_t 疑似丢失连续帧数 = 2;
    int64_t 确认丢失连续帧数 = 5;
    int64_t RANSAC候选上限 = 240;

    static const 高精度跟踪配置& 默认();
    friend bool operator==(const 高精度跟踪配置&, const 高精度跟踪配置&) = default;
};

// How often the template is checked: the interval grows on fully good frames
// up to 最大间隔, shrinks on doubtful ones and drops to 1 on poor ones.
struct 模板验证调度器 {
    int64_t 基线间隔 = 1;
    int64_t 最大间隔 = 8;
    int64_t 当前间隔 = 1;
    int64_t 上次验证帧序号 = -1;

    explicit 模板验证调度器(const 高精度跟踪配置& 配置);
    bool 是否到期(int64_t 帧序号);
    void 调整(跟踪质量状态 状态, std::optional<double> 运动残差, const 高精度跟踪配置& 配置, double 模板分数);

    friend bool operator==(const 模板验证调度器&, const 模板验证调度器&) = default;
};

}  // namespace velmora
