/*
 * Edits the tracking ranges of a material and maps between times and positions on the timeline.
 * Creating, resizing and moving share one path: check the mode and timeline, fit the request to
 * the line, test for overlaps where segments coexist, and only then write, so a refused request
 * leaves the material unchanged. Segments are addressed by ID because sorting changes their
 * positions. The rest picks the frame nearest the middle of the selected range and decides whether
 * a key press deletes.
 */
#include "model/时间线范围管理服务.h"

#include <algorithm>
#include <cmath>

#include "model/目标框管理服务.h"

namespace velmora {

std::string_view 显示消息(时间线范围错误 e) {
    switch (e) {
        case 时间线范围错误::没有可用时长: return "正在等待读取视频时长";
        case 时间线范围错误::全局稳定不支持范围: return "全局稳定模式不创建跟踪范围";
        case 时间线范围错误::范围太短: return "跟踪范围太短，请拖动至少几帧";
        case 时间线范围错误::范围越界: return "跟踪范围不能超出视频范围";
        case 时间线范围错误::范围与现有片段重叠: return "跟踪范围不能重叠";
        case 时间线范围错误::片段不存在: return "跟踪范围已不存在";
    }
    return {};
}

namespace 时间线范围管理服务 {

namespace {

using 结果 = 时间线范围操作结果;

std::optional<素材时间线> usableTimeLine(const 素材模型& m) { return m.时间线(); }

// Two ranges overlap when each starts strictly before the other ends.
bool overlaps(double aStart, double aEnd, double bStart, double bEnd) { return aStart < bEnd && bStart < aEnd; }

// Pass the ID of the segment being edited as skip, or it would collide with its own old range.
// Ranges that only touch, such as 0 to 2 and 2 to 4, do not overlap.
bool overlapsAny(const 素材模型& m, double start, double end, const Uuid* skip) {
    for (const auto& s : m.跟踪片段数组) {
        if (skip && s.id == *skip) continue;
        if (overlaps(start, end, s.开始时间, s.结束时间)) return true;
    }
    return false;
}

// The position holds only until the list is next sorted or erased from; -1 means no such segment.
long long indexOf(const 素材模型& m, const Uuid& id) {
    for (std::size_t i = 0; i < m.跟踪片段数组.size(); ++i)
        if (m.跟踪片段数组[i].id == id) return static_cast<long long>(i);
    return -1;
}

// Turns the model's exception into an absent value, so callers can refuse with an ordinary result.
std::optional<跟踪片段模型> newSegment(double start, double end) {
    try {
        return 跟踪片段模型(Uuid::generate(), start, end, true);
    } catch (const 跟踪片段异常&) {
        return std::nullopt;
    }
}

// After a move or resize, a box whose time fell outside the new range leaves
// the segment and survives as the pending target.
void liftBoxOutsideRange(素材模型& m, long long index) {
    const auto& s = m.跟踪片段数组[static_cast<std::size_t>(index)];
    if (s.初始化时间 && !s.包含时间(*s.初始化时间)) 目标框管理服务::转为待绑定目标框(m, index);
}

}  // namespace

std::optional<std::pair<double, double>> 限定到时长(double 入点, double 出点, double 时长) {
    return 限定到时间线(入点, 出点, 素材时间线{0, 时长});
}

std::optional<std::pair<double, double>> 限定到时间线(double 入点, double 出点, const 素材时间线& 时间线) {
    if (!std::isfinite(入点) || !std::isfinite(出点)) return std::nullopt;
    // On a line from 0 to 10, a request of -1 to 12 becomes 0 to 10. A request of 12 to 15
    // collapses to 10 to 10, which passes here and is left to the callers' minimum length test. A
    // reversed request such as 5 to 3 is refused.
    const double in = std::min(std::max(入点, 时间线.起点), 时间线.终点());
    const double out = std::min(std::max(出点, 时间线.起点), 时间线.终点());
    if (in > out) return std::nullopt;
    return std::pair{in, out};
}

double 最短时长(std::optional<double> 帧率) {
    // Four frames, but at least 0.1 s: 25 fps gives 0.16, while 60 fps would give about 0.067 and
    // is raised to 0.1.
    if (帧率 && std::isfinite(*帧率) && *帧率 > 0) return std::max(4.0 / *帧率, 0.1);
    return 未知帧率最短时长;
}

时间线范围操作结果 创建范围(素材模型& 素材, double 入点, double 出点) {
    if (素材.稳定模式 != 稳定模式::target) return 结果::失败(时间线范围错误::全局稳定不支持范围);
    const auto line = usableTimeLine(素材);
    if (!line) return 结果::失败(时间线范围错误::没有可用时长);
    const auto clamped = 限定到时间线(入点, 出点, *line);
    if (!clamped) return 结果::失败(时间线范围错误::范围越界);
    const auto [in, out] = *clamped;
    if (out - in < 最短时长(素材.帧率)) return 结果::失败(时间线范围错误::范围太短);
    const bool single = 素材.目标稳定子模式 == 目标稳定子模式::singleSegment;
    // Single-segment mode needs no overlap test because the new range replaces what is there.
    if (!single && overlapsAny(素材, in, out, nullptr)) return 结果::失败(时间线范围错误::范围与现有片段重叠);
    // Made before anything changes, so that a refusal leaves the material as it was.
    auto segment = newSegment(in, out);
    if (!segment) return 结果::失败(时间线范围错误::范围越界);
    // Copied now because the segment is moved into the list before its box is bound by ID.
    const Uuid newId = segment->id;
    if (single) {
        // The old segment's box has to be set aside before assign destroys that segment; the bind
        // below then offers it to the new range.
        if (!素材.跟踪片段数组.empty()) 目标框管理服务::转为待绑定目标框(素材, 0);
        素材.跟踪片段数组.assign(1, std::move(*segment));
        素材.正式多段导出目标.reset();
        目标框管理服务::绑定待绑定目标框(素材, newId);
    } else {
        for (auto& s : 素材.跟踪片段数组) s.是否当前激活 = false;
        素材.跟踪片段数组.push_back(std::move(*segment));
        素材.正式多段导出目标.reset();
        目标框管理服务::绑定待绑定目标框(素材, newId);
        // The new segment was appended at the end, so order by start time has to be restored.
        排序片段(素材);
    }
    素材.更新时间 = 当前日期();
    return 结果::成功();
}

时间线范围操作结果 选择片段(素材模型& 素材, const Uuid& 片段ID) {
    // Checked before the loop, since an unknown ID would otherwise deselect everything.
    if (indexOf(素材, 片段ID) < 0) return 结果::失败(时间线范围错误::片段不存在);
    for (auto& s : 素材.跟踪片段数组) s.是否当前激活 = s.id == 片段ID;
    素材.更新时间 = 当前日期();
    return 结果::成功();
}

void 取消选择(素材模型& 素材) {
    for (auto& s : 素材.跟踪片段数组) s.是否当前激活 = false;
    素材.更新时间 = 当前日期();
}

时间线范围操作结果 调整范围(素材模型& 素材, const Uuid& 片段ID, double 入点, double 出点) {
    if (素材.稳定模式 != 稳定模式::target) return 结果::失败(时间线范围错误::全局稳定不支持范围);
    const auto line = usableTimeLine(素材);
    if (!line) return 结果::失败(时间线范围错误::范围越界);
    const auto clamped = 限定到时间线(入点, 出点, *line);
    if (!clamped) return 结果::失败(时间线范围错误::范围越界);
    const auto [in, out] = *clamped;
    if (out - in < 最短时长(素材.帧率)) return 结果::失败(时间线范围错误::范围太短);
    const long long index = indexOf(素材, 片段ID);
    if (index < 0) return 结果::失败(时间线范围错误::片段不存在);
    if (overlapsAny(素材, in, out, &片段ID)) return 结果::失败(时间线范围错误::范围与现有片段重叠);
    auto& segment = 素材.跟踪片段数组[static_cast<std::size_t>(index)];
    segment.开始时间 = in;
    segment.结束时间 = out;
    素材.正式多段导出目标.reset();
    // Runs after the new times are written, because it compares the box with them, and before
    // sorting, because the index would then point at another segment.
    liftBoxOutsideRange(素材, index);
    排序片段(素材);
    素材.更新时间 = 当前日期();
    return 结果::成功();
}

// Shifts a segment without changing its length, so no minimum length test is made. A start beyond
// the line is pulled back instead of refused.
时间线范围操作结果 移动范围(素材模型& 素材, const Uuid& 片段ID, double 入点) {
    if (素材.稳定模式 != 稳定模式::target) return 结果::失败(时间线范围错误::全局稳定不支持范围);
    const auto line = usableTimeLine(素材);
    if (!line) return 结果::失败(时间线范围错误::片段不存在);
    const long long index = indexOf(素材, 片段ID);
    if (index < 0) return 结果::失败(时间线范围错误::片段不存在);
    if (!std::isfinite(入点)) return 结果::失败(时间线范围错误::范围越界);
    const auto& current = 素材.跟踪片段数组[static_cast<std::size_t>(index)];
    const double length = current.结束时间 - current.开始时间;
    // On a line from 0 to 10, a segment 3 long asked to start at 9 starts at 7 and ends at 10. The
    // inner max keeps the upper limit from falling before the line's start when the segment is
    // longer than the line.
    const double start = std::min(std::max(入点, line->起点), std::max(line->终点() - length, line->起点));
    const double end = start + length;
    if (overlapsAny(素材, start, end, &片段ID)) return 结果::失败(时间线范围错误::范围与现有片段重叠);
    auto& segment = 素材.跟踪片段数组[static_cast<std::size_t>(index)];
    segment.开始时间 = start;
    segment.结束时间 = end;
    素材.正式多段导出目标.reset();
    liftBoxOutsideRange(素材, index);
    排序片段(素材);
    素材.更新时间 = 当前日期();
    return 结果::成功();
}

时间线范围操作结果 删除范围(素材模型& 素材, const Uuid& 片段ID) {
    const long long index = indexOf(素材, 片段ID);
    if (index < 0) return 结果::失败(时间线范围错误::片段不存在);
    // Has to come before the erase, while the segment still holds its box and the index is valid.
    目标框管理服务::转为待绑定目标框(素材, index);
    素材.跟踪片段数组.erase(素材.跟踪片段数组.begin() + index);
    素材.正式多段导出目标.reset();
    素材.更新时间 = 当前日期();
    return 结果::成功();
}

时间线范围操作结果 切换目标稳定子模式(素材模型& 素材, 目标稳定子模式 请求, bool 已确认) {
    if (请求 == 素材.目标稳定子模式) return 结果::成功();
    const bool collapse = 请求 == 目标稳定子模式::singleSegment && 素材.跟踪片段数组.size() > 1;
    // Nothing has been changed yet; the caller can ask the user and call again with the
    // confirmation set.
    if (collapse && !已确认) return 结果::需要确认();
    if (collapse) {
        // Sorting first makes the fallback below the earliest segment when none is active.
        排序片段(素材);
        auto& segments = 素材.跟踪片段数组;
        auto kept = std::find_if(segments.begin(), segments.end(), [](const auto& s) { return s.是否当前激活; });
        if (kept == segments.end()) kept = segments.begin();
        // Moved out of the list first, because assign destroys the elements that kept points into.
        跟踪片段模型 only = std::move(*kept);
        only.是否当前激活 = true;
        segments.assign(1, std::move(only));
    }
    素材.目标稳定子模式 = 请求;
    if (请求 != 目标稳定子模式::multipleSegments) 素材.正式多段导出目标.reset();
    素材.更新时间 = 当前日期();
    return 结果::成功();
}

void 排序片段(素材模型& 素材) { 跟踪片段模型::按开始时间排序(素材.跟踪片段数组); }

}  // namespace 时间线范围管理服务

namespace 目标区间中点定位计算器 {

std::optional<目标跟踪时间范围> 选中区间(const std::vector<跟踪片段模型>& 片段) {
    for (const auto& s : 片段)
        if (s.是否当前激活) return 目标跟踪时间范围{s.开始时间, s.结束时间};
    return std::nullopt;
}

std::optional<double> 定位时间(稳定模式 模式, bool 已就绪, bool 用户已手动定位, std::optional<目标跟踪时间范围> 区间,
                               std::optional<double> 帧率, double 时长, const std::vector<double>& 帧时间) {
    return 定位时间(模式, 已就绪, 用户已手动定位, 区间, 帧率, 素材时间线{0, 时长}, 帧时间);
}

// Gives the time of the frame closest to the middle of the range, or nothing once the user has
// positioned by hand. The range must lie wholly within the timeline; it is not clamped here.
std::optional<double> 定位时间(稳定模式 模式, bool 已就绪, bool 用户已手动定位, std::optional<目标跟踪时间范围> 区间,
                               std::optional<double> 帧率, const 素材时间线& 时间线, const std::vector<double>& 帧时间) {
    if (模式 != 稳定模式::target || !已就绪 || 用户已手动定位 || !区间) return std::nullopt;
    if (!std::isfinite(时间线.时长) || !(时间线.时长 > 0) || !std::isfinite(时间线.起点)) return std::nullopt;
    const double in = 区间->入点;
    const double out = 区间->出点;
    if (!std::isfinite(in) || !std::isfinite(out) || !(in >= 时间线.起点) || !(in < out) || !(out <= 时间线.终点()))
        return std::nullopt;
    if (out - in < 时间线范围管理服务::最短时长(帧率)) return std::nullopt;
    const double middle = (in + out) * 0.5;
    std::optional<double> best;
    for (double t : 帧时间) {
        if (!std::isfinite(t)) continue;
        if (!best) {
            best = t;
            continue;
        }
        const double d = std::fabs(t - middle);
        const double bestD = std::fabs(*best - middle);
        // On a tie the earlier frame wins whatever the list order: with the middle at 2.0, frames
        // at 1.5 and 2.5 give 1.5. A list without finite times gives nothing.
        if (d < bestD || (d == bestD && t < *best)) best = t;
    }
    return best;
}

}  // namespace 目标区间中点定位计算器

// The floor of 0.001 keeps the division by the total length in 时间转X defined for zero, negative or
// non-finite durations.
时间线坐标转换::时间线坐标转换(double d) : 总时长(std::isfinite(d) ? std::max(d, 0.001) : 0.001) {}

时间线坐标转换::时间线坐标转换(const 素材时间线& 时间线)
    : 时间线坐标转换(时间线.时长) {
    起点 = std::isfinite(时间线.起点) ? 时间线.起点 : 0.0;
}

// A width that is not finite is no usable width either: it would turn every
// position into NaN or infinity, and those would reach ranges and seeks.
double 时间线坐标转换::时间转X(double 时间, double 宽度) const {
    if (!(宽度 > 0) || !std::isfinite(宽度)) return 0;
    const double shown = 时间 - 起点;
    // Times off the line stick to its ends, and NaN fails the comparison and maps to 0. With start
    // 5, length 10 and width 200, time 10 gives x 100.
    const double c = shown >= 0 ? std::min(shown, 总时长) : 0.0;
    return 宽度 * (c / 总时长);
}

double 时间线坐标转换::X转时间(double x, double 宽度) const {
    if (!(宽度 > 0) || !std::isfinite(宽度)) return 起点;
    const double c = x >= 0 ? std::min(x, 宽度) : 0.0;
    // The inverse mapping: with the same start, length and width, x 50 gives 7.5.
    return 起点 + 总时长 * (c / 宽度);
}

namespace 时间线按键 {

时间线按键决策 判定(uint16_t 键码, bool 交互已锁定, bool 范围编辑已锁定, bool 有可删除项) {
    // Either lock, or having nothing to delete, lets the key press continue along the chain
    // instead of being consumed.
    if ((键码 == 51 || 键码 == 117) && !交互已锁定 && !范围编辑已锁定 && 有可删除项) return 时间线按键决策::删除范围;
    return 时间线按键决策::继续响应链;
}

}  // namespace 时间线按键

}  // namespace velmora
