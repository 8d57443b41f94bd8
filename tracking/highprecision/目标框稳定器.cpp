/*
 * Turns noisy per-frame measurements of a tracked box into a steady centre, rotation and scale.
 * The position and scale filters both score the evidence from 0 to 1, form a robust estimate from
 * medians, and move from the prediction or the last value towards it by a weight chosen from that
 * score. Both keep state between calls, so frames must be fed in tracking order and the filter
 * reset before an unrelated run. The rotation gate is stateless and scores its own evidence the
 * same way.
 */
#include "tracking/highprecision/目标框稳定器.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }
// exp(-e / scale) for a finite e >= 0, 1 for a finite negative e, 0 otherwise.
double 证据分数(double e, double scale) {
    if (!std::isfinite(e)) return 0;
    return e < 0 ? 1.0 : clamp01(std::exp(-e / scale));
}
// An error equal to the scale scores exp(-1), about 0.37, so residuals are tolerated twice as far
// as forward-backward errors.
double fb(double e) { return 证据分数(e, 1.75); }
double res(double r) { return 证据分数(r, 3.5); }
double 比率(int64_t a, int64_t b) { return b > 0 ? double(a) / double(b) : 0.0; }
double 长度(cv::Point2d p) { return std::hypot(p.x, p.y); }

// Takes a copy because it sorts: 候选尺度 must stay in arrival order for its oldest entries to be
// dropped.
double 中位数(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

跟踪位置诊断 位置稳定结果::诊断() const {
    return {预测中心.x, 预测中心.y, 测量中心.x, 测量中心.y, 应用中心.x, 应用中心.y, 稳健位移.x, 稳健位移.y,
            置信度,     速度.x,     速度.y,     空间覆盖率, 是否采用测量, 是否使用模板校正};
}

void 目标框位置稳定器::重置() {
    当前中心.reset();
    上次时间.reset();
    当前速度 = {0, 0};
}

位置稳定结果 目标框位置稳定器::更新(const 位置稳定输入& in) {
    const cv::Rect2d B = 标准化矩形(in.前一框);
    const cv::Point2d cB = 框中心(B);
    const double w = B.width, h = B.height;
    const cv::Point2d cPrev = 当前中心 ? *当前中心 : cB;
    const cv::Point2d vPrev = 当前速度;
    constexpr double minStep = 1.0 / 240;

    // ht keeps its sign and drives the prediction; delta is the magnitude, held to 0.5 s, and only
    // widens the gate below.
    double ht, delta;
    if (std::isfinite(in.帧间隔) && std::abs(in.帧间隔) >= minStep) {
        ht = in.帧间隔;
        delta = std::min(std::max(std::abs(in.帧间隔), minStep), 0.5);
    } else {
        delta = 1.0 / 30;
        ht = 上次时间 ? in.当前时间 - *上次时间 : 1.0 / 30;
    }

    位置稳定结果 r;
    const cv::Point2d motionCentre = 框中心(in.运动预测框);
    // Velocity is in pixels per second of signed time, so a negative ht steps back along it. At
    // 0.5 px/s or less the motion box alone decides.
    r.预测中心 = 长度(vPrev) > 0.5 ? 0.45 * motionCentre + 0.55 * (cPrev + ht * vPrev) : motionCentre;

    // Where an inlier says the centre went: its end point less its offset
    // from the centre, turned and scaled as the fit has it.
    const bool turnUsable = std::isfinite(in.测量旋转弧度) && std::isfinite(in.测量缩放) && in.测量缩放 > 0;
    const double rc = turnUsable ? in.测量缩放 * std::cos(in.测量旋转弧度) : 1.0;
    const double rs = turnUsable ? in.测量缩放 * std::sin(in.测量旋转弧度) : 0.0;
    // With a quarter turn about a still centre, a point at offset (10, 0) ends at (0, 10); the
    // turned offset cancels that and the vote is (0, 0).
    auto centreMove = [&](const 跟踪特征对应& c) {
        const cv::Point2d o = c.起始点 - cB;
        return c.结束点 - cv::Point2d(rc * o.x - rs * o.y, rs * o.x + rc * o.y) - cB;
    };

    bool featureBased = false;
    if (w > 0 && h > 0) {
        const int64_t cols = std::max<int64_t>(1, 网格列数), rows = std::max<int64_t>(1, 网格行数);
        std::vector<std::vector<cv::Point2d>> cells(size_t(cols * rows));
        for (const auto& c : in.内点对应) {
            if (!c.有效) continue;
            // Clamping below 1 keeps a point on the far edge in the last column, and points
            // outside the box count in the border cells.
            const int64_t col = std::min<int64_t>(
                int64_t(std::floor(std::clamp((c.起始点.x - B.x) / w, 0.0, 0.999999) * double(cols))), cols - 1);
            const int64_t row = std::min<int64_t>(
                int64_t(std::floor(std::clamp((c.起始点.y - B.y) / h, 0.0, 0.999999) * double(rows))), rows - 1);
            cells[size_t(row * cols + col)].push_back(centreMove(c));
        }
        // A median per cell, then one over the cells, gives a crowded cell the same say as a cell
        // with a single point.
        std::vector<double> mx, my;
        for (const auto& cell : cells) {
            if (cell.empty()) continue;
            std::vector<double> xs, ys;
            for (const auto& d : cell) {
                xs.push_back(d.x);
                ys.push_back(d.y);
            }
            mx.push_back(中位数(xs));
            my.push_back(中位数(ys));
        }
        if (!mx.empty()) {
            featureBased = true;
            r.稳健位移 = {中位数(mx), 中位数(my)};
            r.空间覆盖率 = double(mx.size()) / double(cols * rows);
        }
    }
    if (!featureBased) {
        r.稳健位移 = motionCentre - cB;
        r.空间覆盖率 = 0;
    }
    r.测量中心 = cB + r.稳健位移;

    // The template may only nudge a feature-based measurement it nearly agrees with: for a 100 x
    // 60 box, within 10.8 px.
    if (featureBased && in.模板校正中心 && std::isfinite(in.模板分数) && in.模板分数 >= 0.52 &&
        长度(r.测量中心 - *in.模板校正中心) <= std::max(8.0, 0.18 * std::min(w, h))) {
        const double k = in.模板峰值清晰度 ? std::clamp(5 * *in.模板峰值清晰度, 0.12, 0.42) : 0.12;
        r.测量中心 = k * *in.模板校正中心 + (1 - k) * r.测量中心;
        r.是否使用模板校正 = true;
    }

    // The weights sum to 1, or 0.97 without a peak sharpness. Coverage counts in full from 9 of 16
    // cells.
    r.置信度 = clamp01(0.2 * clamp01(double(in.有效特征点数) / 24) + 0.2 * clamp01(比率(in.内点数, in.有效特征点数)) +
                       0.16 * fb(in.平均前后向误差) + 0.12 * res(in.运动残差) + 0.18 * clamp01(1.8 * r.空间覆盖率) +
                       0.09 * clamp01((in.模板分数 + 1) / 2) +
                       (in.模板峰值清晰度 ? 0.03 * clamp01(8 * *in.模板峰值清晰度) : 0.0) +
                       0.02 * std::min(比率(in.有效特征点数, in.总特征点数), 1.0));

    double n;
    if (r.置信度 >= 强测量置信度) {
        n = 0.9;
    } else {
        const double D = std::max(std::hypot(w, h), 1.0);
        // With a diagonal of 100, a speed of 300 and delta 1/30 the gate is 30 + 6 = 36 px; a
        // measurement farther from the prediction gets a smaller weight.
        const double gate = std::max(0.12 * D, std::min(3 * delta * 长度(vPrev) + 0.06 * D, 0.8 * D));
        const bool acceptable = r.置信度 >= 最低测量置信度;
        if (长度(r.测量中心 - r.预测中心) > gate)
            n = acceptable ? 0.38 : 0.12;
        else
            n = acceptable ? 0.66 : 0.24;
    }
    r.应用中心 = n * r.测量中心 + (1 - n) * r.预测中心;
    // A target may leave the picture in part: its box keeps its centre and
    // size past the edge (the caller clips what it reports), as long as a
    // tenth of each side stays inside.
    if (in.视频尺寸.width > 0 && in.视频尺寸.height > 0) {
        const double hw = std::max(w, 0.0) * 0.4, hh = std::max(h, 0.0) * 0.4;
        r.应用中心.x = std::min(in.视频尺寸.width + hw, std::max(-hw, r.应用中心.x));
        r.应用中心.y = std::min(in.视频尺寸.height + hh, std::max(-hh, r.应用中心.y));
    }

    // Keeps the divisor away from zero but preserves the direction of time, so the velocity means
    // the same in both tracking directions.
    const double tau = std::isfinite(ht) && std::abs(ht) >= minStep ? ht : (ht < 0 ? -1.0 / 30 : 1.0 / 30);
    r.速度 = 0.55 * vPrev + 0.45 * (r.应用中心 - cB) * (1.0 / tau);
    const double speed = 长度(r.速度);
    if (std::isfinite(speed) && 最大速度每秒 > 0 && speed > 最大速度每秒) r.速度 *= 最大速度每秒 / speed;

    当前中心 = r.应用中心;
    当前速度 = r.速度;
    上次时间 = in.当前时间;
    // True for the weights 0.9 and 0.66 only; with the others the prediction dominates.
    r.是否采用测量 = n >= 0.5;
    return r;
}

namespace 目标框变换门控器 {

旋转门控结果 门控旋转(const 二维相似变换& T, int64_t 有效特征点数, int64_t 内点数, double 平均前后向误差,
                      double 运动残差, cv::Point2d 中心点) {
    const double c = clamp01(0.25 * clamp01(double(有效特征点数) / 24) + 0.3 * clamp01(比率(内点数, 有效特征点数)) +
                             0.25 * fb(平均前后向误差) + 0.2 * res(运动残差));
    const double factor = c >= 0.7 ? 1.0 : c >= 0.45 ? 0.5 : 0.18;
    // A turn of 0.5 rad is cut to 0.35 at full confidence, and becomes 0.09 at a factor of 0.18.
    const double u = std::min(std::max(T.旋转弧度 * factor, -0.35), 0.35);
    const cv::Point2d P = T.应用(中心点);
    二维相似变换 gated{{0, 0}, T.缩放, u};
    const cv::Point2d rotated = gated.应用(中心点);  // 缩放 R(u) 中心点 with no translation
    // Reducing the turn would shift the centre's image, so the translation is recomputed to land
    // it on P again.
    gated.平移 = P - rotated;
    return {gated, T.旋转弧度, u, c};
}

}  // namespace 目标框变换门控器

void 目标框尺度稳定器::重置(double 初始尺度) {
    当前尺度 = std::isfinite(初始尺度) && 初始尺度 > 0 ? 初始尺度 : 1.0;
    尺度速度 = 0;
    尺度置信度 = 0;
    候选尺度.clear();
}

double 目标框尺度稳定器::单帧限值(double 帧间隔) const {
    const double a = std::abs(帧间隔);
    // The cap below undoes any factor above 1, so long intervals get no more than 最大单帧变化比例; short
    // ones get half of it, subject to the 0.04 floor.
    const double q1 = std::min(std::max(30 * a, 0.5), 2.0) * 最大单帧变化比例;
    return std::min(最大单帧变化比例, std::max(q1, 0.04));
}

尺度稳定结果 目标框尺度稳定器::更新(const 尺度置信度输入& in) {
    const double s = 当前尺度, a = std::abs(in.帧间隔);
    const double m = in.原始尺度;
    const bool usable = std::isfinite(m) && m > 0.02 && m < 8;
    const double r = usable ? m : s;
    const double dt = std::min(std::max(a, 1.0 / 120), 0.25);
    const bool templateUsable = in.模板尺度 && std::isfinite(*in.模板尺度) && *in.模板尺度 > 0.75 && *in.模板尺度 < 1.35;
    // Agreement of the template's scale with the measured one: 1 when equal, about 0.38 at 8 per
    // cent apart, and a middling 0.55 without a usable template.
    const double G = templateUsable ? std::exp(-std::abs(std::log(std::max(*in.模板尺度 / r, 0.001))) / 0.08) : 0.55;
    const double c =
        clamp01(0.2 * clamp01(double(in.有效特征点数) / 24) +
                (in.有效特征点数 > 0 ? 0.25 * clamp01(double(in.内点数) / double(in.有效特征点数)) : 0.0) +
                0.2 * fb(in.平均前后向误差) + 0.2 * res(in.运动残差) +
                (std::isfinite(in.模板分数) ? 0.1 * clamp01((in.模板分数 + 1) / 2) : 0.0) + 0.03 * G +
                0.02 * clamp01(in.旋转置信度));
    // Must be read before the new candidate is pushed and the confidence overwritten; the first
    // step then takes the full gain.
    const bool first = 候选尺度.empty() && 尺度置信度 == 0;
    if (usable) {
        候选尺度.push_back(m);
        const size_t keep = size_t(std::max<int64_t>(3, 窗口长度));
        if (候选尺度.size() > keep) 候选尺度.erase(候选尺度.begin(), 候选尺度.end() - std::ptrdiff_t(keep));
    }
    double e = 候选尺度.empty() ? s : 中位数(候选尺度);
    if (templateUsable && in.模板置信度 >= 0.55) {
        const double w = std::min(std::max(G * in.模板置信度, 0.0), 0.55);
        e = w * *in.模板尺度 + (1 - w) * e;
    }
    const double q = 单帧限值(in.帧间隔);
    const double p = s + 尺度速度 * dt;
    const double b = std::max(最大尺度变化每秒 * std::max(a, 0.1), first ? 0.12 : 0.15);
    // From s = 1 with no velocity at 30 fps, an estimate of 1.3 is limited to 1.12 and one of 0.8
    // to 0.88. The upper limit is applied last and wins.
    const double t = std::min(std::min(s * (1 + q), p + b), std::max({s * (1 - q), p - b, 0.05, e}));
    const bool z = std::abs(std::log(std::max(t / std::max(s, 0.001), 0.001))) <= 静止死区比例;

    double h = s;
    bool adopted = false;
    // Weak evidence or a change inside the dead zone leaves the scale as it is. Otherwise a gain
    // of 0.62 takes 1 towards 1.12 as far as 1.0744.
    if (c >= 最低置信度 && in.有效特征点数 >= 最低有效特征点数 && in.内点数 >= 最低内点数 && std::isfinite(t) && !z) {
        const double gain = first ? 1.0 : c >= 0.78 ? 0.82 : c >= 0.58 ? 0.62 : 0.38;
        h = s + (t - s) * gain;
        adopted = std::abs(h - s) > 1e-6;
    }
    const double tau = a >= 1.0 / 240 && std::isfinite(in.帧间隔) ? a : 1.0 / 30;
    // While the scale is held, h equals s and the velocity halves on each update.
    const double v = std::min(std::max(0.5 * 尺度速度 + 0.5 * (h - s) / tau, -最大尺度变化每秒), 最大尺度变化每秒);
    尺度速度 = v;
    尺度置信度 = c;
    当前尺度 = h;
    return {r, e, h, c, in.内点数, in.运动残差, adopted, p, templateUsable ? in.模板尺度 : std::nullopt, v, z};
}

}  // namespace velmora
