#pragma once
// Synthetic sources and readers for the registry and session tests, and the
// helpers that run the main thread's event loop until an outcome arrives.
//
// A synthetic source is a real file (its stamp identifies it, so touching or
// replacing it is seen) with a 30 fps timeline and a motion series that the
// fake G2 pass returns instead of decoding anything.

#include <gtest/gtest.h>


#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/media_error.h"
#include "tests/wholeframe/wholeframe_test_support.h"
#include "tests/wholeframe_stages/stage_fixtures.h"
#include "platform/async_task.h"
#include "wholeframe/source/WholeFrameFileStamp.h"
#include "wholeframe/source/WholeFrameSourceReaders.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::sessiontest {

using test::ScratchDir;

using test::pumpUntil;

// Lets queued hand-offs run without waiting for anything in particular.
inline void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Starts an asynchronous operation and runs the event loop until it answers.
template <class T>
AsyncOutcome<T> await(const std::function<void(AsyncCompletion<T>)>& start, int timeoutMs = 30000) {
    auto outcome = std::make_shared<std::optional<AsyncOutcome<T>>>();
    start([outcome](AsyncOutcome<T> o) { outcome->emplace(std::move(o)); });
    if (!pumpUntil([&] { return outcome->has_value(); }, timeoutMs)) {
        ADD_FAILURE() << "no answer within " << timeoutMs << " ms";
        return AsyncOutcome<T>::failure(std::make_exception_ptr(std::runtime_error("timeout")));
    }
    return std::move(**outcome);
}

// The error of a failed outcome as `E`, or nothing.
template <class E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

template <class T>
std::optional<WholeFrameError::Case> wholeFrameCase(const AsyncOutcome<T>& outcome) {
    auto e = errorAs<WholeFrameError>(outcome.error());
    return e ? std::optional(e->kind()) : std::nullopt;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Same bytes, new file: written beside and renamed over, so the inode changes.
inline void replaceWithCopy(const std::filesystem::path& path) {
    const auto copy = path.string() + ".copy";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(copy, path);
}

// Same file, one second later.
inline void touch(const std::filesystem::path& path) {
    const auto t = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, t + std::chrono::seconds(1));
}

// A 0.2 Hz pan of `panAmplitude` px plus a 6 Hz jitter of `jitter` px, both
// horizontal, sampled at 30 fps, as motions into each frame.
inline std::vector<stagetest::MotionStep> panAndJitter(size_t frames, double panAmplitude = 40, double jitter = 8) {
    const auto x = [&](size_t k) {
        const double t = static_cast<double>(k) / 30;
        return panAmplitude * std::sin(2 * M_PI * 0.2 * t) + jitter * std::sin(2 * M_PI * 6 * t);
    };
    std::vector<stagetest::MotionStep> steps(frames);
    for (size_t k = 1; k < frames; ++k) steps[k].motion = stagetest::shift(x(k) - x(k - 1));
    return steps;
}

// What the fake readers serve and what they saw.
struct FakeSource {
    std::filesystem::path file;
    std::vector<stagetest::MotionStep> steps;
    WholeFrameSize displaySize{640, 360};

    // Makes the next preparations fail with a damaged-file error.
    std::atomic<bool> corrupt{false};
    // Makes the G2 passes run to their end even when cancelled.
    std::atomic<bool> ignoresCancellation{false};
    std::atomic<int> prepareCount{0};
    std::atomic<int> motionCount{0};
    std::mutex mutex;
    std::vector<CancelToken> motionTokens;  // the token of every G2 pass, in call order
    // Runs on the worker inside every G2 pass, before it returns.
    std::function<void()> duringMotion;

    int64_t frames() const { return static_cast<int64_t>(steps.size()); }

    std::vector<WholeFrameSampleTiming> samples() const {
        std::vector<WholeFrameSampleTiming> samples;
        for (int64_t k = 0; k < frames(); ++k)
            samples.push_back({k, WholeFrameTime(MediaTime(k, 30)), WholeFrameTime(MediaTime(1, 30))});
        return samples;
    }

    WholeFramePreparedSource prepared(const std::filesystem::path& url) const {
        auto timing = samples();
        WholeFrameSourceFingerprint fp;
        fp.file = WholeFrameFileStamp::current(url);
        fp.trackID = 1;
        fp.orientation = WholeFrameOrientation::make(displaySize.width, displaySize.height, {});
        fp.assetDuration = WholeFrameTime(MediaTime(frames(), 30));
        fp.trackStart = WholeFrameTime(MediaTime(0, 30));
        fp.trackDuration = WholeFrameTime(MediaTime(frames(), 30));
        fp.sampleCount = frames();
        fp.firstPTS = timing.front().pts;
        fp.lastPTS = timing.back().pts;
        fp.timingSHA256 = WholeFrameSourceFingerprint::timingDigest(timing);
        return {std::filesystem::absolute(url), fp, 30.0f, WholeFrameSampleTimeline(std::move(timing))};
    }

    // The G2 result a faithful reader would return for `job`: the records of
    // the job's samples, the first one without a motion.
    WholeFrameMotionAnalysisResult motion(const WholeFrameAnalysisJob& job, const WholeFramePreparedSource& source) const {
        auto all = stagetest::motionRecords(steps);
        int64_t first = 0;
        int64_t last = frames() - 1;
        if (job.sampleRange) {
            first = job.sampleRange->firstSourceSampleIndex;
            last = job.sampleRange->lastSourceSampleIndex;
        }
        WholeFrameMotionAnalysisResult result(job, source);
        result.geometry.displaySize = displaySize;
        for (int64_t k = first; k <= last; ++k) result.records.push_back(all[static_cast<size_t>(k)]);
        result.records.front().estimate.reset();
        return result;
    }

    WholeFrameSourceReaders readers() {
        WholeFrameSourceReaders r;
        r.prepare = [this](const std::filesystem::path& url, const CancelToken& cancel) {
            ++prepareCount;
            if (cancel.isCancelled()) throw WholeFrameError::cancelled();
            if (corrupt) throw MediaError(MediaErrorCode::invalidMedia, "damaged");
            return prepared(url);
        };
        r.analyzeMotion = [this](const WholeFrameAnalysisJob& job, const WholeFramePreparedSource& source,
                                 const WholeFrameProgressHandler& progress, const CancelToken& cancel) {
            {
                std::lock_guard lock(mutex);
                motionTokens.push_back(cancel);
            }
            ++motionCount;
            auto result = motion(job, source);
            const auto n = static_cast<int64_t>(result.records.size());
            if (progress) progress({job.jobID, job.generation, n / 2, n});
            if (duringMotion) duringMotion();
            if (cancel.isCancelled() && !ignoresCancellation) throw WholeFrameError::cancelled();
            if (progress) progress({job.jobID, job.generation, n, n});
            return result;
        };
        r.analyzeDiagnostics = [](const WholeFrameAnalysisJob& job, const WholeFramePreparedSource& source,
                                  const WholeFrameProgressHandler&, const CancelToken&) {
            WholeFrameAnalysisResult result(job, source);
            result.decodedSampleCount = static_cast<int64_t>(source.timeline.samples().size());
            for (auto resolution : job.config.resolutions) {
                WholeFrameResolutionDiagnostic d;
                d.resolution = resolution;
                d.frameCount = result.decodedSampleCount;
                result.resolutions.push_back(d);
            }
            return result;
        };
        return r;
    }

    CancelToken motionToken(size_t i) {
        std::lock_guard lock(mutex);
        return i < motionTokens.size() ? motionTokens[i] : CancelToken();
    }
};

// A synthetic source in a temporary folder.
struct FakeClipFixture : ::testing::Test {
    ScratchDir dir;
    FakeSource source;

    FakeClipFixture() {
        source.file = dir.path() / "clip.mp4";
        writeBytes(source.file, "not decoded: the fake readers stand in for the media layer");
        source.steps = panAndJitter(90);
    }
    // Stages still running on the pool use the fake source; let them end first.
    ~FakeClipFixture() override { QThreadPool::globalInstance()->waitForDone(); }

    WholeFrameAnalysisConfig config() const {
        return WholeFrameAnalysisConfig::make("G5-Global-V1", {WholeFrameResolution::main720},
                                              WholeFrameShotPlan::singleShot(), WholeFrameMotionParameters{});
    }
};

}  // namespace velmora::sessiontest
