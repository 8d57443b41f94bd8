#pragma once
// The user's tracking ranges on the timeline: creating, selecting, adjusting,
// moving and deleting segments of a material and switching its target
// sub-mode. Each operation takes the material in-out, checks the request
// before changing anything and answers with a result; a refused request
// leaves the material exactly as it was. Beside it: the midpoint seek after a
// range edit, the seconds-to-points mapping of a timeline and the Delete key.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/素材模型.h"
#include "platform/core/uuid.h"

namespace velmora {

enum class 时间线范围错误 {
    没有可用时长,
    全局稳定不支持范围,
    范围太短,
    范围越界,
    范围与现有片段重叠,
    片段不存在,
};

// The message the timeline shows for each refusal.
std::string_view 显示消息(时间线范围错误 e);

class 时间线范围操作结果 {
public:
    enum class 情形 { 失败, 成功, 需要确认 };

    static 时间线范围操作结果 失败(时间线范围错误 e) { return 时间线范围操作结果(情形::失败, e); }
    static 时间线范围操作结果 成功() { return 时间线范围操作结果(情形::成功); }
    static 时间线范围操作结果 需要确认() { return 时间线范围操作结果(情形::需要确认); }

    // Shown while the timeline asks the user to confirm a switch to one segment.
    static constexpr std::string_view 需要确认消息 = "请确认切换为单段";

    情形 种类() const { return 种类_; }
    std::optional<时间线范围错误> 错误() const { return 错误_; }
    bool 是否成功() const { return 种类_ == 情形::成功; }

    friend bool operator==(const 时间线范围操作结果&, const 时间线范围操作结果&) = default;

private:
    explicit 时间线范围操作结果(情形 k, std::optional<时间线范围错误> e = std::nullopt) : 种类_(k), 错误_(e) {}
    情形 种类_;
    std::optional<时间线范围错误> 错误_;
};

// The selected interval handed to the midpoint calculator.
struct 目标跟踪时间范围 {
    double 入点 = 0;
    double 出点 = 0;

    friend bool operator==(const 目标跟踪时间范围&, const 目标跟踪时间范围&) = default;
};

// Set while the user has positioned the playhead by hand; no midpoint seek then.
struct 目标区间中点定位状态 {
    bool 用户已手动定位 = false;
};

namespace 时间线范围管理服务 {

// The minimum range length when the frame rate is unknown.
inline constexpr double 未知帧率最短时长 = 0.15;

// Both ends clamped into [0, duration]; absent when an end is not finite or
// the clamped in-point lies after the clamped out-point.
std::optional<std::pair<double, double>> 限定到时长(double 入点, double 出点, double 时长);
// Both ends clamped onto the clip's time line [起点, 终点] (stored times).
std::optional<std::pair<double, double>> 限定到时间线(double 入点, double 出点, const 素材时间线& 时间线);
// Four frames at the material's rate but never below 0.1 s; 0.15 s without a rate.
double 最短时长(std::optional<double> 帧率);

时间线范围操作结果 创建范围(素材模型& 素材, double 入点, double 出点);
时间线范围操作结果 选择片段(素材模型& 素材, const Uuid& 片段ID);
void 取消选择(素材模型& 素材);
时间线范围操作结果 调整范围(素材模型& 素材, const Uuid& 片段ID, double 入点, double 出点);
// Keeps the segment's length; no length check.
时间线范围操作结果 移动范围(素材模型& 素材, const Uuid& 片段ID, double 入点);
时间线范围操作结果 删除范围(素材模型& 素材, const Uuid& 片段ID);
// Switching to one segment with several present needs the user's consent:
// first asked with 已确认 false (answer 需要确认), then repeated with true.
时间线范围操作结果 切换目标稳定子模式(素材模型& 素材, 目标稳定子模式 请求, bool 已确认);
// Stable sort by start time, equal starts by the upper-case id text.
void 排序片段(素材模型& 素材);

}  // namespace 时间线范围管理服务

namespace 目标区间中点定位计算器 {

// The first active segment's range, in array order.
std::optional<目标跟踪时间范围> 选中区间(const std::vector<跟踪片段模型>& 片段);
// The frame time nearest the middle of the interval (ties to the earlier
// frame), or absent when the seek does not apply.
std::optional<double> 定位时间(稳定模式 模式, bool 已就绪, bool 用户已手动定位, std::optional<目标跟踪时间范围> 区间,
                               std::optional<double> 帧率, double 时长, const std::vector<double>& 帧时间);
// The same on a time line that need not start at 0: the interval must lie on it.
std::optional<double> 定位时间(稳定模式 模式, bool 已就绪, bool 用户已手动定位, std::optional<目标跟踪时间范围> 区间,
                               std::optional<double> 帧率, const 素材时间线& 时间线, const std::vector<double>& 帧时间);

}  // namespace 目标区间中点定位计算器

// Stored times to horizontal points on a timeline of a given width and
// back: x = 0 is the clip's first picture (起点), the full width its end.
struct 时间线坐标转换 {
    double 总时长 = 0.001;
    double 起点 = 0;

    // Below 0.001 s, or not finite, becomes 0.001 s; the time line starts at 0.
    explicit 时间线坐标转换(double 总时长);
    // The clip's time line (its length floored as above).
    explicit 时间线坐标转换(const 素材时间线& 时间线);

    // Finite for every argument: 0 for a width that is not above 0 or not
    // finite, a time or position out of range (or not a number) is clamped.
    double 时间转X(double 时间, double 宽度) const;
    double X转时间(double x, double 宽度) const;

    friend bool operator==(const 时间线坐标转换&, const 时间线坐标转换&) = default;
};

enum class 时间线按键决策 { 删除范围, 继续响应链 };

namespace 时间线按键 {
// Delete (51) or Forward Delete (117) deletes when nothing is locked and
// something is deletable; every other key goes on to the next responder.
时间线按键决策 判定(uint16_t 键码, bool 交互已锁定, bool 范围编辑已锁定, bool 有可删除项);
}  // namespace 时间线按键

}  // namespace velmora
