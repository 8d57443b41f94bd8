#include "native/cell_corner_selection.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace velmora::native_bridge {
namespace {

// Largest response under a non-zero mask pixel, as cv::minMaxLoc reports it: 0 when the mask is empty.
// Responses are finite (those of 8-bit images always are), so the order in which maxima are taken
// does not matter.
double maskedMaximum(const cv::Mat& response, const cv::Mat& mask) {
    float largest = -std::numeric_limits<float>::infinity();
    bool found = false;
    for (int y = 0; y < response.rows; ++y) {
        const float* r = response.ptr<float>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        int x = 0;
#if CV_SIMD128
        const cv::v_float32x4 lowest = cv::v_setall_f32(-std::numeric_limits<float>::infinity());
        const cv::v_uint8x16 clear = cv::v_setzero_u8();
        cv::v_float32x4 best = lowest;
        for (; x <= response.cols - 16; x += 16) {
            // Masks are mostly open, with discs cleared here and there.
            const cv::v_uint8x16 open = cv::v_load(m + x) != clear;
            if (!cv::v_check_any(open)) continue;
            found = true;
            if (cv::v_check_all(open)) {
                best = cv::v_max(best, cv::v_max(cv::v_max(cv::v_load(r + x), cv::v_load(r + x + 4)),
                                                 cv::v_max(cv::v_load(r + x + 8), cv::v_load(r + x + 12))));
                continue;
            }
            for (int k = 0; k < 16; k += 4) {
                const cv::v_float32x4 masked =
                    cv::v_reinterpret_as_f32(cv::v_load_expand_q(m + x + k) != cv::v_setzero_u32());
                best = cv::v_max(best, cv::v_select(masked, cv::v_load(r + x + k), lowest));
            }
        }
        largest = std::max(largest, cv::v_reduce_max(best));
#endif
        for (; x < response.cols; ++x) {
            if (m[x] == 0) continue;
            found = true;
            largest = std::max(largest, r[x]);
        }
    }
    return found ? static_cast<double>(largest) : 0.0;
}

// A response as the quality threshold leaves it: itself when above the threshold, else +0.
inline float keptAbove(float v, float threshold) { return v > threshold ? v : 0.0f; }
#if CV_SIMD128
inline cv::v_float32x4 keptAbove(const cv::v_float32x4& v, const cv::v_float32x4& threshold) {
    return (threshold < v) & v;
}
#endif

}  // namespace

// Largest thresholded response of each pixel and its left and right neighbours, for x in 1 ... width - 2.
void CellCornerSelection::horizontalMaxima(const float* r, float threshold, float* out) const {
    int x = 1;
#if CV_SIMD128
    const cv::v_float32x4 limit = cv::v_setall_f32(threshold);
    for (; x <= width_ - 5; x += 4) {
        const cv::v_float32x4 left = keptAbove(cv::v_load(r + x - 1), limit);
        const cv::v_float32x4 centre = keptAbove(cv::v_load(r + x), limit);
        const cv::v_float32x4 right = keptAbove(cv::v_load(r + x + 1), limit);
        cv::v_store(out + x, cv::v_max(cv::v_max(left, centre), right));
    }
#endif
    for (; x < width_ - 1; ++x) {
        out[x] = std::max(std::max(keptAbove(r[x - 1], threshold), keptAbove(r[x], threshold)),
                          keptAbove(r[x + 1], threshold));
    }
}

void CellCornerSelection::collectCandidates(const cv::Mat& response, const cv::Mat& mask, float threshold) {
    candidates_.clear();
    if (width_ < 3 || height_ < 3) return;
    const size_t w = static_cast<size_t>(width_);
    rowMaxima_.resize(3 * w);
    // window[k] holds the horizontal maxima of row y - 1 + k. No thresholded value is NaN, so a
    // non-zero value equal to the largest of its 3 x 3 neighbourhood is exactly a local maximum as
    // OpenCV's dilation finds it, whichever of two equal values a maximum returns.
    float* window[3] = {rowMaxima_.data(), rowMaxima_.data() + w, rowMaxima_.data() + 2 * w};
    horizontalMaxima(response.ptr<float>(0), threshold, window[0]);
    horizontalMaxima(response.ptr<float>(1), threshold, window[1]);
    for (int y = 1; y < height_ - 1; ++y) {
        horizontalMaxima(response.ptr<float>(y + 1), threshold, window[2]);
        const float* r = response.ptr<float>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        const auto consider = [&](int x) {
            if (m[x] != 0) {
                const float v = keptAbove(r[x], threshold);
                candidates_.push_back(Candidate{v, static_cast<int64_t>(static_cast<size_t>(y) * w) + x});
            }
        };
        int x = 1;
#if CV_SIMD128
        const cv::v_float32x4 limit = cv::v_setall_f32(threshold);
        const cv::v_float32x4 zero = cv::v_setzero_f32();
        for (; x <= width_ - 5; x += 4) {
            const cv::v_float32x4 v = keptAbove(cv::v_load(r + x), limit);
            const cv::v_float32x4 largest =
                cv::v_max(cv::v_max(cv::v_load(window[0] + x), cv::v_load(window[1] + x)), cv::v_load(window[2] + x));
            int lanes = cv::v_signmask((v == largest) & (v != zero));
            for (int lane = 0; lanes != 0; ++lane, lanes >>= 1)
                if ((lanes & 1) != 0) consider(x + lane);
        }
#endif
        for (; x < width_ - 1; ++x) {
            const float v = keptAbove(r[x], threshold);
            const float largest = std::max(std::max(window[0][x], window[1][x]), window[2][x]);
            if (v != 0.0f && v == largest) consider(x);
        }
        float* reused = window[0];
        window[0] = window[1];
        window[1] = window[2];
        window[2] = reused;
    }
}

void CellCornerSelection::filterByDistance(int maxCorners, double minDistance, std::vector<cv::Point>& corners) {
    const int bucketSide = cvRound(minDistance);
    const int bucketColumns = (width_ + bucketSide - 1) / bucketSide;
    const int bucketRows = (height_ + bucketSide - 1) / bucketSide;
    const double minDistanceSquared = minDistance * minDistance;
    bucketHeads_.assign(static_cast<size_t>(bucketColumns) * static_cast<size_t>(bucketRows), -1);
    bucketNext_.clear();

    const auto stronger = [](const Candidate& a, const Candidate& b) {
        return a.response > b.response || (a.response == b.response && a.index > b.index);
    };
    // Usually a handful of the strongest candidates fill the quota, so they are ordered a batch at a
    // time; every batch holds the strongest of those left, so the sequence is the fully sorted one.
    size_t batch = std::max<size_t>(64, 4 * static_cast<size_t>(maxCorners));
    size_t sorted = 0;
    for (size_t next = 0; next < candidates_.size() && static_cast<int>(corners.size()) < maxCorners; ++next) {
        if (next == sorted) {
            sorted = std::min(candidates_.size(), sorted + batch);
            std::partial_sort(candidates_.begin() + static_cast<std::ptrdiff_t>(next),
                              candidates_.begin() + static_cast<std::ptrdiff_t>(sorted), candidates_.end(),
                              stronger);
            batch *= 2;
        }
        const int x = static_cast<int>(candidates_[next].index % width_);
        const int y = static_cast<int>(candidates_[next].index / width_);
        const int bucketX = x / bucketSide;
        const int bucketY = y / bucketSide;
        bool tooClose = false;
        for (int by = std::max(0, bucketY - 1); by <= std::min(bucketRows - 1, bucketY + 1) && !tooClose; ++by) {
            for (int bx = std::max(0, bucketX - 1); bx <= std::min(bucketColumns - 1, bucketX + 1) && !tooClose;
                 ++bx) {
                for (int32_t j = bucketHeads_[static_cast<size_t>(by) * bucketColumns + bx]; j >= 0;
                     j = bucketNext_[static_cast<size_t>(j)]) {
                    // Single-precision distance, compared in double, as goodFeaturesToTrack does.
                    const float dx = static_cast<float>(x) - static_cast<float>(corners[static_cast<size_t>(j)].x);
                    const float dy = static_cast<float>(y) - static_cast<float>(corners[static_cast<size_t>(j)].y);
                    if (static_cast<double>(dx * dx + dy * dy) < minDistanceSquared) {
                        tooClose = true;
                        break;
                    }
                }
            }
        }
        if (tooClose) continue;
        const size_t bucket = static_cast<size_t>(bucketY) * bucketColumns + bucketX;
        bucketNext_.push_back(bucketHeads_[bucket]);
        bucketHeads_[bucket] = static_cast<int32_t>(corners.size());
        corners.emplace_back(x, y);
    }
}

void CellCornerSelection::select(const cv::Mat& response, const cv::Mat& mask, int maxCorners, double qualityLevel,
                                 double minDistance, std::vector<cv::Point>& corners) {
    CV_Assert(response.type() == CV_32FC1 && response.isContinuous() && mask.type() == CV_8UC1 &&
              mask.size() == response.size() && maxCorners >= 1 && minDistance >= 1.0);
    corners.clear();
    width_ = response.cols;
    height_ = response.rows;
    // OpenCV thresholds a float map with the threshold rounded to float.
    const float threshold = static_cast<float>(maskedMaximum(response, mask) * qualityLevel);
    collectCandidates(response, mask, threshold);
    filterByDistance(maxCorners, minDistance, corners);
}

}  // namespace velmora::native_bridge
