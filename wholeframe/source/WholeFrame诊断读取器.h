#pragma once
// WholeFrameDiagnosticReader: stage G1 (source preparation), the reading
// primitives that G1, G2 and the diagnostic decode share, and the diagnostic
// decode itself.
//
// Every operation runs synchronously on the calling thread; run it on a
// worker. Cancellation is cooperative through the CancelToken: a cancelled
// run ends within one frame with WholeFrameError.cancelled.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/core/cancel_token.h"
#include "platform/media/media_error.h"
#include "platform/media/video_reader.h"
#include "wholeframe/source/WholeFrameAnalysisJob.h"
#include "wholeframe/source/WholeFrameAnalysisResult.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameGrayFrame.h"
#include "wholeframe/source/WholeFramePreparedSource.h"
#include "wholeframe/core/WholeFrameSampleTimeline.h"

namespace velmora {

using WholeFrameProgressHandler = std::function<void(const WholeFrameAnalysisProgress&)>;

struct WholeFramePrepareOptions {
    CancelToken cancel;
    // Convert every frame to BGRA as the analysis does, instead of the media
    // layer's timing-only pass. The result is the same; this exists so that
    // the sameness can be checked.
    bool convertPixels = false;
    // Called on the preparing thread after each sample joins the timeline,
    // with the number of samples so far.
    std::function<void(int64_t)> sampleObserver;
};

// An opened, not yet read video track of a file.
struct WholeFrameTrackReader {
    VideoReader reader;
    const MediaProbe& probe() const { return reader.probe(); }
    const VideoStreamInfo& track() const { return reader.stream(); }
};

struct WholeFrameDiagnosticReader {
    // Stage G1: reads the file's first video track once from end to end and
    // returns its identity and validated sample timeline. Throws
    // WholeFrameError (readerFailure, invalidTime, invalidDuration,
    // invalidSize, unsupportedOrientation, the timeline's errors, sourceChanged
    // when the file changed while it was read, cancelled), the file stamp's
    // std::system_error and the media layer's MediaError when the file cannot
    // be opened.
    static WholeFramePreparedSource prepare(const std::filesystem::path& url, const WholeFramePrepareOptions& options = {});

    // Opens the first video track, or the one with `trackID`; throws
    // readerFailure("无匹配视频轨道") when there is none, cancelled when the
    // token is cancelled while the file opens, MediaError when the file cannot
    // be opened. `options.trackId` is replaced by `trackID`.
    static WholeFrameTrackReader openTrackReader(const std::filesystem::path& url, std::optional<int64_t> trackID,
                                                 VideoReadOptions options = {});

    // The timing of one decoded frame as sample `index`. Throws invalidTime for
    // a time that is not numeric, invalidDuration(index) for a known duration <= 0.
    static WholeFrameSampleTiming sampleTiming(const VideoFrame& frame, int64_t index);

    // Throws WholeFrameError.cancelled once `cancel` is cancelled.
    static void checkCancellation(const CancelToken& cancel);

    // The identity of one decoded sample of `job`, with the default quality.
    static WholeFrameAnalysisFrame analysisFrame(const WholeFrameAnalysisJob& job, const WholeFrameSampleTiming& timing,
                                                 int64_t shotID, const WholeFrameOrientation& orientation,
                                                 const WholeFrameAnalysisGeometry& geometry);

    static WholeFrameGrayFrame grayFrame(const cv::Mat& bgra, const WholeFrameAnalysisFrame& frame,
                                         bool onThisThread = false) {
        return WholeFrameGrayFrame::make(bgra, frame, onThisThread);
    }

    // Differences between consecutive presentation times (one fewer than the samples).
    static std::vector<MediaTime> ptsIntervals(const std::vector<WholeFrameSampleTiming>& samples);

    // Decodes every sample of a prepared source again, checks it against the
    // timeline and gathers gray statistics at each configured resolution.
    static WholeFrameAnalysisResult analyze(const WholeFrameAnalysisJob& job, const WholeFramePreparedSource& source,
                                            const WholeFrameProgressHandler& progress = {},
                                            const CancelToken& cancel = {});

    // The whole-frame error of a read that failed: sourceChanged where the
    // file moved under the reader, readerFailure with the media layer's
    // message otherwise.
    static WholeFrameError readError(const MediaError& error);
};

}  // namespace velmora
