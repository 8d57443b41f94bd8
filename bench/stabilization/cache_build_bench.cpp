// Building the stabilized trajectory for a long clip, and the per-frame lookups an export makes.

#include <benchmark/benchmark.h>

#include <cmath>

#include "stabilization/core/目标稳定轨迹缓存.h"
#include "stabilization/core/正式稳定轨迹查询服务.h"

using namespace velmora;

namespace {

// Times two costs of stabilization on one synthetic ten-minute track: building the trajectory
// cache from all its samples, and looking up one frame at a time through the query service. Both
// benchmarks share the same lazily built track, so their figures refer to identical input. Corners
// are made in pixels of a W by H picture and stored as fractions of it.
constexpr double W = 1920, H = 1080;

// A tracked target over `seconds` at `fps`: drift, bob, tremor, a slow turn and a breathing size.
跟踪结果 长跟踪结果(double seconds, double fps) {
    std::vector<跟踪帧结果> frames;
    const auto n = static_cast<int64_t>(seconds * fps);
    frames.reserve(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fps;
        // The centre stays within 309 px of 960 and 125 px of 540, so the turning square, at most
        // 94.5 px in half side, never leaves the picture.
        const double cx = 960 + 300 * std::sin(t / 40) + 6 * std::sin(47 * t) + 3 * std::sin(91 * t);
        const double cy = 540 + 120 * std::sin(t / 23) + 5 * std::sin(53 * t);
        const double r = 90 * (1 + 0.05 * std::sin(t / 7)), a = 0.1 * std::sin(t / 11) + 0.01 * std::sin(37 * t);
        std::vector<归一化跟踪点> pts;
        for (auto [x, y] : {std::pair{-r, -r}, {r, -r}, {r, r}, {-r, r}})
            pts.push_back({(cx + x * std::cos(a) - y * std::sin(a)) / W, (cy + x * std::sin(a) + y * std::cos(a)) / H});
        跟踪帧结果参数 p;
        p.帧编号 = i;
        p.当前时间 = t;
        p.目标四边形 = 归一化跟踪四边形::从点数组(pts);
        p.跟踪置信度 = 0.9;
        frames.push_back(跟踪帧结果::创建(p));
    }
    return 跟踪结果(Uuid::generate(), Uuid::generate(), std::move(frames), "bench", "1", true, seconds / 2, 0, seconds, 0);
}

const 跟踪结果& 十分钟结果() {
    // Built on the first call only, which both benchmarks make before their timed loops.
    static const 跟踪结果 r = 长跟踪结果(600, 60);  // 36,000 samples
    return r;
}

void BM_CacheBuild_10min60fps(benchmark::State& state, 目标稳定防抖模式 mode) {
    const auto& result = 十分钟结果();
    目标稳定分量开关 sw = 目标稳定分量开关::默认;
    sw.填充边缘 = true;
    for (auto _ : state) {
        // Constructed anew in each iteration, so the whole build is what gets timed.
        目标稳定轨迹缓存 cache({result}, sw, mode, 目标稳定锚点::中心, W, H);
        benchmark::DoNotOptimize(cache.固定边缘填充倍率());
    }
    state.counters["samples"] = static_cast<double>(result.帧结果数组().size());
}
BENCHMARK_CAPTURE(BM_CacheBuild_10min60fps, professionalStrong, 目标稳定防抖模式::专业较强)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CacheBuild_10min60fps, strong, 目标稳定防抖模式::较强)->Unit(benchmark::kMillisecond)->UseRealTime();

// One query per exported frame, through the formal query service.
void BM_QueryPerFrame(benchmark::State& state) {
    const auto& result = 十分钟结果();
    const 正式稳定轨迹查询服务 service(result.素材ID(), "bench", {result}, {W, H}, 目标稳定分量开关::默认,
                                       目标稳定防抖模式::专业较强, 目标稳定锚点::中心);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.查询(t));
        // Slightly longer than the 1/60 s sample spacing, so queries drift across the gaps between
        // samples instead of always hitting one.
        t += 1.0 / 59.94;
        if (t > 600) t = 0;
    }
}
BENCHMARK(BM_QueryPerFrame);

}  // namespace
