#include "wholeframe/source/WholeFrameMotionReader.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <semaphore>
#include <thread>


#include "native/vlm_native.h"
#include "platform/core/channel.h"
#include "platform/log.h"
#include "platform/media/media_error.h"
#include "platform/media/opencv_loops.h"
#include "wholeframe/core/WholeFrameCameraMotionEstimator.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameError.h"
#include "platform/core/parallel_for.h"

namespace velmora {
namespace {

const QLoggingCategory& logs() { return logCategory("wholeframe-analysis"); }

constexpr auto kProgressInterval = std::chrono::nanoseconds(149999999);
constexpr int64_t kMaxTrackedRecords = 12;

WholeFrameError sourceChanged(const char* cause) {
    logInfo(logs(), "motion job refused: %s", cause);
    return WholeFrameError::sourceChanged();
}

// Helper threads that turn decoded pictures into prepared gray frames, several
// frames at once, ahead of the estimator.
int preparationWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores / 2, 2u, 6u));
}

// Helper threads that track groups of one pair's points beside the
// estimator's thread; they sleep while the estimator does other work.
int flowHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores * 3 / 4, 1u, 12u));
}

// Frames decoded ahead of the estimator, at most: each holds a decoded picture
// or, once converted, a prepared gray frame.
std::ptrdiff_t framesAhead(int workers) { return static_cast<std::ptrdiff_t>(workers) + 4; }

// Counts the gray frames alive at once, from the start of a conversion to the
// release of the frame by whoever holds it last.
struct RetainedFrames {
    std::atomic<int64_t> alive{0};
    std::atomic<int64_t> peak{0};
    void add() {
        const int64_t now = alive.fetch_add(1) + 1;
        int64_t seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void remove() { alive.fetch_sub(1); }
};

// One sample on its way to the estimator, or the error that ended decoding.
struct PreparedSample {
    std::optional<WholeFrameGrayFrame> gray;
    double grayInput = 0;
    double cpuSeconds = 0;  // of the decoding and the preparing thread, for this frame
    std::exception_ptr error;
};

// A decoded picture waiting for a preparation worker.
struct PreparationJob {
    std::optional<VideoFrame> frame;
    WholeFrameAnalysisFrame analysisFrame;
    double decodeCPU = 0;
    std::shared_ptr<std::promise<PreparedSample>> result;
};

using Room = std::counting_semaphore<>;

struct StopProducer {
    CancelToken stop;
    Room& room;
    ~StopProducer() {
        stop.cancel();
        room.release();
    }
};

PreparedSample failed(std::exception_ptr error) {
    PreparedSample failure;
    failure.error = std::move(error);
    return failure;
}

std::future<PreparedSample> readyFailure(std::exception_ptr error) {
    std::promise<PreparedSample> p;
    p.set_value(failed(std::move(error)));
    return p.get_future();
}

// Converts a decoded picture into a prepared gray frame on this thread.
PreparedSample prepareSample(PreparationJob& job, const std::shared_ptr<RetainedFrames>& retained) {
    const double cpu0 = threadCPUSeconds();
    PreparedSample item;
    const auto t1 = WholeFrameClock::now();
    retained->add();
    try {
        item.gray = WholeFrameDiagnosticReader::grayFrame(job.frame->bgra, job.analysisFrame, true);
        item.grayInput = secondsSince(t1);
        job.frame.reset();  // the decoded picture is not needed past this point
        item.gray->prepare();
    } catch (...) {
        retained->remove();
        throw;
    }
    // The count drops when the last holder of the frame lets go of it.
    auto native = std::move(item.gray->prepared);
    item.gray->prepared = std::shared_ptr<const WFPreparedFrame>(
        native.get(), [native, retained](const WFPreparedFrame*) mutable {
            native.reset();
            retained->remove();
        });
    item.cpuSeconds = job.decodeCPU + std::max(0.0, threadCPUSeconds() - cpu0);
    return item;
}

void prepareSamples(Channel<PreparationJob>& jobs, const CancelToken& stop,
                    const std::shared_ptr<RetainedFrames>& retained) {
    while (auto job = jobs.receive()) {
        try {
            if (stop.isCancelled()) throw WholeFrameError::cancelled();
            job->result->set_value(prepareSample(*job, retained));
        } catch (...) {
            job->result->set_value(failed(std::current_exception()));
        }
    }
}

// Reads the expected samples in order, checks each against the timeline and
// hands it to the preparation workers; the estimator receives the results in
// sample order. Ends the channel with the first error.
void decodeSamples(VideoReader& reader, const std::vector<WholeFrameSampleTiming>& expected,
                   const WholeFrameAnalysisJob& job, const WholeFrameOrientation& orientation,
                   const WholeFrameAnalysisGeometry& geometry, const CancelToken& cancel, const CancelToken& stop,
                   Room& room, Channel<PreparationJob>& jobs, Channel<std::future<PreparedSample>>& out) {
    using Reader = WholeFrameDiagnosticReader;
    const auto expectedCount = static_cast<int64_t>(expected.size());
    int64_t position = 0;
    try {
        for (;;) {
            room.acquire();
            if (stop.isCancelled()) break;
            const double cpu0 = threadCPUSeconds();
            std::optional<VideoFrame> frame;
            try {
                frame = reader.next();
            } catch (const MediaError& e) {
                logWarning(logs(), "motion read failed after %lld samples: %s", static_cast<long long>(position),
                           e.what());
                throw WholeFrameDiagnosticReader::readError(e);
            }
            if (!frame) break;
            if (position == expectedCount) throw WholeFrameError::sampleMismatch(position);
            const auto& sample = expected[static_cast<size_t>(position)];
            const auto timing = Reader::sampleTiming(*frame, sample.sourceSampleIndex);
            if (!(timing == sample) || frame->bgra.empty())
                throw WholeFrameError::sampleMismatch(sample.sourceSampleIndex);
            Reader::checkCancellation(cancel);

            PreparationJob item;
            item.analysisFrame =
                Reader::analysisFrame(job, timing, job.config.shotPlan.shotIndex(position), orientation, geometry);
            item.frame = std::move(frame);
            item.result = std::make_shared<std::promise<PreparedSample>>();
            out.send(item.result->get_future());
            item.decodeCPU = std::max(0.0, threadCPUSeconds() - cpu0);
            jobs.send(std::move(item));
            ++position;
        }
    } catch (...) {
        out.send(readyFailure(std::current_exception()));
    }
    jobs.close();
    out.close();
}

}  // namespace

// The estimator's previous frame and one frame per place ahead of it.
int64_t WholeFrameMotionReader::maxRetainedGrayFrames() { return framesAhead(preparationWorkers()) + 1; }

WholeFrameMotionAnalysisResult WholeFrameMotionReader::analyze(const WholeFrameAnalysisJob& job,
                                                               const WholeFramePreparedSource& source,
                                                               const WholeFrameProgressHandler& progress,
                                                               const CancelToken& cancel) {
    // This pass brings its own parallelism (frames prepared ahead, each
    // pair's points tracked in groups), so it holds OpenCV's loop place.
    std::optional<WholeFrameMotionAnalysisResult> result;
    // The frames' buffers are reused from one frame to the next while the pass runs.
    struct FrameReuse {
        FrameReuse() { wf_begin_prepared_frame_reuse(); }
        ~FrameReuse() { wf_end_prepared_frame_reuse(); }
    } reuse;
    runHoldingOpenCvLoops([&] { result.emplace(analyzeOnThisThread(job, source, progress, cancel)); });
    return std::move(*result);
}

WholeFrameMotionAnalysisResult WholeFrameMotionReader::analyzeOnThisThread(const WholeFrameAnalysisJob& job,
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

    // Decoding runs on one helper thread and the gray conversion and the
    // preparation of the next frames on a few more, several frames at once,
    // while this thread estimates. The frames still reach the estimator one by
    // one, in order, and every record is what a serial pass would give.
    const int workers = preparationWorkers();
    // The pass's own helpers, not the process's pool: their CPU clocks count
    // this pass's work alone.
    WorkerPool flowThreads(flowHelpers());
    estimator.setThreadPool(&flowThreads);
    // Ends the estimator's work on these threads before they go, on every way out.
    struct DetachPool {
        WholeFrameCameraMotionEstimator& estimator;
        ~DetachPool() { estimator.setThreadPool(nullptr); }
    } detachPool{estimator};
    // Shared with the frames it counts, which may outlive this pass in the estimator.
    const auto retained = std::make_shared<RetainedFrames>();
    Channel<std::future<PreparedSample>> prepared;
    Channel<PreparationJob> jobs;
    Room room(framesAhead(workers));
    const CancelToken stop = readerStop;
    std::jthread producer([&] {
        decodeSamples(track.reader, expected, job, orientation, result.geometry, cancel, stop, room, jobs, prepared);
    });
    std::vector<std::jthread> preparers;
    for (int i = 0; i < workers; ++i) preparers.emplace_back([&] { prepareSamples(jobs, stop, retained); });
    // Declared last, so it runs first on every way out: it releases the
    // producer, which ends the workers; the threads' destructors join them.
    StopProducer stopProducer{readerStop, room};

    // The next frame is taken before the current one is estimated, so that the
    // estimator can track this pair's points on into it.
    const auto receive = [&]() -> std::optional<PreparedSample> {
        auto next = prepared.receive();
        if (!next) return std::nullopt;
        auto item = next->get();
        if (item.error) std::rethrow_exception(item.error);
        return item;
    };
    for (auto item = receive(); item;) {
        Reader::checkCancellation(cancel);
        auto next = receive();
        const auto position = static_cast<int64_t>(records.size());
        const bool recordTracks =
            position > 0 && trackedRecords < kMaxTrackedRecords && (position == 1 || position % 60 == 0);
        if (recordTracks) ++trackedRecords;
        // The frame's CPU: its decoding and preparation, its estimation on
        // this thread and its point groups on the flow threads.
        const double cpu0 = threadCPUSeconds();
        const double helpers0 = flowThreads.helperCPUSeconds();
        auto record = estimator.estimate(std::move(*item->gray), recordTracks, next ? &*next->gray : nullptr);
        room.release();
        record.timings.grayInput = item->grayInput;
        record.timings.total = record.timings.grayInput + record.timings.total;
        record.timings.processCPU = item->cpuSeconds + std::max(0.0, threadCPUSeconds() - cpu0) +
                                    std::max(0.0, flowThreads.helperCPUSeconds() - helpers0);
        records.push_back(std::move(record));
        item = std::move(next);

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
    result.peakRetainedGrayFrames = retained->peak.load();
    return result;
}

}  // namespace velmora
