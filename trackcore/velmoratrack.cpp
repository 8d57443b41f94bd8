#include "trackcore/velmoratrack.h"

#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int64_t kIntMax = std::numeric_limits<int>::max();

// Wraps a caller's BGRA buffer without copying. Sizes are checked by the caller.
cv::Mat wrapBgra(const uint8_t* bgra, int width, int height, int bytesPerRow) {
    return cv::Mat(height, width, CV_8UC4, const_cast<uint8_t*>(bgra), static_cast<size_t>(bytesPerRow));
}

cv::Mat wrapGray(const uint8_t* gray, int width, int height) {
    return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(gray), static_cast<size_t>(width));
}

bool isQuarterTurn(int rotation) { return rotation == 90 || rotation == 270; }

bool isSupportedRotation(int rotation) {
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

// Only called for 90, 180 and 270.
cv::RotateFlags rotateCode(int rotation) {
    switch (rotation) {
        case 90: return cv::ROTATE_90_CLOCKWISE;
        case 180: return cv::ROTATE_180;
        default: return cv::ROTATE_90_COUNTERCLOCKWISE;
    }
}

// Common frame checks of both preparation entries; 4 x width is formed in 64 bits
// so that a wide frame cannot wrap around and pass with a short stride.
bool validBgraFrame(const uint8_t* bgra, int width, int height, int bytesPerRow, int outputWidth,
                    int outputHeight, const uint8_t* output) {
    return width >= 1 && height >= 1 && bgra != nullptr && output != nullptr &&
           static_cast<int64_t>(bytesPerRow) >= 4 * static_cast<int64_t>(width) && outputWidth >= 1 &&
           outputHeight >= 1;
}

// Results are built in our own buffers and copied out only once everything has
// succeeded, so a failure never leaves a half-written output behind.
void copyRowsTight(const cv::Mat& gray, uint8_t* output) {
    const size_t rowBytes = static_cast<size_t>(gray.cols);
    for (int row = 0; row < gray.rows; ++row) {
        std::memcpy(output + static_cast<size_t>(row) * rowBytes, gray.ptr<uint8_t>(row), rowBytes);
    }
}

// Start and length of a region along one axis, clipped into [0, extent) and never
// shorter than minLength (extent >= minLength, origin not NaN). A region that ends
// before it has minLength pixels keeps the minimum at its clipped start; a NaN end
// counts as such a region.
struct Span {
    int start;
    int length;
};

Span clippedSpan(double origin, double size, int extent, int minLength) {
    double first = std::floor(origin);
    if (first < 0) first = 0;
    if (first > extent - minLength) first = extent - minLength;
    // origin + size may overflow to infinity; the clamp below still holds.
    const double last = std::ceil(origin + size);
    const int start = static_cast<int>(first);
    if (!(last >= first + minLength)) return {start, minLength};
    return {start, static_cast<int>(std::min(static_cast<double>(extent), last)) - start};
}

// The rectangle of the unrotated frame whose pixels, once rotated, make up the
// given rectangle of the rotated frame.
cv::Rect unrotatedRect(int rotation, const cv::Rect& r, int width, int height) {
    switch (rotation) {
        case 90: return {r.y, height - r.x - r.width, r.height, r.width};
        case 180: return {width - r.x - r.width, height - r.y - r.height, r.width, r.height};
        case 270: return {width - r.y - r.height, r.x, r.height, r.width};
        default: return r;
    }
}

// The tracker indexes its padded pyramid and derivative images (two 16-bit
// values per pixel, padded by one window on every side) with 32-bit ints; a window
// for which that index range overflows would read out of bounds instead of failing.
bool windowFitsTracker(int64_t side, int width, int height) {
    if (side > kIntMax) return false;
    const int64_t paddedWidth = static_cast<int64_t>(width) + 2 * side;
    const int64_t paddedHeight = static_cast<int64_t>(height) + 2 * side;
    if (paddedWidth > kIntMax || paddedHeight > kIntMax) return false;
    return paddedWidth * paddedHeight <= kIntMax / 2;
}

// The pyramid stops by itself once a level is not larger than the window (at least
// 7 pixels), which happens well before level 31 for any int-sized image. Larger
// requests give the same result, but OpenCV reserves one slot per requested level
// up front, which for a huge count is an allocation of hundreds of gigabytes.
constexpr int kPyramidLevelCap = 31;

}  // namespace

extern "C" {

int vlm_opencv_backend_available(void) { return 1; }

const char* vlm_opencv_backend_version(void) { return CV_VERSION; }

int vlm_opencv_prepare_gray_from_bgra(const uint8_t* bgra, int width, int height, int bytes_per_row,
                                      int rotation_degrees, int output_width, int output_height, uint8_t* output) {
    if (!validBgraFrame(bgra, width, height, bytes_per_row, output_width, output_height, output)) return 0;
    if (!isSupportedRotation(rotation_degrees)) return 0;
    try {
        const cv::Mat frame = wrapBgra(bgra, width, height, bytes_per_row);
        const bool swapped = isQuarterTurn(rotation_degrees);
        const double orientedWidth = swapped ? height : width;
        const double orientedHeight = swapped ? width : height;
        const double scale = std::min(output_width / orientedWidth, output_height / orientedHeight);
        const double scaledWidth = std::max(1.0, std::round(scale * width));
        const double scaledHeight = std::max(1.0, std::round(scale * height));
        if (scaledWidth > kIntMax || scaledHeight > kIntMax) return 0;
        const cv::Size scaledSize(static_cast<int>(scaledWidth), static_cast<int>(scaledHeight));

        // Scale first so that rotation and colour conversion run on the small image.
        // Every step writes into a Mat of its own: an output that still shared the
        // caller's pixels would be filled in place when its size happens to match.
        // The scaling averages each channel on its own, so dropping the unused
        // alpha channel first gives the same colours for three quarters of the work.
        cv::Mat scaled;
        const bool rescale = scaledSize != frame.size();
        if (rescale) {
            cv::Mat colour;
            cv::cvtColor(frame, colour, cv::COLOR_BGRA2BGR);
            cv::resize(colour, scaled, scaledSize, 0, 0, cv::INTER_AREA);
        }
        const cv::Mat& small = rescale ? scaled : frame;

        cv::Mat turned;
        if (rotation_degrees != 0) cv::rotate(small, turned, rotateCode(rotation_degrees));
        const cv::Mat& oriented = rotation_degrees != 0 ? turned : small;

        cv::Mat gray;
        cv::cvtColor(oriented, gray, oriented.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        const cv::Size outputSize(output_width, output_height);
        if (gray.size() != outputSize) {
            cv::Mat resized;
            cv::resize(gray, resized, outputSize, 0, 0, cv::INTER_AREA);
            gray = resized;
        }
        copyRowsTight(gray, output);
        return 1;
    } catch (...) {
        return 0;
    }
}

int vlm_opencv_prepare_gray_roi_from_bgra(const uint8_t* bgra, int width, int height, int bytes_per_row,
                                          int rotation_degrees, int output_width, int output_height, uint8_t* output,
                                          double region_x, double region_y, double region_width,
                                          double region_height) {
    if (!validBgraFrame(bgra, width, height, bytes_per_row, output_width, output_height, output)) return 0;
    if (!std::isfinite(region_x) || !std::isfinite(region_y) || !std::isfinite(region_width) ||
        !std::isfinite(region_height) || region_width < 2 || region_height < 2) {
        return 0;
    }
    if (!isSupportedRotation(rotation_degrees)) return 0;
    const bool swapped = isQuarterTurn(rotation_degrees);
    const int orientedWidth = swapped ? height : width;
    const int orientedHeight = swapped ? width : height;
    // A crop is at least 2 x 2 pixels; a thinner frame has no room for one.
    if (orientedWidth < 2 || orientedHeight < 2) return 0;
    try {
        const Span xs = clippedSpan(region_x, region_width, orientedWidth, 2);
        const Span ys = clippedSpan(region_y, region_height, orientedHeight, 2);
        const cv::Rect crop(xs.start, ys.start, xs.length, ys.length);

        // Cropping the matching part of the unrotated frame and rotating only that
        // gives the same pixels as rotating the whole frame first, at a fraction of the cost.
        const cv::Mat frame = wrapBgra(bgra, width, height, bytes_per_row);
        cv::Mat gray;
        cv::cvtColor(frame(unrotatedRect(rotation_degrees, crop, width, height)), gray, cv::COLOR_BGRA2GRAY);
        if (rotation_degrees != 0) {
            cv::Mat rotated;
            cv::rotate(gray, rotated, rotateCode(rotation_degrees));
            gray = rotated;
        }

        const bool shrinking = output_width < crop.width && output_height < crop.height;
        cv::Mat resized;
        cv::resize(gray, resized, cv::Size(output_width, output_height), 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
        copyRowsTight(resized, output);
        return 1;
    } catch (...) {
        return 0;
    }
}

int vlm_opencv_detect_features(const uint8_t* gray, int width, int height, int max_count, VLMOpenCVPoint* output,
                               double region_x, double region_y, double region_width, double region_height,
                               double min_distance) {
    if (max_count < 1 || width < 8 || height < 8 || gray == nullptr || output == nullptr) return 0;
    // Any other region is clipped into the image, but a NaN origin has no place in it.
    if (std::isnan(region_x) || std::isnan(region_y)) return 0;
    try {
        const Span xs = clippedSpan(region_x, region_width, width, 1);
        const Span ys = clippedSpan(region_y, region_height, height, 1);
        const cv::Mat image = wrapGray(gray, width, height);
        const cv::Mat region = image(cv::Rect(xs.start, ys.start, xs.length, ys.length));

        int maxCorners = max_count;
        double distance = min_distance > 1.0 ? min_distance : 1.0;
        // When the distance exceeds the region's diagonal only the strongest corner can
        // survive, and that is what a single-corner search returns. OpenCV would
        // otherwise round the distance into an int grid cell, which overflows for
        // huge or infinite distances.
        if (distance > std::hypot(static_cast<double>(xs.length), static_cast<double>(ys.length))) {
            maxCorners = 1;
            distance = 1.0;
        }
        std::vector<cv::Point2f> corners;
        cv::goodFeaturesToTrack(region, corners, maxCorners, 0.01, distance, cv::noArray(), 3, false, 0.04);

        const size_t written = std::min(corners.size(), static_cast<size_t>(max_count));
        const auto originX = static_cast<float>(xs.start);
        const auto originY = static_cast<float>(ys.start);
        for (size_t i = 0; i < written; ++i) {
            output[i] = VLMOpenCVPoint{corners[i].x + originX, corners[i].y + originY};
        }
        return static_cast<int>(written);
    } catch (...) {
        return 0;
    }
}

int vlm_opencv_track_points(const uint8_t* previous_gray, const uint8_t* current_gray, int width, int height,
                            const VLMOpenCVPoint* points, int count, int window_radius, int pyramid_levels,
                            float forward_backward_threshold, int iterations, VLMOpenCVPoint* tracked,
                            uint8_t* status, float* forward_backward_error) {
    if (count < 1 || width < 16 || height < 16 || previous_gray == nullptr || current_gray == nullptr ||
        points == nullptr || tracked == nullptr || status == nullptr || forward_backward_error == nullptr) {
        return 0;
    }
    const auto n = static_cast<size_t>(count);
    // Callers read these even when tracking fails: every point stays where it was, lost.
    for (size_t i = 0; i < n; ++i) {
        tracked[i] = points[i];
        status[i] = 0;
        forward_backward_error[i] = std::numeric_limits<float>::infinity();
    }

    const int64_t side = 2 * static_cast<int64_t>(std::max(window_radius, 3)) + 1;
    if (!windowFitsTracker(side, width, height)) return 0;
    const cv::Size window(static_cast<int>(side), static_cast<int>(side));
    const int maxLevel = std::min(std::max(pyramid_levels, 1) - 1, kPyramidLevelCap);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, std::max(iterations, 1),
                                    0.01);
    constexpr double kMinEigenvalue = 1e-4;

    try {
        const cv::Mat previous = wrapGray(previous_gray, width, height);
        const cv::Mat current = wrapGray(current_gray, width, height);
        std::vector<cv::Point2f> start(n);
        for (size_t i = 0; i < n; ++i) start[i] = cv::Point2f(points[i].x, points[i].y);

        std::vector<cv::Point2f> forward, backward;
        std::vector<uint8_t> forwardStatus, backwardStatus;
        std::vector<float> forwardError, backwardError;
        cv::calcOpticalFlowPyrLK(previous, current, start, forward, forwardStatus, forwardError, window, maxLevel,
                                 criteria, 0, kMinEigenvalue);
        cv::calcOpticalFlowPyrLK(current, previous, forward, backward, backwardStatus, backwardError, window,
                                 maxLevel, criteria, 0, kMinEigenvalue);

        const size_t m = std::min({n, forward.size(), forwardStatus.size(), backward.size(), backwardStatus.size()});
        int valid = 0;
        for (size_t i = 0; i < m; ++i) {
            const cv::Point2f& moved = forward[i];
            // Kept in float: the value compared with the threshold is exactly the one reported.
            const float error = std::hypot(backward[i].x - start[i].x, backward[i].y - start[i].y);
            const bool ok = forwardStatus[i] != 0 && backwardStatus[i] != 0 && std::isfinite(moved.x) &&
                            std::isfinite(moved.y) && std::isfinite(error) && error <= forward_backward_threshold;
            tracked[i] = VLMOpenCVPoint{moved.x, moved.y};
            status[i] = ok ? 1 : 0;
            forward_backward_error[i] = error;
            if (ok) ++valid;
        }
        return valid;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
