// Media layer figures on a 1080p H.264 clip written by the layer itself:
// decoding to BGRA, the exact timing-only listing, opening a reader, the
// packet index, writing at the encoder's default quality, and how fast a
// read stops after a cancel from another thread.
//
// Run: bench_media [--frames=N] [--clip=PATH] plus Google Benchmark's own
// flags. With --clip the 1080p clip is read from PATH, or written there
// first (and kept) when PATH does not exist yet: repeated runs and profiles
// then skip the encode.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "platform/media/packet_time_index.h"
#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
int gFrames = 300;
fs::path gDir;
fs::path gClip;

// A blurred random texture, seen through a window that drifts and shakes:
// roughly what a hand-held camera gives the encoder and the decoder.
class CameraSource {
public:
    CameraSource() {
        cv::Mat noise(kHeight + 200, kWidth + 200, CV_8UC3);
        cv::RNG rng(7);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 3.0);
        cv::cvtColor(noise, texture_, cv::COLOR_BGR2BGRA);
    }
    cv::Mat frame(int i) const {
        const int x = 100 + static_cast<int>(60 * std::sin(i * 0.05) + 5 * std::sin(i * 1.3));
        const int y = 100 + static_cast<int>(40 * std::cos(i * 0.04) + 4 * std::cos(i * 1.7));
        return texture_(cv::Rect(x, y, kWidth, kHeight)).clone();
    }

private:
    cv::Mat texture_;
};

void writeClip(const fs::path& path, int frames, benchmark::State* state) {
    CameraSource source;
    std::vector<cv::Mat> images;
    for (int i = 0; i < 30; ++i) images.push_back(source.frame(i));
    VideoWriterSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.timeScale = 30000;
    VideoWriter writer(path, settings);
    for (int i = 0; i < frames; ++i) writer.append(images[static_cast<size_t>(i) % images.size()], MediaTime(int64_t(i) * 1001, 30000));
    writer.finish();
    if (state) state->SetItemsProcessed(state->items_processed() + frames);
}

void BM_Decode1080pToBgra(benchmark::State& state) {
    for (auto _ : state) {
        VideoReader reader(gClip);
        int64_t n = 0;
        while (auto f = reader.next()) {
            benchmark::DoNotOptimize(f->bgra.data);
            ++n;
        }
        state.SetItemsProcessed(state.items_processed() + n);
    }
    state.counters["fps"] = benchmark::Counter(double(state.items_processed()), benchmark::Counter::kIsRate);
}

void BM_TimingOnlyListing1080p(benchmark::State& state) {
    for (auto _ : state) {
        const auto timings = readFrameTimings(gClip);
        state.SetItemsProcessed(state.items_processed() + int64_t(timings.size()));
    }
    state.counters["fps"] = benchmark::Counter(double(state.items_processed()), benchmark::Counter::kIsRate);
}

// Opening a reader alone: the container probe, where FFmpeg decodes the
// first frames to learn the stream's parameters. Every read pays it; the
// timing-only listing of H.264 adds little to it.
void BM_OpenReader1080p(benchmark::State& state) {
    for (auto _ : state) {
        VideoReadOptions options;
        options.mode = VideoReadMode::timingOnly;
        VideoReader reader(gClip, options);
        benchmark::DoNotOptimize(&reader);
    }
}

void BM_PacketTimeIndex1080p(benchmark::State& state) {
    for (auto _ : state) {
        const PacketTimeIndex index = readPacketTimeIndex(gClip);
        state.SetItemsProcessed(state.items_processed() + int64_t(index.times.size()));
    }
    state.counters["fps"] = benchmark::Counter(double(state.items_processed()), benchmark::Counter::kIsRate);
}

void BM_Write1080pH264DefaultQuality(benchmark::State& state) {
    const fs::path out = gDir / "write.mp4";
    for (auto _ : state) writeClip(out, 120, &state);
    state.counters["fps"] = benchmark::Counter(double(state.items_processed()), benchmark::Counter::kIsRate);
}

// Wall time from cancel() on another thread until next() returns.
void BM_CancelLatency1080p(benchmark::State& state) {
    double worstMs = 0;
    for (auto _ : state) {
        VideoReader reader(gClip);
        for (int i = 0; i < 10; ++i) reader.next();
        std::atomic<bool> returned{false};
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread worker([&] {
            while (reader.next()) {
            }
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancelledAt = std::chrono::steady_clock::now();
        reader.cancel();
        worker.join();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelledAt).count();
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}

}  // namespace

BENCHMARK(BM_Decode1080pToBgra)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TimingOnlyListing1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_OpenReader1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PacketTimeIndex1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Write1080pH264DefaultQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CancelLatency1080p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) gFrames = std::atoi(argv[i] + 9);
        if (std::strncmp(argv[i], "--clip=", 7) == 0) gClip = argv[i] + 7;
    }
    gDir = fs::temp_directory_path() / ("vlm-media-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(gDir);
    if (gClip.empty()) gClip = gDir / "clip1080p.mp4";
    if (!fs::exists(gClip)) {
        std::fprintf(stderr, "writing a %d-frame 1080p H.264 clip...\n", gFrames);
        writeClip(gClip, gFrames, nullptr);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gDir, ec);
    return 0;
}
