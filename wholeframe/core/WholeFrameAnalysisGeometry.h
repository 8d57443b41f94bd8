/*
 * Holds the display and analysis sizes of a picture together with the factors and matrices that
 * link them, as one value that can be compared and stored.
 */
#pragma once
// Display-to-analysis scaling for one analysis resolution.

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameOrientation.h"
#include "wholeframe/core/WholeFrameResolution.h"
#include "wholeframe/core/WholeFrameSize.h"

namespace velmora {

struct WholeFrameAnalysisGeometry {
    WholeFrameSize displaySize;
    WholeFrameSize analysisSize;
    // Analysis size divided by display size for each axis, after rounding to whole pixels.
    double sx = 1;
    double sy = 1;
    // Maps display pixel centres so that the picture's outer edges meet.
    WholeFrameMatrix displayToAnalysis = WholeFrameMatrix::identity();
    // Applies the orientation first and the scaling second, so decoded pixels can be mapped
    // without an upright copy in between.
    WholeFrameMatrix encodedToAnalysis = WholeFrameMatrix::identity();

    static WholeFrameAnalysisGeometry make(const WholeFrameOrientation& orientation, WholeFrameResolution resolution);

    // Compares the doubles exactly, with no tolerance.
    friend bool operator==(const WholeFrameAnalysisGeometry&, const WholeFrameAnalysisGeometry&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("displaySize", s.displaySize);
        f("analysisSize", s.analysisSize);
        f("sx", s.sx);
        f("sy", s.sy);
        f("displayToAnalysis", s.displayToAnalysis);
        f("encodedToAnalysis", s.encodedToAnalysis);
    }
};

VELMORA_RECORD_CODEC(WholeFrameAnalysisGeometry);

}  // namespace velmora
