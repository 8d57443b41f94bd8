// Point tracking between two 1280 x 720 frames with 768 points, as the trackers run it per frame.
#include "native/vlm_native.h"
#include "trackcore/velmoratrack.h"
#include "tests/native/native_fixtures.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// An upper limit, not a promise: the detector may return fewer points, so the benchmarks size
// their buffers from the detected list and report its length as the "points" counter.
constexpr int kPoints = 768;

// Both images are member initializers, so they are built before the constructor body runs the
// detector on `previous`.
struct FramePair {
    cv::Mat previous = velmora::test::waveTexture(kWidth, kHeight);
    cv::Mat next = velmora::test::waveTexture(kWidth, kHeight, 1.3, -0.7);
    std::vector<VLMParityPoint> points;

    FramePair() {
        // The detector writes through a raw pointer, so the vector must already hold the full
        // capacity passed to it; the resize after the call trims the tail it did not fill.
        points.resize(kPoints);
        const int n = vlm_parity_detect_features(previous.data, kWidth, kHeight, kPoints, 8, 8, 3, 20, 0, 0, kWidth,
                                                 kHeight, 0.001, 8.0, 16.0, 0.01, points.data(), nullptr, nullptr,
                                                 nullptr);
        points.resize(static_cast<size_t>(n));
    }
};

const FramePair& frames() {
    // Built on the first call and then shared, so the three trackers get the same images and
    // points. Each benchmark calls this before its timed loop, which keeps detection out of the
    // figures.
    static const FramePair pair;
    return pair;
}

void BM_ParityTrackPoints(benchmark::State& state) {
    const FramePair& f = frames();
    const int count = static_cast<int>(f.points.size());
    // One output slot per input point, allocated outside the loop: the tracker gets bare pointers
    // and a count, and every iteration overwrites the same buffers.
    std::vector<VLMParityPoint> tracked(f.points.size());
    std::vector<uint8_t> status(f.points.size());
    std::vector<float> roundTrip(f.points.size()), forward(f.points.size()), backward(f.points.size());
    int valid = 0;
    for (auto _ : state) {
        valid = vlm_parity_track_points(f.previous.data, f.next.data, kWidth, kHeight, f.points.data(), count,
                                        static_cast<int>(state.range(0)), 3, 0.01, 1e-4, 1.0, 1e6, 30,
                                        tracked.data(), status.data(), roundTrip.data(), forward.data(),
                                        backward.data());
        benchmark::DoNotOptimize(valid);
    }
    state.counters["points"] = count;
    state.counters["valid"] = valid;
}
// Each Arg is a separate run and reaches the tracker through state.range(0), first 10, then 7.
// Wall time is measured, so work the tracker might hand to other threads counts too.
BENCHMARK(BM_ParityTrackPoints)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeFrameTrackPoints(benchmark::State& state) {
    const FramePair& f = frames();
    std::vector<WFPoint> points;
    // The conversion to this entry's point type happens before the loop, so it is not timed.
    for (const VLMParityPoint& p : f.points) points.push_back(WFPoint{p.x, p.y, 0.0f});
    std::vector<WFFlow> flows(points.size());
    int result = 0;
    for (auto _ : state) {
        result = wf_track_points(f.previous.data, f.next.data, kWidth, kHeight, points.data(),
                                 static_cast<int>(points.size()), flows.data());
        benchmark::DoNotOptimize(result);
    }
    // Counts the points handed in, not those tracked; the call's result only goes to
    // DoNotOptimize.
    state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_WholeFrameTrackPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

// The companion library's tracker, for comparison: same two passes, its own window and level rules.
void BM_CompanionTrackPoints(benchmark::State& state) {
    const FramePair& f = frames();
    std::vector<VLMOpenCVPoint> points;
    for (const VLMParityPoint& p : f.points) points.push_back(VLMOpenCVPoint{p.x, p.y});
    std::vector<VLMOpenCVPoint> tracked(points.size());
    std::vector<uint8_t> status(points.size());
    std::vector<float> roundTrip(points.size());
    int valid = 0;
    for (auto _ : state) {
        valid = vlm_opencv_track_points(f.previous.data, f.next.data, kWidth, kHeight, points.data(),
                                        static_cast<int>(points.size()), 10, 4, 1.0f, 30, tracked.data(),
                                        status.data(), roundTrip.data());
        benchmark::DoNotOptimize(valid);
    }
    state.counters["points"] = static_cast<double>(points.size());
    // Holds the last iteration's result; the inputs are the same in each iteration.
    state.counters["valid"] = valid;
}
BENCHMARK(BM_CompanionTrackPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
