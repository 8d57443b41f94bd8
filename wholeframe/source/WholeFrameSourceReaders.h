#pragma once
// The three passes over a source file that the analysis session and its
// registry run on worker threads: preparation (G1), the motion pass (G2) and
// the diagnostic decode. Production uses the readers of the media layer;
// tests hand in readers over synthetic sources with the same contract.

#include <filesystem>
#include <functional>

#include "platform/core/cancel_token.h"
#include "wholeframe/source/WholeFrameAnalysisJob.h"
#include "wholeframe/source/WholeFrameAnalysisResult.h"
#include "wholeframe/source/WholeFrameFileStamp.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/source/WholeFramePreparedSource.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

namespace velmora {

struct WholeFrameSourceReaders {
    using Prepare = std::function<WholeFramePreparedSource(const std::filesystem::path&, const CancelToken&)>;
    using AnalyzeMotion = std::function<WholeFrameMotionAnalysisResult(
        const WholeFrameAnalysisJob&, const WholeFramePreparedSource&, const WholeFrameProgressHandler&,
        const CancelToken&)>;
    using AnalyzeDiagnostics = std::function<WholeFrameAnalysisResult(
        const WholeFrameAnalysisJob&, const WholeFramePreparedSource&, const WholeFrameProgressHandler&,
        const CancelToken&)>;

    Prepare prepare;
    AnalyzeMotion analyzeMotion;
    AnalyzeDiagnostics analyzeDiagnostics;

    // WholeFrameDiagnosticReader.prepare, WholeFrameMotionReader.analyze and
    // WholeFrameDiagnosticReader.analyze.
    static WholeFrameSourceReaders production() {
        return {[](const std::filesystem::path& url, const CancelToken& cancel) {
                    WholeFramePrepareOptions options;
                    options.cancel = cancel;
                    return WholeFrameDiagnosticReader::prepare(url, options);
                },
                [](const WholeFrameAnalysisJob& job, const WholeFramePreparedSource& source,
                   const WholeFrameProgressHandler& progress, const CancelToken& cancel) {
                    return WholeFrameMotionReader::analyze(job, source, progress, cancel);
                },
                [](const WholeFrameAnalysisJob& job, const WholeFramePreparedSource& source,
                   const WholeFrameProgressHandler& progress, const CancelToken& cancel) {
                    return WholeFrameDiagnosticReader::analyze(job, source, progress, cancel);
                }};
    }
};

// True while the file at `url` still carries the stamp `expected`; a file
// that cannot be read counts as changed.
inline bool wholeFrameFileUnchanged(const std::filesystem::path& url, const WholeFrameFileStamp& expected) {
    try {
        return WholeFrameFileStamp::current(url) == expected;
    } catch (...) {
        return false;
    }
}

}  // namespace velmora
