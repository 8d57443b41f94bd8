/*
 * Stores a changed playhead snapshot before notifying, so listeners read the new one.
 */
#include "ui/preview/state/播放头显示状态.h"

namespace velmora {

void 播放头显示状态::更新(const 时间线播放头& 播放头, std::optional<double> 显示PTS) {
    const 快照 next{播放头, 显示PTS};
    if (next == 当前_) return;
    当前_ = next;
    notifier_.notify(当前字段);
}

}  // namespace velmora
