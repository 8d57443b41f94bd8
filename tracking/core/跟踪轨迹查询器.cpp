/*
 * Finds the target at a given time in three steps: clamp the time into the recorded frames, take a
 * recorded frame within the tolerance if there is one, and otherwise blend the two neighbours. A
 * blend interpolates measured values, takes the worse of the two states and copies counts from the
 * nearer frame. The frames must be sorted by time, because both binary searches depend on it.
 */
#include "tracking/core/跟踪轨迹查询器.h"

#include <algorithm>
#include <cmath>

namespace velmora::跟踪轨迹查询器 {

跟踪帧状态 合并帧状态(跟踪帧状态 前, 跟踪帧状态 后) {
    if (前 == 跟踪帧状态::目标丢失 || 后 == 跟踪帧状态::目标丢失) return 跟踪帧状态::目标丢失;
    if (前 != 跟踪帧状态::跟踪中 || 后 != 跟踪帧状态::跟踪中) return 跟踪帧状态::低置信度;
    return 跟踪帧状态::跟踪中;
}

跟踪质量状态 合并质量状态(跟踪质量状态 前, 跟踪质量状态 后) {
    // Compares the enumerators' numeric values, so their declaration order decides which state
    // wins.
    return static_cast<int>(后) > static_cast<int>(前) ? 后 : 前;
}

namespace {

std::optional<double> 可选插值(const std::optional<double>& a, const std::optional<double>& b, double f) {
    if (a && b) return *a + f * (*b - *a);
    // A value present on one side only is used unchanged, whatever the fraction.
    return a ? a : b;
}

跟踪帧结果 插值帧(const 跟踪帧结果& prev, const 跟踪帧结果& next, double f, double v, const 归一化跟踪框& box) {
    const auto lerp = [f](double a, double b) { return a + f * (b - a); };
    // At exactly 0.5 the later frame supplies the copied fields.
    const 跟踪帧结果& nearest = f < 0.5 ? prev : next;

    跟踪帧结果参数 p;
    p.片段ID = prev.片段ID ? prev.片段ID : next.片段ID;
    p.帧编号 = nearest.帧编号;
    p.当前时间 = v;
    p.目标位置 = box;
    // Unlike the optional numbers, a quad found on one side only is left out; it would describe
    // another instant than the blended box.
    if (prev.目标四边形 && next.目标四边形) p.目标四边形 = prev.目标四边形->插值(*next.目标四边形, f);
    p.跟踪置信度 = 可选插值(prev.跟踪置信度, next.跟踪置信度, f);
    p.帧状态 = 合并帧状态(prev.帧状态, next.帧状态);

    const auto& pp = prev.处理进度;
    const auto& np = next.处理进度;
    // Rounded to a whole frame, so 10 and 13 at fraction 0.5 give 12.
    const double frame = std::round(lerp(static_cast<double>(pp.当前帧), static_cast<double>(np.当前帧)));
    p.处理进度 = 任务进度模型(static_cast<int64_t>(frame), pp.总帧数 ? pp.总帧数 : np.总帧数, v,
                               pp.总时间 ? pp.总时间 : np.总时间, lerp(pp.百分比, np.百分比), np.当前阶段,
                               np.跟踪阶段 ? np.跟踪阶段 : pp.跟踪阶段);

    p.是否丢失 = prev.是否丢失 || next.是否丢失;
    p.方向来源 = nearest.方向来源;
    p.特征点数量 = nearest.特征点数量;
    p.有效特征点数量 = nearest.有效特征点数量;
    p.内点数量 = nearest.内点数量;
    p.前后向误差 = 可选插值(prev.前后向误差, next.前后向误差, f);
    p.模板分数 = 可选插值(prev.模板分数, next.模板分数, f);
    p.运动残差 = 可选插值(prev.运动残差, next.运动残差, f);
    p.跟踪质量 = 可选插值(prev.跟踪质量, next.跟踪质量, f);
    p.质量状态 = 合并质量状态(prev.质量状态, next.质量状态);
    // Derived from the merged state rather than merged itself, so grade and state cannot disagree.
    p.质量等级 = 质量等级(*p.质量状态);
    p.性能统计 = nearest.性能统计;
    p.实际后端 = nearest.实际后端;
    p.原始尺度 = 可选插值(prev.原始尺度, next.原始尺度, f);
    p.估计尺度 = 可选插值(prev.估计尺度, next.估计尺度, f);
    p.应用尺度 = 可选插值(prev.应用尺度, next.应用尺度, f);
    p.尺度置信度 = 可选插值(prev.尺度置信度, next.尺度置信度, f);
    p.尺度内点数量 = nearest.尺度内点数量;
    p.尺度残差 = 可选插值(prev.尺度残差, next.尺度残差, f);
    // 位置诊断, 旋转置信度, 模板局部校正得分 and 回退原因 describe one measured frame only.
    return 跟踪帧结果::创建(p);
}

}  // namespace

跟踪轨迹显示状态 查询(const 跟踪结果* 结果, double t) {
    if (!结果 || !std::isfinite(t) || t < 结果->开始跟踪时间() - 时间容差 || t > 结果->结束跟踪时间() + 时间容差)
        return 跟踪轨迹显示状态::范围外;
    const auto& frames = 结果->帧结果数组();
    // The time is inside the tracked span although there is no frame to show, so the range flag is
    // still true.
    if (frames.empty()) return {true, std::nullopt};

    // The span may reach beyond the recorded frames: with frames from 1.0 to 9.0, a query at 0.4
    // inside the span reads the frame at 1.0.
    const double v = std::min(std::max(t, frames.front().当前时间), frames.back().当前时间);
    const auto byTime = [](const 跟踪帧结果& f, double value) { return f.当前时间 < value; };

    // The earliest frame within the tolerance; one step back guards against rounding in v - tolerance.
    auto near = std::lower_bound(frames.begin(), frames.end(), v - 时间容差, byTime);
    if (near != frames.begin()) --near;
    for (; near != frames.end() && near->当前时间 <= v + 时间容差; ++near)
        if (std::fabs(near->当前时间 - v) <= 时间容差) return {true, 跟踪轨迹查询结果{*near, false}};

    const auto it = std::lower_bound(frames.begin(), frames.end(), v, byTime);
    // The neighbours below need a frame on each side of the position; at either end the outermost
    // frame is the answer.
    if (it == frames.begin() || it == frames.end())
        return {true, 跟踪轨迹查询结果{v < frames.front().当前时间 ? frames.front() : frames.back(), false}};
    const 跟踪帧结果& prev = *(it - 1);
    const 跟踪帧结果& next = *it;
    // Keeps the divisor of the fraction positive.
    if (next.当前时间 <= prev.当前时间) return {true, 跟踪轨迹查询结果{prev, false}};

    // With frames at 2.0 and 2.4 and a query at 2.1 the fraction is 0.25, so x values 0.40 and
    // 0.48 blend to 0.42.
    const double f = std::clamp((v - prev.当前时间) / (next.当前时间 - prev.当前时间), 0.0, 1.0);
    if (prev.目标位置 && next.目标位置) {
        const auto lerp = [f](double a, double b) { return a + f * (b - a); };
        const auto& a = *prev.目标位置;
        const auto& b = *next.目标位置;
        try {
            const 归一化跟踪框 box(lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.width, b.width), lerp(a.height, b.height));
            return {true, 跟踪轨迹查询结果{插值帧(prev, next, f, v, box), true}};
        } catch (const 归一化跟踪框异常&) {
            // A box the constructor refuses falls back to the nearer recorded frame.
        }
    }
    // Also reached when either frame has no box. A tie goes to the earlier frame.
    const bool prevNearer = std::fabs(v - prev.当前时间) <= std::fabs(next.当前时间 - v);
    return {true, 跟踪轨迹查询结果{prevNearer ? prev : next, false}};
}

}  // namespace velmora::跟踪轨迹查询器
