/*
 * Declares value records and stateless free functions that pass their data on by value. Gradient
 * samples made from a pixel buffer are the input type of the anchor selection, while candidate
 * scoring, gating and step acceptance take plain numbers and return small records. Nothing is
 * shared between calls, so the only order is that of feeding one result into the next. The only
 * decisions made in this header itself are the threshold tests on the gate evidence.
 */
#pragma once
// The small-target bench's toolkit for judging sub-pixel, edge and parameter-gated refinement of a
// tracked planar target: gradient samples, a stable-texture mask, edge anchors, a parabolic peak,
// edge candidates, the joint objective, confidence gates and the acceptance of one refinement
// step, with jitter and normalization measures. Pure functions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/json.h"
#include "tracking/parity/小目标Planar模型.h"

namespace velmora {

enum class R32亚像素Cue { intensity, gradient, edge, stableTexture };

template <>
struct EnumRaw<R32亚像素Cue> {
    // Each cue's raw name is spelled like its enumerator; a new cue needs its own row here to have
    // a raw name.
    static constexpr std::array table{
        std::pair{R32亚像素Cue::intensity, std::string_view("intensity")},
        std::pair{R32亚像素Cue::gradient, std::string_view("gradient")},
        std::pair{R32亚像素Cue::edge, std::string_view("edge")},
        std::pair{R32亚像素Cue::stableTexture, std::string_view("stableTexture")},
    };
};

std::string_view 显示名称(R32亚像素Cue cue);

struct R32梯度样本 {
    int64_t x = 0;
    int64_t y = 0;
    double x分量 = 0;
    double y分量 = 0;
    double 强度 = 0;
    double 方向 = 0;
    // Compares member by member, so doubles must match exactly and a sample holding a NaN is
    // unequal even to itself.
    friend bool operator==(const R32梯度样本&, const R32梯度样本&) = default;
};

struct R32边缘锚点 {
    double x = 0;
    double y = 0;
    double 法线X = 0;
    double 法线Y = 0;
    double 强度 = 0;
    double 方向一致性 = 0;
    friend bool operator==(const R32边缘锚点&, const R32边缘锚点&) = default;
};

struct R32边缘候选 {
    double 偏移 = 0;
    double 分数 = 0;
    double 方向一致性 = 0;
    bool 是否接受 = false;
    friend bool operator==(const R32边缘候选&, const R32边缘候选&) = default;
};

struct R32参数门控证据 {
    double 平移置信度 = 0;
    double 旋转置信度 = 0;
    double 尺度置信度 = 0;
    double 仿射置信度 = 0;
    double 透视置信度 = 0;
    // The bars rise with the freedom of the motion, and each test reads only its own confidence.
    // With 0.6 in all three fields, scale and affine are allowed and perspective is not. A value
    // exactly on the bar passes; a NaN fails.
    bool 允许尺度() const { return 尺度置信度 >= 0.35; }
    bool 允许仿射() const { return 仿射置信度 >= 0.5; }
    bool 允许透视() const { return 透视置信度 >= 0.65; }
    friend bool operator==(const R32参数门控证据&, const R32参数门控证据&) = default;
};

struct R32精修验收结果 {
    // The two flags are stored independently, and a default-made result has both false, so neither
    // can be derived by negating the other.
    bool 是否接受 = false;
    bool 是否回退 = false;
    std::string 原因;
    friend bool operator==(const R32精修验收结果&, const R32精修验收结果&) = default;
};

namespace R32小目标亚像素诊断 {

std::vector<R32梯度样本> 梯度样本(const std::vector<uint8_t>& 像素, int64_t 宽度, int64_t 高度);
std::vector<bool> 稳定纹理掩码(const std::vector<uint8_t>& 像素, int64_t 宽度, int64_t 高度, uint8_t 亮度下限,
                               uint8_t 亮度上限 = 248, double 梯度阈值 = 12.0);
std::vector<R32边缘锚点> 选择边缘锚点(const std::vector<R32梯度样本>& 样本, int64_t 最大数量, double 最小强度 = 18.0,
                                      double 最小间距 = 2.0);
double 抛物线峰值偏移(double 前, double 中, double 后);
R32边缘候选 评估边缘候选(double 偏移, double 响应, double 方向一致性, double 最小分数 = 0.55, double 最小方向一致性 = 0.5,
                         double 搜索半径 = 2.0);
double 增量置信度(double 增量, double 容差);
double 联合目标(double 梯度残差, double 边缘残差, double 参数步长, double 边缘权重, double 参数权重);
double 夹取置信度(double 值);
R32参数门控证据 门控证据(double 平移, double 旋转, double 尺度, double 仿射, double 透视);
double 门控尺度增量(double 增量, double 尺度置信度);
double 门控透视增量(double 增量, double 透视置信度);
R32精修验收结果 验收精修(bool 几何有效, double 之前目标, double 之后目标, double 面积变化);
int 模型自由度(小目标Planar运动模型 模型);
bool 是否透视模型(小目标Planar运动模型 模型);
double 二阶差分RMS(const std::vector<double>& 值);
double 序列抖动(const std::vector<double>& 值);
double 中心抖动(const std::vector<std::pair<double, double>>& 点);
double 首分量抖动(const std::vector<std::pair<double, double>>& 对);
double 按像素归一化(double 值, double 像素数);

}  // namespace R32小目标亚像素诊断

}  // namespace velmora
