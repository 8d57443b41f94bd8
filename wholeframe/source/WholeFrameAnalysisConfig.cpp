/*
 * Builds an analysis configuration after checking its parts, and throws instead of returning an
 * invalid one.
 */
#include "wholeframe/source/WholeFrameAnalysisConfig.h"

#include <set>

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

WholeFrameAnalysisConfig WholeFrameAnalysisConfig::make(std::string revision,
                                                        std::vector<WholeFrameResolution> resolutions,
                                                        WholeFrameShotPlan shotPlan,
                                                        std::optional<WholeFrameMotionParameters> motionParameters) {
    if (revision.empty() || resolutions.empty()) throw WholeFrameError::invalidSize();
    // A set drops repeats, so a smaller set means a duplicate: the same resolution given twice
    // leaves one entry against two and throws invalidSize. The order of the list is kept as given.
    if (std::set<WholeFrameResolution>(resolutions.begin(), resolutions.end()).size() != resolutions.size())
        throw WholeFrameError::invalidSize();
    if (motionParameters) motionParameters->validate();
    return {std::move(revision), std::move(resolutions), std::move(shotPlan), std::move(motionParameters)};
}

}  // namespace velmora
