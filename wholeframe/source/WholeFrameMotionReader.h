#pragma once
// Stage G2 for one job: decodes the job's samples of a prepared source in
// order, turns each into a gray analysis frame and feeds them to one
// camera-motion estimator. Proves before and after decoding that the file and
// track are still the prepared ones.

#include <cstdint>
#include <vector>

#include "platform/core/cancel_token.h"
#include "wholeframe/core/WholeFrameAnalysisGeometry.h"
#include "wholeframe/source/WholeFrameAnalysisJob.h"
#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMotionRecord.h"
#include "wholeframe/source/WholeFramePreparedSource.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

namespace velmora {

struct WholeFrameMotionAnalysisResult {
    WholeFrameMotionAnalysisResult(WholeFrameAnalysisJob job, WholeFramePreparedSource source)
        : job(std::move(job)), source(std::move(source)) {}

    WholeFrameAnalysisJob job;
    WholeFramePreparedSource source;
    WholeFrameAnalysisGeometry geometry;
    // One per analysed sample, in sample order: exactly the job's range.
    std::vector<WholeFrameMotionRecord> records;
    double elapsedSeconds = 0;
    int64_t progressUpdateCount = 0;
    // Most gray frames alive at once, counted from the start of a frame's
    // conversion to its release: the estimator's previous and current frame
    // and those converted ahead of it (a bounded number).
    int64_t peakRetainedGrayFrames = 2;

    friend bool operator==(const WholeFrameMotionAnalysisResult&, const WholeFrameMotionAnalysisResult&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("job", s.job);
        f("source", s.source);
        f("geometry", s.geometry);
        f("records", s.records);
        f("elapsedSeconds", s.elapsedSeconds);
        f("progressUpdateCount", s.progressUpdateCount);
        f("peakRetainedGrayFrames", s.peakRetainedGrayFrames);
    }
};

template <>
struct JsonCodec<WholeFrameMotionAnalysisResult> {
    static Json encode(const WholeFrameMotionAnalysisResult& r) { return encodeRecord(r); }
    static WholeFrameMotionAnalysisResult decode(const Json& j) {
        return decodeResultRecord<WholeFrameMotionAnalysisResult>(j);
    }
};

struct WholeFrameMotionReader {
    // The most gray frames one analysis holds at once (peakRetainedGrayFrames
    // never exceeds it).
    static int64_t maxRetainedGrayFrames();

    // Runs on the calling thread, with the decoding and the preparation of
    // the frames ahead on helper threads that end before this returns; `progress` is called on the calling thread at
    // most every 150 ms and once at the end. Throws WholeFrameError
    // (sourceChanged, invalidShotPlan, sampleMismatch, invalidTime,
    // readerFailure, cancelled and the estimator's errors), the file stamp's
    // std::system_error and the media layer's MediaError when the file cannot
    // be opened.
    static WholeFrameMotionAnalysisResult analyze(const WholeFrameAnalysisJob& job,
                                                  const WholeFramePreparedSource& source,
                                                  const WholeFrameProgressHandler& progress = {},
                                                  const CancelToken& cancel = {});

private:
    static WholeFrameMotionAnalysisResult analyzeOnThisThread(const WholeFrameAnalysisJob& job,
                                                              const WholeFramePreparedSource& source,
                                                              const WholeFrameProgressHandler& progress,
                                                              const CancelToken& cancel);
};

}  // namespace velmora
