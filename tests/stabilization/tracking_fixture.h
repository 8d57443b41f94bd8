/*
 * Builds tracking results in steps: plain frame descriptions come first, 构造帧 turns one into a
 * frame result, and 构造结果 numbers a list of them and wraps it in a result. Tests can edit or drop
 * descriptions in between, because boxes and indices are derived only in the later steps.
 */
#pragma once
// Synthetic tracking results: a square target moving over a 1920 x 1080 picture.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "model/跟踪结果.h"

namespace velmora::test {

inline constexpr double 画宽 = 1920, 画高 = 1080;

// A square of `side` px centred at (cx, cy) px, turned by `radians`; normalized to the picture.
inline 归一化跟踪四边形 像素方块(double cx, double cy, double side, double radians = 0) {
    const double r = side / 2;
    const double local[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
    std::vector<归一化跟踪点> pts;
    for (const auto& p : local) {
        // The turn is done in pixels, before dividing by width and height. Turning normalized
        // coordinates would distort the square, since the two divisors differ.
        const double x = p[0] * std::cos(radians) - p[1] * std::sin(radians);
        const double y = p[0] * std::sin(radians) + p[1] * std::cos(radians);
        pts.push_back({(cx + x) / 画宽, (cy + y) / 画高});
    }
    return *归一化跟踪四边形::从点数组(pts);
}

// State, lost flag and fallback reason are independent here; setting one does not change the
// others, so a lost frame needs both its state and its flag set.
struct 帧描述 {
    double 时间 = 0;
    std::optional<归一化跟踪四边形> 四边形;
    跟踪帧状态 状态 = 跟踪帧状态::跟踪中;
    bool 丢失 = false;
    std::optional<std::string> 回退原因;
    std::optional<Uuid> 片段ID;
};

inline 帧描述 描述(double t, std::optional<归一化跟踪四边形> q, 跟踪帧状态 state = 跟踪帧状态::跟踪中, bool lost = false,
                   std::optional<std::string> reason = std::nullopt, std::optional<Uuid> segment = std::nullopt) {
    帧描述 d;
    d.时间 = t;
    d.四边形 = q;
    d.状态 = state;
    d.丢失 = lost;
    d.回退原因 = std::move(reason);
    d.片段ID = segment;
    return d;
}

inline 跟踪帧结果 构造帧(const 帧描述& d, int64_t index) {
    跟踪帧结果参数 p;
    p.片段ID = d.片段ID;
    p.帧编号 = index;
    p.当前时间 = d.时间;
    p.目标四边形 = d.四边形;
    if (d.四边形) {
        const auto r = d.四边形->外接矩形();
        // The box is cut to the picture while the quad stays as given. A left edge at 0.95 with
        // width 0.1, for example, ends up with width 0.05.
        const double x = std::clamp(r.x, 0.0, 1.0), y = std::clamp(r.y, 0.0, 1.0);
        p.目标位置 = 归一化跟踪框(x, y, std::min(r.width, 1 - x), std::min(r.height, 1 - y));
    }
    p.跟踪置信度 = 0.9;
    p.帧状态 = d.状态;
    p.是否丢失 = d.丢失;
    p.回退原因 = d.回退原因;
    return 跟踪帧结果::创建(p);
}

inline 跟踪结果 构造结果(const std::vector<帧描述>& frames, double init, double start, double end,
                         Uuid segment = Uuid::generate(), Uuid material = Uuid::generate()) {
    std::vector<跟踪帧结果> v;
    // Indices are positions in the list, so dropping a description leaves a hole in the times but
    // none in the numbering.
    for (std::size_t i = 0; i < frames.size(); ++i) v.push_back(构造帧(frames[i], static_cast<int64_t>(i)));
    return 跟踪结果(segment, material, std::move(v), "test", "1", true, init, start, end, 0);
}

// A target that drifts right and bobs, slightly turning and breathing in size, at `fps` from t0 to t1.
inline std::vector<帧描述> 移动目标(double t0, double t1, double fps = 30) {
    std::vector<帧描述> v;
    // Times come from the index instead of a running sum, so a test can compare with 29 / 30.0
    // exactly. The 1e-9 keeps the end frame despite rounding: 0 to 1 s at 30 fps gives 31 frames.
    for (int i = 0; t0 + i / fps <= t1 + 1e-9; ++i) {
        const double t = t0 + i / fps;
        帧描述 d;
        d.时间 = t;
        d.四边形 = 像素方块(700 + 80 * t + 6 * std::sin(9 * t), 500 + 10 * std::sin(4 * t), 160 * (1 + 0.03 * std::sin(3 * t)),
                             0.05 * std::sin(2 * t));
        v.push_back(d);
    }
    return v;
}

}  // namespace velmora::test
