/*
 * Plays a fixed table of timed steps over a small set of animated values. 开始 records the start
 * instant and applies what is already due; 处理到期步骤 then walks the table by index and re-arms one
 * single-shot timer until the table is used up. A step only writes start point, target, time and
 * curve into 值_, and 显示值 computes the in-between value when asked, so nothing here ticks per
 * frame. 任务中_ gates the walk; completion and 结束 both clear it.
 */
#include "app/state/品牌启动动画协调器.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace velmora {

namespace {

// One coordinate of a curve whose end points are 0 and 1, so the term of the first point drops
// out: bezier(0.42, 0.58, 0.5) = 0.1575 + 0.2175 + 0.125 = 0.5.
double bezier(double p1, double p2, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
}

// y of the Bézier (0,0) (x1,y1) (x2,y2) (1,1) at x; x(s) rises, so bisect.
double cubic(double x1, double y1, double x2, double y2, double x) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

using V = 启动动画值;
using C = 启动动画曲线;

}  // namespace

double 启动动画曲线值(启动动画曲线 curve, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch (curve) {
        case C::缓入缓出: return cubic(0.42, 0, 0.58, 1, x);
        case C::缓出: return cubic(0, 0, 0.58, 1, x);
        case C::无: break;
    }
    return 1;
}

const std::vector<启动动画步骤>& 完整启动序列() {
    namespace T = 品牌启动动画时间轴;
    // Deadlines must not fall, because the walk stops at the first step not yet due. They come out
    // at 0, 850, 1750, 1950, 2230, 2650, 3350, 3470 and 4000 ms.
    static const std::vector<启动动画步骤> steps{
        {0, C::无, 0, {}},
        {T::画框进入毫秒, C::缓入缓出, T::画框进入时长毫秒,
         {{V::画框显现, 0.78}, {V::画框X, 6}, {V::画框Y, -3}, {V::参考线收束, 0.55}}},
        {T::画框进入毫秒 + T::画框进入时长毫秒, C::缓入缓出, 200, {{V::画框X, -1.2}, {V::画框Y, 0.6}}},
        {1950, C::缓出, 280, {{V::画框显现, 1}, {V::画框X, 0}, {V::画框Y, 0}, {V::参考线收束, 1}}},
        {2230, C::缓出, 260, {{V::锁定显现, 1}}},
        {2650, C::缓出, 650, {{V::品牌显现, 1}}},
        {2650 + T::品牌停留毫秒, C::无, 0, {}},
        {2650 + T::品牌停留毫秒 + T::淡出前等待毫秒, C::缓入缓出, T::淡出时长毫秒, {{V::整体透明度, 0}}},
        {T::总时长毫秒, C::无, 0, {}},
    };
    return steps;
}

const std::vector<启动动画步骤>& 减少动态启动序列() {
    namespace T = 品牌启动动画时间轴;
    static const std::vector<启动动画步骤> steps{
        {0, C::缓入缓出, T::减少动态显现毫秒,
         {{V::画框显现, 1}, {V::画框X, 0}, {V::画框Y, 0}, {V::参考线收束, 1}, {V::锁定显现, 1}, {V::品牌显现, 1}}},
        {T::减少动态显现毫秒, C::缓出, 650, {{V::整体透明度, 0}}},
        {T::减少动态显现毫秒 + T::减少动态停留毫秒, C::无, 0, {}},
    };
    return steps;
}

品牌启动动画协调器::品牌启动动画协调器(时钟 clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    // In the order of the 启动动画值 enum: the frame starts hidden and offset by (-12, 7), and the
    // overlay starts opaque.
    const double initial[启动动画值数量] = {0, -12, 7, 0, 0, 0, 1};
    for (int i = 0; i < 启动动画值数量; ++i) 值_[size_t(i)] = {initial[i], initial[i], 0, 0, C::无};
    粒子_ = 品牌启动粒子::生成粒子场();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &notifier_, [this] { 处理到期步骤(); });
}

const std::vector<启动动画步骤>& 品牌启动动画协调器::序列() const {
    return 减少动态效果_ ? 减少动态启动序列() : 完整启动序列();
}

// For example, 450 ms into the first frame step the curve gives 0.5, so 画框X shows -12 + 18 * 0.5 =
// -3.
double 品牌启动动画协调器::显示值(启动动画值 v) const {
    const 动画& a = 值_[size_t(v)];
    if (a.曲线 == C::无 || a.时长 <= 0) return a.目标;
    const double x = double(clock_() - a.开始) / a.时长;
    if (x >= 1) return a.目标;
    return a.起点 + (a.目标 - a.起点) * 启动动画曲线值(a.曲线, x);
}

double 品牌启动动画协调器::已过秒数() const {
    if (!起始时间_) return 0;
    return double(clock_() - 起始毫秒_) / 1000.0;
}

std::optional<int> 品牌启动动画协调器::下一截止毫秒() const {
    if (!任务中_ || 下一步_ >= 序列().size()) return std::nullopt;
    return 序列()[下一步_].毫秒;
}

void 品牌启动动画协调器::开始(bool reducedMotion) {
    // 已启动_ is never cleared, so a cancelled sequence cannot be started again.
    if (已启动_) return;
    已启动_ = true;
    减少动态效果_ = reducedMotion;
    起始时间_ = QDateTime::currentDateTimeUtc();
    结束时间_.reset();
    起始毫秒_ = clock_();
    任务中_ = true;
    下一步_ = 0;
    notifier_.notify(减少动态效果字段);
    notifier_.notify(动画起始时间字段);
    处理到期步骤();
}

void 品牌启动动画协调器::结束() {
    timer_.stop();
    任务中_ = false;
    // The overlay ends the sequence again when it leaves the screen after
    // the sequence completed: the end is announced once, when it comes.
    if (std::exchange(已完成_, true)) return;
    notifier_.notify(已完成字段);
}

void 品牌启动动画协调器::应用步骤(const 启动动画步骤& step, int64_t now) {
    if (step.变化.empty()) return;
    for (const auto& [which, target] : step.变化) {
        动画& a = 值_[size_t(which)];
        // Must come before the fields below are overwritten: it picks up a value still in motion
        // where it is now, which avoids a jump.
        a.起点 = 显示值(which);
        a.目标 = target;
        a.开始 = now;
        a.时长 = step.时长毫秒;
        a.曲线 = step.曲线;
    }
    notifier_.notify(动画值字段);
}

void 品牌启动动画协调器::处理到期步骤() {
    if (!任务中_) return;
    const auto& steps = 序列();
    const int64_t now = clock_();
    const int64_t elapsed = now - 起始毫秒_;
    // After a stall several steps may be due at once; they are applied in table order, so the
    // latest target wins.
    while (下一步_ < steps.size() && steps[下一步_].毫秒 <= elapsed) {
        应用步骤(steps[下一步_], now);
        ++下一步_;
    }
    if (下一步_ >= steps.size()) {
        任务中_ = false;
        结束时间_ = QDateTime::currentDateTimeUtc();
        已完成_ = true;
        notifier_.notify(动画结束时间字段);
        notifier_.notify(已完成字段);
        return;
    }
    安排下一步(now);
}

void 品牌启动动画协调器::安排下一步(int64_t now) {
    // Measured from the start, not from the last step: if the 850 ms step runs at 870, the timer
    // waits 880 ms for the one at 1750.
    const int64_t deadline = 起始毫秒_ + 序列()[下一步_].毫秒;
    timer_.start(int(std::max<int64_t>(0, deadline - now)));
}

}  // namespace velmora
