#ifndef VELMORA_NATIVE_BRIDGE_SUPPORT_H
#define VELMORA_NATIVE_BRIDGE_SUPPORT_H
// Helpers shared by the C entries of the native bridge. Internal: callers use vlm_native.h.
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::native_bridge {

inline bool isFinitePoint(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Runs an entry's body so that no exception (OpenCV error, allocation failure) leaves the C boundary.
template <class Result, class Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Wraps a caller's packed 8-bit gray buffer without copying; the entries only read through it.
inline cv::Mat wrapGray(const uint8_t* pixels, int width, int height) {
    return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(pixels), static_cast<size_t>(width));
}

// Two pixels of a frame are always closer than width + height. A larger minimum distance behaves
// exactly like this one in the corner detector and in mask discs, while a huge value would overflow
// the integer cell size inside OpenCV and turn a disc into a long loop.
inline double boundedMinDistance(double minDistance, int width, int height) {
    const double bound = static_cast<double>(width) + static_cast<double>(height);
    return minDistance < bound ? minDistance : bound;
}

// Radius of the exclusion disc drawn around a point for a minimum distance (finite, >= 0).
inline int exclusionRadius(double minDistance, int width, int height) {
    return static_cast<int>(std::ceil(boundedMinDistance(minDistance, width, height)));
}

// Grid cell of a point, computed in single precision and clamped into the grid.
inline int64_t gridCellIndex(float x, float y, int columns, int rows, int width, int height) {
    const float fc = x * static_cast<float>(columns) / static_cast<float>(width);
    const float fr = y * static_cast<float>(rows) / static_cast<float>(height);
    int64_t column = 0;
    int64_t row = 0;
    if (fc >= static_cast<float>(columns)) column = columns - 1;
    else if (fc > 0.0f) column = static_cast<int64_t>(fc);
    if (fr >= static_cast<float>(rows)) row = rows - 1;
    else if (fr > 0.0f) row = static_cast<int64_t>(fr);
    return row * columns + column;
}

// Pyramid levels beyond 30 can never be built (a level is dropped once it is no larger than the
// window, and a 2^31-pixel side halves below 3 pixels by then), but OpenCV sizes its level list
// from the request before it notices, so an enormous request would overflow.
constexpr int kMaxBuildablePyramidLevel = 30;

// One pyramidal Lucas-Kanade pass with its per-point results.
struct FlowPass {
    std::vector<cv::Point2f> points;
    std::vector<uint8_t> status;
    std::vector<float> error;
};

struct FlowSettings {
    int windowSide = 21;
    int maxLevel = 3;
    int iterations = 30;
    double epsilon = 0.01;
    double minEigenThreshold = 1e-4;
};

// An image pyramid built once and shared by the forward and the backward pass; OpenCV builds the
// same levels (same borders, same padding) when handed the plain images.
struct FlowPyramid {
    std::vector<cv::Mat> levels;
};

// With derivatives, each level is followed by its Scharr derivatives, which the tracker otherwise
// computes for the image it tracks from on every pass; they are the ones it would compute.
FlowPyramid buildFlowPyramid(const cv::Mat& image, const FlowSettings& settings, bool withDerivatives = false);
// The same into `pyramid`, whose levels' buffers are reused when they have the sizes needed.
void buildFlowPyramid(const cv::Mat& image, const FlowSettings& settings, bool withDerivatives, FlowPyramid& pyramid);

// `from` and `to` are plain gray images or the levels of a FlowPyramid.
FlowPass runFlowPass(cv::InputArray from, cv::InputArray to, const std::vector<cv::Point2f>& start,
                     const FlowSettings& settings);

}  // namespace velmora::native_bridge

#endif
