/*
 * Scores one measured frame and tracks how the tracking quality develops over time. 评估 turns raw
 * point counts and errors into scores, one weighted quality and a grade; 更新 then takes that report
 * and moves the state by the scores, the quality and its count of consecutive bad frames, without
 * reading the grade. Both need the same configuration, or the two will judge by different
 * thresholds. The chunk policy, rate limiter and progress functions are separate calculations that
 * share no state with them.
 */
#include "tracking/highprecision/高精度跟踪规则.h"

#include <algorithm>
#include <cmath>

#include "model/跟踪引擎错误.h"

namespace velmora {

namespace {
double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }
// exp(-max(v, 0) / scale) for a finite v and a positive scale, else 0.
double 指数分数(double v, double scale) {
    // The negated comparison also catches a NaN scale. An infinite residual, which means no fit
    // was found, scores 0 here.
    if (!std::isfinite(v) || !(scale > 0)) return 0;
    // An error equal to the scale scores about 0.37, and no error scores 1.
    return clamp01(std::exp(-std::max(v, 0.0) / scale));
}
}  // namespace

namespace 跟踪质量评估器 {

跟踪质量报告 评估(const 跟踪质量输入& in, const 高精度跟踪配置& 配置) {
    跟踪质量报告 r;
    r.特征点有效率 = in.总特征点数 >= 1 ? clamp01(double(in.有效特征点数) / double(in.总特征点数)) : 0;
    r.内点率 = in.有效特征点数 >= 1 ? clamp01(double(in.内点数) / double(in.有效特征点数)) : 0;
    r.前后向分数 = 指数分数(in.平均前后向误差, 配置.前后向误差阈值);
    r.运动残差分数 = 指数分数(in.运动残差, 配置.RANSAC残差阈值);
    r.模板分数 = in.模板分数;
    r.Vision置信度 = in.Vision置信度;
    // Maps a score from [-1, 1] to [0, 1], so 0.42 counts as 0.71; the report keeps the unmapped
    // value.
    const double templateTerm = clamp01((in.模板分数 + 1) / 2);
    double q = 0.2 * r.特征点有效率 + 0.2 * r.前后向分数 + 0.25 * r.内点率 + 0.25 * templateTerm +
               0.1 * r.运动残差分数;
    // Confidence shifts the quality only when present: 0.65 with confidence 1 becomes 0.7025,
    // which lifts the default grade from warning to good.
    if (in.Vision置信度) q = 0.85 * q + 0.15 * clamp01(*in.Vision置信度);
    r.质量 = clamp01(q);
    // Without inliers the other terms can still add up to 0.75, which would grade as good, so zero
    // counts are tested separately.
    if (in.有效特征点数 == 0 || in.内点数 == 0 || r.质量 < 配置.低质量阈值)
        r.等级 = 跟踪质量等级::lost;
    else if (r.质量 < 配置.警告质量阈值)
        r.等级 = 跟踪质量等级::poor;
    else if (r.质量 < 配置.良好质量阈值)
        r.等级 = 跟踪质量等级::warning;
    else
        r.等级 = 跟踪质量等级::good;
    return r;
}

}  // namespace 跟踪质量评估器

跟踪质量状态 跟踪质量状态机::更新(const 跟踪质量报告& 报告, bool 有效, const 高精度跟踪配置& 配置,
                                   bool 外观已确认, bool 可确认丢失, bool 不确认即疑似) {
    // A NaN compares false with any limit, so non-finite scores are counted as failing explicitly.
    auto below = [](double v, double limit) { return !std::isfinite(v) || v < limit; };
    int failing = 0;
    failing += 报告.特征点有效率 < 配置.最低特征有效率;
    failing += 报告.内点率 < 配置.最低内点率;
    failing += below(报告.前后向分数, 配置.最低前后向分数);
    failing += below(报告.模板分数, 配置.最低模板分数);
    failing += below(报告.运动残差分数, 配置.最低运动残差分数);
    const bool bad = !有效 || failing >= 配置.丢失最少同时指标数 || 报告.质量 < 配置.低质量阈值;
    if (bad) {
        // Counting goes on even where the loss may not be confirmed, so with the default limit of
        // 5 a sixth bad step that may confirm it does so at once.
        const int64_t n = ++连续不良帧数;
        if (当前状态 == 跟踪质量状态::confirmedLost) return 当前状态;
        if (可确认丢失 && (配置.确认丢失连续帧数 <= 0 || n >= 配置.确认丢失连续帧数)) {
            当前状态 = 跟踪质量状态::confirmedLost;
            ++确认丢失次数;
        } else if (!有效 || (!可确认丢失 && 不确认即疑似) || 配置.疑似丢失连续帧数 <= 0 ||
                   n >= 配置.疑似丢失连续帧数) {
            // A step with no box of its own, or one whose look is not the
            // target's, is never reported as tracked, not even at first.
            当前状态 = 跟踪质量状态::suspectedLost;
            ++疑似丢失次数;
        } else if (n == 1 || !(报告.质量 < 配置.警告质量阈值)) {
            当前状态 = 跟踪质量状态::warning;
            ++警告次数;
        } else {
            // Reached only when the suspicion limit is above 2. With a limit of 4, low-quality bad
            // steps 2 and 3 are poor and step 4 is suspected.
            当前状态 = 跟踪质量状态::poor;
            ++较差次数;
        }
        return 当前状态;
    }
    连续不良帧数 = 0;
    const bool stepBack = 当前状态 == 跟踪质量状态::poor || 当前状态 == 跟踪质量状态::suspectedLost;
    // Holds the state although the bad count was just cleared. confirmedLost is not held here and
    // leaves by quality alone.
    if (stepBack && !外观已确认) return 当前状态;
    if (报告.质量 >= 配置.良好质量阈值) {
        当前状态 = stepBack ? 跟踪质量状态::warning : 跟踪质量状态::good;
    } else {
        当前状态 = 跟踪质量状态::warning;
        ++警告次数;
    }
    return 当前状态;
}

跟踪质量状态 跟踪质量状态机::暂缓() {
    if (当前状态 == 跟踪质量状态::good || 当前状态 == 跟踪质量状态::warning) {
        当前状态 = 跟踪质量状态::poor;
        ++较差次数;
    }
    return 当前状态;
}

跟踪分块策略::跟踪分块策略(std::optional<double> 帧率, int64_t 工作分辨率, std::optional<double> 附加限值) {
    const double f = 帧率 && std::isfinite(*帧率) && *帧率 > 1 ? *帧率 : 30.0;
    const double N = (附加限值 && *附加限值 < 3.0) || 工作分辨率 > 1079 ? 24 : 36;
    // At 30 fps 36 frames give 1.2 s; at 120 fps 0.3 s is raised to 0.5 s, so the target becomes
    // 60 frames.
    分块时长 = std::clamp(N / f, 0.5, 2.0);
    const double frames = std::round(f * 分块时长);
    // 2^53: above it the count is no exact integer, and far beyond any chunk.
    if (!(frames < 9007199254740992.0)) throw 跟踪引擎异常(跟踪引擎错误::帧缓存超限());
    目标帧数 = std::max<int64_t>(1, int64_t(frames));
}

namespace 跟踪帧率限制器 {
bool 应处理(std::optional<double> 上次时间, double 当前时间, double 最大频率) {
    // Without an earlier time or a positive rate there is no limit.
    if (!上次时间 || !(最大频率 > 0)) return true;
    return 当前时间 - *上次时间 >= 1.0 / 最大频率;
}
}  // namespace 跟踪帧率限制器

namespace 跟踪管线进度规则 {

double 正向进度(double 当前时间, double, double 结束时间, double 初始化时间) {
    const double span = 结束时间 - 初始化时间;
    // A range too short to divide by reports the end of the band.
    if (!(span > 1e-4)) return 0.5;
    const double r = (当前时间 - 初始化时间) / span;
    // Starting at 2 s and ending at 10 s, time 6 s gives 0.02 + 0.48 * 0.5 = 0.26.
    return r <= 0 ? 0.02 : 0.02 + 0.48 * std::min(r, 1.0);
}

double 反向进度(double 当前时间, double 开始时间, double, double 初始化时间) {
    const double span = 初始化时间 - 开始时间;
    if (!(span > 1e-4)) return 0.98;
    // Time runs backwards here: from 10 s down to 2 s, time 4 s gives 0.75 and a progress of 0.86.
    const double r = (初始化时间 - 当前时间) / span;
    return r <= 0 ? 0.5 : 0.5 + 0.48 * std::min(r, 1.0);
}

bool 时间非递减(const std::vector<double>& t) {
    for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i - 1] <= t[i] + 1e-6)) return false;
    return true;
}

}  // namespace 跟踪管线进度规则

}  // namespace velmora
