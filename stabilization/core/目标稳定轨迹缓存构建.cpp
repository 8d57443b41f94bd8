// Building a 目标稳定轨迹缓存 from a material's tracking results.

#include <algorithm>
#include <cmath>
#include <map>

#include "stabilization/core/多段稳定轨迹合成器.h"
#include "stabilization/core/小目标几何连续性保护器.h"
#include "stabilization/core/目标稳定全局轨迹优化器.h"
#include "stabilization/core/目标稳定轨迹平滑器.h"
#include "stabilization/core/目标稳定轨迹缓存.h"
#include "stabilization/core/目标稳定轨迹连续化器.h"

namespace velmora {

namespace {

constexpr double 时间容差 = 跟踪时间容差;
constexpr double 最大采样间隔 = 0.2;

// A frame needs a quadrilateral and must not be lost by either its flag or its state.
bool 可用(const 跟踪帧结果& f) { return f.目标四边形 && !f.是否丢失 && f.帧状态 != 跟踪帧状态::目标丢失; }

// The usable frame whose time is closest to the initialization time, when that time lies in its cell.
std::optional<std::size_t> 参考帧(const std::vector<const 跟踪帧结果*>& u, double init) {
    if (u.empty() || !std::isfinite(init)) return std::nullopt;
    // The strict comparison below keeps the earlier frame when two are equally close.
    std::size_t r = 0;
    for (std::size_t i = 1; i < u.size(); ++i)
        if (std::fabs(u[i]->当前时间 - init) < std::fabs(u[r]->当前时间 - init)) r = i;
    const std::size_t m = u.size();
    // A single frame has no neighbour to give its cell a width, so the time must match within the
    // tolerance.
    if (m == 1) {
        if (std::fabs(u[0]->当前时间 - init) <= 时间容差) return r;
        return std::nullopt;
    }
    const double t = u[r]->当前时间;
    // A cell reaches halfway to each neighbour, and at the ends a full neighbouring interval
    // outwards. For frames at 1.0, 1.1 and 1.3 the cell of 1.1 is 1.05 to 1.2, and the last cell
    // ends at 1.5, so an initialization at 1.6 finds no reference.
    const double lo = r == 0 ? t - (u[1]->当前时间 - u[0]->当前时间) : (u[r - 1]->当前时间 + t) / 2;
    const double hi = r == m - 1 ? t + (u[m - 1]->当前时间 - u[m - 2]->当前时间) : (t + u[r + 1]->当前时间) / 2;
    if (init >= lo - 时间容差 && init <= hi + 时间容差) return r;
    return std::nullopt;
}

目标稳定轨迹样本 帧样本(const 跟踪帧结果& f, const 跟踪结果& result, const 目标稳定仿射变换& m, int64_t piece) {
    目标稳定轨迹样本 s;
    s.时间 = f.当前时间;
    s.变换 = m;
    s.是否有效 = true;
    s.是否保持 = 目标稳定轨迹连续化器::是否保持帧(f);
    s.是否初始化 = std::fabs(s.时间 - result.初始化时间()) <= 时间容差;
    s.分段编号 = piece;
    // The first value present wins, in this order, and a frame without any of them counts as fully
    // confident.
    s.置信度 = f.跟踪质量 ? *f.跟踪质量 : f.跟踪置信度 ? *f.跟踪置信度 : f.位置诊断 ? f.位置诊断->置信度 : 1.0;
    s.覆盖率 = f.位置诊断 ? f.位置诊断->空间覆盖率 : 1.0;
    const double residual = f.运动残差 ? *f.运动残差 : f.尺度残差 ? *f.尺度残差 : 0.0;
    // Written so that a NaN residual becomes 0 as well as a negative one.
    s.残差 = residual > 0 ? residual : 0.0;
    s.是否恢复 = 目标稳定轨迹连续化器::是否恢复帧(f);
    return s;
}

struct 构建环境 {
    const 目标稳定分量开关& 开关;
    目标稳定防抖模式 模式;
    二维点 锚点位置;
    double W, H;
    bool 尺寸有效;
};

// Smoothing or optimization, then the re-centring of the measured target on the anchor, then the continuizer.
std::vector<目标稳定轨迹样本> 处理片段(std::vector<目标稳定轨迹样本> samples, const 构建环境& env,
                                       const std::map<double, 归一化跟踪四边形>& raw) {
    const auto& sw = env.开关;
    if (使用全局优化(env.模式))
        samples = 目标稳定全局轨迹优化器::优化(samples, env.模式, sw.平移稳定, sw.旋转稳定, sw.缩放稳定, sw.透视稳定);
    else
        samples = 目标稳定轨迹平滑器::平滑(samples, env.模式, sw.平移稳定, sw.旋转稳定, sw.缩放稳定, sw.透视稳定);

    if (env.尺寸有效) {
        for (auto& s : samples) {
            // Held and recovered samples are not re-centred on their own quadrilateral; the
            // continuizer replaces held transforms later where it can.
            if (s.是否保持 || s.是否恢复) continue;
            // The exact lookup by a double works because 帧样本 copies the frame time unchanged.
            const auto it = raw.find(s.时间);
            if (it == raw.end()) continue;
            const auto p = it->second.点数组();
            const 二维点 C{env.W * ((p[0].x + p[1].x + p[2].x + p[3].x) / 4),
                           env.H * ((p[0].y + p[1].y + p[2].y + p[3].y) / 4)};
            auto& m = s.变换;
            const double w = m.m13 * C.x + m.m23 * C.y + m.m33;
            二维点 mapped{0, 0};
            if (std::isfinite(w) && std::fabs(w) > 1e-12)
                mapped = {(m.a * C.x + m.c * C.y + m.tx) / w, (m.b * C.x + m.d * C.y + m.ty) / w};
            const double dx = env.锚点位置.x - mapped.x, dy = env.锚点位置.y - mapped.y;
            if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
            // Adding dx and dy times the bottom row to the upper rows shifts each mapped point by
            // (dx, dy) after the perspective division. Without perspective and with m33 = 1 only
            // tx and ty change: a centre mapped to x = 90 with the anchor at 100 adds 10 to tx.
            m.a += m.m13 * dx;
            m.b += m.m13 * dy;
            m.c += m.m23 * dx;
            m.d += m.m23 * dy;
            m.tx += m.m33 * dx;
            m.ty += m.m33 * dy;
        }
    }
    // This runs last so that holds are blended between neighbours that are already re-centred.
    return 目标稳定轨迹连续化器::连续化(samples);
}

}  // namespace

目标稳定轨迹缓存::目标稳定轨迹缓存(const std::vector<跟踪结果>& 跟踪结果数组, const 目标稳定分量开关& 开关,
                                   目标稳定防抖模式 模式, std::optional<目标稳定锚点> 锚点, double W, double H)
    : 模式_(模式), 是否启用填充_(开关.填充边缘) {
    const 目标稳定锚点 anchor = 锚点.value_or(目标稳定锚点::中心);
    const 构建环境 env{开关, 模式, {W * anchor.归一化X, H * anchor.归一化Y}, W, H,
                       std::isfinite(W) && std::isfinite(H) && W > 0 && H > 0};

    int64_t pieceCounter = 0;
    for (const auto& result : 跟踪结果数组) {
        const auto& frames = result.帧结果数组();
        const auto guarded = 小目标几何连续性保护器::保护(frames);
        // Keyed by time, with a later frame replacing an earlier one of equal time. 处理片段
        // re-centres on these measured shapes, not on the guarded ones.
        std::map<double, 归一化跟踪四边形> raw;
        for (const auto& f : frames)
            if (f.目标四边形) raw.insert_or_assign(f.当前时间, *f.目标四边形);

        std::vector<const 跟踪帧结果*> usable;
        for (const auto& f : frames)
            if (可用(f)) usable.push_back(&f);
        // 参考帧 needs time order to measure the cell from its neighbours. The pointers refer into
        // frames, which stays unchanged here.
        std::stable_sort(usable.begin(), usable.end(),
                         [](const 跟踪帧结果* l, const 跟踪帧结果* r) { return l->当前时间 < r->当前时间; });
        const auto quadAt = [&](double t) -> const 归一化跟踪四边形* {
            // The guarded shape takes precedence over the measured one at the same time.
            if (auto it = guarded.find(t); it != guarded.end()) return &it->second;
            if (auto it = raw.find(t); it != raw.end()) return &it->second;
            return nullptr;
        };

        const auto ref = 参考帧(usable, result.初始化时间());
        const 归一化跟踪四边形* refQuad = ref ? quadAt(usable[*ref]->当前时间) : nullptr;
        // Without a reference shape there is nothing to stabilize towards, so this result adds no
        // samples.
        if (!refQuad) continue;

        std::vector<目标稳定轨迹样本> piece;
        const auto endPiece = [&] {
            if (piece.empty()) return;
            片段数组_.push_back({处理片段(std::move(piece), env, raw)});
            piece.clear();
            // Advances only for non-empty pieces, so numbers run on without gaps across the
            // results.
            ++pieceCounter;
        };
        for (const auto& f : frames) {
            if (!可用(f)) {
                endPiece();
                continue;
            }
            // Frames at 1.0 and 1.25 fall into different pieces, so smoothing does not reach
            // across the gap.
            if (!piece.empty() && f.当前时间 - piece.back().时间 > 最大采样间隔) endPiece();
            const 归一化跟踪四边形* quad = quadAt(f.当前时间);
            if (!quad) continue;
            // Every frame is measured against the same reference shape, so pieces of one result
            // share one target pose.
            const auto m = 目标稳定变换计算器::计算变换(*refQuad, *quad, 开关, anchor, W, H,
                                                       目标稳定变换计算器::标准旋转强度,
                                                       目标稳定变换计算器::标准透视强度, std::nullopt);
            piece.push_back(帧样本(f, result, m, pieceCounter));
        }
        endPiece();
    }

    if (跟踪结果数组.size() > 1) {
        std::vector<std::vector<目标稳定轨迹样本>> lists;
        lists.reserve(片段数组_.size());
        for (const auto& p : 片段数组_) lists.push_back(p.样本数组);
        auto joined = 多段稳定轨迹合成器::合成(lists, 开关, W, H);
        // An empty join leaves the separate pieces in place.
        if (!joined.样本数组.empty()) 片段数组_ = {片段{std::move(joined.样本数组)}};
    }

    // Gathered after the join, so that one zoom is computed from the final transforms of the whole
    // trajectory.
    std::vector<目标稳定仿射变换> all;
    all.reserve(样本总数());
    for (const auto& p : 片段数组_)
        for (const auto& s : p.样本数组) all.push_back(s.变换);
    边缘填充结果_ = 目标稳定变换计算器::计算边缘填充(all, 开关.填充边缘, W, H);
    固定边缘填充倍率_ = 边缘填充结果_.实际倍率;
    // Must follow the join above, which replaces the pieces that the stored positions index.
    记录首尾();
}

}  // namespace velmora
