/*
 * Looks for the target around places it may have gone to, scoring boxes with a comparison the
 * caller passes in. One search walks a disc of places about several centres and at several sizes,
 * dropping each place whose look fails; the other takes the best of a coarse square grid, refines
 * it and judges the look once, on the winner. Nothing is remembered between calls, and an empty
 * result means no place held.
 */
#include "tracking/highprecision/engine/目标就近找回.h"

#include <algorithm>
#include <cmath>

namespace velmora::高精度跟踪核心 {

bool 外观相符(double 分数, double 相符比例, double 平坦比例, const 高精度跟踪配置& 配置) {
    // Limits are inclusive, so shares of exactly 0.5 pass; a NaN passes too, as it compares false.
    return !(分数 < 配置.模板最低相似度) && !(相符比例 < 0.5) && !(平坦比例 > 0.5);
}

// The size those few points give drifts, and a box a tenth too large misses
// a blurred target's texture as surely as one beside it. Never further from
// both sizes and beyond a tenth of the vouched one: a look that fails now
// and then would let the box grow by a step each time.
std::vector<double> 找回候选尺度(double 当前, double 确认) {
    // Distance between sizes as a ratio: half and double are equally far.
    const auto off = [](double a, double to) { return std::abs(std::log(a / to)); };
    const auto nearer = [&](double k) {
        return off(k, 1.0) < off(当前, 1.0) || off(k, 确认) < off(当前, 确认) || off(k, 确认) <= std::log(1.1) + 1e-9;
    };
    // The current size goes first, so it wins ties. From 1.2 with 1.0 vouched, 1.26 and 1.32 are
    // refused and 1.2, 1.14, 1.08, 1.0 remain.
    std::vector<double> scales{当前};
    for (const double k : {当前 * 0.95, 当前 * 1.05, 当前 * 0.9, 当前 * 1.1, 确认}) {
        const bool seen =
            std::any_of(scales.begin(), scales.end(), [&](double o) { return std::abs(k / o - 1) < 0.02; });
        if (nearer(k) && !seen) scales.push_back(k);
    }
    return scales;
}

std::optional<就近找回结果> 就近寻找(cv::Size2d 画面, cv::Size2d 初始尺寸, cv::Point2d 中心,
                                     const std::vector<cv::Point2d>& 其他中心,
                                     double 尺度, double 确认尺度, double 转角, const 高精度跟踪配置& 配置,
                                     const std::function<模板验证结果(const 转动框&)>& 比较) {
    const auto inside = [&](cv::Point2d c, cv::Size2d size) { return 矩形工具::完全在内(转动框{c, size, 转角}.外框(), 画面); };
    const cv::Size2d reported = 初始尺寸 * 尺度;
    if (!inside(中心, reported)) return std::nullopt;
    // A reported box of 40 x 60 gives a radius of 10 and a step of 2; under a radius of 5 the step
    // stays 1 px and the disc test below cuts the grid.
    const double radius = 0.25 * std::min(reported.width, reported.height), step = std::max(radius / 5, 1.0);
    std::vector<cv::Point2d> centres{中心};
    // A centre within the radius of one already taken would mostly repeat its places.
    for (const cv::Point2d& c : 其他中心)
        if (std::all_of(centres.begin(), centres.end(), [&](cv::Point2d o) { return cv::norm(c - o) > radius; }))
            centres.push_back(c);
    std::optional<就近找回结果> best;
    for (const double scale : 找回候选尺度(尺度, 确认尺度)) {
        const cv::Size2d size = 初始尺寸 * scale;
        for (const cv::Point2d& centre : centres) {
            for (int dy = -5; dy <= 5; ++dy) {
                for (int dx = -5; dx <= 5; ++dx) {
                    const cv::Point2d at = centre + cv::Point2d(dx * step, dy * step);
                    // The reported box itself is skipped, so a result always differs from it in
                    // place or size.
                    if ((at == 中心 && scale == 尺度) || cv::norm(at - centre) > radius || !inside(at, size)) continue;
                    const auto scores = 比较(转动框{at, size, 转角});
                    if (scores.可判断() && 外观相符(scores.最高分数(), scores.相符比例, scores.平坦比例, 配置) &&
                        (!best || scores.最高分数() > best->外观.最高分数()))
                        best = 就近找回结果{at, scale, scores};
                }
            }
        }
    }
    return best;
}

std::optional<std::pair<cv::Point2d, 模板验证结果>> 粗细寻找(
    const std::vector<cv::Point2d>& 粗点, double 细步, const std::function<bool(cv::Point2d)>& 可看,
    const std::function<模板验证结果(cv::Point2d)>& 比较) {
    std::optional<std::pair<cv::Point2d, 模板验证结果>> best;
    const auto look = [&](cv::Point2d at) {
        if (!可看(at)) return;
        const auto scores = 比较(at);
        if (scores.可判断() && (!best || scores.最高分数() > best->second.最高分数())) best = {{at, scores}};
    };
    for (const cv::Point2d& at : 粗点) look(at);
    if (!best) return std::nullopt;
    // Copied because look() moves best while the fine grid is walked.
    const cv::Point2d coarse = best->first;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (dx != 0 || dy != 0) look(coarse + cv::Point2d(dx * 细步, dy * 细步));
    return best;
}

std::optional<就近找回结果> 镜头带动后寻找(cv::Size2d 画面, cv::Size2d 初始尺寸, cv::Point2d 中心, double 半径,
                                         double 尺度, double 转角, const 高精度跟踪配置& 配置,
                                         const std::function<模板验证结果(const 转动框&)>& 比较) {
    const cv::Size2d size = 初始尺寸 * 尺度;
    // Rounded up: a radius of 10 gives n = 4, reaching 12 px each way; zero or less leaves the
    // centre alone.
    const int n = int(std::ceil(std::max(0.0, 半径) / 3));
    std::vector<cv::Point2d> grid;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) grid.push_back(中心 + cv::Point2d(3.0 * dx, 3.0 * dy));
    const auto best = 粗细寻找(
        grid, 1, [&](cv::Point2d at) { return 矩形工具::完全在内(转动框{at, size, 转角}.外框(), 画面); },
        [&](cv::Point2d at) { return 比较(转动框{at, size, 转角}); });
    if (!best) return std::nullopt;
    const auto& a = best->second;
    // The winner must reach both score minimums.
    if (!(外观相符(a.最高分数(), a.相符比例, a.平坦比例, 配置) && a.最高分数() >= 配置.模板更新最低相似度))
        return std::nullopt;
    return 就近找回结果{best->first, 尺度, a};
}

}  // namespace velmora::高精度跟踪核心
