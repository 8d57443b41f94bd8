#pragma once
// Clips for the reader tests: the shared real clips and small generated ones.

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/video_writer.h"
#include "wholeframe/source/WholeFrameAnalysisJob.h"
#include "wholeframe/source/WholeFramePreparedSource.h"

namespace velmora::test {

inline std::filesystem::path dataClip(const char* name) { return std::filesystem::path(VELMORA_TEST_DATA_DIR) / name; }

// A smooth random BGRA texture; `level` and `contrast` set its gray range.
inline cv::Mat bgraTexture(int width, int height, int seed, double level = 0, double contrast = 1) {
    cv::Mat noise(height / 6, width / 6, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat gray;
    cv::resize(noise, gray, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::GaussianBlur(gray, gray, cv::Size(0, 0), 1.5);
    gray.convertTo(gray, CV_8UC1, contrast, level);
    cv::Mat bgra;
    cv::cvtColor(gray, bgra, cv::COLOR_GRAY2BGRA);
    return bgra;
}

// Writes `count` frames of `frameAt(i)` at 30 fps as H.264 MP4.
inline void writeClip(const std::filesystem::path& path, int width, int height, int count,
                      const std::function<cv::Mat(int)>& frameAt) {
    VideoWriterSettings settings;
    settings.width = width;
    settings.height = height;
    settings.timeScale = 30;
    VideoWriter writer(path, settings);
    for (int i = 0; i < count; ++i) writer.append(frameAt(i), MediaTime(i, 30));
    writer.finish();
}

// A 320 x 240 window moving across `texture` by (2, 1) px per frame.
inline cv::Mat panningWindow(const cv::Mat& texture, int i) {
    return texture(cv::Rect(20 + 2 * i, 20 + i, 320, 240)).clone();
}

inline WholeFrameAnalysisJob motionJob(const WholeFramePreparedSource& source) {
    WholeFrameAnalysisJob job;
    job.mediaID = Uuid::generate();
    job.sourceFingerprint = source.fingerprint;
    job.jobID = Uuid::generate();
    job.generation = 7;
    job.sourceRevision = Uuid::generate();
    job.config = WholeFrameAnalysisConfig::make("G5-Global-V1", {WholeFrameResolution::main720},
                                                WholeFrameShotPlan::singleShot(), WholeFrameMotionParameters{});
    return job;
}

}  // namespace velmora::test
