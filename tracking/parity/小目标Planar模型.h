#pragma once
// The planar motion models shared by the small-target work and the parity
// tracker, a score-and-hysteresis model choice, a robust scale from per-frame
// samples and two metrics. Pure functions.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

enum class 小目标Planar运动模型 { translation, similarity, affine, homography };
template <>
struct EnumRaw<小目标Planar运动模型> {
    using E = 小目标Planar运动模型;
    static constexpr std::array table{std::pair{E::translation, std::string_view("translation")},
                                      std::pair{E::similarity, std::string_view("similarity")},
                                      std::pair{E::affine, std::string_view("affine")},
                                      std::pair{E::homography, std::string_view("homography")}};
};
std::string_view 显示名称(小目标Planar运动模型 v);
// 2, 4, 6, 8.
int 自由度(小目标Planar运动模型 v);

struct 小目标Planar模型候选 {
    小目标Planar运动模型 模型 = 小目标Planar运动模型::translation;
    double 重投影误差 = 0;
    double 内点支持 = 0;
    double 空间覆盖 = 0;
    double 评分 = 0;
    friend bool operator==(const 小目标Planar模型候选&, const 小目标Planar模型候选&) = default;
};

struct 小目标Planar尺度证据 {
    double 中位尺度 = 1;
    double 一致性 = 0;
    double 置信度 = 0;
    static 小目标Planar尺度证据 从尺度样本(const std::vector<double>& 样本);
    friend bool operator==(const 小目标Planar尺度证据&, const 小目标Planar尺度证据&) = default;
};

namespace 小目标Planar模型选择器 {
// Lower is better.
double 评分(小目标Planar运动模型 模型, double 重投影误差, double 内点支持, double 空间覆盖, double 复杂度权重);
std::optional<小目标Planar模型候选> 选择(const std::vector<小目标Planar模型候选>& 候选,
                                         std::optional<小目标Planar运动模型> 当前模型, double 滞回裕度);
}  // namespace 小目标Planar模型选择器

namespace 小目标Planar指标 {
double 二阶差分RMS(const std::vector<double>& 序列);
double 按像素归一化(double 值, double 除数);
}  // namespace 小目标Planar指标

}  // namespace velmora
