#pragma once
// The stabilized trajectory of one material: one sample per usable tracked
// frame with its final transform, grouped into pieces, plus the fixed
// edge-fill zoom the whole trajectory needs. Immutable once built; the
// preview and the export look transforms up in it frame by frame.

#include <cstddef>
#include <optional>
#include <vector>

#include "model/跟踪结果.h"
#include "stabilization/values/目标稳定分量开关.h"
#include "stabilization/core/目标稳定变换计算器.h"
#include "stabilization/core/目标稳定轨迹样本.h"
#include "stabilization/core/目标稳定锚点.h"
#include "stabilization/values/目标稳定防抖模式.h"

namespace velmora {

class 目标稳定轨迹缓存 {
public:
    struct 片段 {
        std::vector<目标稳定轨迹样本> 样本数组;  // ascending 时间
        friend bool operator==(const 片段&, const 片段&) = default;
    };

    // Memberwise; without an edge-fill result, 所需倍率 and 实际倍率 both equal the fixed ratio.
    目标稳定轨迹缓存(std::vector<片段> 片段数组, double 固定边缘填充倍率, 目标稳定防抖模式 模式, bool 是否启用填充,
                     std::optional<目标稳定变换计算器::边缘填充结果> 边缘填充结果 = std::nullopt);

    // Builds the trajectory from a material's tracking results (content size
    // in pixels of the oriented picture). Never fails; unusable input gives an
    // empty cache.
    目标稳定轨迹缓存(const std::vector<跟踪结果>& 跟踪结果数组, const 目标稳定分量开关& 开关, 目标稳定防抖模式 模式,
                     std::optional<目标稳定锚点> 锚点, double 内容宽度, double 内容高度);

    // The final transform at a source time, edge fill included. Before the
    // first sample and after the last the end samples are held; nothing for a
    // non-finite time, an empty cache or a time between two pieces.
    std::optional<目标稳定仿射变换> 变换(double 时间, double 内容宽度, double 内容高度) const;

    const std::vector<片段>& 片段数组() const { return 片段数组_; }
    double 固定边缘填充倍率() const { return 固定边缘填充倍率_; }
    const 目标稳定变换计算器::边缘填充结果& 边缘填充结果() const { return 边缘填充结果_; }
    目标稳定防抖模式 模式() const { return 模式_; }
    bool 是否启用填充() const { return 是否启用填充_; }
    std::size_t 样本总数() const;

private:
    struct 位置 {
        std::size_t 片段 = 0;
        std::size_t 样本 = 0;
    };
    void 记录首尾();
    const 目标稳定轨迹样本& 取(位置 p) const { return 片段数组_[p.片段].样本数组[p.样本]; }

    std::vector<片段> 片段数组_;
    double 固定边缘填充倍率_ = 1;
    目标稳定变换计算器::边缘填充结果 边缘填充结果_;
    目标稳定防抖模式 模式_ = 目标稳定防抖模式::关闭;
    bool 是否启用填充_ = false;
    // The earliest and latest samples, found once at construction: the lookup runs per frame.
    std::optional<位置> 最早_;
    std::optional<位置> 最晚_;
};

}  // namespace velmora
