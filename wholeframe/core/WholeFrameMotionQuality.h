/*
 * Gathers what one motion step measured next to the verdicts drawn from it. Measurements are
 * optional, so an absent value differs from a measured 0 or false, while the three state fields
 * always hold a value and start at none or unmeasured. eachField is the single list of keys that
 * decoding walks.
 */
#pragma once
// The measurements and verdicts of one motion step. Pixel measures are in
// display pixels; optional fields are absent where the step did not measure.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMotionVocabulary.h"

namespace velmora {

struct WholeFrameMotionQuality {
    std::optional<int64_t> detectedFeatureCount;
    // Separate from inlierRatio below, with its own key; nothing in this type keeps the two equal,
    // so code that fills one must not count on the other.
    std::optional<double> ransacInlierRatio;
    std::optional<int64_t> trackedForwardCount;
    std::optional<double> residualMADPixels;
    std::optional<int64_t> occupiedCells;
    std::optional<int64_t> totalCells;
    std::optional<int64_t> occupiedQuadrants;
    std::optional<double> hullFraction;
    // Likewise independent of blur.
    std::optional<bool> blurSuspected;
    // Not optional, like confidenceState and fallback, so decoding treats a missing key as this
    // default.
    WholeFrameCutState cutState = WholeFrameCutState::none;
    std::optional<int64_t> validFeatures;
    std::optional<int64_t> forwardBackwardPassed;
    std::optional<int64_t> ransacInliers;
    std::optional<double> inlierRatio;
    std::optional<double> spatialCoverage;
    std::optional<double> residualPixels;
    std::optional<WholeFrameMotionModel> model;
    WholeFrameConfidenceState confidenceState = WholeFrameConfidenceState::unmeasured;
    std::optional<bool> foregroundAmbiguity;
    std::optional<bool> lowTexture;
    std::optional<bool> blur;
    WholeFrameFallbackState fallback = WholeFrameFallbackState::none;
    std::optional<std::string> failureReason;

    // Doubles are compared exactly, and a NaN in any field makes a quality unequal even to itself.
    friend bool operator==(const WholeFrameMotionQuality&, const WholeFrameMotionQuality&) = default;
    // Decoding passes a mutable object and assigns through these references. A field left out here
    // would never be read back.
    template <class S, class F>
    static void eachField(S& q, F&& f) {
        f("detectedFeatureCount", q.detectedFeatureCount);
        f("ransacInlierRatio", q.ransacInlierRatio);
        f("trackedForwardCount", q.trackedForwardCount);
        f("residualMADPixels", q.residualMADPixels);
        f("occupiedCells", q.occupiedCells);
        f("totalCells", q.totalCells);
        f("occupiedQuadrants", q.occupiedQuadrants);
        f("hullFraction", q.hullFraction);
        f("blurSuspected", q.blurSuspected);
        f("cutState", q.cutState);
        f("validFeatures", q.validFeatures);
        f("forwardBackwardPassed", q.forwardBackwardPassed);
        f("ransacInliers", q.ransacInliers);
        f("inlierRatio", q.inlierRatio);
        f("spatialCoverage", q.spatialCoverage);
        f("residualPixels", q.residualPixels);
        f("model", q.model);
        f("confidenceState", q.confidenceState);
        f("foregroundAmbiguity", q.foregroundAmbiguity);
        f("lowTexture", q.lowTexture);
        f("blur", q.blur);
        f("fallback", q.fallback);
        f("failureReason", q.failureReason);
    }
};

// Decoding accepts any subset of the keys, starting from the default quality;
// an unknown enumeration text fails.
template <>
struct JsonCodec<WholeFrameMotionQuality> {
    static Json encode(const WholeFrameMotionQuality& q);
    // Input with only blur set to true gives that one measurement, with cutState none,
    // confidenceState unmeasured and fallback none.
    static WholeFrameMotionQuality decode(const Json& j);
};

}  // namespace velmora
