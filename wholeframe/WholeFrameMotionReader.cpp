/*
 * Runs one whole-frame motion job: it decodes the prepared source sample by sample, makes each
 * picture grey and hands it to the motion estimator, collecting one record per sample. Before
 * decoding, the job, file stamp, track orientation and duration are compared with the prepared
 * fingerprint. During decoding, each frame must match the next expected timing, so the records
 * line up with the timeline by position. The file stamp is compared again at the end, and a result
 * is returned only if every expected sample arrived.
 */
#include "wholeframe/WholeFrameMotionReader.h"

#include "native/vlm_native.h"
#include "platform/log.h"
#include "platform/media/media_error.h"
#include "wholeframe/WholeFrameCameraMotionEstimator.h"
#include "wholeframe/WholeFrameClock.h"
#include "wholeframe/WholeFrameError.h"

namespace velmora {
namespace {

const QLoggingCategory& logs() { return logCategory("wholeframe-analysis"); }

// Just under 150 ms, and the test in the loop is a strict "greater than", so a gap of exactly 150
// ms already reports.
constexpr auto kProgressInterval = std::chrono::nanoseconds(149999999);
// Upper limit on the records of one run that ask the estimator for tracks.
constexpr int64_t kMaxTrackedRecords = 12;

// Returns the error for the caller to throw. The cause goes only to the log, because the error
// itself takes no text, so the log is where different refusals can be told apart.
WholeFrameError sourceChanged(const char* cause) {
    logInfo(logs(), "motion job refused: %s", cause);
    return WholeFrameError::sourceChanged();
}

}  // namespace

// Works on the calling thread and calls the progress handler from there too. The handler may be
// empty. Failures leave as exceptions, so no partial result is handed out.
WholeFrameMotionAnalysisResult WholeFrameMotionReader::analyze(const WholeFrameAnalysisJob& job,
                                                               const WholeFramePreparedSource& source,
                                                               const WholeFrameProgressHandler& progress,
                                                               const CancelToken& cancel) {
    using Reader = WholeFrameDiagnosticReader;
    Reader::checkCancellation(cancel);
    const auto& config = job.config;
    const auto& fingerprint = source.fingerprint;
    // These three are not source changes, but callers match on this case.
    if (!config.motionParameters) throw sourceChanged("the configuration has no motion parameters");
    // A result holds a single geometry, built from the first resolution and shared by all its
    // frames, so a second resolution would have no place in it.
    if (config.resolutions.size() != 1) throw sourceChanged("the configuration does not name exactly one resolution");
    if (job.sourceFingerprint != fingerprint) throw sourceChanged("the job was made for another source fingerprint");
    // Compared here and once more after the last frame, so that a file replaced during the run
    // does not yield a result under the old fingerprint.
    if (WholeFrameFileStamp::current(source.url) != fingerprint.file)
        throw sourceChanged("the file changed since it was prepared");

    const auto& timeline = source.timeline.samples();
    for (int64_t start : config.shotPlan.startSampleIndices())
        if (start >= static_cast<int64_t>(timeline.size())) throw WholeFrameError::invalidShotPlan();

    // The range is checked before the file is opened, so that the reader can
    // start decoding at the range.
    VideoReadOptions readOptions;
    readOptions.cancel = cancel;
    // The timings the decoder has to deliver, in order: the slice for the job's range, or the
    // whole timeline when the job has none.
    std::vector<WholeFrameSampleTiming> expected;
    if (job.sampleRange) {
        expected = WholeFrameAnalysisSampleRange::timelineSlice(timeline, *job.sampleRange);
        WholeFrameAnalysisSampleRange::timeRange(source, *job.sampleRange);
        // Frames up to and including the last sample's own time; the next
        // sample starts after it.
        readOptions.rangeStart = job.sampleRange->firstPTS.mediaTime();
        readOptions.rangeEnd = job.sampleRange->lastPTS.mediaTime();
    } else {
        expected = timeline;
    }
    auto track = Reader::openTrackReader(source.url, fingerprint.trackID, std::move(readOptions));

    const auto& t = track.track().transform;
    // The encoded size is taken from the fingerprint, so what the comparison below tests is the
    // track's transform.
    const auto orientation = WholeFrameOrientation::make(fingerprint.orientation.encodedSize.width,
                                                         fingerprint.orientation.encodedSize.height,
                                                         {t.a, t.b, t.c, t.d, t.tx, t.ty});
    if (orientation != fingerprint.orientation) throw sourceChanged("the track's orientation changed");
    const auto& assetDuration = track.probe().duration;
    // A track without a known duration cannot be compared with the fingerprint, and is reported as
    // an invalid time rather than as a changed source.
    if (!assetDuration) throw WholeFrameError::invalidTime();
    if (WholeFrameTime(*assetDuration) != fingerprint.assetDuration) throw sourceChanged("the asset's duration changed");

    WholeFrameMotionAnalysisResult result(job, source);
    result.geometry = WholeFrameAnalysisGeometry::make(orientation, config.resolutions.front());
    // One estimator serves the whole run and receives the frames in timeline order, so it must not
    // be created per frame.
    WholeFrameCameraMotionEstimator estimator(*config.motionParameters, cancel);

    // The clock starts after the reader is open, so the elapsed time leaves out the checks and the
    // opening.
    const auto t0 = WholeFrameClock::now();
    auto lastReport = t0;
    int64_t reports = 0;
    int64_t trackedRecords = 0;
    const auto expectedCount = static_cast<int64_t>(expected.size());
    auto& records = result.records;
    records.reserve(expected.size());
    Reader::checkCancellation(cancel);

    try {
        while (auto frame = track.reader.next()) {
            // The number of finished records is also the index of the frame in hand, so each pass
            // must add exactly one record or fail.
            const auto position = static_cast<int64_t>(records.size());
            // Catches a decoder that delivers more frames than expected, before the index below
            // could run past the end. Too few frames are caught after the loop.
            if (position == expectedCount) throw WholeFrameError::sampleMismatch(position);
            const auto& sample = expected[static_cast<size_t>(position)];
            const auto timing = Reader::sampleTiming(*frame, sample.sourceSampleIndex);
            if (!(timing == sample) || frame->bgra.empty())
                throw WholeFrameError::sampleMismatch(sample.sourceSampleIndex);
            Reader::checkCancellation(cancel);

            WholeFrameAnalysisFrame analysisFrame;
            analysisFrame.mediaID = job.mediaID;
            analysisFrame.sourceSampleIndex = timing.sourceSampleIndex;
            analysisFrame.pts = timing.pts;
            analysisFrame.duration = timing.duration;
            analysisFrame.shotID = config.shotPlan.shotIndex(position);
            analysisFrame.orientation = orientation;
            analysisFrame.geometry = result.geometry;
            analysisFrame.mediaGeneration = job.generation;
            analysisFrame.sourceRevision = job.sourceRevision;

            // Processor time is taken for the whole process, so work done by other threads in the
            // meantime is counted as well.
            const double cpu0 = wf_process_cpu_seconds();
            const auto t1 = WholeFrameClock::now();
            auto gray = Reader::grayFrame(frame->bgra, analysisFrame);
            const auto t2 = WholeFrameClock::now();
            frame.reset();  // the decoded picture is not needed past this point
            Reader::checkCancellation(cancel);

            // Position 0 never records tracks. Positions 1, 60, 120 and so on up to 660 do, which
            // makes twelve; from 720 on the limit refuses.
            const bool recordTracks =
                position > 0 && trackedRecords < kMaxTrackedRecords && (position == 1 || position % 60 == 0);
            if (recordTracks) ++trackedRecords;
            auto record = estimator.estimate(std::move(gray), recordTracks);
            const double cpu1 = wf_process_cpu_seconds();
            record.timings.grayInput = secondsBetween(t1, t2);
            // The estimator's own total does not include the grey conversion, which ran before it,
            // so that time is added here.
            record.timings.total = record.timings.grayInput + record.timings.total;
            record.timings.processCPU = std::max(0.0, cpu1 - cpu0);
            records.push_back(std::move(record));

            const auto now = WholeFrameClock::now();
            // Measured from the last report, not by frame count, so slow frames report one by one
            // and fast ones are grouped.
            if (now - lastReport > kProgressInterval) {
                if (progress) progress({job.jobID, job.generation, static_cast<int64_t>(records.size()), expectedCount});
                ++reports;
                lastReport = now;
            }
            Reader::checkCancellation(cancel);
        }
    } catch (const MediaError& e) {
        logWarning(logs(), "motion read failed after %zu samples: %s", records.size(), e.what());
        // Decoder errors are turned into this module's own error type, after logging how far the
        // run came.
        throw WholeFrameError::readerFailure(e.what());
    }

    Reader::checkCancellation(cancel);
    // The loop also ends when the decoder simply stops early, so a short run has to be told apart
    // from a complete one here.
    if (static_cast<int64_t>(records.size()) != expectedCount) {
        logWarning(logs(), "motion read ended after %zu of %lld samples", records.size(),
                   static_cast<long long>(expectedCount));
        throw WholeFrameError::readerFailure("整画面运动读取未完成");
    }
    if (WholeFrameFileStamp::current(source.url) != fingerprint.file)
        throw sourceChanged("the file changed while it was analysed");
    // Sent regardless of the interval, so a successful run ends with a report of the full count,
    // and the number of reports is at least 1.
    if (progress) progress({job.jobID, job.generation, expectedCount, expectedCount});
    ++reports;

    result.elapsedSeconds = secondsSince(t0);
    result.progressUpdateCount = reports;
    result.peakRetainedGrayFrames = 2;
    return result;
}

}  // namespace velmora
