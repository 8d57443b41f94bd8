#pragma once
// An 8-bit planar 4:2:0 picture (yuv420p / yuvj420p): the decoder's own
// planes on the way to an encoder that takes the same format, so that a
// picture needing no colour conversion never passes through BGRA.

#include <memory>

#include <opencv2/core.hpp>

namespace velmora {

// Where each chroma sample sits among the four luma samples it covers, in
// luma pixel coordinates with pixel corners on whole numbers: chroma sample
// (k, l) lies at (2k + 0.5, 2l + 1) when left-sited (MPEG-2, H.264 and HEVC
// unless the stream says otherwise), (2k + 1, 2l + 1) when centred (JPEG,
// MPEG-1), (2k + 0.5, 2l + 0.5) when top-left sited.
enum class ChromaSiting { left, centre, topLeft };

struct Yuv420Picture {
    cv::Mat y;   // CV_8UC1, width x height (any row stride)
    cv::Mat u;   // CV_8UC1, (width + 1) / 2 x (height + 1) / 2
    cv::Mat v;
    bool fullRange = false;   // Y and C over 0..255 instead of 16..235 / 16..240
    ChromaSiting siting = ChromaSiting::left;
    // Keeps borrowed planes (a decoder's frame) alive as long as the picture.
    std::shared_ptr<const void> owner;

    int width() const { return y.cols; }
    int height() const { return y.rows; }
};

}  // namespace velmora
