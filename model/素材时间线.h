#pragma once
// A clip's one time line: where its first picture lies in the stored times
// (起点) and how long it runs to the end of its last picture (时长), as the
// media description states it (clipTimeLine in the media layer).
//
// Two kinds of time, never mixed:
// - stored times: what the player, the reader, tracking, the whole-frame
//   analysis and export name frames by, and what segments, boxes, ranges and
//   the playhead hold. Every range check, clamp and seek keeps to
//   [起点, 终点].
// - shown times: what the user reads (time codes, in and out points, drag
//   labels, markers' tips) and where a time sits on the track; they count
//   from the first picture, so every clip reads 00:00:00.000 at its first
//   picture, whatever its container stores there (MPEG-TS starts at 1.4 s,
//   camcorders anywhere). 显示时间 and 存储时间 are the only ways between.

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {

struct 素材时间线 {
    double 起点 = 0;   // stored time of the first picture, seconds
    double 时长 = 0;   // seconds, > 0

    double 终点() const { return 起点 + 时长; }
    // Seconds from the first picture.
    double 显示时间(double 存储) const { return 存储 - 起点; }
    double 存储时间(double 显示) const { return 显示 + 起点; }
    // A stored time made finite and kept on the time line.
    double 限定(double t) const {
        if (!std::isfinite(t)) return 起点;
        return std::clamp(t, 起点, 终点());
    }
    bool 包含(double t, double 容差 = 0.000001) const {
        return std::isfinite(t) && t >= 起点 - 容差 && t <= 终点() + 容差;
    }

    // The time line of a stored start (absent counts as 0) and a length;
    // none unless the length is finite and positive and the start finite.
    static std::optional<素材时间线> 由(std::optional<double> 起点, std::optional<double> 时长) {
        if (!时长 || !std::isfinite(*时长) || !(*时长 > 0)) return std::nullopt;
        const double s = 起点.value_or(0.0);
        if (!std::isfinite(s)) return std::nullopt;
        return 素材时间线{s, *时长};
    }

    friend bool operator==(const 素材时间线&, const 素材时间线&) = default;
};

}  // namespace velmora
