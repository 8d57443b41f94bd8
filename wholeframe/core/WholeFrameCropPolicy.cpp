/*
 * Throws one and the same error for a crop policy with any number out of bounds.
 */
#include "wholeframe/core/WholeFrameCropPolicy.h"

#include <cmath>

#include "wholeframe/core/WholeFrameCropPlanError.h"

namespace velmora {

void WholeFrameCropPolicy::validate() const {
    // The epsilon needs no isfinite call: NaN and infinity already fail its two comparisons.
    const bool ok = std::isfinite(maxAutoScale) && maxAutoScale >= 1 &&
                    std::isfinite(samplingGuardPixels) && samplingGuardPixels >= 0 &&
                    coarseSteps >= 1 && coarseSteps <= 10000 &&
                    refinementSteps >= 1 && refinementSteps <= 1000 &&
                    coverageEpsilon > 0 && coverageEpsilon <= 0.001;
    if (!ok) throw WholeFrameCropPlanError::invalidPolicy();
}

}  // namespace velmora
