/*
 * Holds the search's results as plain nested records: a report has one scan per cap, a scan has
 * one entry per shot, and a shot carries scale statistics. Nothing here computes or checks a
 * value, so whoever fills the records must keep their figures consistent. Each type passes its
 * fields with their key names to a visitor through eachField, and the codecs at the end are
 * declared per type.
 */
#pragma once
// What the strength search finds per shot under one or more crop caps.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameSize.h"

namespace velmora {

// The defaults of 1 describe frames that need no enlargement. The order median, p95, maximum is
// not enforced.
struct WholeFrameCropScaleStatistics {
    double median = 1;
    double p95 = 1;
    double maximum = 1;

    friend bool operator==(const WholeFrameCropScaleStatistics&, const WholeFrameCropScaleStatistics&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("median", s.median);
        f("p95", s.p95);
        f("maximum", s.maximum);
    }
};

// One shot under one cap. Correction differences are the largest distance,
// in pixels, between where the full and the applied correction put the
// frame's corners and centre.
struct WholeFrameCropCandidateShot {
    int64_t shotID = 0;
    int64_t frameCount = 0;
    int64_t qualitySegmentCount = 0;
    int64_t qualityGapFrameCount = 0;
    // The full-strength scales are absent when any frame of the shot has none.
    std::optional<double> fullStrengthGeometryRequiredScale;
    // An empty optional is distinct from default statistics, whose 1s would read as no crop
    // needed.
    std::optional<WholeFrameCropScaleStatistics> fullStrengthGeometryScaleStatistics;
    std::optional<double> fullStrengthRequiredScale;
    std::optional<WholeFrameCropScaleStatistics> fullStrengthScaleStatistics;
    int64_t fullStrengthNoFiniteCoverageFrameCount = 0;
    // Together the defaults from here on describe an untouched result: full correction, scale 1,
    // no loss and no difference in pixels.
    double appliedStrengthAlpha = 1;
    double fixedScale = 1;
    double linearFOVLoss = 0;
    double areaLoss = 0;
    double correctionDifferenceP50Pixels = 0;
    double correctionDifferenceP95Pixels = 0;
    double correctionDifferenceMaximumPixels = 0;

    // Doubles are compared exactly, without a tolerance, so a NaN in one field makes a record
    // unequal even to itself.
    friend bool operator==(const WholeFrameCropCandidateShot&, const WholeFrameCropCandidateShot&) = default;
    // S is deduced as const or non-const, so one list serves both reading and filling a record. A
    // new member must be added here by hand, while the defaulted comparison picks it up by itself.
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("shotID", s.shotID);
        f("frameCount", s.frameCount);
        f("qualitySegmentCount", s.qualitySegmentCount);
        f("qualityGapFrameCount", s.qualityGapFrameCount);
        f("fullStrengthGeometryRequiredScale", s.fullStrengthGeometryRequiredScale);
        f("fullStrengthGeometryScaleStatistics", s.fullStrengthGeometryScaleStatistics);
        f("fullStrengthRequiredScale", s.fullStrengthRequiredScale);
        f("fullStrengthScaleStatistics", s.fullStrengthScaleStatistics);
        f("fullStrengthNoFiniteCoverageFrameCount", s.fullStrengthNoFiniteCoverageFrameCount);
        f("appliedStrengthAlpha", s.appliedStrengthAlpha);
        f("fixedScale", s.fixedScale);
        f("linearFOVLoss", s.linearFOVLoss);
        f("areaLoss", s.areaLoss);
        f("correctionDifferenceP50Pixels", s.correctionDifferenceP50Pixels);
        f("correctionDifferenceP95Pixels", s.correctionDifferenceP95Pixels);
        f("correctionDifferenceMaximumPixels", s.correctionDifferenceMaximumPixels);
    }
};

// Both counts are stored beside the shots, not derived from them, so code that changes the list
// must update them too.
struct WholeFrameCropCapScan {
    double maxAutoScale = 1;
    int64_t fullStrengthShotCount = 0;
    int64_t reducedStrengthShotCount = 0;
    std::vector<WholeFrameCropCandidateShot> shots;

    friend bool operator==(const WholeFrameCropCapScan&, const WholeFrameCropCapScan&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("maxAutoScale", s.maxAutoScale);
        f("fullStrengthShotCount", s.fullStrengthShotCount);
        f("reducedStrengthShotCount", s.reducedStrengthShotCount);
        f("shots", s.shots);
    }
};

struct WholeFrameCropScanReport {
    WholeFrameSize displaySize;
    double samplingGuardPixels = 0;
    double alphaCoarseResolution = 0;
    double alphaRefinementResolution = 0;
    std::vector<WholeFrameCropCapScan> caps;  // increasing caps
    double elapsedSeconds = 0;
    int64_t estimatedCompactBytes = 0;

    // The elapsed time is compared as well, so two runs with identical scans but different
    // durations are unequal.
    friend bool operator==(const WholeFrameCropScanReport&, const WholeFrameCropScanReport&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("displaySize", s.displaySize);
        f("samplingGuardPixels", s.samplingGuardPixels);
        f("alphaCoarseResolution", s.alphaCoarseResolution);
        f("alphaRefinementResolution", s.alphaRefinementResolution);
        f("caps", s.caps);
        f("elapsedSeconds", s.elapsedSeconds);
        f("estimatedCompactBytes", s.estimatedCompactBytes);
    }
};

// Listed innermost first, so a record's codec comes before that of the record containing it.
VELMORA_RECORD_CODEC(WholeFrameCropScaleStatistics);
VELMORA_RECORD_CODEC(WholeFrameCropCandidateShot);
VELMORA_RECORD_CODEC(WholeFrameCropCapScan);
VELMORA_RECORD_CODEC(WholeFrameCropScanReport);

}  // namespace velmora
