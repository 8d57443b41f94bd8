#pragma once
// Scale evidence from feature pairs, the accepted-scale gate, the affine
// geometry evidence, the feature-cloud summary and the scale-series analysis.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tracking/parity/PellmarkParity几何.h"
#include "tracking/parity/PellmarkParity配置.h"

namespace velmora {

// Median of the finite values (mean of the middle two for an even count);
// none when no finite value is left.
std::optional<double> PellmarkParity中位数(std::vector<double> 值);

// Cell (row · 4 + column) of a point in the 4 x 4 grid over a frame of the
// given size: truncated, clamped to 0...3 (a coordinate far outside the frame
// lands in the nearest border cell).
int PellmarkParity网格单元(const 点& p, int64_t 宽度, int64_t 高度);

struct PellmarkParity尺度证据 {
    double 中位尺度 = 无效值();
    double MAD = 无效值();
    int64_t 支持点数 = 0;
    int64_t 支持对数 = 0;
    double 模型尺度 = 无效值();
    double 四边形尺度 = 无效值();

    static PellmarkParity尺度证据 无() { return {}; }
    static PellmarkParity尺度证据 从特征对(const std::vector<点>& 参考点, const std::vector<点>& 当前点,
                                           const std::vector<bool>& 内点掩码, double 模型尺度, double 四边形尺度);
    bool 是否有效() const;
    static constexpr double 无效值() { return std::numeric_limits<double>::quiet_NaN(); }

    friend bool operator==(const PellmarkParity尺度证据&, const PellmarkParity尺度证据&) = default;
};

struct PellmarkParity尺度趋势证据 {
    double 累计对数变化 = 0;
    double 方向一致率 = 0;
    int64_t 帧数 = 0;
    int64_t 方向 = 0;
    static PellmarkParity尺度趋势证据 空() { return {}; }
    friend bool operator==(const PellmarkParity尺度趋势证据&, const PellmarkParity尺度趋势证据&) = default;
};

struct PellmarkParity尺度门控决策 {
    PellmarkParity尺度门结果 结果 = PellmarkParity尺度门结果::off;
    std::string 原因;
    double 输出面积 = 0;
    double 趋势累计对数变化 = 0;
    double 趋势方向一致率 = 0;
    int64_t 趋势帧数 = 0;

    static PellmarkParity尺度门控决策 决定(PellmarkParity尺度门模式 默认模式, const PellmarkParity尺度证据& 尺度证据,
                                           int64_t 连续同向帧数, int64_t 要求连续证据帧数,
                                           std::optional<PellmarkParity尺度门模式> 模式, int64_t 趋势帧数,
                                           int64_t 趋势方向, int64_t 趋势最小帧数, double 原始面积,
                                           double 上一可靠面积, double 整体置信度, double MAD上限,
                                           double 模型一致性对数阈值, double 弱证据对数阈值,
                                           double 趋势累计对数变化, double 趋势方向一致率,
                                           double 趋势最小累计对数变化, double 趋势最小单帧对数变化,
                                           double 趋势最小方向一致率);

    friend bool operator==(const PellmarkParity尺度门控决策&, const PellmarkParity尺度门控决策&) = default;
};

struct PellmarkParityAffine几何证据 {
    double 各向异性 = 0;
    double 剪切量 = 0;
    double 残差改善 = 0;
    int64_t 内点数 = 0;
    double 内点比例 = 0;
    double 覆盖率 = 0;
    double 置信度 = 0;
    bool 通过 = false;
    std::string 原因;

    static PellmarkParityAffine几何证据 评估(const PellmarkParity模型证据& Affine证据,
                                             const std::optional<PellmarkParity模型证据>& Similarity证据,
                                             const PellmarkParity配置& 配置);
    friend bool operator==(const PellmarkParityAffine几何证据&, const PellmarkParityAffine几何证据&) = default;
};

struct PellmarkParity特征几何摘要 {
    double 网格占用率 = 0;
    std::vector<double> 外接框;
    double 凸包面积 = 0;
    double 横向离散 = 0;
    double 纵向离散 = 0;

    static PellmarkParity特征几何摘要 空() { return {}; }
    static PellmarkParity特征几何摘要 从点(const std::vector<点>& 点, int64_t 宽度, int64_t 高度);
    friend bool operator==(const PellmarkParity特征几何摘要&, const PellmarkParity特征几何摘要&) = default;
};

struct PellmarkParity尺度诊断结果 {
    int64_t 有效样本数 = 0;
    std::vector<double> 对数尺度;
    std::vector<double> 一阶差分;
    std::vector<double> 速度;
    std::vector<double> 加速度;
    std::vector<double> 低频分量;
    std::vector<double> 高频呼吸;
    double 低频幅度 = 0;
    double 高频呼吸RMS = 0;
    double 高频呼吸峰值 = 0;
    double 长期斜率 = 0;

    // The analysis of the positive finite samples taken Δ seconds apart.
    static PellmarkParity尺度诊断结果 分析(const std::vector<double>& 尺度样本, double 采样间隔);
    friend bool operator==(const PellmarkParity尺度诊断结果&, const PellmarkParity尺度诊断结果&) = default;
};

}  // namespace velmora
