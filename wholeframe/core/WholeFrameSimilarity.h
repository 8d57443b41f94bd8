#pragma once
// Camera motion in four parameters: translation, rotation (radians, +x turns
// toward +y) and the natural logarithm of a uniform scale.

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFramePixelPoint.h"

namespace velmora {

struct WholeFrameSimilarity {
    double tx = 0;
    double ty = 0;
    double rotation = 0;
    double logScale = 0;

    // Scale and rotate about `centre`, then translate. Throws invalidMatrix when
    // an element overflows.
    WholeFrameMatrix matrix(WholeFramePixelPoint centre = {0, 0}) const;

    friend bool operator==(const WholeFrameSimilarity&, const WholeFrameSimilarity&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("tx", s.tx);
        f("ty", s.ty);
        f("rotation", s.rotation);
        f("logScale", s.logScale);
    }
};

// The angle congruent to `angle` that lies nearest to `reference`.
// Throws WholeFrameError.invalidMatrix when either is not finite.
double unwrapAngleNear(double angle, double reference);

VELMORA_RECORD_CODEC(WholeFrameSimilarity);

}  // namespace velmora
