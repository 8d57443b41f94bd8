#pragma once
// Sequences of working frames with exactly known motion: a textured plane
// seen through a sequence of homographies.

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/parity/PellmarkParity几何.h"

namespace velmora::test {

// Smooth random texture, the same for a seed on every machine.
inline cv::Mat planeTexture(int width, int height, uint64_t seed = 20261217) {
    cv::RNG rng(seed);
    cv::Mat noise(height, width, CV_32F);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    cv::Mat fine, coarse, out;
    cv::GaussianBlur(noise, fine, cv::Size(0, 0), 1.6);
    cv::GaussianBlur(noise, coarse, cv::Size(0, 0), 6.0);
    cv::Mat mix = (fine - 128.0) * 3.0 + (coarse - 128.0) * 6.0 + 128.0;
    mix.convertTo(out, CV_8U);
    return out;
}

inline cv::Matx33d translate(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

// A plane texture and, per frame, the map from frame pixels to texture pixels.
struct PlaneSequence {
    cv::Mat texture;
    int width = 640;
    int height = 480;
    std::vector<cv::Matx33d> frameToTexture;

    跟踪工作帧 frame(size_t k, double fps = 30.0) const {
        cv::Mat image;
        cv::warpPerspective(texture, image, cv::Mat(frameToTexture[k]), cv::Size(width, height),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
        std::vector<uint8_t> bytes(image.datastart, image.dataend);
        return 跟踪工作帧(static_cast<int64_t>(k), static_cast<double>(k) / fps, width, height, std::move(bytes));
    }

    // Where the points of frame 0 appear in frame k.
    std::vector<点> truth(size_t k, const std::vector<点>& inFrame0) const {
        const cv::Matx33d m = frameToTexture[k].inv() * frameToTexture[0];
        std::vector<点> out;
        for (const auto& p : inFrame0) {
            const cv::Vec3d v = m * cv::Vec3d(p.x, p.y, 1);
            out.emplace_back(v[0] / v[2], v[1] / v[2]);
        }
        return out;
    }
};

// Frame k seen through a similarity (and optionally a perspective tilt)
// about the frame centre, with smooth per-frame motion of a few pixels.
inline PlaneSequence planeSequence(int frames, double perspective, double rotation, double scale, double shiftX,
                                   double shiftY, int width = 640, int height = 480) {
    PlaneSequence s;
    s.width = width;
    s.height = height;
    s.texture = planeTexture(width + 760, height + 620);
    const double cx = s.width / 2.0, cy = s.height / 2.0;
    for (int k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / std::max(frames - 1, 1);
        const double a = rotation * std::sin(2 * CV_PI * t);
        const double z = 1.0 + scale * std::sin(2 * CV_PI * t * 0.5);
        const double p = perspective * std::sin(2 * CV_PI * t);
        const cv::Matx33d tilt(1, 0, 0, 0, 1, 0, p, 0.3 * p, 1);
        const cv::Matx33d similarity(z * std::cos(a), -z * std::sin(a), 0, z * std::sin(a), z * std::cos(a), 0, 0,
                                     0, 1);
        const cv::Matx33d move = translate(shiftX * std::sin(2 * CV_PI * t), shiftY * std::sin(4 * CV_PI * t));
        s.frameToTexture.push_back(translate(s.texture.cols / 2.0, s.texture.rows / 2.0) * move * similarity * tilt * translate(-cx, -cy));
    }
    return s;
}

}  // namespace velmora::test
