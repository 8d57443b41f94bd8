#include "tracking/highprecision/高精度跟踪工具.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "tracking/frames/OpenCV跟踪后端.h"

namespace velmora {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double 秒自(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Bilinear samples of a working frame's bytes with the frame's own rule:
// absent outside [0, w - 1] x [0, h - 1] and for NaN.
struct 采样器 {
    const uint8_t* p;
    int64_t w, h;
    explicit 采样器(const 跟踪工作帧& f) : p(f.像素().data()), w(f.宽度()), h(f.高度()) {}

    bool 可采样(double x, double y) const {
        return !(std::isnan(x) || std::isnan(y)) && x >= 0 && y >= 0 && x <= double(w - 1) && y <= double(h - 1);
    }
    // Only for points where 可采样 holds.
    double 值(double x, double y) const {
        const int64_t x0 = static_cast<int64_t>(x), y0 = static_cast<int64_t>(y);
        const int64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double fx = x - double(x0), fy = y - double(y0);
        const uint8_t* r0 = p + y0 * w;
        const uint8_t* r1 = p + y1 * w;
        return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x1]);
    }
};

}  // namespace

namespace 矩形工具 {

bool 是否空(const cv::Rect2d& r) {
    return !(r.width > 0 && r.height > 0) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
           !std::isfinite(r.height);
}

cv::Rect2d 交集(const cv::Rect2d& a0, const cv::Rect2d& b0) {
    const cv::Rect2d a = 标准化矩形(a0), b = 标准化矩形(b0);
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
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
    const double dx = std::max(r.width * 配置.特征检测边缘收缩比例, 2.0);
    const double dy = std::max(r.height * 配置.特征检测边缘收缩比例, 2.0);
    const cv::Rect2d g(clipped.x + dx, clipped.y + dy, clipped.width - 2 * dx, clipped.height - 2 * dy);
    if (矩形工具::是否空(clipped) || !(g.width >= 8 && g.height >= 8))
        return {{}, 跟踪算法后端::未知, std::string(区域过小原因)};

    if (auto native = OpenCV跟踪后端::检测特征点(工作帧, 配置, 方向, 统计器, g); native && !native->empty())
        return {std::move(*native), 跟踪算法后端::openCV, std::nullopt};
    std::string reason = OpenCV跟踪后端::是否可用() ? "OpenCV特征点结果为空，切换Builtin Harris"
                                                    : "OpenCV核心不可用，使用Builtin Harris";
    if (统计器) 统计器->记录回退(方向, reason, 工作帧.帧编号, 工作帧.当前时间);
    return {Harris检测(工作帧, 配置, g), 跟踪算法后端::builtinFallback, std::move(reason)};
}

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
                if (u - 1 < 0 || u + 1 > W - 1 || v - 1 < 0 || v + 1 > H - 1) continue;
                const double ix = (I(u + 1, v) - I(u - 1, v)) / 2, iy = (I(u, v + 1) - I(u, v - 1)) / 2;
                sxx += ix * ix;
                syy += iy * iy;
                sxy += ix * iy;
            }
        }
        return sxx * syy - sxy * sxy - 0.04 * (sxx + syy) * (sxx + syy);
    };
    std::vector<候选> all;
    const double minDistance2 = 配置.特征最小间距 * 配置.特征最小间距;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double cx = g.x + g.width * j * 0.25, cy = g.y + g.height * i * 0.25;
            const double cw = g.width * 0.25, ch = g.height * 0.25;
            const int64_t x0 = std::max<int64_t>(int64_t(std::ceil(cx)), 2);
            const int64_t x1 = std::min<int64_t>(int64_t(std::floor(cx + cw)), W - 3);
            const int64_t y0 = std::max<int64_t>(int64_t(std::ceil(cy)), 2);
            const int64_t y1 = std::min<int64_t>(int64_t(std::floor(cy + ch)), H - 3);
            if (x1 < x0 || y1 < y0) continue;
            std::vector<候选> cell;
            for (int64_t y = y0; y <= y1; y += 2)
                for (int64_t x = x0; x <= x1; x += 2)
                    if (const double R = response(x, y); R > 0) cell.push_back({double(x), double(y), R});
            std::stable_sort(cell.begin(), cell.end(), [](const 候选& a, const 候选& b) { return a.R > b.R; });
            std::vector<候选> accepted;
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
        const int64_t nw = std::max<int64_t>(1, w / 2), nh = std::max<int64_t>(1, h / 2);
        字节数组 out(size_t(nw * nh));
        const uint8_t* p = prev.像素().data();
        for (int64_t j = 0; j < nh; ++j) {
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

光流估计结果 跟踪单点(const std::vector<跟踪工作帧>& 起始金字塔, const std::vector<跟踪工作帧>& 目标金字塔,
                      const 高精度跟踪配置& 配置, cv::Point2d 点) {
    const int64_t top = int64_t(std::min(起始金字塔.size(), 目标金字塔.size())) - 1;
    if (top < 0) return {点, 0, false};
    const 光流估计结果 failed{{std::nan(""), std::nan("")}, kInf, false};
    const int64_t r = 配置.光流窗口半径;
    const double m = double(r + 2);
    const int64_t N = std::max<int64_t>(1, 配置.光流迭代次数);
    cv::Point2d d(0, 0);
    for (int64_t e = top; e >= 0; --e) {
        const double s = std::ldexp(1.0, int(e));
        const 采样器 A(起始金字塔[size_t(e)]), B(目标金字塔[size_t(e)]);
        const double wA = double(A.w), hA = double(A.h), wB = double(B.w), hB = double(B.h);
        const cv::Point2d q(点.x / s, 点.y / s);
        cv::Point2d g(d.x / s, d.y / s);
        bool updated = false;
        for (int64_t iteration = 0;;) {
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
            bool stop = count < 9 || std::abs(det) <= 1e-6;
            cv::Point2d delta;
            if (!stop) {
                delta = {(gyy * bx - gxy * by) / det, (gxx * by - gxy * bx) / det};
                const double len = std::hypot(delta.x, delta.y);
                stop = !std::isfinite(len) || len > 配置.最大单层位移;
            }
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
        if (double(valid) >= std::ceil(0.25 * double(点.size()))) return std::move(*native);
    }
    std::string reason = !OpenCV跟踪后端::是否可用() ? "OpenCV核心不可用"
                         : native                   ? "OpenCV有效前后向结果不足，切换Builtin金字塔光流"
                                                    : "OpenCV调用失败，未返回结果";
    if (统计器) 统计器->记录回退(方向, reason, 当前帧.帧编号, 当前帧.当前时间);

    const int64_t L = std::max<int64_t>(1, 配置.金字塔层数);
    cv::Point2d oPrev(0, 0), oCur(0, 0);
    std::optional<跟踪工作帧> prevCrop, curCrop;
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
            if (r2.有效) {
                const cv::Point2d back = r2.结束点 + oPrev;
                e = std::hypot(p.x - back.x, p.y - back.y);
                valid = e <= 配置.前后向误差阈值;
            }
        }
        out.push_back({p, r1.结束点 + oCur, e, valid});
    }
    const double loopTime = 秒自(loop0);
    return {std::move(out), 光流处理统计(pyramidTime, flowTime, loopTime, 跟踪算法后端::builtinFallback, reason)};
}

}  // namespace 金字塔光流

// --- Robust similarity -----------------------------------------------------------

cv::Point2d 二维相似变换::应用(cv::Point2d p) const {
    const double c = std::cos(旋转弧度), s = std::sin(旋转弧度);
    return {平移.x + 缩放 * (c * p.x - s * p.y), 平移.y + 缩放 * (s * p.x + c * p.y)};
}

namespace 运动模型估计器 {

int64_t 候选预算(int64_t n, const 高精度跟踪配置& 配置) {
    const int64_t upper = std::max<int64_t>(48, 配置.RANSAC候选上限);
    const int64_t three = n > std::numeric_limits<int64_t>::max() / 3 ? upper : 3 * n;
    return std::clamp<int64_t>(three, 48, upper);
}

std::optional<鲁棒运动估计结果> 估计相似变换(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b,
                                              const 高精度跟踪配置& 配置) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return std::nullopt;
    if (n == 1) return 鲁棒运动估计结果{{b[0] - a[0], 1, 0}, {0}, 0};
    const auto budget = size_t(候选预算(int64_t(n), 配置));
    std::vector<二维相似变换> candidates;
    for (size_t i = 0; i < n && candidates.size() < budget; ++i) {
        for (size_t j = i + 1; j < n && candidates.size() < budget; ++j) {
            const cv::Point2d v = a[j] - a[i], w = b[j] - b[i];
            const double len2 = v.x * v.x + v.y * v.y;
            if (!(std::sqrt(len2) >= 0.5)) continue;
            const double zr = (v.x * w.x + v.y * w.y) / len2, zi = (v.x * w.y - v.y * w.x) / len2;
            const double s = std::hypot(zr, zi);
            if (!(std::isfinite(s) && s > 0.02 && s < 8)) continue;
            const cv::Point2d t = b[i] - cv::Point2d(a[i].x * zr - a[i].y * zi, a[i].x * zi + a[i].y * zr);
            candidates.push_back({t, s, std::atan2(zi, zr)});
        }
    }
    if (candidates.empty()) return std::nullopt;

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
        if (idx.size() > bestIdx.size() || (idx.size() == bestIdx.size() && err < bestErr)) {
            best = c;
            bestErr = err;
            std::swap(bestIdx, idx);
        }
    }
    if (int64_t(bestIdx.size()) < std::min<int64_t>(int64_t(n), 配置.最小内点数)) return std::nullopt;
    if (bestIdx.empty()) return 鲁棒运动估计结果{candidates[best], {}, kInf};

    const double m = double(bestIdx.size());
    cv::Point2d ma(0, 0), mb(0, 0);
    for (auto k : bestIdx) {
        ma += a[size_t(k)];
        mb += b[size_t(k)];
    }
    ma /= m;
    mb /= m;
    double C = 0, S = 0, Hs = 0;
    for (auto k : bestIdx) {
        const cv::Point2d p = a[size_t(k)] - ma, q = b[size_t(k)] - mb;
        C += p.x * q.x + p.y * q.y;
        S += p.x * q.y - p.y * q.x;
        Hs += p.x * p.x + p.y * p.y;
    }
    二维相似变换 T;
    if (Hs > 1e-6) {
        const double zr = C / Hs, zi = S / Hs;
        T = {mb - cv::Point2d(ma.x * zr - ma.y * zi, ma.x * zi + ma.y * zr), std::hypot(zr, zi), std::atan2(zi, zr)};
    } else {
        T = {mb - ma, 1, 0};
    }
    double sum = 0;
    for (auto k : bestIdx) {
        const cv::Point2d p = T.应用(a[size_t(k)]) - b[size_t(k)];
        sum += p.x * p.x + p.y * p.y;
    }
    return 鲁棒运动估计结果{T, std::move(bestIdx), std::sqrt(sum / m)};
}

}  // namespace 运动模型估计器

// --- Templates -------------------------------------------------------------------

namespace {

// n x n samples at the points `at(column fraction, row fraction)` (the
// fractions are the cell centres, (k + 0.5) / n), row-major; a sample outside
// the frame is marked so (值 0, 在内 false).
struct 网格采样 {
    std::vector<double> 值;
    std::vector<bool> 在内;
    size_t 在内数 = 0;
};

template <class At>
网格采样 采样网格(const 采样器& s, int64_t n, At at) {
    网格采样 out;
    out.值.reserve(size_t(n * n));
    out.在内.reserve(size_t(n * n));
    for (int64_t i = 0; i < n; ++i) {
        const double v = (double(i) + 0.5) / double(n);
        for (int64_t j = 0; j < n; ++j) {
            const cv::Point2d p = at((double(j) + 0.5) / double(n), v);
            const bool inside = s.可采样(p.x, p.y);
            out.值.push_back(inside ? s.值(p.x, p.y) : 0.0);
            out.在内.push_back(inside);
            out.在内数 += inside;
        }
    }
    return out;
}

// Every sample, or none when one falls outside the frame.
std::optional<std::vector<double>> 全部在内(网格采样 g) {
    if (g.在内数 != g.值.size()) return std::nullopt;
    return std::move(g.值);
}

网格采样 网格于(const 采样器& s, int64_t n, const cv::Rect2d& r) {
    return 采样网格(s, n, [&r](double u, double v) { return cv::Point2d(r.x + u * r.width, r.y + v * r.height); });
}

网格采样 网格于(const 采样器& s, int64_t n, const 转动框& b) {
    const double c = std::cos(b.弧度), sn = std::sin(b.弧度);
    return 采样网格(s, n, [&](double u, double v) {
        const double x = (u - 0.5) * b.尺寸.width, y = (v - 0.5) * b.尺寸.height;
        return cv::Point2d(b.中心.x + c * x - sn * y, b.中心.y + sn * x + c * y);
    });
}

std::optional<std::vector<double>> 采样区域(const 采样器& s, int64_t n, const cv::Rect2d& r) {
    return 全部在内(网格于(s, n, r));
}

std::optional<std::vector<double>> 采样区域(const 采样器& s, int64_t n, const 转动框& b) {
    return 全部在内(网格于(s, n, b));
}

bool 可作模板区域(const 转动框& b) {
    return b.尺寸.width >= 2 && b.尺寸.height >= 2 && std::isfinite(b.尺寸.width) && std::isfinite(b.尺寸.height) &&
           std::isfinite(b.弧度);
}

// Zero-mean normalized cross-correlation of a and b over the places `use`
// allows (all of them without a mask).
double 相关(const std::vector<double>& a, const std::vector<double>& b, const std::vector<bool>* use = nullptr) {
    if (a.size() != b.size() || a.empty() || (use && use->size() != a.size())) return 0;
    auto used = [&](size_t k) { return !use || (*use)[k]; };
    double ma = 0, mb = 0;
    size_t m = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (!used(k)) continue;
        ma += a[k];
        mb += b[k];
        ++m;
    }
    if (m == 0) return 0;
    ma /= double(m);
    mb /= double(m);
    double cov = 0, va = 0, vb = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (!used(k)) continue;
        const double da = a[k] - ma, db = b[k] - mb;
        cov += da * db;
        va += da * da;
        vb += db * db;
    }
    if (!(va > 1e-9 && vb > 1e-9)) return 0;
    return std::clamp(cov / std::sqrt(va * vb), -1.0, 1.0);
}

double 相似度于(const 采样器& s, const 灰度模板& t, const cv::Rect2d& r) {
    const cv::Rect2d g = 标准化矩形(r);
    if (!(g.width >= 2 && g.height >= 2)) return 0;
    const auto samples = 采样区域(s, std::max<int64_t>(4, t.尺寸), g);
    return samples ? 相关(t.像素, *samples) : 0;
}

// The turned box's grid once for both templates (they share their size in
// the tracker; a template of another size gets its own grid).
struct 转动框比较 {
    const 采样器& s;
    const 转动框& b;
    cv::Point2d 位移;  // the target's move over the exposure, px
    std::optional<网格采样> grid;
    std::vector<bool> compared;  // the samples the scores use
    int64_t n = 0;

    const 网格采样& 网格(int64_t size) {
        if (!grid || n != size) {
            grid = 网格于(s, size, b);
            n = size;
            // A target moving during the exposure is smeared along its move:
            // near its leading and trailing edges each sample mixes the
            // target with whatever lay behind it then, which a fast target
            // with little contrast of its own lets outweigh the rest. Those
            // samples are left out where enough of the box stays (the
            // template's own samples there mix in another background).
            const double c = std::cos(b.弧度), sn = std::sin(b.弧度);
            const double du = std::abs(c * 位移.x + sn * 位移.y) / b.尺寸.width;
            const double dv = std::abs(-sn * 位移.x + c * 位移.y) / b.尺寸.height;
            compared = grid->在内;
            size_t kept = 0;
            if (std::isfinite(du) && std::isfinite(dv)) {
                for (int64_t i = 0; i < size; ++i) {
                    const double v = (double(i) + 0.5) / double(size);
                    for (int64_t j = 0; j < size; ++j) {
                        const double u = (double(j) + 0.5) / double(size);
                        const size_t k = size_t(i * size + j);
                        compared[k] = compared[k] && u >= du / 2 && u <= 1 - du / 2 && v >= dv / 2 &&
                                      v <= 1 - dv / 2;
                        kept += compared[k];
                    }
                }
            }
            if (2 * kept < grid->在内数) compared = grid->在内;
        }
        return *grid;
    }
    double 分数(const 灰度模板& t) {
        if (!可作模板区域(b)) return 0;
        const auto& g = 网格(std::max<int64_t>(4, t.尺寸));
        if (double(g.在内数) < 模板验证器::最低画面内比例 * double(g.值.size())) return 0;
        return 相关(t.像素, g.值, &compared);
    }
    double 画面内比例() {
        if (!可作模板区域(b)) return 0;
        const auto& g = 网格(n > 0 ? n : 4);
        return g.值.empty() ? 0 : double(g.在内数) / double(g.值.size());
    }
    // The share of the template's textured parts (4 x 4 blocks, those with
    // at least half their samples inside the picture) that still resemble
    // the box: a target half covered can keep a fair score over the whole
    // box, but not its parts under the cover. 1 when fewer than four parts
    // can tell.
    double 相符块比例(const 灰度模板& t) {
        if (!可作模板区域(b)) return 0;
        const int64_t size = std::max<int64_t>(4, t.尺寸);
        const auto& g = 网格(size);
        if (t.像素.size() != g.值.size()) return 0;
        constexpr int64_t kBlocks = 4;
        int64_t telling = 0, alike = 0;
        for (int64_t bi = 0; bi < kBlocks; ++bi) {
            for (int64_t bj = 0; bj < kBlocks; ++bj) {
                std::vector<double> a, v;
                int64_t all = 0;
                for (int64_t i = bi * size / kBlocks; i < (bi + 1) * size / kBlocks; ++i) {
                    for (int64_t j = bj * size / kBlocks; j < (bj + 1) * size / kBlocks; ++j) {
                        const size_t k = size_t(i * size + j);
                        ++all;
                        if (!compared[k]) continue;
                        a.push_back(t.像素[k]);
                        v.push_back(g.值[k]);
                    }
                }
                if (2 * int64_t(a.size()) < all) continue;
                double mean = 0, var = 0;
                for (double x : a) mean += x;
                mean /= double(a.size());
                for (double x : a) var += (x - mean) * (x - mean);
                if (!(var / double(a.size()) >= 16)) continue;  // a flat part tells nothing
                ++telling;
                alike += 相关(a, v) >= 0.5;
            }
        }
        return telling < 4 ? 1.0 : double(alike) / double(telling);
    }
    // The share of the template's textured cells (8 x 8 of them, those whose
    // samples are all compared) where the box is flat: a flat card over most
    // of the target. The parts above are too coarse for it, since a part
    // only partly under the card still resembles the target. Nothing when
    // fewer than eight cells can tell.
    std::optional<double> 平坦块比例(const 灰度模板& t, double gain) {
        if (!可作模板区域(b)) return std::nullopt;
        const int64_t size = std::max<int64_t>(4, t.尺寸);
        const auto& g = 网格(size);
        if (t.像素.size() != g.值.size()) return std::nullopt;
        constexpr int64_t kCells = 8;
        const auto deviation = [](const std::vector<double>& x) {
            double mean = 0, var = 0;
            for (double v : x) mean += v;
            mean /= double(x.size());
            for (double v : x) var += (v - mean) * (v - mean);
            return std::sqrt(var / double(x.size()));
        };
        int64_t textured = 0, flat = 0;
        for (int64_t ci = 0; ci < kCells; ++ci) {
            for (int64_t cj = 0; cj < kCells; ++cj) {
                std::vector<double> a, v;
                bool whole = true;
                for (int64_t i = ci * size / kCells; i < (ci + 1) * size / kCells && whole; ++i) {
                    for (int64_t j = cj * size / kCells; j < (cj + 1) * size / kCells; ++j) {
                        const size_t k = size_t(i * size + j);
                        if (!compared[k]) {
                            whole = false;
                            break;
                        }
                        a.push_back(t.像素[k]);
                        v.push_back(g.值[k]);
                    }
                }
                if (!whole || a.size() < 4) continue;
                // The production tracker's flatness bound (a deviation of 2
                // grey levels); a flat cell must also have lost most of the
                // template's contrast there, which blur alone does not take.
                const double td = deviation(a);
                if (!(td > 2)) continue;
                ++textured;
                const double vd = deviation(v) / gain;
                flat += !(vd > 2) && vd < td / 2;
            }
        }
        if (textured < 8) return std::nullopt;
        return double(flat) / double(textured);
    }
};

}  // namespace

std::optional<灰度模板> 灰度模板::提取(const 跟踪工作帧& 工作帧, int64_t 尺寸, const cv::Rect2d& 区域) {
    const cv::Rect2d g = 标准化矩形(区域);
    if (!(g.width >= 2 && g.height >= 2)) return std::nullopt;
    const int64_t n = std::max<int64_t>(4, 尺寸);
    auto samples = 采样区域(采样器(工作帧), n, g);
    if (!samples) return std::nullopt;
    return 灰度模板{n, std::move(*samples)};
}

std::optional<灰度模板> 灰度模板::提取(const 跟踪工作帧& 工作帧, int64_t 尺寸, const 转动框& 区域) {
    if (!可作模板区域(区域)) return std::nullopt;
    const int64_t n = std::max<int64_t>(4, 尺寸);
    auto samples = 采样区域(采样器(工作帧), n, 区域);
    if (!samples) return std::nullopt;
    return 灰度模板{n, std::move(*samples)};
}

灰度模板 灰度模板::混合更新(const 灰度模板& 新模板, double 新模板权重) const {
    if (新模板.尺寸 != 尺寸 || 新模板.像素.size() != 像素.size()) return *this;
    const double w = std::isnan(新模板权重) ? 0.0 : std::clamp(新模板权重, 0.0, 1.0);
    灰度模板 out = *this;
    for (size_t k = 0; k < 像素.size(); ++k) out.像素[k] = (1 - w) * 像素[k] + w * 新模板.像素[k];
    return out;
}

bool 模板验证结果::可判断() const { return !(画面内比例 < 模板验证器::最低画面内比例); }

namespace 模板验证器 {

double 相似度(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const cv::Rect2d& 区域) {
    return 相似度于(采样器(工作帧), 模板, 区域);
}

模板验证结果 验证(const 跟踪工作帧& 工作帧, const 灰度模板& 原始模板, const 灰度模板& 自适应模板, const 转动框& 区域,
                  cv::Point2d 帧内位移, double 画面增益) {
    const 采样器 s(工作帧);
    转动框比较 compare{s, 区域, 帧内位移, std::nullopt, {}};
    模板验证结果 out;
    out.原始模板分数 = compare.分数(原始模板);
    out.自适应模板分数 = compare.分数(自适应模板);
    out.画面内比例 = compare.画面内比例();
    out.相符比例 = std::max(compare.相符块比例(原始模板), compare.相符块比例(自适应模板));
    // Either template that can tell; both must find the box flat.
    // The picture's own light varies by some per cent from frame to frame:
    // only a darker light than that is allowed for.
    const double gain = std::isfinite(画面增益) ? std::clamp(画面增益 / 0.85, 0.05, 1.0) : 1.0;
    const auto flatOriginal = compare.平坦块比例(原始模板, gain), flatAdaptive = compare.平坦块比例(自适应模板, gain);
    out.平坦比例 = std::min(flatOriginal.value_or(1.0), flatAdaptive.value_or(1.0));
    if (!flatOriginal && !flatAdaptive) out.平坦比例 = 0;
    return out;
}

std::optional<模板局部校正结果> 局部校正(const 跟踪工作帧& 工作帧, const 灰度模板& 模板, const cv::Rect2d& 区域,
                                          double 搜索半径, double 最低得分) {
    const cv::Rect2d g = 标准化矩形(区域);
    const double w = g.width, h = g.height;
    if (!(w >= 4 && h >= 4)) return std::nullopt;
    const double step = std::clamp(std::min(w, h) * 0.12, 4.0, 12.0);
    // A radius that is no finite number, or one that would make the search
    // absurdly wide, is refused like a search that finds nothing.
    const double k = std::ceil(搜索半径 / step);
    if (!std::isfinite(k) || k > 4096) return std::nullopt;
    const int64_t K = std::max<int64_t>(1, int64_t(k));
    const double W = double(工作帧.宽度()), H = double(工作帧.高度());
    const 采样器 s(工作帧);
    const cv::Point2d c = 矩形工具::中心(g);
    struct 候选 {
        cv::Rect2d r;
        double score, sigma;
    };
    std::vector<候选> kept;
    for (const double sigma : {0.94, 1.0, 1.06}) {
        const double cw = std::max(sigma * w, 4.0), ch = std::max(sigma * h, 4.0);
        for (int64_t dy = -K; dy <= K; ++dy) {
            for (int64_t dx = -K; dx <= K; ++dx) {
                const double width = std::min(cw, W - 2), height = std::min(ch, H - 2);
                double x = c.x + step * double(dx) - cw / 2, y = c.y + step * double(dy) - ch / 2;
                x = std::min(std::max(x, 0.0), W - width);
                y = std::min(std::max(y, 0.0), H - height);
                if (!(width >= 4 && height >= 4)) continue;
                const cv::Rect2d r(x, y, width, height);
                const double score = 相似度于(s, 模板, r);
                if (std::isfinite(score)) kept.push_back({r, score, sigma});
            }
        }
    }
    if (kept.empty()) return std::nullopt;
    size_t best = 0;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].score > kept[best].score) best = i;
    if (最低得分 > kept[best].score) return std::nullopt;
    std::optional<double> second;
    for (const auto& k2 : kept)
        if (k2.r != kept[best].r && (!second || k2.score > *second)) second = k2.score;
    const double bestScore = kept[best].score;
    const double secondScore = second ? *second : bestScore - 1;
    return 模板局部校正结果{kept[best].r, bestScore, secondScore, std::max(bestScore - secondScore, 0.0),
                            kept[best].sigma};
}

}  // namespace 模板验证器

}  // namespace velmora
