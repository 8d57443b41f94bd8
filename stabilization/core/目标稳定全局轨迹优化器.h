#pragma once
// Global trajectory optimizer for the presets 专业 and 专业较强.
//
// Per transform component, one weighted least-squares problem over a whole
// piece: stay near the measurements where tracking was good, keep the first,
// second and third time differences small, stay pinned at the initialization
// frame (and weakly every 5 s from it), and down-weight outliers in a few
// robust passes. The normal-equation matrix is never formed; the ten
// components are independent and are solved in parallel, each on one thread,
// so the result does not depend on the thread count.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "stabilization/core/目标稳定轨迹平滑器.h"
#include "stabilization/core/目标稳定轨迹样本.h"
#include "stabilization/values/目标稳定防抖模式.h"

namespace velmora::目标稳定全局轨迹优化器 {

using 分量 = 目标稳定轨迹平滑器::分量;

struct 行项 {
    int64_t 索引 = 0;
    double 系数 = 0;
    friend bool operator==(const 行项&, const 行项&) = default;
};

// Contributes 权重 * (sum of 系数 * x[索引])^2 to the cost of a component x.
struct 约束行 {
    std::vector<行项> 项数组;
    double 权重 = 0;
};

struct 参数 {
    double 速度行权重 = 0;
    double 加速度行权重 = 0;
    double 加加速度行权重 = 0;
    double 初始化锚点权重 = 0;
    double 周期锚点权重 = 0;
    int 稳健轮数 = 0;
    int 共轭梯度迭代数 = 0;
};

// The constants of 专业 and 专业较强; nothing for the other presets.
std::optional<参数> 预设参数(目标稳定防抖模式 模式);

// 线程数 0 chooses by itself (serial for short pieces).
std::vector<目标稳定轨迹样本> 优化(const std::vector<目标稳定轨迹样本>& 样本数组, 目标稳定防抖模式 模式, bool 平移稳定,
                                   bool 旋转稳定, bool 缩放稳定, bool 透视稳定, std::size_t 线程数 = 0);

struct 稳健求解结果 {
    std::vector<double> 值;
    // The data weights of the last pass (after the robust re-weighting of the passes before it).
    std::vector<double> 末轮权重;
};

std::vector<double> 稳健求解(const std::vector<double>& 观测, const std::vector<double>& 基础权重,
                             const std::vector<double>& 锚点权重, const std::vector<约束行>& 约束行数组,
                             const 参数& 参数值);
稳健求解结果 稳健求解详情(const std::vector<double>& 观测, const std::vector<double>& 基础权重,
                          const std::vector<double>& 锚点权重, const std::vector<约束行>& 约束行数组,
                          const 参数& 参数值);

// 甲 minus 乙: equal indices summed, |系数| <= 1e-12 dropped, sorted by index.
std::vector<行项> 行差(const std::vector<行项>& 甲, const std::vector<行项>& 乙);
// Median of the finite values, or 默认 when there is none.
double 中位数(std::vector<double> values, double 默认);
// (基础 + 锚点) * p plus, per row, 权重 * (row . p) * 系数 at each of its indices.
std::vector<double> 法方程乘积(const std::vector<double>& p, const std::vector<double>& 基础,
                               const std::vector<double>& 锚点, const std::vector<约束行>& rows);

// The pieces of one optimization, exposed for diagnostics and tests.
std::vector<double> 数据权重(const std::vector<目标稳定轨迹样本>& 样本数组);
std::vector<double> 锚点权重(const std::vector<目标稳定轨迹样本>& 样本数组, const 参数& 参数值);
std::vector<约束行> 约束行数组(const std::vector<目标稳定轨迹样本>& 样本数组, const 参数& 参数值);

}  // namespace velmora::目标稳定全局轨迹优化器
