#pragma once
// Small pure rules of the high-precision tracker: the quality grade of one
// measured frame, the five-state quality machine it drives, the backward
// pass's chunk policy, the forward preview rate limiter and the progress
// bands of a run.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/跟踪质量状态.h"
#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora {

struct 跟踪质量输入 {
    int64_t 总特征点数 = 0;
    int64_t 有效特征点数 = 0;
    int64_t 内点数 = 0;
    double 平均前后向误差 = 0;
    double 模板分数 = 0;
    double 运动残差 = 0;  // +infinity without a fit
    std::optional<double> Vision置信度;
};

struct 跟踪质量报告 {
    double 特征点有效率 = 0;
    double 前后向分数 = 0;
    double 内点率 = 0;
    double 模板分数 = 0;
    double 运动残差分数 = 0;
    std::optional<double> Vision置信度;
    double 质量 = 0;
    跟踪质量等级 等级 = 跟踪质量等级::lost;
};

namespace 跟踪质量评估器 {
// 0.2 valid ratio + 0.2 forward-backward + 0.25 inlier ratio + 0.25 template
// + 0.1 residual; lost below 0.25 (or with no valid point or inlier), poor
// below 0.45, warning below 0.68, else good.
跟踪质量报告 评估(const 跟踪质量输入& 输入, const 高精度跟踪配置& 配置);
}  // namespace 跟踪质量评估器

// One per tracking direction. Consecutive bad frames go warning,
// suspectedLost ..., confirmedLost (a frame that is not 有效 goes to
// suspectedLost at once); a good frame whose look was confirmed on it steps
// poor and suspectedLost back through warning, and leaves confirmedLost
// straight to good.
struct 跟踪质量状态机 {
    跟踪质量状态 当前状态 = 跟踪质量状态::good;
    int64_t 连续不良帧数 = 0;
    int64_t 警告次数 = 0;
    int64_t 较差次数 = 0;
    int64_t 疑似丢失次数 = 0;
    int64_t 确认丢失次数 = 0;

    // 有效: the step made a usable box from a motion estimate this frame,
    // and its look is the target's. 外观已确认: that look was judged on this
    // very step at the box reported; only such a step leads poor and
    // suspectedLost back to warning (a stale look, or one judged where the
    // box is not, may belong to whatever the box slid onto). 可确认丢失:
    // whether a bad step may confirm the loss; one that may not is
    // suspected at most, and the count of bad steps goes on. 不确认即疑似:
    // whether such a step is suspected at once, or goes through warning and
    // poor as any bad step does.
    跟踪质量状态 更新(const 跟踪质量报告& 报告, bool 有效, const 高精度跟踪配置& 配置, bool 外观已确认 = true,
                      bool 可确认丢失 = true, bool 不确认即疑似 = true);
    // A step that could not be judged (the whole picture changed for a
    // moment): a box reported good or warning goes to poor, since nothing
    // vouches for it; the count of bad frames towards a loss stays.
    跟踪质量状态 暂缓();
    friend bool operator==(const 跟踪质量状态机&, const 跟踪质量状态机&) = default;
};

// The length of the backward pass's chunks: 24 frames' worth at working
// resolutions of 1080 and more (or below an extra limit of 3), else 36,
// between 0.5 and 2 s, at the given rate (30 when unknown or not above 1).
// Throws 跟踪引擎异常(帧缓存超限) for a rate so large that the frame count
// is no representable number.
struct 跟踪分块策略 {
    double 分块时长 = 1.2;
    int64_t 目标帧数 = 36;

    跟踪分块策略(std::optional<double> 帧率, int64_t 工作分辨率, std::optional<double> 附加限值);
    friend bool operator==(const 跟踪分块策略&, const 跟踪分块策略&) = default;
};

namespace 跟踪帧率限制器 {
bool 应处理(std::optional<double> 上次时间, double 当前时间, double 最大频率);
}

namespace 跟踪管线进度规则 {
inline constexpr double 初始化完成进度 = 0.02;
inline constexpr double 正向起始进度 = 0.02;
inline constexpr double 正向结束进度 = 0.50;
inline constexpr double 反向起始进度 = 0.50;
inline constexpr double 反向结束进度 = 0.98;
inline constexpr double 合并进度 = 0.99;
// Forward band [0.02, 0.50] from the initialization time to the range end.
double 正向进度(double 当前时间, double 开始时间, double 结束时间, double 初始化时间);
// Backward band [0.50, 0.98] from the initialization time back to the range start.
double 反向进度(double 当前时间, double 开始时间, double 结束时间, double 初始化时间);
bool 时间非递减(const std::vector<double>& 时间数组);
}  // namespace 跟踪管线进度规则

}  // namespace velmora
