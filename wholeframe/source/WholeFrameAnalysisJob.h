#pragma once
// One whole-frame job: what to analyse and, at the same time, the write-back
// token that the analysis registries compare before they accept a result.

#include <cstdint>
#include <optional>

#include "platform/core/uuid.h"
#include "wholeframe/source/WholeFrameAnalysisConfig.h"
#include "wholeframe/source/WholeFrameAnalysisSampleRange.h"
#include "platform/core/json.h"
#include "wholeframe/source/WholeFrameSourceFingerprint.h"

namespace velmora {

struct WholeFrameAnalysisJob {
    Uuid mediaID;
    WholeFrameSourceFingerprint sourceFingerprint;
    Uuid jobID;
    uint64_t generation = 0;
    Uuid sourceRevision;
    WholeFrameAnalysisConfig config;
    std::optional<Uuid> analysisRangeRevision;
    // The sample window that G2 analyses; the whole timeline when absent.
    std::optional<WholeFrameAnalysisSampleRange> sampleRange;

    friend bool operator==(const WholeFrameAnalysisJob&, const WholeFrameAnalysisJob&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("mediaID", s.mediaID);
        f("sourceFingerprint", s.sourceFingerprint);
        f("jobID", s.jobID);
        f("generation", s.generation);
        f("sourceRevision", s.sourceRevision);
        f("config", s.config);
        f("analysisRangeRevision", s.analysisRangeRevision);
        f("sampleRange", s.sampleRange);
    }
};

VELMORA_RECORD_CODEC(WholeFrameAnalysisJob);

// What the G1 and G2 readers report while they run; not stored.
struct WholeFrameAnalysisProgress {
    Uuid jobID;
    uint64_t generation = 0;
    int64_t processedSamples = 0;
    int64_t totalSamples = 0;

    friend bool operator==(const WholeFrameAnalysisProgress&, const WholeFrameAnalysisProgress&) = default;
};

}  // namespace velmora
