#pragma once
// The playhead that the timeline, the time code and the preview follow, with
// the presentation time of the source frame on screen. Publishes only real
// changes, so views that follow the playhead redraw only when it moves.

#include <optional>

#include "model/视频时间范围.h"
#include "platform/notifier.h"

namespace velmora {

class 播放头显示状态 {
public:
    struct 快照 {
        时间线播放头 播放头;
        std::optional<double> 当前显示PTS;
        // Numeric equality: a NaN time equals nothing, not even itself.
        friend bool operator==(const 快照& a, const 快照& b) {
            return a.播放头 == b.播放头 && a.当前显示PTS.has_value() == b.当前显示PTS.has_value() &&
                   (!a.当前显示PTS || *a.当前显示PTS == *b.当前显示PTS);
        }
    };
    enum 字段 { 当前字段 = 0 };

    const 快照& 当前() const { return 当前_; }
    double 当前时间() const { return 当前_.播放头.当前时间; }
    std::optional<double> 当前显示PTS() const { return 当前_.当前显示PTS; }

    void 更新(const 时间线播放头& 播放头, std::optional<double> 显示PTS);
    // Keeps the displayed presentation time.
    void 更新播放头(const 时间线播放头& 播放头) { 更新(播放头, 当前_.当前显示PTS); }
    void 重置() { 更新(时间线播放头(0, 0.0), std::nullopt); }

    Notifier& notifier() { return notifier_; }

private:
    快照 当前_{时间线播放头(0, 0.0), std::nullopt};
    Notifier notifier_;
};

}  // namespace velmora
