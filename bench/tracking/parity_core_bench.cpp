// One parity core step on 1080p working frames, and the conversion of a
// decoded 1080p BGRA frame into a working frame.
#include <benchmark/benchmark.h>

#include <memory>

#include <opencv2/imgproc.hpp>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/parity/PellmarkParity跟踪器.h"
#include "tracking_parity/parity_fixtures.h"

namespace velmora {
namespace {

const test::PlaneSequence& sequence() {
    static const auto s = test::planeSequence(120, 1.5e-4, 0.06, 0.08, 90, 45, 1920, 1080);
    return s;
}

const std::vector<跟踪工作帧>& frames() {
    static const auto f = [] {
        std::vector<跟踪工作帧> out;
        for (size_t k = 0; k < sequence().frameToTexture.size(); ++k) out.push_back(sequence().frame(k));
        return out;
    }();
    return f;
}

// The production configuration on a 1080p frame with a 600 x 400 target; the
// tracker is rebuilt (untimed) whenever the sequence has been run through.
void BM_ParityCoreStep1080p(benchmark::State& state) {
    const auto& f = frames();
    const cv::Rect2d box(660, 340, 600, 400);
    auto config = PellmarkParity配置::正式配置();
    std::unique_ptr<PellmarkParity跟踪器> tracker;
    size_t k = f.size();
    int64_t accepted = 0;
    for (auto _ : state) {
        if (k == f.size()) {
            state.PauseTiming();
            tracker = std::make_unique<PellmarkParity跟踪器>(f[0], config, "Forward", box);
            k = 1;
            state.ResumeTiming();
        }
        auto r = tracker->跟踪(f[k++]);
        accepted += r.状态 == PellmarkParity结果状态::valid;
        benchmark::DoNotOptimize(r);
    }
    state.counters["accepted"] = benchmark::Counter(static_cast<double>(accepted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParityCoreStep1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

cv::Mat bgra1080p() {
    cv::Mat gray = test::planeTexture(1920, 1080), bgra;
    cv::cvtColor(gray, bgra, cv::COLOR_GRAY2BGRA);
    return bgra;
}

void BM_WorkingFrameFrom1080pBgra(benchmark::State& state) {
    const cv::Mat bgra = bgra1080p();
    const bool preview = state.range(0) != 0;
    for (auto _ : state) {
        auto f = 跟踪工作帧::从像素缓冲区(0, bgra, 视频方向::零度, 1152, 跟踪帧缓存::预览最长边, preview, 0, 0);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_WorkingFrameFrom1080pBgra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmora
