/*
 * Measures how the picture inside a box moved between two frames. Corners found in the box are
 * tracked forward and back by optical flow, and the point pairs that result can be fitted with one
 * shift, scale and turn. Detection and flow ask OpenCV first and note each switch to their own
 * algorithm in the optional statistics object; the fit has a single implementation. The stages
 * share no state, so each can be called alone, and failure comes back as an empty result, an
 * invalid flag or a reason text.
 */
#include "tracking/highprecision/高精度跟踪工具.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/highprecision/灰度采样器.h"

namespace velmora {

using 高精度跟踪采样::采样器;

namespace {

// Stands for an error that could not be measured, so it loses every comparison against a finite
// one.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The steady clock does not follow changes of the system time, so a duration cannot come out
// negative.
double 秒自(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

namespace 矩形工具 {

bool 完全在内(const cv::Rect2d& r, cv::Size2d 画面) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= 画面.width && r.y + r.height <= 画面.height;
}

bool 是否空(const cv::Rect2d& r) {
    // The negated comparison also catches NaN sides, for which a plain "<= 0" test would be false.
    return !(r.width > 0 && r.height > 0) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
           !std::isfinite(r.height);
}

cv::Rect2d 交集(const cv::Rect2d& a0, const cv::Rect2d& b0) {
    const cv::Rect2d a = 标准化矩形(a0), b = 标准化矩形(b0);
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only touch count as disjoint: (0, 0, 10, 10) and (10, 0, 5, 5) give x0 = x1
    // = 10 and so the null rectangle.
    if (!(x1 > x0 && y1 > y0)) return cv::Rect2d(0, 0, 0, 0);
    return cv::Rect2d(x0, y0, x1 - x0, y1 - y0);
}

cv::Point2d 中心(const cv::Rect2d& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace 矩形工具

// --- Feature detection -----------------------------------------------------------

namespace 特征点检测器 {

特征点检测结果 检测(const 跟踪工作帧& 工作帧, const 高精度跟踪配置& 配置, 跟踪方向来源 方向,
                    OpenCV真实性统计器* 统计器, const cv::Rect2d& 区域) {
    const cv::Rect2d r = 标准化矩形(区域);
    const cv::Rect2d clipped =
        矩形工具::交集(r, cv::Rect2d(0, 0, double(工作帧.宽度()), double(工作帧.高度())));
    // The margin comes from the full box but is taken off the clipped one. At a ratio of 0.1, a
    // box 100 px wide with 60 px inside the frame loses 10 px on each side and keeps 40.
    const double dx = std::max(r.width * 配置.特征检测边缘收缩比例, 2.0);
    const double dy = std::max(r.height * 配置.特征检测边缘收缩比例, 2.0);
    const cv::Rect2d g(clipped.x + dx, clipped.y + dy, clipped.width - 2 * dx, clipped.height - 2 * dy);
    // With the 2 px minimum margin, the clipped box needs at least 12 px per side to leave the
    // required 8. Neither detector has run at this point, so the backend stays unknown and no
    // fallback is recorded.
    if (矩形工具::是否空(clipped) || !(g.width >= 8 && g.height >= 8))
        return {{}, 跟踪算法后端::未知, std::string(区域过小原因)};

    // An empty native list is treated like a failed call, so the Harris detector still gets its
    // chance.
    if (auto native = OpenCV跟踪后端::检测特征点(工作帧, 配置, 方向, 统计器, g); native && !native->empty())
        return {std::move(*native), 跟踪算法后端::openCV, std::nullopt};
    std::string reason = OpenCV跟踪后端::是否可用() ? "OpenCV特征点结果为空，切换Builtin Harris"
                                                    : "OpenCV核心不可用，使用Builtin Harris";
    if (统计器) 统计器->记录回退(方向, reason, 工作帧.帧编号, 工作帧.当前时间);
    return {Harris检测(工作帧, 配置, g), 跟踪算法后端::builtinFallback, std::move(reason)};
}

// Scores every second pixel, picks the strongest well-spaced corners per grid cell, then merges
// the cells by strength. The result may be empty on a flat region.
std::vector<cv::Point2d> Harris检测(const 跟踪工作帧& 工作帧, const 高精度跟踪配置& 配置, const cv::Rect2d& g) {
    struct 候选 {
        double x, y, R;
    };
    const int64_t W = 工作帧.宽度(), H = 工作帧.高度();
    const uint8_t* px = 工作帧.像素().data();
    auto I = [&](int64_t u, int64_t v) { return double(px[v * W + u]); };
    auto response = [&](int64_t x, int64_t y) {
        double sxx = 0, syy = 0, sxy = 0;
        for (int64_t v = y - 2; v <= y + 2; ++v) {
            for (int64_t u = x - 2; u <= x + 2; ++u) {
                // Central differences need a neighbour on both sides; window pixels on the frame's
                // border have none and are left out of the sums.
                if (u - 1 < 0 || u + 1 > W - 1 || v - 1 < 0 || v + 1 > H - 1) continue;
                const double ix = (I(u + 1, v) - I(u - 1, v)) / 2, iy = (I(u, v + 1) - I(u, v - 1)) / 2;
                sxx += ix * ix;
                syy += iy * iy;
                sxy += ix * iy;
            }
        }
        // Harris score, determinant minus 0.04 times the squared trace. Sums of 100 and 100 with
        // no cross term give 10000 - 1600 = 8400, a corner; 200 and 0, a straight edge, give -1600
        // and are dropped by the R > 0 test.
        return sxx * syy - sxy * sxy - 0.04 * (sxx + syy) * (sxx + syy);
    };
    std::vector<候选> all;
    const double minDistance2 = 配置.特征最小间距 * 配置.特征最小间距;
    // Picking per cell spreads the points over the box; one strongly textured spot would otherwise
    // take all the places.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double cx = g.x + g.width * j * 0.25, cy = g.y + g.height * i * 0.25;
            const double cw = g.width * 0.25, ch = g.height * 0.25;
            // The limits 2 and W - 3 keep the 5 x 5 window inside the picture.
            const int64_t x0 = std::max<int64_t>(int64_t(std::ceil(cx)), 2);
            const int64_t x1 = std::min<int64_t>(int64_t(std::floor(cx + cw)), W - 3);
            const int64_t y0 = std::max<int64_t>(int64_t(std::ceil(cy)), 2);
            const int64_t y1 = std::min<int64_t>(int64_t(std::floor(cy + ch)), H - 3);
            if (x1 < x0 || y1 < y0) continue;
            std::vector<候选> cell;
            for (int64_t y = y0; y <= y1; y += 2)
                for (int64_t x = x0; x <= x1; x += 2)
                    if (const double R = response(x, y); R > 0) cell.push_back({double(x), double(y), R});
            // A stable sort keeps scan order among equal scores, so the same frame gives the same
            // points.
            std::stable_sort(cell.begin(), cell.end(), [](const 候选& a, const 候选& b) { return a.R > b.R; });
            std::vector<候选> accepted;
            // Greedy choice, strongest first: a candidate is dropped only for being too near a
            // stronger one already accepted in this cell. A distance of exactly the minimum is
            // allowed.
            for (const auto& c : cell) {
                if (static_cast<int64_t>(accepted.size()) >= 配置.每格最大特征点数) break;
                const bool near = std::any_of(accepted.begin(), accepted.end(), [&](const 候选& a) {
                    return (a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y) < minDistance2;
                });
                if (!near) accepted.push_back(c);
            }
            all.insert(all.end(), accepted.begin(), accepted.end());
        }
    }
    // Sorting across cells before the cut makes the total limit drop the weakest points rather
    // than those of the last cells.
    std::stable_sort(all.begin(), all.end(), [](const 候选& a, const 候选& b) { return a.R > b.R; });
    const size_t keep = std::min<size_t>(all.size(), size_t(std::max<int64_t>(0, 配置.最大特征点数)));
    std::vector<cv::Point2d> out;
    out.reserve(keep);
    for (size_t k = 0; k < keep; ++k) out.emplace_back(all[k].x, all[k].y);
    return out;
}

}  // namespace 特征点检测器

// --- Pyramidal optical flow ------------------------------------------------------

namespace 金字塔光流 {

std::vector<跟踪工作帧> 构建金字塔(const 跟踪工作帧& 帧, int64_t 层数) {
    const int64_t L = std::max<int64_t>(1, 层数);
    std::vector<跟踪工作帧> levels;
    levels.reserve(size_t(L));
    levels.push_back(帧);
    for (int64_t l = 1; l < L; ++l) {
        const 跟踪工作帧& prev = levels.back();
        const int64_t w = prev.宽度(), h = prev.高度();
        // An odd last row or column is dropped, so 5 px become 2; a side of 1 px stays at 1.
        const int64_t nw = std::max<int64_t>(1, w / 2), nh = std::max<int64_t>(1, h / 2);
        字节数组 out(size_t(nw * nh));
        const uint8_t* p = prev.像素().data();
        for (int64_t j = 0; j < nh; ++j) {
            // The clamps matter for a side of 1 px, where the same row is read twice instead of
            // reading past the buffer.
            const int64_t y0 = std::min(2 * j, h - 1), y1 = std::min(y0 + 1, h - 1);
            for (int64_t k = 0; k < nw; ++k) {
                const int64_t x0 = std::min(2 * k, w - 1), x1 = std::min(x0 + 1, w - 1);
                out[size_t(j * nw + k)] =
                    uint8_t((int(p[y0 * w + x0]) + p[y0 * w + x1] + p[y1 * w + x0] + p[y1 * w + x1]) / 4);
            }
        }
        levels.emplace_back(帧.帧编号, 帧.当前时间, nw, nh, std::move(out));
    }
    return levels;
}

// Iterative Lucas-Kanade: the shift found on a coarse level is the starting guess for the next
// finer one, so large moves become small remainders at each level.
光流估计结果 跟踪单点(const std::vector<跟踪工作帧>& 起始金字塔, const std::vector<跟踪工作帧>& 目标金字塔,
                      const 高精度跟踪配置& 配置, cv::Point2d 点) {
    const int64_t top = int64_t(std::min(起始金字塔.size(), 目标金字塔.size())) - 1;
    if (top < 0) return {点, 0, false};
    // A lost point has a NaN end, so it cannot be mistaken for a position.
    const 光流估计结果 failed{{std::nan(""), std::nan("")}, kInf, false};
    const int64_t r = 配置.光流窗口半径;
    const double m = double(r + 2);
    const int64_t N = std::max<int64_t>(1, 配置.光流迭代次数);
    // The shift is kept in level-0 pixels between levels. A shift of 8 px is a guess of 2 px on
    // level 2, where s = 4.
    cv::Point2d d(0, 0);
    for (int64_t e = top; e >= 0; --e) {
        const double s = std::ldexp(1.0, int(e));
        const 采样器 A(起始金字塔[size_t(e)]), B(目标金字塔[size_t(e)]);
        const double wA = double(A.w), hA = double(A.h), wB = double(B.w), hB = double(B.h);
        const cv::Point2d q(点.x / s, 点.y / s);
        cv::Point2d g(d.x / s, d.y / s);
        bool updated = false;
        for (int64_t iteration = 0;;) {
            // Tested again on every iteration because g moves the target window. The margin
            // applies on each level: with radius 7 it is 9 px, so a point 20 px from the border
            // lies only 5 px from it on level 2 and fails.
            if (!(m <= q.x && q.x < wA - m && m <= q.y && q.y < hA - m && m <= q.x + g.x && q.x + g.x < wB - m &&
                  m <= q.y + g.y && q.y + g.y < hB - m))
                return failed;
            double gxx = 0, gxy = 0, gyy = 0, bx = 0, by = 0;
            int64_t count = 0;
            for (int64_t i = -r; i <= r; ++i) {
                for (int64_t j = -r; j <= r; ++j) {
                    const double u = q.x + double(j), v = q.y + double(i);
                    if (!(u >= 0 && u <= wA - 1 && v >= 0 && v <= hA - 1 && u + g.x >= 0 && u + g.x <= wB - 1 &&
                          v + g.y >= 0 && v + g.y <= hB - 1 && u - 1 >= 0 && u + 1 <= wA - 1 && v - 1 >= 0 &&
                          v + 1 <= hA - 1))
                        continue;
                    const double ix = (A.值(u + 1, v) - A.值(u - 1, v)) / 2;
                    const double iy = (A.值(u, v + 1) - A.值(u, v - 1)) / 2;
                    // The sign makes the solved step point towards the target. For a ramp of 10
                    // grey levels per pixel moved right by 1 px, it = 10 and ix = 10, which gives
                    // a step of 100 / 100 = 1.
                    const double it = A.值(u, v) - B.值(u + g.x, v + g.y);
                    gxx += ix * ix;
                    gxy += ix * iy;
                    gyy += iy * iy;
                    bx += it * ix;
                    by += it * iy;
                    ++count;
                }
            }
            const double det = gxx * gyy - gxy * gxy;
            // A flat patch or a straight edge leaves the 2 x 2 system nearly singular, so the two
            // components of the step cannot both be determined.
            bool stop = count < 9 || std::abs(det) <= 1e-6;
            cv::Point2d delta;
            if (!stop) {
                delta = {(gyy * bx - gxy * by) / det, (gxx * by - gxy * bx) / det};
                const double len = std::hypot(delta.x, delta.y);
                stop = !std::isfinite(len) || len > 配置.最大单层位移;
            }
            // A rejected step ends the level but keeps the steps already taken on it; a level
            // without a single accepted step loses the point.
            if (stop) {
                if (!updated) return failed;
                break;
            }
            g += delta;
            updated = true;
            ++iteration;
            if (std::hypot(delta.x, delta.y) < 0.01 || iteration >= N) break;
        }
        d = g * s;
    }
    const cv::Point2d end(点.x + d.x, 点.y + d.y);
    // The error is left at 0 here; the caller measures it from the round trip.
    return {end, 0, std::isfinite(end.x) && std::isfinite(end.y)};
}

std::pair<std::vector<跟踪特征对应>, 光流处理统计> 跟踪(const 跟踪工作帧& 前一帧, const 跟踪工作帧& 当前帧,
                                                      const std::vector<cv::Point2d>& 点, const 高精度跟踪配置& 配置,
                                                      std::optional<cv::Rect2d> 区域, 跟踪方向来源 方向,
                                                      OpenCV真实性统计器* 统计器) {
    auto native = OpenCV跟踪后端::跟踪特征点(前一帧, 当前帧, 点, 配置, 区域, 方向, 统计器);
    if (native) {
        const auto valid = std::count_if(native->first.begin(), native->first.end(),
                                         [](const 跟踪特征对应& c) { return c.有效; });
        // The native result is taken or dropped as a whole, never mixed with own results. Ten
        // points need ceil(2.5) = 3 valid ones; an empty point list needs none.
        if (double(valid) >= std::ceil(0.25 * double(点.size()))) return std::move(*native);
    }
    std::string reason = !OpenCV跟踪后端::是否可用() ? "OpenCV核心不可用"
                         : native                   ? "OpenCV有效前后向结果不足，切换Builtin金字塔光流"
                                                    : "OpenCV调用失败，未返回结果";
    if (统计器) 统计器->记录回退(方向, reason, 当前帧.帧编号, 当前帧.当前时间);

    const int64_t L = std::max<int64_t>(1, 配置.金字塔层数);
    cv::Point2d oPrev(0, 0), oCur(0, 0);
    std::optional<跟踪工作帧> prevCrop, curCrop;
    // Cropping limits the pyramids to the region. Points then live in crop coordinates, and the
    // origins are kept to convert them back.
    if (区域) {
        auto [a, o1] = 前一帧.裁剪区域(*区域);
        auto [b, o2] = 当前帧.裁剪区域(*区域);
        prevCrop = std::move(a);
        curCrop = std::move(b);
        oPrev = o1;
        oCur = o2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const auto prevPyr = 构建金字塔(prevCrop ? *prevCrop : 前一帧, L);
    const auto curPyr = 构建金字塔(curCrop ? *curCrop : 当前帧, L);
    const double pyramidTime = 秒自(t0);

    std::vector<跟踪特征对应> out;
    out.reserve(点.size());
    double flowTime = 0;
    const auto loop0 = std::chrono::steady_clock::now();
    for (const auto& p : 点) {
        auto t1 = std::chrono::steady_clock::now();
        const auto r1 = 跟踪单点(prevPyr, curPyr, 配置, p - oPrev);
        flowTime += 秒自(t1);
        double e = kInf;
        bool valid = false;
        if (r1.有效) {
            t1 = std::chrono::steady_clock::now();
            const auto r2 = 跟踪单点(curPyr, prevPyr, 配置, r1.结束点 + oCur - oPrev);
            flowTime += 秒自(t1);
            // Forward-backward check: a start of (50, 40) that returns to (50.3, 40.4) has an
            // error of 0.5 px. A point that slid onto other texture seldom finds its way back.
            if (r2.有效) {
                const cv::Point2d back = r2.结束点 + oPrev;
                e = std::hypot(p.x - back.x, p.y - back.y);
                valid = e <= 配置.前后向误差阈值;
            }
        }
        // Lost points are stored too, marked invalid, so that entry k of the output belongs to
        // point k of the input.
        out.push_back({p, r1.结束点 + oCur, e, valid});
    }
    const double loopTime = 秒自(loop0);
    return {std::move(out), 光流处理统计(pyramidTime, flowTime, loopTime, 跟踪算法后端::builtinFallback, reason)};
}

}  // namespace 金字塔光流

// --- Robust similarity -----------------------------------------------------------

cv::Point2d 二维相似变换::应用(cv::Point2d p) const {
    // Turns and scales about the origin, then shifts. With scale 2, a quarter turn and shift (5,
    // 0), the point (1, 0) goes to (0, 2) and then (5, 2). The shift alone is therefore not the
    // motion of a box's centre.
    const double c = std::cos(旋转弧度), s = std::sin(旋转弧度);
    return {平移.x + 缩放 * (c * p.x - s * p.y), 平移.y + 缩放 * (s * p.x + c * p.y)};
}

namespace 运动模型估计器 {

int64_t 候选预算(int64_t n, const 高精度跟踪配置& 配置) {
    const int64_t upper = std::max<int64_t>(48, 配置.RANSAC候选上限);
    // Avoids overflow of 3 * n. Ten points give 30, raised to 48; 100 points under a limit of 200
    // give 200.
    const int64_t three = n > std::numeric_limits<int64_t>::max() / 3 ? upper : 3 * n;
    return std::clamp<int64_t>(three, 48, upper);
}

std::optional<鲁棒运动估计结果> 估计相似变换(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b,
                                              const 高精度跟踪配置& 配置) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return std::nullopt;
    // One pair fixes only a shift, so scale and turn stay neutral and the minimum inlier count is
    // not applied.
    if (n == 1) return 鲁棒运动估计结果{{b[0] - a[0], 1, 0}, {0}, 0};
    const auto budget = size_t(候选预算(int64_t(n), 配置));
    std::vector<二维相似变换> candidates;
    // Pairs are taken in index order without random numbers, so equal input gives an equal result.
    // Only accepted candidates use up the budget.
    for (size_t i = 0; i < n && candidates.size() < budget; ++i) {
        for (size_t j = i + 1; j < n && candidates.size() < budget; ++j) {
            const cv::Point2d v = a[j] - a[i], w = b[j] - b[i];
            const double len2 = v.x * v.x + v.y * v.y;
            // Points closer than half a pixel would turn small position errors into large errors
            // of scale and angle.
            if (!(std::sqrt(len2) >= 0.5)) continue;
            // Divides w by v as complex numbers, which yields scale and turn together: v = (10, 0)
            // and w = (0, 20) give (0, 2), scale 2 and a quarter turn.
            const double zr = (v.x * w.x + v.y * w.y) / len2, zi = (v.x * w.y - v.y * w.x) / len2;
            const double s = std::hypot(zr, zi);
            if (!(std::isfinite(s) && s > 0.02 && s < 8)) continue;
            // Chosen so that point i lands exactly on its partner; point j then does as well.
            const cv::Point2d t = b[i] - cv::Point2d(a[i].x * zr - a[i].y * zi, a[i].x * zi + a[i].y * zr);
            candidates.push_back({t, s, std::atan2(zi, zr)});
        }
    }
    if (candidates.empty()) return std::nullopt;

    // Fills idx with the pairs the motion explains and returns their root mean square error,
    // infinite when there are none.
    auto inliersOf = [&](const 二维相似变换& T, std::vector<int64_t>& idx) {
        idx.clear();
        double sum = 0;
        for (size_t k = 0; k < n; ++k) {
            const cv::Point2d p = T.应用(a[k]);
            const double dist = std::hypot(p.x - b[k].x, p.y - b[k].y);
            if (dist <= 配置.RANSAC残差阈值) {
                idx.push_back(int64_t(k));
                sum += dist * dist;
            }
        }
        return idx.empty() ? kInf : std::sqrt(sum / double(idx.size()));
    };
    size_t best = 0;
    std::vector<int64_t> bestIdx, idx;
    double bestErr = inliersOf(candidates[0], bestIdx);
    for (size_t c = 1; c < candidates.size(); ++c) {
        const double err = inliersOf(candidates[c], idx);
        // More inliers win, then the smaller error; on a full tie the earlier candidate stays.
        if (idx.size() > bestIdx.size() || (idx.size() == bestIdx.size() && err < bestErr)) {
            best = c;
            bestErr = err;
            std::swap(bestIdx, idx);
        }
    }
    // The demand is capped at n, so three pairs under a minimum of six pass only if all three
    // agree.
    if (int64_t(bestIdx.size()) < std::min<int64_t>(int64_t(n), 配置.最小内点数)) return std::nullopt;
    // Reached only with a configured minimum of zero or less; it keeps the means below from
    // dividing by zero.
    if (bestIdx.empty()) return 鲁棒运动估计结果{candidates[best], {}, kInf};

    const double m = double(bestIdx.size());
    cv::Point2d ma(0, 0), mb(0, 0);
    for (auto k : bestIdx) {
        ma += a[size_t(k)];
        mb += b[size_t(k)];
    }
    ma /= m;
    mb /= m;
    // Closed-form least squares. Around the two centroids the shift drops out, leaving C / Hs and
    // S / Hs as the real and imaginary parts of scale times turn.
    double C = 0, S = 0, Hs = 0;
    for (auto k : bestIdx) {
        const cv::Point2d p = a[size_t(k)] - ma, q = b[size_t(k)] - mb;
        C += p.x * q.x + p.y * q.y;
        S += p.x * q.y - p.y * q.x;
        Hs += p.x * p.x + p.y * p.y;
    }
    二维相似变换 T;
    // Inliers that all start at practically one place say nothing about scale or turn, so only the
    // shift between centroids is used.
    if (Hs > 1e-6) {
        const double zr = C / Hs, zi = S / Hs;
        T = {mb - cv::Point2d(ma.x * zr - ma.y * zi, ma.x * zi + ma.y * zr), std::hypot(zr, zi), std::atan2(zi, zr)};
    } else {
        T = {mb - ma, 1, 0};
    }
    // The residual is measured anew for the refitted motion over the same inliers. They are not
    // selected again, so one of them may now lie beyond the threshold.
    double sum = 0;
    for (auto k : bestIdx) {
        const cv::Point2d p = T.应用(a[size_t(k)]) - b[size_t(k)];
        sum += p.x * p.x + p.y * p.y;
    }
    return 鲁棒运动估计结果{T, std::move(bestIdx), std::sqrt(sum / m)};
}

}  // namespace 运动模型估计器


}  // namespace velmora
