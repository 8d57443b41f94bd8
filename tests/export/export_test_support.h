#pragma once
// Helpers of the export tests: clips with a known moving square and matching
// tracking results, ready-made target and whole-frame jobs, and what an
// exported file holds.
// The scratch folder, test data and shell helpers are the media layer tests'.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "export/导出任务.h"
#include "export/导出错误.h"
#include "model/跟踪结果.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "platform/core/media_time.h"
#include "platform/media/video_writer.h"
#include "tests/platform_media/media_test_support.h"

namespace velmora::test {

// The export error `f` throws, or none.
template <class F>
std::optional<导出错误> exportErrorOf(F&& f) {
    try {
        f();
        return std::nullopt;
    } catch (const 导出异常& e) {
        return e.错误();
    }
}

// The presentation times of a file's frames, in seconds.
std::vector<double> frameSeconds(const std::filesystem::path& path);

// A white square of `side` pixels on a dark textured background, its centre
// following a sinusoid, one frame per 1/fps s.
struct SquareClip {
    int width = 320;
    int height = 240;
    int frames = 60;
    int fps = 30;
    int side = 40;
    double amplitudeX = 70;
    double amplitudeY = 35;
    VideoCodec codec = VideoCodec::h264;
    VideoContainer container = VideoContainer::mp4;
    std::optional<PreferredTransform> transform;   // display matrix of the file
    // The square's centre in frame i (continuous pixel coordinates).
    cv::Point2d centre(int i) const;
    double time(int i) const { return double(i) / fps; }
};
void writeSquareClip(const std::filesystem::path& path, const SquareClip& clip);

// A complete tracking result whose quadrilateral is the drawn square in every frame.
跟踪结果 squareTracking(const SquareClip& clip, Uuid segment, Uuid material);
// A complete tracking result with the same quadrilateral at the given times;
// std::invalid_argument when there are none (a clip that reads as no picture).
跟踪结果 staticTracking(const std::vector<double>& times, Uuid segment, Uuid material);

// A target job over the whole source (no binding): H.264, MP4, no audio,
// source size and rate, stabilization settings as given.
导出任务参数 targetJob(const std::filesystem::path& source, const std::filesystem::path& target,
                       std::vector<跟踪结果> results, Uuid material);

// Every decoded frame of a file, BGRA.
std::vector<cv::Mat> readFrames(const std::filesystem::path& path);
// The centroid (continuous coordinates) of the bright pixels of a frame.
std::optional<cv::Point2d> brightCentroid(const cv::Mat& bgra);

// The bytes of a file.
std::string fileBytes(const std::filesystem::path& path);

// A plan over `size` with one frame per time, sample indexes from
// `firstIndex`, the frames' forward transforms from `forward` (the
// identity without it).
WholeFrameRenderPlan planOf(const std::vector<MediaTime>& times, WholeFrameSize size, Uuid material,
                            std::optional<Uuid> rangeRevision = std::nullopt, int64_t firstIndex = 0,
                            const std::function<WholeFrameMatrix(size_t)>& forward = {});
// A whole-frame job with that plan: H.264, MP4, no audio, source size and rate.
导出任务参数 wholeFrameJob(const std::filesystem::path& source, const std::filesystem::path& target,
                           const WholeFrameRenderPlan& plan);


// Tests over one square clip, written once per suite, with a fresh scratch
// folder and material per test.
class SquareClipSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new ScratchDir();
        writeSquareClip(*shared / "square.mp4", square);
    }
    static void TearDownTestSuite() { delete shared; }

    static inline ScratchDir* shared = nullptr;
    static inline const SquareClip square{};
    static std::filesystem::path squarePath() { return *shared / "square.mp4"; }

    ScratchDir dir;
    Uuid material = Uuid::generate();
};

}  // namespace velmora::test
