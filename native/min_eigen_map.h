#ifndef VELMORA_NATIVE_MIN_EIGEN_MAP_H
#define VELMORA_NATIVE_MIN_EIGEN_MAP_H
// The corner response of OpenCV 4.6's cornerMinEigenVal (block 3, aperture 3, reflect-101 borders),
// bit for bit, at a fraction of its cost. Internal: callers use vlm_native.h.
#include "native/min_eigen_kernels.h"

#include <opencv2/core.hpp>

#include <vector>

namespace velmora::native_bridge {

// Builds minimum-eigenvalue maps, whole or a band of rows at a time, keeping its buffers between them.
//
// The derivatives come from the same cv::Sobel call that cornerMinEigenVal makes, so a region of a
// larger image reads the pixels around it exactly as OpenCV does. What follows is OpenCV's own
// arithmetic in OpenCV's own order: float products of the derivatives, a 3 x 3 box sum in double whose
// horizontal part adds left, centre, right and whose vertical part is a running sum carried down each
// column from the region's top (add the entering row, subtract the leaving one), both reflecting at the
// region's edges, and the float eigenvalue formula. The running sum is why a region's map is not the
// whole image's map cut out: besides the reflected outer ring, the rounding carried down a column
// depends on where the region starts.
class MinEigenMap {
public:
    explicit MinEigenMap(KernelChoice kernels = KernelChoice::best) : kernels_(minEigenKernels(kernels)) {}

    // `gray`: 8-bit single channel, at least 2 x 2, possibly a region of a larger image.
    // `map` becomes a continuous float image of the same size.
    void compute(const cv::Mat& gray, cv::Mat& map);

    // The same map a band at a time, so that a large image never needs its full-size derivative,
    // sum or response planes: begin() once, then advance() with growing `end` rows. Rows of the map
    // before `keepFrom` are passed over without their eigenvalues; rows keepFrom ... end - 1 are
    // written to `band` (its row 0 is map row keepFrom). `gray` must outlive the calls.
    void begin(const cv::Mat& gray);
    void advance(int end, int keepFrom, cv::Mat& band);

private:
    void derivatives(int firstRow, int endRow);
    void rowSums(int row, double* sums, int x0, int x1);
    void advanceRow(const double* entering, const double* leaving, float* out, int x0, int x1);

    const MinEigenKernels& kernels_;
    cv::Mat gray_;
    int width_ = 0;
    int height_ = 0;
    int nextRow_ = 0;
    int derivativeRow0_ = 0;         // image row of the first row of dx_ and dy_
    cv::Mat dxStorage_;
    cv::Mat dyStorage_;
    cv::Mat dx_;                     // derivative rows of the current band, views into the storage
    cv::Mat dy_;
    std::vector<double> products_;   // xx, xy, yy planes of one row, each with one reflected pixel per side
    std::vector<double> rowSums_;    // three rows of three planes
    double* window_[3] = {};         // row sums of rows y - 1, y, y + 1 while map row y is made
    std::vector<double> columnSums_; // three planes
    std::vector<float> box_;         // three planes of one map row
};

}  // namespace velmora::native_bridge

#endif
