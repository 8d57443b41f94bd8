/*
 * Bundles the result for one frame: the motion estimate if there is one, the quality, the time
 * spent, feature counts and optional diagnostics. Each type can be compared and lists its fields
 * in eachField under the keys used for them. The types only carry values and do not check that
 * fields agree with each other.
 */
#pragma once
// What the camera-motion estimator returns for one analysis frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameCoverage.h"
#include "wholeframe/core/WholeFrameMotionEstimate.h"
#include "wholeframe/core/WholeFrameMotionQuality.h"
#include "wholeframe/core/WholeFramePixelPoint.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

// Diagnostic record of one feature over one frame pair.
struct WholeFrameFeatureTrack {
    uint64_t id = 0;
    WholeFramePixelPoint previousPoint;
    // Absent when there is no position in the later frame, whereas previousPoint always has a
    // value.
    std::optional<WholeFramePixelPoint> currentPoint;
    int64_t cellID = 0;
    int64_t age = 0;
    double cornerResponse = 0;
    bool forwardStatus = false;
    bool backwardStatus = false;
    // The three errors are optional so that a missing measurement cannot be read as a perfect
    // error of 0.
    std::optional<double> forwardError;
    std::optional<double> backwardError;
    std::optional<double> fbError;
    bool enteredRANSAC = false;
    // Nothing here ties this to enteredRANSAC; the code filling the track must keep the two
    // consistent.
    bool finalInlier = false;

    friend bool operator==(const WholeFrameFeatureTrack&, const WholeFrameFeatureTrack&) = default;
    // Covers both const and mutable tracks; a new field has to be added here as well.
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("id", s.id);
        f("previousPoint", s.previousPoint);
        f("currentPoint", s.currentPoint);
        f("cellID", s.cellID);
        f("age", s.age);
        f("cornerResponse", s.cornerResponse);
        f("forwardStatus", s.forwardStatus);
        f("backwardStatus", s.backwardStatus);
        f("forwardError", s.forwardError);
        f("backwardError", s.backwardError);
        f("fbError", s.fbError);
        f("enteredRANSAC", s.enteredRANSAC);
        f("finalInlier", s.finalInlier);
    }
};

// Cost of one frame in seconds; 0 where a step did not run.
struct WholeFrameMotionTimings {
    double grayInput = 0;
    double detection = 0;
    double forwardLK = 0;
    double backwardLK = 0;
    double filtering = 0;
    double ransac = 0;
    double quality = 0;
    double total = 0;
    double processCPU = 0;

    friend bool operator==(const WholeFrameMotionTimings&, const WholeFrameMotionTimings&) = default;
    // Field by field, for sums over many frames.
    WholeFrameMotionTimings& operator+=(const WholeFrameMotionTimings& o) {
        // A new timing needs its own line here and in eachField, or sums would silently leave it
        // out.
        grayInput += o.grayInput;
        detection += o.detection;
        forwardLK += o.forwardLK;
        backwardLK += o.backwardLK;
        filtering += o.filtering;
        ransac += o.ransac;
        quality += o.quality;
        // Added like the others, not rebuilt from the steps: totals of 2 and 3 give 5 whatever the
        // step times are.
        total += o.total;
        processCPU += o.processCPU;
        return *this;
    }
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("grayInput", s.grayInput);
        f("detection", s.detection);
        f("forwardLK", s.forwardLK);
        f("backwardLK", s.backwardLK);
        f("filtering", s.filtering);
        f("ransac", s.ransac);
        f("quality", s.quality);
        f("total", s.total);
        f("processCPU", s.processCPU);
    }
};

// A default record has no estimate and a default quality, so a reader must test estimate before
// using it.
struct WholeFrameMotionRecord {
    int64_t sourceSampleIndex = 0;
    WholeFrameTime pts;
    // The analysis frame's shot plus the cuts confirmed so far in this pass.
    int64_t shotID = 0;
    // Absent for the first frame of a pass and at an explicit shot boundary.
    std::optional<WholeFrameMotionEstimate> estimate;
    // Held apart from the quality inside estimate, so it is there for frames without an estimate
    // too.
    WholeFrameMotionQuality quality;
    WholeFrameMotionTimings timings;
    int64_t replenishedCount = 0;
    int64_t activeFeatureCount = 0;
    // Absent and empty are different values: no list at all, as against a list with no tracks.
    std::optional<std::vector<WholeFrameFeatureTrack>> sampledTracks;
    // This and the fields below are absent, not 0, when there is no value for the frame.
    std::optional<double> imageDifference;
    std::optional<double> histogramDifference;
    std::optional<double> forwardSurvival;
    std::optional<WholeFrameCoverage> inputCoverage;

    // Includes the timings, so two runs over the same frame compare equal only if their measured
    // times match exactly.
    friend bool operator==(const WholeFrameMotionRecord&, const WholeFrameMotionRecord&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("sourceSampleIndex", s.sourceSampleIndex);
        f("pts", s.pts);
        f("shotID", s.shotID);
        f("estimate", s.estimate);
        f("quality", s.quality);
        f("timings", s.timings);
        f("replenishedCount", s.replenishedCount);
        f("activeFeatureCount", s.activeFeatureCount);
        f("sampledTracks", s.sampledTracks);
        f("imageDifference", s.imageDifference);
        f("histogramDifference", s.histogramDifference);
        f("forwardSurvival", s.forwardSurvival);
        f("inputCoverage", s.inputCoverage);
    }
};

// The nested types come before the record, so their codecs are declared ahead of the one whose
// fields need them.
VELMORA_RECORD_CODEC(WholeFrameFeatureTrack);
VELMORA_RECORD_CODEC(WholeFrameMotionTimings);
VELMORA_RECORD_CODEC(WholeFrameMotionRecord);

}  // namespace velmora
