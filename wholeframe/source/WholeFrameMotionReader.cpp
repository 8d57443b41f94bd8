#include "wholeframe/source/WholeFrameMotionReader.h"

#include <semaphore>
#include <thread>

#include "native/vlm_native.h"
#include "platform/core/channel.h"
#include "platform/log.h"
#include "platform/media/media_error.h"
#include "wholeframe/core/WholeFrameCameraMotionEstimator.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

const QLoggingCategory& logs() { return logCategory("wholeframe-analysis"); }

constexpr auto kProgressInterval = std::chrono::nanoseconds(149999999);
constexpr int64_t kMaxTrackedRecords = 12;

WholeFrameError sourceChanged(const char* cause) {
    logInfo(logs(), "motion job refused: %s", cause);
    return WholeFrameError::sourceChanged();
}

// Frames decoded and converted ahead of the estimator, and so the most gray
// frames alive at once: these and the estimator's previous and current one.
constexpr std::ptrdiff_t kPipelineDepth = 2;
constexpr int64_t kRetainedGrayFrames = 2 + kPipelineDepth;

// One decoded sample on its way to the estimator, or the error that ended decoding.
struct DecodedSample {
    std::optional<WholeFrameGrayFrame> gray;
    double grayInput = 0;
    double cpuBeforeConversion = 0;
    std::exception_ptr error;
};

using Room = std::counting_semaphore<kPipelineDepth + 2>;

struct StopProducer {
    CancelToken stop;
    Room& room;
    ~StopProducer() {
        stop.cancel();
        room.release();
    }
};

// Reads the expected samples in order, checks each against the timeline and
// converts it to a gray analysis frame. Ends the channel with the first error.
void decodeSamples(VideoReader& reader, const std::vector<WholeFrameSampleTiming>& expected,
                   const WholeFrameAnalysisJob& job, const WholeFrameOrientation& orientation,
                   const WholeFrameAnalysisGeometry& geometry, const CancelToken& cancel, const CancelToken& stop,
                   Room& room, Channel<DecodedSample>& out) {
    using Reader = WholeFrameDiagnosticReader;
    const auto expectedCount = static_cast<int64_t>(expected.size());
    int64_t position = 0;
    try {
        for (;;) {
            room.acquire();
            if (stop.isCancelled()) break;
            std::optional<VideoFrame> frame;
            try {
                frame = reader.next();
            } catch (const MediaError& e) {
                logWarning(logs(), "motion read failed after %lld samples: %s", static_cast<long long>(position),
                           e.what());
                throw WholeFrameError::readerFailure(e.what());
            }
            if (!frame) break;
            if (position == expectedCount) throw WholeFrameError::sampleMismatch(position);
            const auto& sample = expected[static_cast<size_t>(position)];
            const auto timing = Reader::sampleTiming(*frame, sample.sourceSampleIndex);
            if (!(timing == sample) || frame->bgra.empty())
                throw WholeFrameError::sampleMismatch(sample.sourceSampleIndex);
            Reader::checkCancellation(cancel);

            const auto analysisFrame =
                Reader::analysisFrame(job, timing, job.config.shotPlan.shotIndex(position), orientation, geometry);

            DecodedSample item;
            item.cpuBeforeConversion = wf_process_cpu_seconds();
            const auto t1 = WholeFrameClock::now();
            item.gray = Reader::grayFrame(frame->bgra, analysisFrame);
            item.grayInput = secondsSince(t1);
            frame.reset();  // the decoded picture is not needed past this point
            Reader::checkCancellation(cancel);
            out.send(std::move(item));
            ++position;
        }
    } catch (...) {
        DecodedSample failure;
        failure.error = std::current_exception();
        out.send(std::move(failure));
    }
    out.close();
}

}  // namespace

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
    if (config.resolutions.size() != 1) throw sourceChanged("the configuration does not name exactly one resolution");
    if (job.sourceFingerprint != fingerprint) throw sourceChanged("the job was made for another source fingerprint");
    if (WholeFrameFileStamp::current(source.url) != fingerprint.file)
        throw sourceChanged("the file changed since it was prepared");

    const auto& timeline = source.timeline.samples();
    for (int64_t start : config.shotPlan.startSampleIndices())
        if (start >= static_cast<int64_t>(timeline.size())) throw WholeFrameError::invalidShotPlan();

    // The range is checked before the file is opened, so that the reader can
    // start decoding at the range.
    VideoReadOptions readOptions;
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
    // The reader stops on the caller's cancel and when this pass ends early.
    const CancelToken readerStop = cancel.child();
    readOptions.cancel = readerStop;
    auto track = Reader::openTrackReader(source.url, fingerprint.trackID, std::move(readOptions));

    const auto& t = track.track().transform;
    const auto orientation = WholeFrameOrientation::make(fingerprint.orientation.encodedSize.width,
                                                         fingerprint.orientation.encodedSize.height,
                                                         {t.a, t.b, t.c, t.d, t.tx, t.ty});
    if (orientation != fingerprint.orientation) throw sourceChanged("the track's orientation changed");
    const auto& assetDuration = track.probe().duration;
    if (!assetDuration) throw WholeFrameError::invalidTime();
    if (WholeFrameTime(*assetDuration) != fingerprint.assetDuration) throw sourceChanged("the asset's duration changed");

    WholeFrameMotionAnalysisResult result(job, source);
    result.geometry = WholeFrameAnalysisGeometry::make(orientation, config.resolutions.front());
    WholeFrameCameraMotionEstimator estimator(*config.motionParameters, cancel);

    const auto t0 = WholeFrameClock::now();
    auto lastReport = t0;
    int64_t reports = 0;
    int64_t trackedRecords = 0;
    const auto expectedCount = static_cast<int64_t>(expected.size());
    auto& records = result.records;
    records.reserve(expected.size());
    Reader::checkCancellation(cancel);

    // Decoding and the gray conversion of the next frames run on their own
    // thread while this one estimates, so the estimator never waits for the
    // decoder. The frames still reach the estimator one by one, in order, and
    // every record is what a serial pass would give.
    Channel<DecodedSample> decoded;
    Room room(kPipelineDepth);
    const CancelToken stop = readerStop;
    std::jthread producer([&] {
        decodeSamples(track.reader, expected, job, orientation, result.geometry, cancel, stop, room, decoded);
    });
    // Declared last, so it runs first on every way out: it releases the
    // producer, which the thread's destructor then joins.
    StopProducer stopProducer{readerStop, room};

    while (auto item = decoded.receive()) {
        if (item->error) std::rethrow_exception(item->error);
        Reader::checkCancellation(cancel);
        const auto position = static_cast<int64_t>(records.size());
        const bool recordTracks =
            position > 0 && trackedRecords < kMaxTrackedRecords && (position == 1 || position % 60 == 0);
        if (recordTracks) ++trackedRecords;
        auto record = estimator.estimate(std::move(*item->gray), recordTracks);
        room.release();
        const double cpu1 = wf_process_cpu_seconds();
        record.timings.grayInput = item->grayInput;
        record.timings.total = record.timings.grayInput + record.timings.total;
        record.timings.processCPU = std::max(0.0, cpu1 - item->cpuBeforeConversion);
        records.push_back(std::move(record));

        const auto now = WholeFrameClock::now();
        if (now - lastReport > kProgressInterval) {
            if (progress) progress({job.jobID, job.generation, static_cast<int64_t>(records.size()), expectedCount});
            ++reports;
            lastReport = now;
        }
        Reader::checkCancellation(cancel);
    }

    Reader::checkCancellation(cancel);
    if (static_cast<int64_t>(records.size()) != expectedCount) {
        logWarning(logs(), "motion read ended after %zu of %lld samples", records.size(),
                   static_cast<long long>(expectedCount));
        throw WholeFrameError::readerFailure("整画面运动读取未完成");
    }
    if (WholeFrameFileStamp::current(source.url) != fingerprint.file)
        throw sourceChanged("the file changed while it was analysed");
    if (progress) progress({job.jobID, job.generation, expectedCount, expectedCount});
    ++reports;

    result.elapsedSeconds = secondsSince(t0);
    result.progressUpdateCount = reports;
    result.peakRetainedGrayFrames = kRetainedGrayFrames;
    return result;
}

}  // namespace velmora
