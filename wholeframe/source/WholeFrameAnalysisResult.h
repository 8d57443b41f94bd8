/*
 * Holds what a diagnostic decode measured, in nested records that can be compared and stored as
 * JSON. The result carries the job and the prepared source it was made from, with one diagnostic
 * for each resolution, and each diagnostic holds gray statistics of single frames beside averages
 * over the clip. WholeFrameDiagnosticReader::analyze creates the result only after the whole
 * decode has matched the timeline. The eachField functions give the field names and their order
 * for the codecs, so a renamed key changes the stored format.
 */
#pragma once
// The result of a diagnostic decode: gray statistics per resolution, timing
// statistics of the timeline and the cost of the run.

#include <cstdint>
#include <optional>
#include <vector>

#include "wholeframe/core/WholeFrameAnalysisGeometry.h"
#include "wholeframe/source/WholeFrameAnalysisJob.h"
#include "wholeframe/core/WholeFrameGrayFrame.h"
#include "platform/core/json.h"
#include "wholeframe/source/WholeFramePreparedSource.h"
#include "wholeframe/core/WholeFrameResolution.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

struct WholeFrameGrayStatistics {
    double mean = 0;
    double variance = 0;
    double meanAbsoluteGradient = 0;

    static WholeFrameGrayStatistics measure(const WholeFrameGrayFrame& frame);

    friend bool operator==(const WholeFrameGrayStatistics&, const WholeFrameGrayStatistics&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("mean", s.mean);
        f("variance", s.variance);
        f("meanAbsoluteGradient", s.meanAbsoluteGradient);
    }
};

VELMORA_RECORD_CODEC(WholeFrameGrayStatistics);

struct WholeFrameResolutionDiagnostic {
    WholeFrameResolution resolution = WholeFrameResolution::main720;
    WholeFrameAnalysisGeometry geometry;
    // The same for each resolution of a result, because one decode feeds them all.
    int64_t frameCount = 0;
    WholeFrameGrayStatistics firstStatistics;
    WholeFrameGrayStatistics lastStatistics;
    double meanLuminance = 0;
    // The average of the variances of single frames, not the variance over the clip. Two even
    // frames of gray 0 and 100 give 0 here, although the brightness changes.
    double meanVariance = 0;
    double meanAbsoluteGradient = 0;
    // Computed as width times height of the analysis size, one byte per pixel, not measured: 1280
    // by 720 gives 921600.
    int64_t peakGrayBytes = 0;

    friend bool operator==(const WholeFrameResolutionDiagnostic&, const WholeFrameResolutionDiagnostic&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("resolution", s.resolution);
        f("geometry", s.geometry);
        f("frameCount", s.frameCount);
        f("firstStatistics", s.firstStatistics);
        f("lastStatistics", s.lastStatistics);
        f("meanLuminance", s.meanLuminance);
        f("meanVariance", s.meanVariance);
        f("meanAbsoluteGradient", s.meanAbsoluteGradient);
        f("peakGrayBytes", s.peakGrayBytes);
    }
};

VELMORA_RECORD_CODEC(WholeFrameResolutionDiagnostic);

struct WholeFrameAnalysisResult {
    WholeFrameAnalysisResult(WholeFrameAnalysisJob job, WholeFramePreparedSource source)
        : job(std::move(job)), source(std::move(source)) {}

    WholeFrameAnalysisJob job;
    WholeFramePreparedSource source;
    std::vector<WholeFrameResolutionDiagnostic> resolutions;
    int64_t decodedSampleCount = 0;
    // Counts the samples of the prepared timeline that have no duration.
    int64_t unknownDurationCount = 0;
    // Set together with the maximum, or both left empty when the timeline yields no interval.
    std::optional<WholeFrameTime> minPTSInterval;
    std::optional<WholeFrameTime> maxPTSInterval;
    // Empty with fewer than two samples or when the first and last times don't lie apart.
    std::optional<double> observedMeanFPS;
    double elapsedSeconds = 0;
    int64_t peakRetainedSourceBuffers = 1;
    // Counts the closing report too, and counts reports even when no progress handler was given.
    int64_t progressUpdateCount = 0;

    friend bool operator==(const WholeFrameAnalysisResult&, const WholeFrameAnalysisResult&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("job", s.job);
        f("source", s.source);
        f("resolutions", s.resolutions);
        f("decodedSampleCount", s.decodedSampleCount);
        f("unknownDurationCount", s.unknownDurationCount);
        f("minPTSInterval", s.minPTSInterval);
        f("maxPTSInterval", s.maxPTSInterval);
        f("observedMeanFPS", s.observedMeanFPS);
        f("elapsedSeconds", s.elapsedSeconds);
        f("peakRetainedSourceBuffers", s.peakRetainedSourceBuffers);
        f("progressUpdateCount", s.progressUpdateCount);
    }
};

template <>
struct JsonCodec<WholeFrameAnalysisResult> {
    // Written by hand in place of the macro used above: this type has no default constructor, and
    // decoding goes through decodeResultRecord.
    static Json encode(const WholeFrameAnalysisResult& r) { return encodeRecord(r); }
    static WholeFrameAnalysisResult decode(const Json& j) { return decodeResultRecord<WholeFrameAnalysisResult>(j); }
};

}  // namespace velmora
