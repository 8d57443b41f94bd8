#pragma once
// The only code that sets, moves, binds or clears target boxes on a material.
// Every operation takes the material in-out and either changes it or leaves
// it exactly as it was; refusals come back as a result, never as a throw.

#include <optional>
#include <string_view>

#include "model/归一化跟踪框.h"
#include "model/素材模型.h"
#include "platform/core/uuid.h"

namespace velmora {

enum class 目标框错误 {
    全局稳定不支持目标框,
    片段不存在,
    初始化时间不在片段内,
    目标框无效,
    没有目标框,
};

// The feedback text shown for each refusal.
std::string_view 显示消息(目标框错误 e);

class 目标框操作结果 {
public:
    static 目标框操作结果 成功() { return 目标框操作结果(std::nullopt); }
    static 目标框操作结果 失败(目标框错误 e) { return 目标框操作结果(e); }

    bool 是否成功() const { return !错误_; }
    std::optional<目标框错误> 错误() const { return 错误_; }

    friend bool operator==(const 目标框操作结果&, const 目标框操作结果&) = default;

private:
    explicit 目标框操作结果(std::optional<目标框错误> e) : 错误_(e) {}
    std::optional<目标框错误> 错误_;
};

namespace 目标框管理服务 {

// The smallest normalized width and height a box may have.
inline constexpr double 最小归一化边长 = 0.01;

// Without a segment id the box becomes the material's pending target (a time
// up to the known duration); with one it goes to that segment, which must
// hold the time, and the pending target is removed. Stamps 更新时间.
目标框操作结果 设置目标框(素材模型& 素材, std::optional<Uuid> 片段ID, const 归一化跟踪框& 框, double 初始化时间);
目标框操作结果 删除待绑定目标框(素材模型& 素材);
// Clears the segment's box and initialization time (either may be present alone).
目标框操作结果 删除片段目标框(素材模型& 素材, const Uuid& 片段ID);
// Moves the pending target into the segment when it belongs to this material
// and the segment holds its time; otherwise nothing. 更新时间 is kept.
void 绑定待绑定目标框(素材模型& 素材, const Uuid& 片段ID);
// Lifts the segment's box off it; it becomes the pending target unless one
// exists already (then the segment's box is dropped). 更新时间 is kept.
void 转为待绑定目标框(素材模型& 素材, long long 片段索引);

// The segment a box drawn at the time belongs to: the active segment when one
// is active (and only if it holds the time), else the first holding segment.
std::optional<跟踪片段模型> 查找时间所在片段(const 素材模型& 素材, double 时间);
// The first segment holding the time that has a box.
std::optional<跟踪片段模型> 查找时间所在带框片段(const 素材模型& 素材, double 时间);

// A box from a rectangle in normalized picture coordinates: the rectangle is
// intersected with the picture and its width and height are limited to 1 - x
// and 1 - y, so that a box reaching the right or bottom edge survives the
// box's exact check (x + width can otherwise round to just above 1). A
// rectangle outside the picture gives an empty box, which 设置目标框 refuses
// as too small. Absent when a value is not finite.
std::optional<归一化跟踪框> 由矩形构建目标框(double x, double y, double 宽度, double 高度);

}  // namespace 目标框管理服务

}  // namespace velmora
