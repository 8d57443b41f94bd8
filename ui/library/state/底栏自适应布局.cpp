/*
 * Works out sizes and frames for three children from plain numbers. 测量 picks one or two rows, then
 * the widths, then the heights; 放置 measures again at the width of its bounds and turns the result
 * into positions, so both agree on the arrangement.
 */
#include "ui/library/state/底栏自适应布局.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
double heightAt(const 底栏自适应布局::子项& c, double width) {
    return c.高度于宽度 ? c.高度于宽度(width) : c.理想高;
}
}  // namespace

std::optional<底栏自适应布局::测量结果> 底栏自适应布局::测量(std::optional<double> 建议宽,
                                                           const std::vector<子项>& children) const {
    if (children.size() != 3) return std::nullopt;
    const double w0 = children[0].理想宽, w1 = children[1].理想宽;
    const double w2 = children[2].理想宽, h2 = children[2].理想高;
    // E is the full one-row width, F the same with a compact status. With ideal widths 200, 100
    // and 80, E is 396 and F 326: a width of 350 keeps one row with status 30 and left 224, while
    // 300 needs two rows.
    const double E = 2 * 水平间距 + w0 + w1 + w2;
    double W = E;
    if (建议宽 && std::isfinite(*建议宽)) W = std::max(0.0, *建议宽);
    const double c = std::min(w1, 紧凑状态宽度);
    const double F = 2 * 水平间距 + w0 + c + w2;

    测量结果 r;
    r.单行 = F <= W;
    if (r.单行) {
        r.状态宽 = E <= W ? w1 : c;
        r.左宽 = std::max(0.0, W - r.状态宽 - w2 - 2 * 水平间距);
    } else {
        r.左宽 = W;
        r.状态宽 = std::min(w1, std::max(0.0, W - w2 - 水平间距));
    }
    // Heights follow the widths because a child may grow taller when narrowed.
    r.左高 = heightAt(children[0], r.左宽);
    r.状态高 = heightAt(children[1], r.状态宽);
    r.右宽 = w2;
    r.右高 = h2;
    r.总宽 = W;
    r.总高 = r.单行 ? std::max({r.左高, r.状态高, h2}) : r.左高 + 垂直间距 + std::max(r.状态高, h2);
    return r;
}

std::optional<std::array<底栏自适应布局::矩形, 3>> 底栏自适应布局::放置(const 矩形& bounds,
                                                                       const std::vector<子项>& children) const {
    const auto m = 测量(bounds.宽, children);
    if (!m) return std::nullopt;
    const double maxX = bounds.x + bounds.宽;
    const double rowTop = m->单行 ? bounds.y : bounds.y + m->左高 + 垂直间距;
    const double rowHeight = m->单行 ? m->总高 : std::max(m->状态高, m->右高);
    std::array<矩形, 3> out;
    // Centred in a single row, at the top of two.
    out[0] = {bounds.x, bounds.y + (m->单行 ? (m->总高 - m->左高) / 2 : 0.0), m->左宽, m->左高};
    out[1] = {maxX - m->右宽 - 水平间距 - m->状态宽, rowTop + (rowHeight - m->状态高) / 2, m->状态宽, m->状态高};
    out[2] = {maxX - m->右宽, rowTop + (rowHeight - m->右高) / 2, m->右宽, m->右高};
    return out;
}

}  // namespace velmora
