// Camera path (G3) and crop planning (G4) over ten minutes of 30 fps motion:
// one long shot with a slow pan, a walking bob, hand tremor and a small roll,
// every motion measured. One shot is the strength search's worst case: every
// candidate strength is evaluated over all 18,000 frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include <opencv2/core/utility.hpp>

#include "wholeframe/core/WholeFrameCropPlanBuilder.h"
#include "wholeframe/core/WholeFrameTrajectoryOptimizer.h"

using namespace velmora;

namespace {

constexpr int kFrames = 18000;

std::vector<WholeFrameMotionRecord> tenMinutes() {
    // The fixed seed makes the generated motion the same on each run, so timings can be compared
    // between runs.
    std::mt19937 rng(7);
    std::normal_distribution<double> tremor(0, 1.5);
    // Position at frame k, with t in seconds. The slow horizontal sine at 0.05 Hz repeats every 20
    // s, or 600 frames; the faster ones repeat about every 17 and 8 frames.
    const auto path = [](int k) {
        const double t = k / 30.0;
        return WholeFrameSimilarity{40 * std::sin(2 * std::numbers::pi * 0.05 * t) +
                                        6 * std::sin(2 * std::numbers::pi * 1.8 * t),
                                    4 * std::sin(2 * std::numbers::pi * 3.6 * t + 1), 0.004 * std::sin(t), 0};
    };
    std::vector<WholeFrameMotionRecord> records(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        WholeFrameMotionRecord& r = records[static_cast<size_t>(k)];
        r.sourceSampleIndex = k;
        r.pts = WholeFrameTime(MediaTime(k, 30));
        r.quality.confidenceState = WholeFrameConfidenceState::reliable;
        // Frame 0 has no predecessor to measure against, so its estimate stays as constructed.
        if (k == 0) continue;
        const WholeFrameSimilarity a = path(k - 1), b = path(k);
        // The tremor is added to the step, not to the position, so it accumulates along the path
        // like a random walk: after 100 steps its spread is about 1.5 × 10 = 15.
        const WholeFrameSimilarity step{b.tx - a.tx + tremor(rng), b.ty - a.ty + tremor(rng), b.rotation - a.rotation, 0};
        WholeFrameMotionEstimate e;
        e.previousSampleIndex = k - 1;
        e.currentSampleIndex = k;
        // Reads the timestamp written one iteration earlier, so the loop has to run in ascending
        // order.
        e.previousPTS = records[static_cast<size_t>(k - 1)].pts;
        e.currentPTS = r.pts;
        e.previousToCurrentDisplay = step.matrix();
        r.estimate = e;
    }
    return records;
}

const std::vector<WholeFrameMotionRecord>& records() {
    // Built on first use and then shared by the benchmarks in this process.
    static const auto r = tenMinutes();
    return r;
}

WholeFrameTrajectoryResult cameraPath() {
    return WholeFrameTrajectoryOptimizer::optimize(records(), 1920, 1080, {}, std::nullopt);
}

WholeFrameRenderPlan cropPlan(const WholeFrameTrajectoryResult& t) {
    return WholeFrameCropPlanBuilder::build(t, WholeFrameCropPlanIdentity{}, {});
}

void cameraPathOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cameraPath());
}

void cropPlanOnly(benchmark::State& state) {
    // Computed ahead of the timed loop, so the loop measures crop planning alone.
    const auto trajectory = cameraPath();
    for (auto _ : state) benchmark::DoNotOptimize(cropPlan(trajectory));
    // One more untimed plan supplies the counters; front() needs it to hold at least one shot.
    const auto plan = cropPlan(trajectory);
    state.counters["alpha"] = plan.shots.front().appliedStrengthAlpha;
    state.counters["scale"] = plan.shots.front().fixedScale;
}

// Argument: OpenCV worker threads (0 = the pool's default).
void cameraPathAndCropPlan(benchmark::State& state) {
    // The thread count is a process-wide OpenCV setting, so it is saved here and put back after
    // the loop for later benchmarks.
    const int threads = cv::getNumThreads();
    if (state.range(0) > 0) cv::setNumThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(cropPlan(cameraPath()));
    cv::setNumThreads(threads);
    state.counters["frames"] = kFrames;
}

}  // namespace

BENCHMARK(cameraPathOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cropPlanOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// Runs once with the default pool and once with a single thread. Wall time is used because CPU
// time would miss work done on pool threads.
BENCHMARK(cameraPathAndCropPlan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
