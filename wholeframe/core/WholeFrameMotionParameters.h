/*
 * Keeps the estimator's limits as plain values with usable defaults and lists them by key in
 * eachField. Assigning a field checks nothing; the ranges are tested only when validate() is
 * called.
 */
#pragma once
// Tuning of the camera-motion estimator. Every field, the revision included,
// takes part in the identity of a motion result.

#include <cstdint>
#include <string>

#include "platform/core/json.h"

namespace velmora {

struct WholeFrameMotionParameters {
    std::string revision = "G2-candidate-v1";
    // Also scales the corner buffer in detectCorners: the upper limit of 32 doubles its default
    // size.
    int64_t perCellQuota = 16;
    double cornerQuality = 0.01;
    double minDistance = 10;
    double minCornerResponse = 0.00001;
    double fbThreshold = 0.9;
    double maxLKError = 30;
    double ransacThreshold = 1.8;
    // validate() demands at least 3, the fewest pairs estimateSimilarity accepts.
    int64_t minSimilarityPoints = 30;
    int64_t minTranslationPoints = 12;
    double minCellFraction = 0.3;
    double minHullFraction = 0.2;
    double maxRotation = 0.17453292519943295;  // 10 degrees
    double maxLogScale = 0.08;
    double maxTranslationFraction = 0.3;

    // Throws WholeFrameError.invalidMatrix for any value out of its range.
    void validate() const;

    friend bool operator==(const WholeFrameMotionParameters&, const WholeFrameMotionParameters&) = default;
    // S is deduced, so one list serves const and mutable objects. A new field joins the comparison
    // above by itself but must be added here by hand, and renaming a key changes the name the
    // field is visited under.
    template <class S, class F>
    static void eachField(S& p, F&& f) {
        f("revision", p.revision);
        f("perCellQuota", p.perCellQuota);
        f("cornerQuality", p.cornerQuality);
        f("minDistance", p.minDistance);
        f("minCornerResponse", p.minCornerResponse);
        f("fbThreshold", p.fbThreshold);
        f("maxLKError", p.maxLKError);
        f("ransacThreshold", p.ransacThreshold);
        f("minSimilarityPoints", p.minSimilarityPoints);
        f("minTranslationPoints", p.minTranslationPoints);
        f("minCellFraction", p.minCellFraction);
        f("minHullFraction", p.minHullFraction);
        f("maxRotation", p.maxRotation);
        f("maxLogScale", p.maxLogScale);
        f("maxTranslationFraction", p.maxTranslationFraction);
    }
};

VELMORA_RECORD_CODEC(WholeFrameMotionParameters);

}  // namespace velmora
