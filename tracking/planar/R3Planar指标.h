#pragma once
// Homography arithmetic on row-major arrays of 9 doubles and measures on
// quadrilaterals and gray frames, shared by the planar benches and the parity
// tracker's anchor refresh. Pure; invalid input gives a fallback or no value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/平面几何.h"

namespace velmora {

namespace R3Planar矩阵 {

const std::vector<double>& 单位矩阵();

struct 局部尺度结果 {
    double X = 0;
    double Y = 0;
    double 面积 = 0;
    double 行列式 = 0;
    bool 有效 = false;
    friend bool operator==(const 局部尺度结果&, const 局部尺度结果&) = default;
};

// a · b (b applied first); the identity when either does not hold 9 values.
std::vector<double> 乘(const std::vector<double>& a, const std::vector<double>& b);
std::optional<平面像素点> 变换点(const std::vector<double>& m, double x, double y);
std::optional<平面四边形> 变换四边形(const std::vector<double>& m, const 平面四边形& q);
std::optional<局部尺度结果> 局部尺度(const std::vector<double>& m, double x, double y);

}  // namespace R3Planar矩阵

namespace R3Planar指标 {

double 面积(const 平面四边形& q);
cv::Rect2d 外接矩形(const 平面四边形& q);
double 可见覆盖(const 平面四边形& q, double 宽度, double 高度);
平面像素点 中心(const 平面四边形& q);
double 最大角点误差(const 平面四边形& a, const 平面四边形& b);
// Distances between corresponding points, for the first min(|a|, |b|) pairs.
std::vector<double> 角点距离(const std::vector<平面像素点>& a, const std::vector<平面像素点>& b);
double IoU(const 平面四边形& a, const 平面四边形& b);
// Population variance of the gradient energies on a 4-pixel grid (0 below 3 x 3).
double 模糊指标(const 跟踪工作帧& 帧);
// FNV-1a 64 of the bytes, as 16 lower-case hex digits.
std::string 参考哈希(const std::vector<uint8_t>& 像素);

}  // namespace R3Planar指标

}  // namespace velmora
