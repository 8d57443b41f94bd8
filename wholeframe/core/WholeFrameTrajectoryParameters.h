#pragma once
// Tuning of one camera-path run. Translation thresholds are fractions of the
// display diagonal; the smoother's weights act on seconds.

#include <cstdint>

#include "platform/core/json.h"

namespace velmora {

struct WholeFrameTrajectoryParameters {
    double acceleration = 0.00008;  // weight of the squared second derivative
    double jerk = 3.2e-7;           // weight of the squared third derivative
    double huberTranslation = 0.002;
    double huberRotation = 0.002;
    double huberLogScale = 0.002;
    double weakWeight = 0.15;
    int64_t shortGapLimit = 3;  // longest run of missing motions filled by interpolation
    int64_t iterations = 12;    // most reweighting passes of the smoother
    double alpha = 1.0;         // 0 = no correction, 1 = full correction

    // Throws WholeFrameTrajectoryError.invalidParameters; nothing is clamped.
    void validate() const;

    friend bool operator==(const WholeFrameTrajectoryParameters&, const WholeFrameTrajectoryParameters&) = default;
    template <class S, class F>
    static void eachField(S& p, F&& f) {
        f("acceleration", p.acceleration);
        f("jerk", p.jerk);
        f("huberTranslation", p.huberTranslation);
        f("huberRotation", p.huberRotation);
        f("huberLogScale", p.huberLogScale);
        f("weakWeight", p.weakWeight);
        f("shortGapLimit", p.shortGapLimit);
        f("iterations", p.iterations);
        f("alpha", p.alpha);
    }
};

VELMORA_RECORD_CODEC(WholeFrameTrajectoryParameters);

}  // namespace velmora
