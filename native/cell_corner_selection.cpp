#include "native/cell_corner_selection.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace velmora::native_bridge {
namespace {

// Largest response under a non-zero mask pixel, as cv::minMaxLoc reports it: 0 when no masked pixel
// holds a value below infinity.
double maskedMaximum(const cv::Mat& response, const cv::Mat& mask) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    float largest = -kInfinity;
    bool found = false;
    for (int y = 0; y < response.rows; ++y) {
        const float* r = response.ptr<float>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        int x = 0;
#if CV_SIMD128
        const cv::v_float32x4 infinity = cv::v_setall_f32(kInfinity);
        const cv::v_float32x4 lowest = cv::v_setall_f32(-kInfinity);
        cv::v_float32x4 best = lowest;
        cv::v_float32x4 seen = cv::v_setzero_f32();
        for (; x <= response.cols - 4; x += 4) {
            const cv::v_float32x4 masked = cv::v_reinterpret_as_f32(cv::v_load_expand_q(m + x) != cv::v_setzero_u32());
            const cv::v_float32x4 v = cv::v_load(r + x);
            best = cv::v_max(best, cv::v_select(masked, v, lowest));
            seen = seen | (masked & (v < infinity));
        }
        found = found || cv::v_check_any(seen);
        // Only the largest value matters, not which lane held it.
        largest = std::max(largest, cv::v_reduce_max(best));
#endif
        for (; x < response.cols; ++x) {
            if (m[x] == 0) continue;
            found = found || r[x] < kInfinity;
            if (r[x] > largest) largest = r[x];
        }
    }
    return found ? static_cast<double>(largest) : 0.0;
}

}  // namespace

void CellCornerSelection::thresholdRows(const cv::Mat& response, float threshold) {
    thresholded_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int y = 0; y < height_; ++y) {
        const float* r = response.ptr<float>(y);
        float* t = thresholded_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
        int x = 0;
#if CV_SIMD128
        const cv::v_float32x4 limit = cv::v_setall_f32(threshold);
        for (; x <= width_ - 4; x += 4) {
            const cv::v_float32x4 v = cv::v_load(r + x);
            cv::v_store(t + x, (limit < v) & v);  // keeps v above the threshold, +0 elsewhere
        }
#endif
        for (; x < width_; ++x) t[x] = r[x] > threshold ? r[x] : 0.0f;
    }
}

// Largest thresholded value of each pixel and its left and right neighbours, for x in 1 ... width - 2.
void CellCornerSelection::horizontalMaxima(int row, float* out) const {
    const float* t = thresholded_.data() + static_cast<size_t>(row) * static_cast<size_t>(width_);
    int x = 1;
#if CV_SIMD128
    for (; x <= width_ - 5; x += 4) {
        cv::v_store(out + x, cv::v_max(cv::v_max(cv::v_load(t + x - 1), cv::v_load(t + x)), cv::v_load(t + x + 1)));
    }
#endif
    for (; x < width_ - 1; ++x) out[x] = std::max(std::max(t[x - 1], t[x]), t[x + 1]);
}

void CellCornerSelection::collectCandidates(const cv::Mat& mask) {
    candidates_.clear();
    if (width_ < 3 || height_ < 3) return;
    const size_t w = static_cast<size_t>(width_);
    rowMaxima_.resize(3 * w);
    // window[k] holds the horizontal maxima of row y - 1 + k. No thresholded value is NaN, so a
    // non-zero value equal to the largest of its 3 x 3 neighbourhood is exactly a local maximum as
    // OpenCV's dilation finds it, whichever of two equal values a maximum returns.
    float* window[3] = {rowMaxima_.data(), rowMaxima_.data() + w, rowMaxima_.data() + 2 * w};
    horizontalMaxima(0, window[0]);
    horizontalMaxima(1, window[1]);
    for (int y = 1; y < height_ - 1; ++y) {
        horizontalMaxima(y + 1, window[2]);
        const float* t = thresholded_.data() + static_cast<size_t>(y) * w;
        const uint8_t* m = mask.ptr<uint8_t>(y);
        const auto consider = [&](int x) {
            if (m[x] != 0) {
                candidates_.push_back(Candidate{t[x], static_cast<int64_t>(static_cast<size_t>(y) * w) + x});
            }
        };
        int x = 1;
#if CV_SIMD128
        const cv::v_float32x4 zero = cv::v_setzero_f32();
        for (; x <= width_ - 5; x += 4) {
            const cv::v_float32x4 v = cv::v_load(t + x);
            const cv::v_float32x4 largest =
                cv::v_max(cv::v_max(cv::v_load(window[0] + x), cv::v_load(window[1] + x)), cv::v_load(window[2] + x));
            int lanes = cv::v_signmask((v == largest) & (v != zero));
            for (int lane = 0; lanes != 0; ++lane, lanes >>= 1)
                if ((lanes & 1) != 0) consider(x + lane);
        }
#endif
        for (; x < width_ - 1; ++x) {
            const float largest = std::max(std::max(window[0][x], window[1][x]), window[2][x]);
            if (t[x] != 0.0f && t[x] == largest) consider(x);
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
    const double largest = maskedMaximum(response, mask);
    thresholdRows(response, static_cast<float>(largest * qualityLevel));
    collectCandidates(mask);
    filterByDistance(maxCorners, minDistance, corners);
}

}  // namespace velmora::native_bridge
