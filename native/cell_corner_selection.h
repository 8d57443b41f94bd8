#ifndef VELMORA_NATIVE_CELL_CORNER_SELECTION_H
#define VELMORA_NATIVE_CELL_CORNER_SELECTION_H
// The corner choice of OpenCV 4.6's goodFeaturesToTrack (minimum-eigenvalue detector), made on a
// response map that the caller already holds. Internal: callers use vlm_native.h.
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace velmora::native_bridge {

// Chooses corners the way goodFeaturesToTrack does once it has its response map:
// - the quality threshold is the largest response under a non-zero mask pixel (0 when there is none)
//   times the quality level, rounded to float; responses not above it count as 0;
// - a candidate is a pixel one or more pixels inside the map, under a non-zero mask pixel, whose
//   thresholded response is not 0 and equals the largest of its 3 x 3 neighbourhood;
// - candidates are taken strongest first, equal responses the later pixel (row-major) first;
// - a candidate is dropped when an earlier chosen corner lies closer than the minimum distance, tested
//   only among chosen corners in the same or a neighbouring bucket of cvRound(minimum distance) pixels;
// - the choice stops after `maxCorners` corners.
// Reuses its buffers from one call to the next.
class CellCornerSelection {
public:
    // `response`: continuous float map of finite values; `mask`: 8-bit, same size; `maxCorners` >= 1;
    // `minDistance` >= 1. Writes the chosen pixels, in order, to `corners`.
    void select(const cv::Mat& response, const cv::Mat& mask, int maxCorners, double qualityLevel,
                double minDistance, std::vector<cv::Point>& corners);

private:
    struct Candidate {
        float response;
        int64_t index;  // row-major position: a larger index is a later pixel
    };

    void horizontalMaxima(const float* responses, float threshold, float* out) const;
    void collectCandidates(const cv::Mat& response, const cv::Mat& mask, float threshold);
    void filterByDistance(int maxCorners, double minDistance, std::vector<cv::Point>& corners);

    int width_ = 0;
    int height_ = 0;
    std::vector<float> rowMaxima_;
    std::vector<Candidate> candidates_;
    std::vector<int32_t> bucketHeads_;
    std::vector<int32_t> bucketNext_;
};

}  // namespace velmora::native_bridge

#endif
