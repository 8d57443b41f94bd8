#pragma once
// The launch overlay's timed sequence: particles gather onto a viewfinder
// frame, the frame swings into place and locks, the brand rises, and the
// overlay fades away, all within four seconds (1.15 s with reduced motion:
// everything fades in at its place, then the overlay fades out).
//
// Every step runs at an absolute deadline after one start instant on a
// monotonic clock, so a late step never delays the later ones. A step's
// changes animate together from where the values are, over the step's
// duration and curve; the published values are the step's targets and
// 显示值 gives the animated value at a moment. Main thread only;
// observers connect to notifier().

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QTimer>

#include "app/state/品牌启动粒子.h"
#include "platform/notifier.h"

namespace velmora {

namespace 品牌启动动画时间轴 {
inline constexpr int 粒子数量 = 72;
inline constexpr int 画框进入毫秒 = 850;
inline constexpr int 画框进入时长毫秒 = 900;
inline constexpr int 粒子聚集时长毫秒 = 900;
inline constexpr int 品牌停留毫秒 = 700;
inline constexpr int 淡出前等待毫秒 = 120;
inline constexpr int 淡出时长毫秒 = 530;
inline constexpr int 减少动态显现毫秒 = 450;
inline constexpr int 减少动态停留毫秒 = 700;
inline constexpr int 总时长毫秒 = 4000;
inline constexpr int 减少动态总时长毫秒 = 1150;
}  // namespace 品牌启动动画时间轴

enum class 启动动画曲线 { 无, 缓入缓出, 缓出 };
// The standard ease curves as cubic Béziers: ease-in-out (0.42, 0, 0.58, 1),
// ease-out (0, 0, 0.58, 1). `x` in [0, 1].
double 启动动画曲线值(启动动画曲线 curve, double x);

enum class 启动动画值 { 画框显现, 画框X, 画框Y, 参考线收束, 锁定显现, 品牌显现, 整体透明度 };
inline constexpr int 启动动画值数量 = 7;

struct 启动动画步骤 {
    int 毫秒 = 0;  // after the start instant
    启动动画曲线 曲线 = 启动动画曲线::无;
    int 时长毫秒 = 0;
    std::vector<std::pair<启动动画值, double>> 变化;
};

// The steps of the full and of the reduced sequence; the last step of each
// is the completion (no change).
const std::vector<启动动画步骤>& 完整启动序列();
const std::vector<启动动画步骤>& 减少动态启动序列();

class 品牌启动动画协调器 {
public:
    enum 字段 : int { 已完成字段 = 0, 动画值字段, 动画起始时间字段, 动画结束时间字段, 减少动态效果字段 };
    // Monotonic milliseconds.
    using 时钟 = std::function<int64_t()>;

    // The default clock is the process's monotonic clock.
    explicit 品牌启动动画协调器(时钟 clock = {});
    品牌启动动画协调器(const 品牌启动动画协调器&) = delete;
    品牌启动动画协调器& operator=(const 品牌启动动画协调器&) = delete;

    bool 已完成() const { return 已完成_; }
    bool 已启动() const { return 已启动_; }
    bool 减少动态效果() const { return 减少动态效果_; }
    bool 有动画任务() const { return 任务中_; }
    const std::optional<QDateTime>& 动画起始时间() const { return 起始时间_; }
    const std::optional<QDateTime>& 动画结束时间() const { return 结束时间_; }
    const std::vector<品牌启动粒子>& 粒子() const { return 粒子_; }

    // The published (target) value.
    double 值(启动动画值 v) const { return 值_[size_t(v)].目标; }
    // The animated value now.
    double 显示值(启动动画值 v) const;
    // Seconds since the start on the monotonic clock; 0 before it.
    double 已过秒数() const;

    // Starts the sequence once; later calls change nothing.
    void 开始(bool reducedMotion);
    // Cancels the sequence (no later step applies) and marks it finished;
    // announces 已完成 only when it was not finished yet.
    void 结束();
    // Applies every step whose deadline has passed, then waits for the next
    // one (or completes). The sequence's timer calls it.
    void 处理到期步骤();
    // The next step's deadline in milliseconds after the start, while running.
    std::optional<int> 下一截止毫秒() const;

    Notifier& notifier() { return notifier_; }

private:
    struct 动画 {
        double 起点 = 0;
        double 目标 = 0;
        int64_t 开始 = 0;
        int 时长 = 0;
        启动动画曲线 曲线 = 启动动画曲线::无;
    };
    const std::vector<启动动画步骤>& 序列() const;
    void 应用步骤(const 启动动画步骤& step, int64_t now);
    void 安排下一步(int64_t now);

    时钟 clock_;
    std::array<动画, 启动动画值数量> 值_{};
    bool 已完成_ = false;
    bool 已启动_ = false;
    bool 减少动态效果_ = false;
    bool 任务中_ = false;
    std::optional<QDateTime> 起始时间_;
    std::optional<QDateTime> 结束时间_;
    int64_t 起始毫秒_ = 0;
    size_t 下一步_ = 0;
    std::vector<品牌启动粒子> 粒子_;
    QTimer timer_;
    Notifier notifier_;
};

}  // namespace velmora
