#pragma once
// Shrinking an 8-bit picture by pixel-area averaging, with exactly the bytes
// of cv::resize(..., INTER_AREA), faster where OpenCV takes its general path
// (a factor that is not a whole number, as from 1080p to the 1152-pixel
// working size). OpenCV's general path repeats the horizontal pass of a
// source row for every output row the row reaches into and runs every step
// one sample at a time; here each row is averaged once and the vertical sums
// run over whole rows. Every output value still goes through the same float
// operations in the same order, so the result does not differ by a bit.

#include <opencv2/core.hpp>

namespace velmora {

// `source` of depth CV_8U with 1 to 4 channels; anything else, and every
// enlargement or whole-number shrink, goes to cv::resize itself.
void 面积缩小(const cv::Mat& source, cv::Mat& result, cv::Size size);

}  // namespace velmora
