#pragma once
// A generated planar scene for the long-term bench tests: a smooth gray texture with a strongly
// textured 160 x 120 target at (240, 120) in a 640 x 360 picture, zoomed, shifted or hidden per
// frame, as gray working frames or as an H.264 clip.

#include <filesystem>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/video_writer.h"
#include "tracking/frames/跟踪工作帧.h"

namespace velmora::test {

inline const cv::Rect2d kSceneTarget(240, 120, 160, 120);

inline const cv::Mat& planarScene() {
    static const cv::Mat s = [] {
        cv::Mat noise(90, 160, CV_8UC1);
        cv::RNG rng(11);
        rng.fill(noise, cv::RNG::UNIFORM, 40, 200);
        cv::Mat g;
        cv::resize(noise, g, cv::Size(640, 360), 0, 0, cv::INTER_CUBIC);
        cv::Mat patch(120, 160, CV_8UC1);
        rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(patch, patch, {0, 0}, 1.0);
        patch.copyTo(g(cv::Rect(240, 120, 160, 120)));
        return g;
    }();
    return s;
}

// The scene zoomed by `scale` about the picture's centre and shifted by `dx`; a flat block hides
// the target when `occluded`.
inline cv::Mat planarSceneFrame(double scale, double dx, bool occluded) {
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(320, 180), 0, scale);
    m.at<double>(0, 2) += dx;
    cv::Mat out;
    cv::warpAffine(planarScene(), out, m, planarScene().size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    if (occluded) out(cv::Rect(200, 90, 240, 180)).setTo(128);
    return out;
}

inline 跟踪工作帧 planarWorkFrame(int64_t index, const cv::Mat& gray) {
    return 跟踪工作帧(index, index / 30.0, gray.cols, gray.rows, 字节数组(gray.datastart, gray.dataend));
}

// `count` frames of `frameAt(i)` (gray) as an H.264 clip, one frame every `ticks` of `timeScale`
// (30 fps by default; 1001 of 30000 gives 29.97 fps, whose times no double holds exactly).
inline void writePlanarClip(const std::filesystem::path& file, int count, const std::function<cv::Mat(int)>& frameAt,
                            int64_t timeScale = 30, int64_t ticks = 1) {
    VideoWriterSettings settings;
    settings.width = 640;
    settings.height = 360;
    settings.timeScale = static_cast<int>(timeScale);
    VideoWriter writer(file, settings);
    for (int i = 0; i < count; ++i) {
        cv::Mat bgra;
        cv::cvtColor(frameAt(i), bgra, cv::COLOR_GRAY2BGRA);
        writer.append(bgra, MediaTime(i * ticks, timeScale));
    }
    writer.finish();
}

}  // namespace velmora::test
