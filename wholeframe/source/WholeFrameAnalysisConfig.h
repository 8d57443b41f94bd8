#pragma once
// What a whole-frame run analyses: resolutions, shot plan and G2 tuning.

#include <optional>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMotionParameters.h"
#include "wholeframe/core/WholeFrameResolution.h"
#include "wholeframe/core/WholeFrameShotPlan.h"

namespace velmora {

struct WholeFrameAnalysisConfig {
    std::string revision = "G1-v1";
    std::vector<WholeFrameResolution> resolutions{WholeFrameResolution::main720, WholeFrameResolution::comparison480};
    WholeFrameShotPlan shotPlan = WholeFrameShotPlan::singleShot();
    std::optional<WholeFrameMotionParameters> motionParameters;

    // Throws invalidSize for an empty revision, no resolutions or a repeated
    // one, and the parameters' own error when they are invalid. Decoding does
    // not check.
    static WholeFrameAnalysisConfig make(std::string revision, std::vector<WholeFrameResolution> resolutions,
                                         WholeFrameShotPlan shotPlan,
                                         std::optional<WholeFrameMotionParameters> motionParameters);

    friend bool operator==(const WholeFrameAnalysisConfig&, const WholeFrameAnalysisConfig&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("revision", s.revision);
        f("resolutions", s.resolutions);
        f("shotPlan", s.shotPlan);
        f("motionParameters", s.motionParameters);
    }
};

VELMORA_RECORD_CODEC(WholeFrameAnalysisConfig);

}  // namespace velmora
