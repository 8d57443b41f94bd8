// Writer figures at 1080p: frames per second through VideoWriter for H.264
// and HEVC at the encoder's default quality, the same with a caller that
// renders each frame into one reused buffer first (as the export does), the
// BGRA to YUV conversion alone on one thread and on its slice threads (and
// the reader's YUV to BGRA conversion, on one thread and in bands), and
// the floor set by the ffmpeg command line transcoding a clip of the same
// frames with libx264.
//
// Run: bench_media_writer [--frames=N] plus Google Benchmark's own flags.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/media/bgra_converter.h"
#include "platform/media/video_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
int gFrames = 300;
fs::path gDir;

// A hand-held camera over a smooth random texture: frame i is rendered from
// the texture by a small rotation and a panning, trembling offset, the way
// the export renders its frames.
class ShakyCamera {
public:
    ShakyCamera() {
        cv::Mat coarse(kHeight / 8 + 20, kWidth / 8 + 20, CV_8UC4);
        cv::RNG rng(11);
        rng.fill(coarse, cv::RNG::UNIFORM, 0, 255);
        cv::resize(coarse, texture_, cv::Size(), 8, 8, cv::INTER_CUBIC);
        cv::Mat grain(texture_.size(), CV_8UC4);
        rng.fill(grain, cv::RNG::NORMAL, 0, 6);
        cv::add(texture_, grain, texture_);
    }
    // Renders frame i into `out` (allocated once, then reused).
    void render(int i, cv::Mat& out) const {
        const double dx = 80 + 50 * std::sin(i * 0.03) + 6 * std::sin(i * 1.1);
        const double dy = 80 + 40 * std::cos(i * 0.05) + 5 * std::cos(i * 1.9);
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(dx) + kWidth / 2.0f, float(dy) + kHeight / 2.0f),
                                            0.5 * std::sin(i * 0.2), 1.0);
        m.at<double>(0, 2) -= dx;
        m.at<double>(1, 2) -= dy;
        out.create(kHeight, kWidth, CV_8UC4);
        cv::warpAffine(texture_, out, m, out.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }

private:
    cv::Mat texture_;
};

const ShakyCamera& camera() {
    static const ShakyCamera c;
    return c;
}

// Thirty distinct frames, rendered once and cycled: the writer's cost alone.
const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> f = [] {
        std::vector<cv::Mat> out(30);
        for (size_t i = 0; i < out.size(); ++i) camera().render(int(i), out[i]);
        return out;
    }();
    return f;
}

VideoWriterSettings settingsFor(VideoCodec codec) {
    VideoWriterSettings s;
    s.codec = codec;
    s.width = kWidth;
    s.height = kHeight;
    s.timeScale = 30000;
    s.frameDuration = MediaTime(1001, 30000);
    return s;
}

// Appends `count` frames at 29.97 fps, frame i being what frameAt(i) returns.
template <class FrameAt>
void writeClip(const fs::path& path, VideoCodec codec, int count, FrameAt frameAt) {
    VideoWriter writer(path, settingsFor(codec));
    for (int i = 0; i < count; ++i) writer.append(frameAt(i), MediaTime(int64_t(i) * 1001, 30000));
    writer.finish();
}

const cv::Mat& preparedFrame(int i) { return frames()[static_cast<size_t>(i) % frames().size()]; }

void setFps(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(double(state.items_processed()), benchmark::Counter::kIsRate);
}

void BM_Write1080pH264DefaultQuality(benchmark::State& state) {
    for (auto _ : state) {
        writeClip(gDir / "h264.mp4", VideoCodec::h264, gFrames, preparedFrame);
        state.SetItemsProcessed(state.items_processed() + gFrames);
    }
    setFps(state);
}

void BM_Write1080pHevcDefaultQuality(benchmark::State& state) {
    const int count = std::min(gFrames, 120);
    for (auto _ : state) {
        writeClip(gDir / "hevc.mp4", VideoCodec::hevc, count, preparedFrame);
        state.SetItemsProcessed(state.items_processed() + count);
    }
    setFps(state);
}

// The caller renders every frame into one buffer it reuses, as the export's
// renderer does, then appends it: rendering and encoding can overlap.
void BM_Write1080pH264WithRenderingCaller(benchmark::State& state) {
    cv::Mat canvas;
    for (auto _ : state) {
        writeClip(gDir / "rendered.mp4", VideoCodec::h264, gFrames, [&](int i) -> const cv::Mat& {
            camera().render(i, canvas);
            return canvas;
        });
        state.SetItemsProcessed(state.items_processed() + gFrames);
    }
    setFps(state);
}

// Argument: swscale threads (1: the calling thread only; 0: the writer's choice).
void BM_ConvertBgraToYuv1080p(benchmark::State& state) {
    media_detail::YuvFromBgraConverter converter(kWidth, kHeight, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
                                                 static_cast<int>(state.range(0)));
    media_detail::FramePtr yuv = media_detail::makeFrame();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = kWidth;
    yuv->height = kHeight;
    if (av_frame_get_buffer(yuv.get(), 0) < 0) state.SkipWithError("out of memory");
    int i = 0;
    for (auto _ : state) {
        converter.convert(preparedFrame(i++), yuv.get());
        state.SetItemsProcessed(state.items_processed() + 1);
    }
    state.counters["threads"] = converter.threads();
    setFps(state);
}

// The reader's conversion of a decoded 4:2:0 frame to BGRA. Argument: 1 in
// bands on the worker pool, 0 on the calling thread.
void BM_ConvertYuvToBgra1080p(benchmark::State& state) {
    media_detail::YuvFromBgraConverter toYuv(kWidth, kHeight, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, 0);
    media_detail::FramePtr yuv = media_detail::makeFrame();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = kWidth;
    yuv->height = kHeight;
    if (av_frame_get_buffer(yuv.get(), 0) < 0) state.SkipWithError("out of memory");
    toYuv.convert(preparedFrame(0), yuv.get());
    yuv->colorspace = AVCOL_SPC_BT709;
    media_detail::BgraConverter converter;
    cv::Mat bgra;
    for (auto _ : state) {
        converter.convert(yuv.get(), bgra, state.range(0) != 0);
        state.SetItemsProcessed(state.items_processed() + 1);
    }
    setFps(state);
}

// What the ffmpeg command line needs for the whole transcode of the same
// frames (decode, convert, encode with libx264 at its default quality).
void BM_FfmpegCommandLineTranscodeFloor(benchmark::State& state) {
    const fs::path source = gDir / "source.mp4";
    writeClip(source, VideoCodec::h264, gFrames, preparedFrame);
    const std::string cmd = "ffmpeg -v error -y -i '" + source.string() + "' -c:v libx264 -an '" +
                            (gDir / "ffmpeg_out.mp4").string() + "'";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.SetItemsProcessed(state.items_processed() + gFrames);
    }
    setFps(state);
}

}  // namespace

BENCHMARK(BM_Write1080pH264DefaultQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write1080pH264WithRenderingCaller)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Write1080pHevcDefaultQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ConvertBgraToYuv1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ConvertYuvToBgra1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FfmpegCommandLineTranscodeFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--frames=", 9) == 0) gFrames = std::max(1, std::atoi(argv[i] + 9));
    gDir = fs::temp_directory_path() / ("vlm-writer-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(gDir);
    frames();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gDir, ec);
    return 0;
}
