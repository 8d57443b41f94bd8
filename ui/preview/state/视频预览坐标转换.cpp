/*
 * Maps points, boxes and quadrilaterals between the view, the normalized picture and encoded
 * pixels. The constructor fixes the sizes, the content rectangle and the orientation, and the
 * conversions only read them. View conversions shift by the content rectangle's origin and scale
 * by its size; the encoded one scales by the visual size and then applies the orientation. Input
 * that cannot be mapped gives none instead of a guessed position.
 */
#include "ui/preview/state/视频预览坐标转换.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// A NaN in any value fails a comparison and so counts as outside the picture.
bool 归一化框有效(double x, double y, double w, double h) { return x >= 0 && y >= 0 && x + w <= 1 && y + h <= 1; }

// The box type refuses bad values by throwing; here that becomes an empty result, so callers need
// no exception handling.
std::optional<归一化跟踪框> 校验框(double x, double y, double w, double h) {
    try {
        return 归一化跟踪框(x, y, w, h);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

视频预览坐标转换::视频预览坐标转换(std::optional<预览大小> 编码像素尺寸, 视频方向 o, 预览大小 区域, 预览大小 视觉, 预览矩形 内容)
    : 预览区域{0, 0, 区域.宽, 区域.高}, 视频内容矩形(内容), 方向(o) {
    // At least 1 per side, so a zero visual size does not collapse later conversions to encoded
    // pixels.
    视频视觉像素尺寸 = {std::max(std::fabs(视觉.宽), 1.0), std::max(std::fabs(视觉.高), 1.0)};
    if (编码像素尺寸 && 编码像素尺寸->宽 > 0 && 编码像素尺寸->高 > 0) {
        视频编码像素尺寸 = *编码像素尺寸;
    } else if (o == 视频方向::九十度 || o == 视频方向::二百七十度) {
        // Without a usable encoded size it is derived from the visual one. A quarter turn swaps
        // the sides, so a visual 1080 x 1920 was encoded as 1920 x 1080.
        视频编码像素尺寸 = {视觉.高, 视觉.宽};
    } else {
        视频编码像素尺寸 = 视觉;
    }
}

预览矩形 视频预览坐标转换::等比适配矩形(预览大小 c, 预览大小 v) {
    if (!(c.宽 > 0 && c.高 > 0 && v.宽 > 0 && v.高 > 0)) return {};
    // The smaller ratio makes both sides fit: 1920 x 1080 in 800 x 600 scales by 0.4167 to 800 x
    // 450, placed at (0, 75).
    const double s = std::min(c.宽 / v.宽, c.高 / v.高);
    return {(c.宽 - v.宽 * s) / 2, (c.高 - v.高 * s) / 2, v.宽 * s, v.高 * s};
}

std::optional<预览点> 视频预览坐标转换::视图点转归一化点(预览点 p) const {
    const 预览矩形& c = 视频内容矩形;
    if (!(c.宽 > 0 && c.高 > 0)) return std::nullopt;
    // The rectangle grown by half a unit holds its minimum edges, not its maximum ones.
    if (!(p.x >= c.x - 0.5 && p.x < c.x + c.宽 + 0.5 && p.y >= c.y - 0.5 && p.y < c.y + c.高 + 0.5)) return std::nullopt;
    // Points accepted in the half-unit margin land on the edge: with content from x = 100, a click
    // at 99.6 gives 0.
    return 预览点{std::clamp((p.x - c.x) / c.宽, 0.0, 1.0), std::clamp((p.y - c.y) / c.高, 0.0, 1.0)};
}

std::optional<预览点> 视频预览坐标转换::归一化点转视图点(预览点 n) const {
    if (!(std::isfinite(n.x) && std::isfinite(n.y) && n.x >= 0 && n.x <= 1 && n.y >= 0 && n.y <= 1)) return std::nullopt;
    const 预览矩形& c = 视频内容矩形;
    return 预览点{c.x + n.x * c.宽, c.y + n.y * c.高};
}

std::optional<归一化跟踪框> 视频预览坐标转换::视图矩形转归一化框(预览矩形 r) const {
    // A box dragged leftwards or upwards has negative sides; x = 300 with width -100 becomes x =
    // 200 with width 100.
    if (r.宽 < 0) {
        r.x += r.宽;
        r.宽 = -r.宽;
    }
    if (r.高 < 0) {
        r.y += r.高;
        r.高 = -r.高;
    }
    const 预览矩形& c = 视频内容矩形;
    const double ix0 = std::max(r.x, c.x), iy0 = std::max(r.y, c.y);
    const double ix1 = std::min(r.x + r.宽, c.x + c.宽), iy1 = std::min(r.y + r.高, c.y + c.高);
    if (!(ix1 - ix0 > 0 && iy1 - iy0 > 0) || !(c.宽 > 0 && c.高 > 0)) return std::nullopt;
    return 校验框((ix0 - c.x) / c.宽, (iy0 - c.y) / c.高, (ix1 - ix0) / c.宽, (iy1 - iy0) / c.高);
}

std::optional<预览矩形> 视频预览坐标转换::归一化框转视图矩形(double x, double y, double w, double h) const {
    if (!归一化框有效(x, y, w, h)) return std::nullopt;
    const 预览矩形& c = 视频内容矩形;
    return 预览矩形{c.x + x * c.宽, c.y + y * c.高, w * c.宽, h * c.高};
}

std::optional<预览矩形> 视频预览坐标转换::归一化矩形转视图矩形(预览矩形 r) const {
    const double x = std::min(r.x, r.x + r.宽), y = std::min(r.y, r.y + r.高);
    const auto box = 校验框(x, y, std::fabs(r.宽), std::fabs(r.高));
    if (!box) return std::nullopt;
    return 归一化框转视图矩形(box->x, box->y, box->width, box->height);
}

std::optional<std::array<预览点, 4>> 视频预览坐标转换::四边形转视图点(const 归一化跟踪四边形& q) const {
    const 归一化矩形 b = q.外接矩形();
    // Overlap with the unit square (touching edges do not count).
    if (!(b.x < 1 && b.x + b.width > 0 && b.y < 1 && b.y + b.height > 0)) return std::nullopt;
    const 预览矩形& c = 视频内容矩形;
    std::array<预览点, 4> out;
    const auto corners = q.点数组();
    // Each corner is clamped by itself, so a quadrilateral reaching past the picture is drawn with
    // a changed shape rather than being cut.
    for (size_t i = 0; i < 4; ++i)
        out[i] = {c.x + std::clamp(corners[i].x, 0.0, 1.0) * c.宽, c.y + std::clamp(corners[i].y, 0.0, 1.0) * c.高};
    return out;
}

std::optional<预览矩形> 视频预览坐标转换::归一化框转编码像素矩形(double x, double y, double w, double h) const {
    if (!归一化框有效(x, y, w, h)) return std::nullopt;
    const double vx0 = x * 视频视觉像素尺寸.宽, vy0 = y * 视频视觉像素尺寸.高;
    const double vx1 = (x + w) * 视频视觉像素尺寸.宽, vy1 = (y + h) * 视频视觉像素尺寸.高;
    const double W = std::fabs(视频编码像素尺寸.宽), H = std::fabs(视频编码像素尺寸.高);
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // A rotation can swap or reverse the axes, so the converted top-left corner need not stay
    // top-left; the extremes of all four corners give an upright rectangle again.
    for (auto [px, py] : {std::pair{vx0, vy0}, std::pair{vx1, vy0}, std::pair{vx0, vy1}, std::pair{vx1, vy1}}) {
        const auto [ex, ey] = 视觉点转编码点(方向, px, py, W, H);
        minX = std::min(minX, ex);
        minY = std::min(minY, ey);
        maxX = std::max(maxX, ex);
        maxY = std::max(maxY, ey);
    }
    return 预览矩形{minX, minY, maxX - minX, maxY - minY};
}

}  // namespace velmora
