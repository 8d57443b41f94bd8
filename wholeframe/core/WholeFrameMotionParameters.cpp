/*
 * Tests every tuning value against its range and throws the same error whichever one fails, so the
 * caller does not learn which it was.
 */
#include "wholeframe/core/WholeFrameMotionParameters.h"

#include <cmath>

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

// The ends differ by field: a minCellFraction of 1 passes, a cornerQuality of 1 does not.
// minCornerResponse has no upper bound, so only the isfinite test stops infinity. The defaults
// pass.
void WholeFrameMotionParameters::validate() const {
    // Written so that a NaN fails every test.
    const bool ok = !revision.empty() &&
                    perCellQuota >= 1 && perCellQuota <= 32 &&
                    cornerQuality > 0 && cornerQuality < 1 &&
                    minDistance >= 1 && minDistance <= 50 &&
                    std::isfinite(minCornerResponse) && minCornerResponse >= 0 &&
                    fbThreshold > 0 && fbThreshold <= 5 &&
                    maxLKError > 0 && maxLKError <= 100 &&
                    ransacThreshold > 0 && ransacThreshold <= 10 &&
                    minSimilarityPoints > 2 && minTranslationPoints > 2 &&
                    minCellFraction > 0 && minCellFraction <= 1 &&
                    minHullFraction > 0 && minHullFraction <= 1 &&
                    maxRotation > 0 && maxRotation < 1.5707963267948966 &&
                    maxLogScale > 0 && maxLogScale < 1 &&
                    maxTranslationFraction > 0 && maxTranslationFraction < 1;
    if (!ok) throw WholeFrameError::invalidMatrix();
}

}  // namespace velmora
