#pragma once
// Matrices, quadrilaterals and the evidence records of the parity tracker.
// Coordinates are pixels, x right and y down.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/parity/PellmarkParity枚举.h"

namespace velmora {

using 点 = cv::Point2d;

// A 3 x 3 projective matrix, row-major. Every matrix built holds 9 values.
struct PellmarkParity矩阵 {
    std::vector<double> 值;

    PellmarkParity矩阵();  // the identity
    explicit PellmarkParity矩阵(std::vector<double> 值);  // any length but 9 gives the identity
    static const PellmarkParity矩阵& 单位();

    std::optional<点> 映射点(double x, double y) const;
    PellmarkParity矩阵 乘(const PellmarkParity矩阵& 右) const;  // self × 右, normalized
    PellmarkParity矩阵 归一化() const;
    点 平移() const;
    double 平均尺度() const;
    double 尺度X() const;
    double 尺度Y() const;
    double 旋转弧度() const;
    double 剪切量() const;
    double 透视强度() const;

    friend bool operator==(const PellmarkParity矩阵&, const PellmarkParity矩阵&) = default;
};

struct PellmarkParity四边形 {
    std::vector<点> 点数组;

    PellmarkParity四边形() = default;
    explicit PellmarkParity四边形(std::vector<点> 点);  // keeps the first four
    explicit PellmarkParity四边形(const cv::Rect2d& 矩形);  // TL, TR, BR, BL

    std::optional<PellmarkParity四边形> 变换(const PellmarkParity矩阵& m) const;
    bool 有效() const;
    点 中心() const;
    double 面积() const;
    cv::Rect2d 外接矩形() const;
    double 最大直角偏差() const;
    double 对边平行误差() const;
    std::optional<PellmarkParity四边形> 插值(const PellmarkParity四边形& 到, double 比例) const;
    // Scaled about its centre to the given area; unchanged when either area is unusable.
    PellmarkParity四边形 缩放到面积(double 面积) const;

    friend bool operator==(const PellmarkParity四边形&, const PellmarkParity四边形&) = default;
};

struct PellmarkParity特征点 {
    int64_t ID = 0;
    点 位置;
    friend bool operator==(const PellmarkParity特征点&, const PellmarkParity特征点&) = default;
};

struct PellmarkParity特征统计 {
    int64_t 检测到 = 0;
    int64_t 网格筛选后 = 0;
    int64_t 亚像素后 = 0;
    int64_t 跟踪输入 = 0;
    int64_t 有效 = 0;
    double 平均FB误差 = 0;
    double 平均LK误差 = 0;
    friend bool operator==(const PellmarkParity特征统计&, const PellmarkParity特征统计&) = default;
};

struct PellmarkParity模型证据 {
    PellmarkParity模型 模型 = PellmarkParity模型::translation;
    PellmarkParity矩阵 矩阵;
    double 重投影误差 = 0;
    int64_t 内点数 = 0;
    double 内点比例 = 0;
    double 覆盖率 = 0;
    double 几何质量 = 0;
    double 整体置信度 = 0;
    bool 可用 = false;
    std::vector<bool> 内点掩码;
    double 中位重投影误差 = 0;
    friend bool operator==(const PellmarkParity模型证据&, const PellmarkParity模型证据&) = default;
};

// Per-point linear interpolation over the shorter of the two arrays; the
// ratio is not clamped.
std::vector<点> 插值跟踪点数组(const std::vector<点>& 起点, const std::vector<点>& 终点, double 比例);

}  // namespace velmora
