/*
 * Stateless geometry and lookup for the overlay. The gesture functions work on boxes in normalized
 * 0 to 1 coordinates, while the pointer tolerances are in overlay points. 命中测试 joins the two: it
 * takes the box that 当前时间目标框 picks for the time, maps it to overlay points and compares it with
 * the pointer.
 */
#include "ui/preview/state/目标框交互规则.h"

#include <algorithm>
#include <cmath>

#include "model/目标框管理服务.h"

namespace velmora::目标框交互规则 {

bool 超过最小拖动距离(预览点 a, 预览点 b) { return std::hypot(b.x - a.x, b.y - a.y) >= 最小拖动距离; }

// Negative sizes are flipped first so that x, y is the top-left corner: x 0.5 with 宽 -0.2 becomes
// 0.3 with 0.2. The size is then cut at the far edge: x 0.9 with 宽 0.3 keeps 0.1.
预览矩形 拖出矩形(double x, double y, double 宽, double 高) {
    if (宽 < 0) {
        x += 宽;
        宽 = -宽;
    }
    if (高 < 0) {
        y += 高;
        高 = -高;
    }
    const double nx = std::clamp(x, 0.0, 1.0);
    const double ny = std::clamp(y, 0.0, 1.0);
    return {nx, ny, std::min(std::max(宽, 0.0), 1 - nx), std::min(std::max(高, 0.0), 1 - ny)};
}

预览矩形 平移矩形(const 预览矩形& 框, double dx, double dy) {
    // The inner max keeps the upper limit from going below 0 for a box larger than the picture. A
    // box at 0.7 with 宽 0.2 moved by 0.3 stops at 0.8.
    return {std::min(std::max(框.x + dx, 0.0), std::max(1 - 框.宽, 0.0)),
            std::min(std::max(框.y + dy, 0.0), std::max(1 - 框.高, 0.0)), 框.宽, 框.高};
}

double 最小调整边长(double 视图边长) {
    // Written as a negation so that a NaN length takes this branch too.
    if (!(视图边长 >= 1)) return 0.5;
    // A side of 400 points gives 16 / 400 = 0.04; a side of 20 gives 0.8, cut to 0.5.
    return std::min(std::max(目标框管理服务::最小归一化边长, 16 / 视图边长), 0.5);
}

// A dragged edge stops one minimum side short of the fixed edge, so the box cannot turn over. With
// maxX 0.6, wMin 0.04 and q.x 0.9, the left edge stops at 0.56.
预览矩形 按角点调整矩形(目标框角点 角点, const 预览矩形& b, 预览点 q, 预览大小 视图尺寸) {
    const double wMin = 最小调整边长(视图尺寸.宽);
    const double hMin = 最小调整边长(视图尺寸.高);
    const double qx = std::clamp(q.x, 0.0, 1.0);
    const double qy = std::clamp(q.y, 0.0, 1.0);
    const double maxX = b.x + b.宽, maxY = b.y + b.高;
    switch (角点) {
        case 目标框角点::左上: {
            const double x = std::min(maxX - wMin, qx), y = std::min(maxY - hMin, qy);
            return {x, y, maxX - x, maxY - y};
        }
        case 目标框角点::右上: {
            const double y = std::min(maxY - hMin, qy);
            return {b.x, y, std::max(qx, b.x + wMin) - b.x, maxY - y};
        }
        case 目标框角点::左下: {
            const double x = std::min(maxX - wMin, qx);
            return {x, b.y, maxX - x, std::max(qy, b.y + hMin) - b.y};
        }
        case 目标框角点::右下:
            return {b.x, b.y, std::max(qx, b.x + wMin) - b.x, std::max(qy, b.y + hMin) - b.y};
    }
    return b;
}

double 待绑定显示容差(const 素材模型& 素材) {
    if (!素材.帧率) return 0.05;
    // One and a half frames, but at least 0.05 s: 0.15 s at 10 fps, 0.05 s at 60 fps.
    return std::max(0.05, 1.5 / std::max(*素材.帧率, 1.0));
}

std::optional<时间目标框> 当前时间目标框(const 素材模型& 素材, double 时间) {
    if (const auto s = 目标框管理服务::查找时间所在带框片段(素材, 时间))
        return 时间目标框{目标框目标引用::片段(s->id), *s->跟踪框};
    const auto& p = 素材.待绑定目标初始化;
    if (p && p->素材ID == 素材.id && std::abs(时间 - p->初始化时间) <= 待绑定显示容差(素材))
        return 时间目标框{目标框目标引用::待绑定(), p->目标框};
    return std::nullopt;
}

std::optional<命中结果> 命中测试(const 素材模型& 素材, double 时间, const 视频预览坐标转换& 转换, 预览点 p,
                                  bool 有选中) {
    const auto b = 当前时间目标框(素材, 时间);
    if (!b) return std::nullopt;
    const auto v = 转换.归一化框转视图矩形(b->框.x, b->框.y, b->框.width, b->框.height);
    if (!v) return std::nullopt;
    if (有选中) {
        const std::pair<目标框角点, 预览点> corners[] = {
            {目标框角点::左上, {v->x, v->y}},
            {目标框角点::右上, {v->x + v->宽, v->y}},
            {目标框角点::左下, {v->x, v->y + v->高}},
            {目标框角点::右下, {v->x + v->宽, v->y + v->高}},
        };
        // Corners go before the body because their squares reach into it. Where squares overlap on
        // a small box, the earlier list entry wins.
        for (const auto& [corner, at] : corners)
            if (std::abs(p.x - at.x) <= 角点容差 && std::abs(p.y - at.y) <= 角点容差) return 命中结果{b->目标, corner};
    }
    // The grown box holds its minimum edges, not its maximum edges.
    if (p.x >= v->x - 主体扩展 && p.x < v->x + v->宽 + 主体扩展 && p.y >= v->y - 主体扩展 &&
        p.y < v->y + v->高 + 主体扩展)
        return 命中结果{b->目标, std::nullopt};
    return std::nullopt;
}

}  // namespace velmora::目标框交互规则
