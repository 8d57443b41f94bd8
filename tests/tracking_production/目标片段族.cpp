// The families of 已知目标片段.h: each draws, from a seed, the values of one
// condition over a range and holds the rest at a plain case (a 160 x 120
// textured target drifting slowly near the middle of the picture, 30 fps).
// Each was chosen next to a fixed kind, where a case a little off the fixed
// one can fail when the fixed one passes.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "已知目标片段.h"

namespace velmora::testing {

namespace {

constexpr double 目标宽 = 160, 目标高 = 120;

// The k-th value of a seed, 0 to 1: a low-discrepancy sequence, so that a
// few seeds already spread over the range (seed 0 gives the middle).
double 抽样(unsigned seed, int k) {
    constexpr std::array<double, 6> step{0.6180339887498949, 0.7548776662466927, 0.5698402909980532,
                                         0.4142135623730950, 0.7320508075688772, 0.2360679774997897};
    const double v = 0.5 + seed * step[static_cast<size_t>(k)];
    return v - std::floor(v);
}
double 区间(double lo, double hi, double u) { return lo + (hi - lo) * u; }

std::string 数(double v, int digits = 1) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, digits);
    return std::string(buffer, r.ptr);
}

目标姿态 漂移(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{560 + 80 * t, 360 + 30 * std::sin(2 * CV_PI * t)}, 1, 0, {目标宽, 目标高}};
}

目标片段种类 基本种类(const char* name, int frames) {
    目标片段种类 k{name, frames, 漂移, false};
    return k;
}

// p folded back into [lo, hi] as a ball bounces between two walls.
double 折返(double p, double lo, double hi) {
    const double span = hi - lo, d = std::fmod(std::abs(p - lo), 2 * span);
    return d <= span ? lo + d : hi - (d - span);
}

// An occluder of w x h crossing the target's centre along the direction
// `degrees` (0: left to right, 90: top to bottom) at `speed` px a frame,
// wholly over the first half of the clip, so that a run forward from the
// first frame meets it going forward and a run both ways from the middle
// meets it going backward.
族种类 遮挡种类(const char* name, double speed, double w, double h, 遮挡物 cover, double degrees,
                std::string params) {
    const double a = degrees * CV_PI / 180, dx = std::cos(a), dy = std::sin(a);
    const double extent = std::abs(dx) * (w + 目标宽) + std::abs(dy) * (h + 目标高);
    const double half = extent / 2 / speed, centreFrame = 12 + half;
    const int frames = std::clamp(static_cast<int>(std::ceil(2 * (centreFrame + half + 8))), 120, 300);
    目标片段种类 k = 基本种类(name, frames);
    const cv::Point2d at = 漂移(static_cast<int>(std::lround(centreFrame)), frames).中心;
    k.遮挡 = [=](int f) {
        const cv::Point2d c = at + cv::Point2d(dx, dy) * (speed * (f - centreFrame));
        return cv::Rect2d(c.x - w / 2, c.y - h / 2, w, h);
    };
    k.遮挡物类 = cover;
    return {k, std::move(params) + ", " + std::to_string(frames) + " frames"};
}

const char* 遮挡物名(遮挡物 c) { return c == 遮挡物::灰卡 ? "grey card" : c == 遮挡物::照片 ? "photo" : "noise"; }

族种类 遮挡速度(unsigned s) {
    const double v = 区间(4, 16, 抽样(s, 0));
    return 遮挡种类("occluder-speed", v, 300, 200, 遮挡物::照片, 0, "photo 300x200 at " + 数(v) + " px/frame");
}
族种类 遮挡大小(unsigned s) {
    const double w = 区间(120, 420, 抽样(s, 0)), h = 区间(90, 300, 抽样(s, 1));
    return 遮挡种类("occluder-size", 8, w, h, 遮挡物::照片, 0, "photo " + 数(w, 0) + "x" + 数(h, 0) + " at 8 px/frame");
}
族种类 遮挡纹理(unsigned s) {
    const auto cover = std::array{遮挡物::灰卡, 遮挡物::照片, 遮挡物::噪声}[s % 3];
    return 遮挡种类("occluder-texture", 8, 300, 200, cover, 0,
                    std::string(遮挡物名(cover)) + " 300x200 at 8 px/frame");
}
族种类 遮挡方向(unsigned s) {
    // Every eighth of a turn in 8 seeds, the first three far apart.
    const double d = 45.0 * (s * 3 % 8) + 区间(-10, 10, 抽样(s, 0));
    return 遮挡种类("occluder-direction", 8, 300, 200, 遮挡物::照片, d,
                    "photo 300x200 at 8 px/frame heading " + 数(d, 0) + " deg");
}

// The target bouncing about the picture at `speed` px a frame along `degrees`.
目标片段种类 快速种类(const char* name, double speed, double degrees) {
    目标片段种类 k = 基本种类(name, 120);
    const double a = degrees * CV_PI / 180, vx = speed * std::cos(a), vy = speed * std::sin(a);
    k.姿态 = [=](int f, int) -> 目标姿态 {
        return {{折返(200 + vx * f, 90, 1190), 折返(300 + vy * f, 70, 650)}, 1, 0, {目标宽, 目标高}};
    };
    k.运动模糊 = true;
    return k;
}
族种类 目标速度(unsigned s) {
    const double v = 区间(4, 40, 抽样(s, 0)), d = 区间(-35, 35, 抽样(s, 1)) + (s % 2 ? 180 : 0);
    return {快速种类("target-speed", v, d), 数(v) + " px/frame heading " + 数(d, 0) + " deg, blurred"};
}
族种类 目标模糊(unsigned s) {
    const double e = 区间(0, 1, 抽样(s, 0));
    auto k = 快速种类("target-blur", 20, 8);
    k.曝光 = e;
    k.运动模糊 = e > 0.05;
    return {k, "20 px/frame, exposure " + 数(e, 2) + " of the frame"};
}

// A long run of a fast, blurred target of a drawn size and shape bouncing
// about the picture (reversing where it meets an edge), seen by a camera
// that shakes: the clip a tester made, 300 frames. Its box can be taken to
// a size the target never had.
族种类 快速长片(unsigned s) {
    const double w = 区间(100, 260, 抽样(s, 0)), h = w * 区间(0.5, 0.9, 抽样(s, 1));
    const double d = 区间(-35, 35, 抽样(s, 2)) + (s % 2 ? 180 : 0), a = d * CV_PI / 180;
    const double shake = 区间(0, 12, 抽样(s, 3)), exposure = 区间(0.4, 1, 抽样(s, 4)), v = 区间(16, 24, 抽样(s, 5));
    const double vx = v * std::cos(a), vy = v * std::sin(a);
    目标片段种类 k = 基本种类("fast-long", 300);
    // A hand's tremor: two sways of about a third and a quarter of a second.
    k.镜头 = [=](int f) {
        return cv::Point2d(shake * std::sin(2 * CV_PI * f / 11.3 + s), shake * std::cos(2 * CV_PI * f / 7.9 + s));
    };
    const auto camera = k.镜头;
    k.姿态 = [=](int f, int) -> 目标姿态 {
        const cv::Point2d c(折返(640 + vx * f, w / 2 + 10, 目标片段宽 - w / 2 - 10),
                            折返(360 + vy * f, h / 2 + 10, 目标片段高 - h / 2 - 10));
        return {c - camera(f), 1, 0, {w, h}};
    };
    k.运动模糊 = true;
    k.曝光 = exposure;
    return {k, 数(w, 0) + "x" + 数(h, 0) + " at " + 数(v) + " px/frame heading " + 数(d, 0) + " deg, shake " +
                   数(shake) + " px, exposure " + 数(exposure, 2)};
}

// Two whip pans: out by `distance` px along `degrees` and back, each a
// raised cosine whose fastest frame moves `speed` px; the target moves with
// the scene and the picture blurs with the camera.
族种类 镜头平移(unsigned s) {
    const double v = 区间(20, 100, 抽样(s, 0)), distance = 区间(150, 300, 抽样(s, 1));
    const double d = 区间(-30, 30, 抽样(s, 2)) + (s % 2 ? 180 : 0), a = d * CV_PI / 180;
    const cv::Point2d way(std::cos(a), std::sin(a));
    const double span = CV_PI * distance / (2 * v);  // frames of one pan
    constexpr int frames = 120;
    const double out = 0.25 * frames, back = 0.7 * frames;
    const auto offset = [=](int f) {
        const auto part = [&](double from) { return std::clamp((f - from) / span, 0.0, 1.0); };
        const double share = (1 - std::cos(CV_PI * part(out))) / 2 - (1 - std::cos(CV_PI * part(back))) / 2;
        return way * (distance * share);
    };
    目标片段种类 k = 基本种类("pan", frames);
    k.镜头 = offset;
    k.姿态 = [=](int f, int n) {
        auto p = 漂移(f, n);
        p.中心 -= offset(f);
        return p;
    };
    k.运动模糊 = true;
    return {k, "pan " + 数(distance, 0) + " px heading " + 数(d, 0) + " deg, fastest " + 数(v) + " px/frame over " +
                   数(span) + " frames"};
}

// The picture brightened by `amount` and back over the first half, darkened
// by as much over the second, each change over `ramp` frames; the middle
// frame in the first light.
族种类 光照渐变(unsigned s) {
    const double amount = 区间(0.2, 0.5, 抽样(s, 0)) * (s % 2 ? -1 : 1), ramp = 区间(10, 30, 抽样(s, 1));
    constexpr int frames = 180;
    目标片段种类 k = 基本种类("light-ramp", frames);
    k.亮度 = [=](int f) {
        const auto bump = [&](double from, double to) {
            return std::clamp(std::min(f - from, to - f) / ramp, 0.0, 1.0);
        };
        return 1 + amount * (bump(0.08 * frames, 0.45 * frames) - bump(0.55 * frames, 0.95 * frames));
    };
    return {k, "gain " + 数(1 + amount, 2) + " then " + 数(1 - amount, 2) + ", ramps of " + 数(ramp, 0) + " frames"};
}
族种类 闪光(unsigned s) {
    const bool dark = s % 3 == 2;
    const double gain = dark ? 区间(0.2, 0.5, 抽样(s, 0)) : 区间(1.5, 2.6, 抽样(s, 0));
    const int length = 1 + static_cast<int>(抽样(s, 1) * 5);
    constexpr int frames = 120;
    目标片段种类 k = 基本种类("flash", frames);
    k.亮度 = [=](int f) {
        const auto in = [&](int from) { return f >= from && f < from + length; };
        return in(frames / 4) || in(3 * frames / 4) ? gain : 1.0;
    };
    return {k, std::string(dark ? "dark" : "bright") + " gain " + 数(gain, 2) + " for " + std::to_string(length) +
                   (length > 1 ? " frames at " : " frame at ") + std::to_string(frames / 4) + " and " +
                   std::to_string(3 * frames / 4)};
}

族种类 转动(unsigned s) {
    const double amplitude = 区间(20, 75, 抽样(s, 0));
    目标片段种类 k = 基本种类("turn", 120);
    k.姿态 = [=](int f, int n) {
        auto p = 漂移(f, n);
        p.角度 = amplitude * std::sin(4 * CV_PI * f / n);
        return p;
    };
    return {k, "turning by up to " + 数(amplitude, 0) + " deg"};
}
// Turned by `angle` at the first and the middle frame, where the runs
// start: the box drawn there is the turned target's upright bound, and the
// runs are judged on that box as it turns and moves with the target.
族种类 转动框(unsigned s) {
    const double angle = 区间(10, 40, 抽样(s, 0)) * (s % 2 ? -1 : 1);
    目标片段种类 k = 基本种类("turned-box", 120);
    k.姿态 = [=](int f, int n) {
        auto p = 漂移(f, n);
        p.角度 = angle + 10 * std::sin(4 * CV_PI * f / n);
        return p;
    };
    k.起始角度 = angle;
    return {k, "turned " + 数(angle, 0) + " deg (+-10) where the box is drawn"};
}

// Out past an edge until only `inside` of it is in the picture, held there
// and back, at the fixed edge kind's pace.
族种类 出画(unsigned s) {
    static constexpr std::array<const char*, 4> names{"right", "left", "bottom", "top"};
    const int edge = static_cast<int>(s % 4);
    const double inside = 区间(0.2, 0.6, 抽样(s, 0));
    const cv::Point2d home(640, 360);
    const cv::Point2d deep = edge == 0   ? cv::Point2d(目标片段宽 + 目标宽 / 2 - inside * 目标宽, 360)
                             : edge == 1 ? cv::Point2d(inside * 目标宽 - 目标宽 / 2, 360)
                             : edge == 2 ? cv::Point2d(640, 目标片段高 + 目标高 / 2 - inside * 目标高)
                                         : cv::Point2d(640, inside * 目标高 - 目标高 / 2);
    const cv::Point2d backTo = home + (deep - home) * 0.75;
    目标片段种类 k = 基本种类("exit", 180);
    k.姿态 = [=](int f, int) -> 目标姿态 {
        cv::Point2d c;
        if (f <= 70) c = home + (deep - home) * (f / 70.0);
        else if (f <= 78) c = deep;
        else if (f <= 90) c = deep + (backTo - deep) * ((f - 78) / 12.0);
        else c = backTo + (home - backTo) * ((f - 90) / 89.0);
        return {c, 1, 0, {目标宽, 目标高}};
    };
    return {k, std::string("out at the ") + names[static_cast<size_t>(edge)] + " edge, " + 数(inside * 100, 0) +
                   " % inside at the deepest"};
}

// A copy of the target sweeping to and fro across the picture, `gap` px
// above or below it (edge to edge; below 0 it passes partly under it),
// passing it at about frames 45 and 135; far from it where the runs start.
族种类 干扰物(unsigned s) {
    const double gap = 区间(-40, 240, 抽样(s, 0)), side = s % 2 ? -1 : 1;
    const double apart = 目标高 + gap, targetY = 360 - side * apart / 2;
    目标片段种类 k = 基本种类("distractor", 180);
    k.姿态 = [=](int f, int n) -> 目标姿态 {
        return {{640 + 30 * std::sin(2 * CV_PI * f / n), targetY}, 1, 0, {目标宽, 目标高}};
    };
    k.干扰 = [=](int f) -> std::optional<目标姿态> {
        return 目标姿态{{折返(100 + 12.0 * f, 100, 1180), targetY + side * apart}, 1, 0, {目标宽, 目标高}};
    };
    return {k, "a copy " + 数(gap, 0) + " px " + (side > 0 ? "below" : "above") + ", 12 px/frame"};
}

族种类 时间跳变(unsigned s) {
    const int at = 30 + static_cast<int>(抽样(s, 0) * 60);
    const double seconds = s % 2 ? 10000 : 1000;
    目标片段种类 k = 基本种类("timegap", 120);
    k.跳变帧 = at;
    k.跳变秒 = seconds;
    return {k, "times jump " + 数(seconds, 0) + " s at frame " + std::to_string(at)};
}

// ---- Short full covers and an identical twin ---------------------------
// (kept together here, apart from the other families, so that families
// added elsewhere merge without touching these)

// A pole the height of the picture, 10 to 70 px wider than the target,
// crossing it to and fro 3 to 5 times at 16 to 32 px a frame: each crossing
// hides it wholly for a few frames at most, and between crossings it is in
// full view for a second or more. The runs both ways start between two
// crossings, with the pole well clear.
族种类 细杆穿越(unsigned s) {
    const double w = 目标宽 + 区间(10, 70, 抽样(s, 0)), v = 区间(16, 32, 抽样(s, 1));
    const double margin = 区间(60, 160, 抽样(s, 2));
    const int crossings = 3 + static_cast<int>(抽样(s, 3) * 3);
    const auto cover = std::array{遮挡物::灰卡, 遮挡物::照片, 遮挡物::噪声}[s % 3];
    // The target's centre drifts from x 560 to 640 (漂移): the pole turns
    // back `margin` px clear of it on either side.
    const double lo = 560 - (目标宽 + w) / 2 - margin, hi = 640 + (目标宽 + w) / 2 + margin;
    const double travel = (hi - lo) / v;  // frames of one crossing
    constexpr int before = 10, after = 30;
    const int frames = std::min(before + static_cast<int>(std::ceil(crossings * travel)) + after, 300);
    目标片段种类 k = 基本种类("pole", frames);
    k.遮挡 = [=](int f) {
        const double moved = std::clamp(static_cast<double>(f - before), 0.0, crossings * travel);
        const double x = 折返(lo + v * moved, lo, hi);
        return cv::Rect2d(x - w / 2, -10, w, 目标片段高 + 20);
    };
    k.遮挡物类 = cover;
    k.双向起始帧 = before + static_cast<int>(std::lround(crossings / 2 * travel));
    return {k, std::string(遮挡物名(cover)) + " pole " + 数(w, 0) + " px wide crossing " + std::to_string(crossings) +
                   " times at " + 数(v) + " px/frame, " + 数((w - 目标宽) / v) + " frames wholly hidden each, " +
                   std::to_string(frames) + " frames"};
}

// An identical twin (the target's texture and size) passing over the
// target at 4 to 14 px a frame in one of 8 directions, up to 50 px aside of
// its centre, in the first half of the clip; on odd seeds it stops just
// past the target and stays beside it.
族种类 双胞胎穿越(unsigned s) {
    const double v = 区间(4, 14, 抽样(s, 0)), aside = 区间(-50, 50, 抽样(s, 1));
    const double d = 45.0 * (s * 3 % 8) + 区间(-10, 10, 抽样(s, 2)), a = d * CV_PI / 180;
    const cv::Point2d way(std::cos(a), std::sin(a)), across(-way.y, way.x);
    const double extent = std::abs(way.x) * 2 * 目标宽 + std::abs(way.y) * 2 * 目标高;
    const double half = extent / 2 / v, centreFrame = 12 + half;
    const int frames = std::clamp(static_cast<int>(std::ceil(2 * (centreFrame + half + 8))), 120, 300);
    const bool stays = s % 2 == 1;
    const double stopAt = extent / 2 * 区间(1.05, 1.5, 抽样(s, 3));
    目标片段种类 k = 基本种类("twin", frames);
    const cv::Point2d at = 漂移(static_cast<int>(std::lround(centreFrame)), frames).中心 + across * aside;
    k.干扰 = [=](int f) -> std::optional<目标姿态> {
        double along = v * (f - centreFrame);
        if (stays) along = std::min(along, stopAt);
        return 目标姿态{at + way * along, 1, 0, {目标宽, 目标高}};
    };
    k.干扰在上 = true;
    return {k, "a twin over it at " + 数(v) + " px/frame heading " + 数(d, 0) + " deg, " + 数(aside, 0) +
                   " px aside" + (stays ? ", staying " + 数(stopAt, 0) + " px past" : std::string()) + ", " +
                   std::to_string(frames) + " frames"};
}

// ---- end of short full covers and an identical twin ----------------------
// ---- Families of the high-precision engine's false losses: a target that
// keeps turning inside a loose box, and whip pans over a target that moves
// on its own. Kept together here, apart from the other families.

// The camera's tremor of the long clips: two sways of about a third and a
// quarter of a second, `shake` px.
cv::Point2d 手抖(double shake, unsigned s, int f) {
    return {shake * std::sin(2 * CV_PI * f / 11.3 + s), shake * std::cos(2 * CV_PI * f / 7.9 + s)};
}

// The box drawn around a target turned by `start` degrees, the target then
// turning steadily one way, half a turn by the middle frame (where the
// both-ways runs start, at the same outline) and on, over 200 to 300
// frames (the background's length), drifting, under a shaking camera. The
// box drawn is loose: its corners hold background, and what they hold
// changes as the target turns.
族种类 转动松框(unsigned s) {
    const double start = 区间(10, 40, 抽样(s, 0)) * (s % 2 ? -1 : 1);
    const int frames = 2 * static_cast<int>(std::lround(区间(100, 150, 抽样(s, 1))));
    const double rate = 180.0 / (frames / 2) * (s % 4 < 2 ? 1 : -1), shake = 区间(0, 8, 抽样(s, 2));
    目标片段种类 k = 基本种类("turning-loose", frames);
    k.镜头 = [=](int f) { return 手抖(shake, s, f); };
    k.姿态 = [=](int f, int n) {
        auto p = 漂移(f, n);
        p.中心 -= 手抖(shake, s, f);
        p.角度 = start + rate * f;
        return p;
    };
    k.起始角度 = start;
    return {k, "turned " + 数(start, 0) + " deg where the box is drawn, turning " + 数(rate, 2) +
                   " deg/frame over " + std::to_string(frames) + " frames, shake " + 数(shake) + " px"};
}

// Two whip pans (out at a third of the 300 frames, back at two thirds) of
// `distance` px along `degrees`, each a raised cosine whose fastest frame
// moves `speed` px, while the target bounces about the middle of the scene
// at 2 to 8 px a frame of its own, under a shaking camera; the picture
// blurs with the camera.
族种类 平移中自动目标(unsigned s) {
    const double v = 区间(30, 110, 抽样(s, 0)), distance = 区间(150, 300, 抽样(s, 1));
    const double d = 区间(-30, 30, 抽样(s, 2)) + (s % 2 ? 180 : 0), a = d * CV_PI / 180;
    const double own = 区间(2, 8, 抽样(s, 3)), heading = 区间(0, 360, 抽样(s, 4)) * CV_PI / 180;
    const double shake = 区间(2, 8, 抽样(s, 5));
    const cv::Point2d way(std::cos(a), std::sin(a)), pace(own * std::cos(heading), own * std::sin(heading));
    const double span = CV_PI * distance / (2 * v);
    constexpr int frames = 300;
    const double out = frames / 3.0, back = 2 * frames / 3.0;
    const auto pan = [=](int f) {
        const auto part = [&](double from) { return std::clamp((f - from) / span, 0.0, 1.0); };
        const double share = (1 - std::cos(CV_PI * part(out))) / 2 - (1 - std::cos(CV_PI * part(back))) / 2;
        return way * (distance * share);
    };
    目标片段种类 k = 基本种类("pan-moving", frames);
    k.镜头 = [=](int f) { return pan(f) + 手抖(shake, s, f); };
    const auto camera = k.镜头;
    k.姿态 = [=](int f, int) -> 目标姿态 {
        // Its own path in the scene, kept where a pan leaves it in the picture.
        const cv::Point2d c(折返(640 + pace.x * f, 420, 860), 折返(360 + pace.y * f, 260, 460));
        return {c - camera(f), 1, 0, {目标宽, 目标高}};
    };
    k.运动模糊 = true;
    return {k, "pans of " + 数(distance, 0) + " px heading " + 数(d, 0) + " deg, fastest " + 数(v) +
                   " px/frame over " + 数(span) + " frames; the target at " + 数(own) + " px/frame, shake " +
                   数(shake) + " px"};
}
// ---- end of the high-precision engine's families.

}  // namespace

const std::vector<目标片段族>& 目标片段族表() {
    static const std::vector<目标片段族> families{
        {"occluder-speed", "a photo crossing the target at 4 to 16 px a frame", 遮挡速度},
        {"occluder-size", "a photo of 120x90 to 420x300 crossing it", 遮挡大小},
        {"occluder-texture", "a grey card, a photo or noise crossing it", 遮挡纹理},
        {"occluder-direction", "a photo crossing it in one of 8 directions", 遮挡方向},
        {"target-speed", "the target bouncing at 4 to 40 px a frame, blurred", 目标速度},
        {"target-blur", "the target at 20 px a frame, exposure 0 to 1 of the frame", 目标模糊},
        {"fast-long", "a 100 to 260 px wide target at 16 to 24 px a frame over 300 frames, blurred, shaken",
         快速长片},
        {"pan", "two whip pans of 150 to 300 px, 20 to 100 px a frame at the fastest, blurred", 镜头平移},
        {"light-ramp", "the picture 20 to 50 % brighter, then darker, over 10 to 30 frames", 光照渐变},
        {"flash", "two flashes (x1.5 to x2.6, or dark x0.2 to x0.5) of 1 to 5 frames", 闪光},
        {"turn", "the target turning by up to 20 to 75 deg", 转动},
        {"turned-box", "the box drawn around a target turned 10 to 40 deg", 转动框},
        {"exit", "out past each edge to 20 to 60 % inside and back", 出画},
        {"distractor", "a copy of the target passing -40 to 240 px from it", 干扰物},
        {"timegap", "frame times jumping 1,000 or 10,000 s, pictures continuous", 时间跳变},
        // Short full covers and an identical twin.
        {"pole", "a pole 10 to 70 px wider than the target crossing it 3 to 5 times", 细杆穿越},
        {"twin", "an identical twin passing over the target in one of 8 directions", 双胞胎穿越},
        // End of short full covers and an identical twin.
        // The high-precision engine's families.
        {"turning-loose", "a loose box on a target turned 10 to 40 deg that keeps turning, 1.2 to 1.8 deg a frame",
         转动松框},
        {"pan-moving", "two whip pans while the target moves 2 to 8 px a frame on its own, shaken", 平移中自动目标},
    };
    return families;
}

}  // namespace velmora::testing
