// Grid corner top-up on a 1280 x 720 analysis frame with the whole-frame estimator's grid (8 x 6 cells,
// 16 corners a cell, quality 0.01, distance 10, response 1e-5): the entry's path against the plain
// OpenCV path it reproduces, on a first frame (every cell searched) and on a replenishment with
// tracked points (cells partly full).
#include "native/grid_corner_detection.h"
#include "native/min_eigen_map.h"
#include "native/vlm_native.h"
#include "tests/native/native_fixtures.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using velmora::native_bridge::detectGridCorners;
using velmora::native_bridge::GridCornerPath;
using velmora::native_bridge::GridCornerRequest;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr int kQuota = 16;

// A frame of the shared box clip scaled to the analysis size; the synthetic texture when the clip is missing.
cv::Mat analysisFrame() {
    cv::VideoCapture capture(std::string(VELMORA_TEST_DATA_DIR) + "/box.mp4", cv::CAP_FFMPEG);
    cv::Mat frame;
    for (int i = 0; i < 30 && capture.read(frame); ++i) {
    }
    if (frame.empty()) return velmora::test::waveTexture(kWidth, kHeight);
    cv::Mat gray;
    cv::Mat scaled;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    cv::resize(gray, scaled, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    return scaled;
}

struct Scene {
    cv::Mat gray = analysisFrame();
    std::vector<WFPoint> tracked;

    // Tracked points as the estimator holds them before a replenishment: two thirds of a full detection,
    // moved by a pixel.
    Scene() {
        std::vector<WFPoint> first(kColumns * kRows * kQuota);
        const int n = wf_detect_grid_corners(gray.data, kWidth, kHeight, kColumns, kRows, kQuota, nullptr, 0, 0.01,
                                             10.0, 0.00001, first.data(), static_cast<int>(first.size()));
        for (int i = 0; i < n; ++i)
            if (i % 3 != 0) tracked.push_back(WFPoint{first[i].x + 1.0f, first[i].y - 1.0f, 0.0f});
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void runDetection(benchmark::State& state, GridCornerPath path, bool withTracked) {
    const Scene& s = scene();
    GridCornerRequest request;
    request.gray = s.gray.data;
    request.width = kWidth;
    request.height = kHeight;
    request.gridColumns = kColumns;
    request.gridRows = kRows;
    request.perCellQuota = kQuota;
    request.existing = withTracked ? s.tracked.data() : nullptr;
    request.existingCount = withTracked ? static_cast<int>(s.tracked.size()) : 0;
    request.qualityLevel = 0.01;
    request.minDistance = 10.0;
    request.minResponse = 0.00001;
    request.capacity = kColumns * kRows * kQuota;
    size_t found = 0;
    for (auto _ : state) {
        found = detectGridCorners(request, path).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["existing"] = request.existingCount;
    state.counters["corners"] = static_cast<double>(found);
}

void BM_GridCornersFirstFrame(benchmark::State& state) { runDetection(state, GridCornerPath::fast, false); }
void BM_GridCornersFirstFrameReference(benchmark::State& state) {
    runDetection(state, GridCornerPath::reference, false);
}
void BM_GridCornersReplenish(benchmark::State& state) { runDetection(state, GridCornerPath::fast, true); }
void BM_GridCornersReplenishReference(benchmark::State& state) {
    runDetection(state, GridCornerPath::reference, true);
}
BENCHMARK(BM_GridCornersFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridCornersFirstFrameReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridCornersReplenish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridCornersReplenishReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The response map of the whole frame alone: OpenCV's and the reproduction (best and portable kernels).
void BM_CornerMinEigenValOpenCV(benchmark::State& state) {
    cv::Mat map;
    for (auto _ : state) {
        cv::cornerMinEigenVal(scene().gray, map, 3, 3, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(map.data);
    }
}
void BM_MinEigenMap(benchmark::State& state) {
    velmora::native_bridge::MinEigenMap maps(state.range(0) == 0 ? velmora::native_bridge::KernelChoice::best
                                                                  : velmora::native_bridge::KernelChoice::baseline);
    cv::Mat map;
    for (auto _ : state) {
        maps.compute(scene().gray, map);
        benchmark::DoNotOptimize(map.data);
    }
    state.SetLabel(state.range(0) == 0 ? "best kernels" : "baseline kernels");
}
BENCHMARK(BM_CornerMinEigenValOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinEigenMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The entry itself, as the estimator calls it, for the cost of the C boundary and the output copy.
void BM_WholeFrameDetectGridCorners(benchmark::State& state) {
    const Scene& s = scene();
    std::vector<WFPoint> output(kColumns * kRows * kQuota);
    int result = 0;
    for (auto _ : state) {
        result = wf_detect_grid_corners(s.gray.data, kWidth, kHeight, kColumns, kRows, kQuota, s.tracked.data(),
                                        static_cast<int>(s.tracked.size()), 0.01, 10.0, 0.00001, output.data(),
                                        static_cast<int>(output.size()));
        benchmark::DoNotOptimize(result);
    }
    state.counters["corners"] = result;
}
BENCHMARK(BM_WholeFrameDetectGridCorners)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
