/*
 * Looks up a frame's plan by presentation time with a binary search, which relies on `frames`
 * being in strictly increasing time order.
 */
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

std::optional<WholeFrameCropFramePlan> WholeFrameRenderPlan::frameForPresentationTime(const MediaTime& time) const {
    if (!time.isNumeric() || frames.empty()) return std::nullopt;
    // Lower bound by instant; a later epoch counts as later.
    size_t lo = 0, hi = frames.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if ((frames[mid].pts.mediaTime() <=> time) == std::strong_ordering::less)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == frames.size()) return std::nullopt;
    const WholeFrameCropFramePlan& found = frames[lo];
    // The search stops at the first frame not earlier than `time`, so a time between two frames
    // lands on the later one and is turned away here.
    if (found.pts.epoch() != time.epoch() || (found.pts.mediaTime() <=> time) != std::strong_ordering::equal)
        return std::nullopt;
    return found;
}

}  // namespace velmora
