#pragma once
// Tuning of one crop-planning run. The analysis always runs with the defaults.

#include <cstdint>

#include "platform/core/json.h"

namespace velmora {

struct WholeFrameCropPolicy {
    double maxAutoScale = 1.08;        // largest crop scale a shot may get
    double samplingGuardPixels = 2.0;  // distance every output corner keeps from the source edges
    int64_t coarseSteps = 1000;        // intervals of the coarse strength grid
    int64_t refinementSteps = 10;      // steps inside one coarse interval
    double coverageEpsilon = 1e-7;     // tolerance of the corner coverage proof, pixels

    // Throws WholeFrameCropPlanError.invalidPolicy; nothing is clamped.
    void validate() const;

    friend bool operator==(const WholeFrameCropPolicy&, const WholeFrameCropPolicy&) = default;
    template <class S, class F>
    static void eachField(S& p, F&& f) {
        f("maxAutoScale", p.maxAutoScale);
        f("samplingGuardPixels", p.samplingGuardPixels);
        f("coarseSteps", p.coarseSteps);
        f("refinementSteps", p.refinementSteps);
        f("coverageEpsilon", p.coverageEpsilon);
    }
};

VELMORA_RECORD_CODEC(WholeFrameCropPolicy);

}  // namespace velmora
