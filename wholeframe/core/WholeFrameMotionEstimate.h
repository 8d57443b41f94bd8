#pragma once
// The camera-induced motion between two consecutive frames, in display pixels.

#include <cstdint>
#include <optional>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameMotionQuality.h"
#include "wholeframe/core/WholeFrameSimilarity.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

struct WholeFrameMotionEstimate {
    int64_t previousSampleIndex = 0;
    int64_t currentSampleIndex = 0;
    int64_t shotID = 0;
    WholeFrameTime previousPTS;
    WholeFrameTime currentPTS;
    // Maps a point of the earlier frame to its place in the later one; absent
    // (with the similarity) when no model was accepted.
    std::optional<WholeFrameMatrix> previousToCurrentDisplay;
    std::optional<WholeFrameSimilarity> similarity;
    WholeFrameMotionQuality quality;

    friend bool operator==(const WholeFrameMotionEstimate&, const WholeFrameMotionEstimate&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("previousSampleIndex", s.previousSampleIndex);
        f("currentSampleIndex", s.currentSampleIndex);
        f("shotID", s.shotID);
        f("previousPTS", s.previousPTS);
        f("currentPTS", s.currentPTS);
        f("previousToCurrentDisplay", s.previousToCurrentDisplay);
        f("similarity", s.similarity);
        f("quality", s.quality);
    }
};

VELMORA_RECORD_CODEC(WholeFrameMotionEstimate);

}  // namespace velmora
