/*
 * Checks all tuning values together and throws one error, whichever of them is out of range.
 */
#include "wholeframe/core/WholeFrameTrajectoryParameters.h"

#include <cmath>

#include "wholeframe/core/WholeFrameTrajectoryError.h"

namespace velmora {

void WholeFrameTrajectoryParameters::validate() const {
    // NaN fails the comparison by itself, but infinity would pass without isfinite.
    const auto finiteAtLeastZero = [](double v) { return std::isfinite(v) && v >= 0; };
    const auto finitePositive = [](double v) { return std::isfinite(v) && v > 0; };
    // weakWeight must exceed 0, so weak motions always keep some influence; alpha may be 0, which
    // turns the correction off.
    const bool ok = finiteAtLeastZero(acceleration) && finiteAtLeastZero(jerk) &&
                    finitePositive(huberTranslation) && finitePositive(huberRotation) &&
                    finitePositive(huberLogScale) &&
                    finitePositive(weakWeight) && weakWeight <= 1 &&
                    shortGapLimit >= 0 && shortGapLimit <= 3 &&
                    iterations >= 1 && iterations <= 50 &&
                    finiteAtLeastZero(alpha) && alpha <= 1;
    if (!ok) throw WholeFrameTrajectoryError::invalidParameters();
}

}  // namespace velmora
