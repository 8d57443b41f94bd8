// Whole-frame analysis throughput on a 1080p, 30 fps H.264 clip made by
// scaling the shared shaky box clip: source preparation (G1), camera motion
// (G2), both together as a session runs them, and the gray conversion alone.
// Figures are frames per second and the multiple of real time (30 fps).
//
// Run: wholeframe_bench [--frames=N] plus Google Benchmark's own flags.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include <opencv2/imgproc.hpp>

#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr double kClipFps = 30;
// The count asked for until writeClip() replaces it with the number of frames actually written;
// the clip benchmarks turn iterations into frame rates with it.
int gFrames = 300;
fs::path gDir;
fs::path gClip;

// The shared clip scaled to 1920 x 1080 and re-timed to exactly 30 fps.
void writeClip() {
    VideoReader reader(fs::path(VELMORA_TEST_DATA_DIR) / "shaky_box.mp4");
    VideoWriterSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.timeScale = 30;
    VideoWriter writer(gClip, settings);
    cv::Mat scaled;
    int i = 0;
    while (i < gFrames) {
        auto frame = reader.next();
        // A source with fewer than gFrames frames ends the clip early, without an error.
        if (!frame) break;
        cv::resize(frame->bgra, scaled, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
        // The time comes from the output index alone, so the source's own frame times are dropped:
        // frame 45 is stamped 45/30 = 1.5 s.
        writer.append(scaled, MediaTime(i, 30));
        ++i;
    }
    writer.finish();
    // Without this, a clip cut short by its source would be credited with frames it does not hold,
    // and every rate would read too high.
    gFrames = i;
}

// Ties a job to the prepared source by copying its fingerprint; the three identifiers are new on
// every call, so no two jobs share them.
WholeFrameAnalysisJob jobFor(const WholeFramePreparedSource& source) {
    WholeFrameAnalysisJob job;
    job.mediaID = Uuid::generate();
    job.sourceFingerprint = source.fingerprint;
    job.jobID = Uuid::generate();
    job.sourceRevision = Uuid::generate();
    job.config = WholeFrameAnalysisConfig::make("G5-Global-V1", {WholeFrameResolution::main720},
                                                WholeFrameShotPlan::singleShot(), WholeFrameMotionParameters{});
    return job;
}

// A rate counter is divided by the measured time, which is wall time here because every benchmark
// is registered with UseRealTime. For example, 10 iterations over 300 frames in 20 s give 3000 /
// 20 = 150 fps and 150 / 30 = 5 times real time.
void reportRate(benchmark::State& state, int64_t framesPerIteration) {
    const auto frames = static_cast<double>(framesPerIteration) * static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(frames / kClipFps, benchmark::Counter::kIsRate);
}

void BM_Prepare(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WholeFrameDiagnosticReader::prepare(gClip));
    reportRate(state, gFrames);
}

void BM_AnalyzeMotion(benchmark::State& state) {
    // Source and job are made before the timed loop, so only the analysis is measured.
    const auto source = WholeFrameDiagnosticReader::prepare(gClip);
    const auto job = jobFor(source);
    for (auto _ : state) benchmark::DoNotOptimize(WholeFrameMotionReader::analyze(job, source));
    reportRate(state, gFrames);
}

// G1 then G2, as the formal analysis runs them for one material.
void BM_PrepareAndAnalyze(benchmark::State& state) {
    WholeFrameMotionTimings sum;
    // Counts the records of all iterations, as sum adds up their timings, so the quotients below
    // are means over the whole run.
    double records = 0;
    for (auto _ : state) {
        const auto source = WholeFrameDiagnosticReader::prepare(gClip);
        const auto result = WholeFrameMotionReader::analyze(jobFor(source), source);
        for (const auto& r : result.records) {
            sum += r.timings;
        }
        records += static_cast<double>(result.records.size());
    }
    reportRate(state, gFrames);
    // Where a frame's time goes, in milliseconds per frame (gray runs on the decoding thread).
    state.counters["grayMs"] = sum.grayInput / records * 1e3;
    state.counters["detectMs"] = sum.detection / records * 1e3;
    state.counters["flowMs"] = (sum.forwardLK + sum.backwardLK) / records * 1e3;
    state.counters["fitMs"] = (sum.ransac + sum.quality) / records * 1e3;
    // Gray time is taken out of the total because it has its own counter above.
    state.counters["estimateMs"] = (sum.total - sum.grayInput) / records * 1e3;
}

void BM_GrayFrame(benchmark::State& state) {
    cv::Mat bgra(1080, 1920, CV_8UC4);
    cv::randu(bgra, 0, 256);
    WholeFrameAnalysisFrame frame;
    frame.orientation = WholeFrameOrientation::make(1920, 1080, {});
    // Maps x to 1080 - y and y to x, so the 1920 x 1080 picture is shown as 1080 x 1920; corner
    // (0, 0) lands on (1080, 0).
    if (state.range(0) != 0) frame.orientation = WholeFrameOrientation::make(1920, 1080, {0, 1, -1, 0, 1080, 0});
    frame.geometry = WholeFrameAnalysisGeometry::make(frame.orientation, WholeFrameResolution::main720);
    for (auto _ : state) benchmark::DoNotOptimize(WholeFrameGrayFrame::make(bgra, frame));
    reportRate(state, 1);
}

BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AnalyzeMotion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_PrepareAndAnalyze)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_GrayFrame)->ArgName("quarterTurn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The prefix is 9 characters long, hence the + 9 below. Text that is not a number reads as
        // 0 and is raised to 2.
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            gFrames = std::max(2, std::atoi(argv[i] + 9));
            // Takes the flag out of argv before Google Benchmark parses the rest. Stepping i back
            // makes the loop look at the argument that moved into this slot.
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            --i;
        }
    }
    std::random_device rd;
    // The random suffix keeps runs at the same time out of each other's folder.
    gDir = fs::temp_directory_path() / ("velmora-wholeframe-bench-" + std::to_string(rd()));
    fs::create_directories(gDir);
    gClip = gDir / "shaky_box_1080p30.mp4";
    int status = 0;
    try {
        // The clip has to exist, and gFrames be final, before the benchmarks run.
        writeClip();
        std::printf("clip: %d frames, 1920 x 1080, 30 fps H.264\n", gFrames);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wholeframe_bench: %s\n", e.what());
        status = 1;
    }
    // With an error code, a failed removal does not throw here, outside the try block, and leaves
    // the exit status as it was.
    std::error_code ec;
    fs::remove_all(gDir, ec);
    return status;
}
