/*
 * Keeps the sample indices at which shots begin and maps a sample to the position of its shot.
 */
#include "wholeframe/core/WholeFrameShotPlan.h"

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

WholeFrameShotPlan::WholeFrameShotPlan(std::vector<int64_t> startSampleIndices) : starts_(std::move(startSampleIndices)) {
    if (starts_.empty() || starts_.front() != 0) throw WholeFrameError::invalidShotPlan();
    for (size_t k = 1; k < starts_.size(); ++k)
        if (starts_[k] <= starts_[k - 1]) throw WholeFrameError::invalidShotPlan();
}

const WholeFrameShotPlan& WholeFrameShotPlan::singleShot() {
    static const WholeFrameShotPlan kSingle(std::vector<int64_t>{0});
    return kSingle;
}

int64_t WholeFrameShotPlan::shotIndex(int64_t sampleIndex) const {
    // Going backwards makes the first hit the latest start: with starts 0, 40, 90, sample 89 gives
    // 1 and sample 90 gives 2.
    for (size_t k = starts_.size(); k-- > 0;)
        if (starts_[k] <= sampleIndex) return static_cast<int64_t>(k);
    return 0;
}

}  // namespace velmora
