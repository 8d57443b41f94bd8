#include "tracking/highprecision/engine/目标副本辨别.h"

#include <cmath>

#include "tracking/highprecision/engine/目标就近找回.h"

namespace velmora::高精度跟踪核心 {

void 副本守望::记录(cv::Point2d 中心, cv::Point2d 步位移, double 尺度, int64_t 序号, bool 报告良好) {
    if (!报告良好) {
        担保中断 = true;
        连续担保步数 = 0;
        return;
    }
    开始守望(序号);
    担保中断 = false;
    外观中断 = false;
    担保后画面位移 = 0;
    if (守望位置 && ++连续担保步数 >= 最长守望步数) {
        守望位置.reset();
        起初离去 = false;
        副本上序号.reset();
    }
    // The speed is taken over vouched steps only, and weighed over ten or so
    // of them: a shaking camera moves a still target a few pixels each way.
    const cv::Point2d speed = 最近担保 ? 0.9 * 最近担保->速度 + 0.1 * 步位移 : 步位移;
    最近担保 = 担保位置{中心, speed, 序号, 尺度};
}

void 副本守望::开始守望(int64_t 序号, double 边长) {
    if (!担保中断 || !最近担保) return;
    if (!守望位置) {
        守望位置 = 最近担保;
        守望起始序号 = 序号;
        起初离去 = false;
        副本上序号.reset();
        return;
    }
    // A box that vouched within the first steps and then stopped is judged
    // as closely again from its return: a brief doubt as the copy nears
    // begins the watch, and the steps the copy then spends over the target
    // would use up the first ones before it goes its own way with the box.
    if (起初离去 || 最近担保->序号 < 守望起始序号 || 最近担保->序号 - 守望起始序号 >= 起初守望步数) return;
    // Where the box last vouched within a tenth of its side 边长 of where
    // the target's speed had carried the place, the target kept to that
    // speed, and the place is carried on from there: held where the carry
    // ran out, it is left behind by a target moving on at a pixel or two a
    // step, and the box on it was reported leaving.
    const cv::Point2d carried = 守望位置->预计中心(最近担保->序号);
    if (边长 > 0 && cv::norm(最近担保->中心 - carried) <= 0.1 * 边长) {
        守望位置->中心 = carried;
        守望位置->序号 = 最近担保->序号;
    }
    守望起始序号 = 序号;
}

void 副本守望::跟随(cv::Point2d 中心, int64_t 序号) {
    if (!守望位置) return;
    const cv::Point2d at = 守望位置->预计中心(序号), d = 中心 - at;
    const double n = cv::norm(d);
    守望位置->中心 = n > 最大跟随步长 ? at + d * (最大跟随步长 / n) : 中心;
    守望位置->序号 = 序号;
    副本上序号 = 序号;
}

std::optional<cv::Point2d> 副本处目标(const 副本守望& 守望, int64_t 序号, cv::Size2d 画面, cv::Point2d 框中心,
                                      cv::Size2d 尺寸, double 转角, double 最低分数, const 高精度跟踪配置& 配置,
                                      const std::function<模板验证结果(const 转动框&)>& 比较) {
    if (!守望.守望位置) return std::nullopt;
    const double side = std::min(尺寸.width, 尺寸.height);
    const cv::Point2d place = 守望.守望位置->预计中心(序号);
    const double away = cv::norm(框中心 - place);
    if (!(away > 0.25 * side)) return std::nullopt;
    const double radius = 0.5 * side, step = std::max(radius / 5, 1.0);
    std::vector<cv::Point2d> grid;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            if (std::hypot(dx, dy) <= 5) grid.push_back(place + cv::Point2d(dx * step, dy * step));
    // The coarse grid lands up to half a step off the target, where a
    // textured look already falls well below what it holds on it.
    const auto best = 粗细寻找(
        grid, step / 4,
        [&](cv::Point2d at) {
            return cv::norm(at - place) <= radius + step && cv::norm(at - place) < away &&
                   cv::norm(at - 框中心) >= 0.25 * side && 矩形工具::完全在内(转动框{at, 尺寸, 转角}.外框(), 画面);
        },
        [&](cv::Point2d at) { return 比较(转动框{at, 尺寸, 转角}); });
    if (!best) return std::nullopt;
    const auto& a = best->second;
    if (!(a.最高分数() >= 最低分数 && 外观相符(a.最高分数(), a.相符比例, a.平坦比例, 配置))) return std::nullopt;
    return best->first;
}

}  // namespace velmora::高精度跟踪核心
