// Every step is plain IEEE arithmetic in a fixed order (see min_eigen_kernels.h), as in OpenCV, whose
// float-to-double box sums and eigenvalue lines are built the same way on every instruction set it
// dispatches to; only the derivatives are left to OpenCV itself.
#include "native/min_eigen_map.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace velmora::native_bridge {
namespace {

// cornerMinEigenVal scales the derivatives by 1 / (2^(aperture - 1) * block * 255) for 8-bit input.
constexpr double kDerivativeScale = 1.0 / (4.0 * 3.0 * 255.0);

// Reflect-101 row index of a region `height` rows tall (height >= 2).
int reflectRow(int row, int height) {
    if (row < 0) return -row;
    if (row >= height) return 2 * height - 2 - row;
    return row;
}

}  // namespace

void MinEigenMap::derivatives(int firstRow, int endRow) {
    const cv::Mat rows = gray_.rowRange(firstRow, endRow);
    // Bands of similar height reuse one allocation: Sobel writes into a view of the right size.
    if (dxStorage_.rows < rows.rows || dxStorage_.cols != width_) {
        dxStorage_.create(rows.rows, width_, CV_32F);
        dyStorage_.create(rows.rows, width_, CV_32F);
    }
    dx_ = dxStorage_.rowRange(0, rows.rows);
    dy_ = dyStorage_.rowRange(0, rows.rows);
    cv::Sobel(rows, dx_, CV_32F, 1, 0, 3, kDerivativeScale, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(rows, dy_, CV_32F, 0, 1, 3, kDerivativeScale, 0, cv::BORDER_REFLECT_101);
    derivativeRow0_ = firstRow;
}

// Box rows are sums of float products widened to double, as OpenCV's box filter reads its float input.
void MinEigenMap::rowSums(int row, double* sums) {
    const int w = width_;
    const size_t stride = static_cast<size_t>(w) + 2;
    double* xx = products_.data() + 1;
    double* xy = xx + stride;
    double* yy = xy + stride;
    kernels_.products(dx_.ptr<float>(row - derivativeRow0_), dy_.ptr<float>(row - derivativeRow0_), xx, xy, yy, w);
    for (double* plane : {xx, xy, yy}) {
        plane[-1] = plane[1];
        plane[w] = plane[w - 2];
    }
    kernels_.threeTapSums(xx, sums, w);
    kernels_.threeTapSums(xy, sums + w, w);
    kernels_.threeTapSums(yy, sums + 2 * static_cast<size_t>(w), w);
}

// One step of the running column sums; `out`, when given, receives the row's eigenvalues.
void MinEigenMap::advanceRow(const double* entering, const double* leaving, float* out) {
    const size_t w = static_cast<size_t>(width_);
    float* box = box_.data();
    kernels_.columnStep(columnSums_.data(), entering, leaving, box, 3 * width_);
    if (out != nullptr) kernels_.eigenvalues(box, box + w, box + 2 * w, out, width_);
}

void MinEigenMap::begin(const cv::Mat& gray) {
    // Three planes of a row are counted in int.
    CV_Assert(gray.type() == CV_8UC1 && gray.cols >= 2 && gray.rows >= 2 && gray.cols <= INT_MAX / 3);
    gray_ = gray;
    width_ = gray.cols;
    height_ = gray.rows;
    nextRow_ = 0;
    const size_t plane = static_cast<size_t>(width_);
    products_.resize(3 * (plane + 2));
    rowSums_.resize(9 * plane);
    columnSums_.resize(3 * plane);
    box_.resize(3 * plane);
    window_[0] = rowSums_.data();
    window_[1] = rowSums_.data() + 3 * plane;
    window_[2] = rowSums_.data() + 6 * plane;
}

void MinEigenMap::advance(int end, int keepFrom, cv::Mat& band) {
    CV_Assert(nextRow_ < end && end <= height_ && keepFrom >= nextRow_ && keepFrom < end);
    const bool first = nextRow_ == 0;
    // Map row y needs the derivatives of row y + 1 (reflected at the bottom); the first row also those
    // of rows 0 and 1.
    int firstDerivative = first ? 0 : nextRow_ + 1;
    if (end == height_) firstDerivative = std::min(firstDerivative, height_ - 2);
    derivatives(firstDerivative, std::min(height_, end + 1));
    band.create(end - keepFrom, width_, CV_32F);

    if (first) {
        rowSums(reflectRow(-1, height_), window_[0]);
        rowSums(0, window_[1]);
        double* columnSums = columnSums_.data();
        for (size_t i = 0; i < columnSums_.size(); ++i) {
            // OpenCV starts each column from zero and adds the first two rows one at a time.
            double s = 0.0;
            s += window_[0][i];
            s += window_[1][i];
            columnSums[i] = s;
        }
    }
    for (int y = nextRow_; y < end; ++y) {
        rowSums(reflectRow(y + 1, height_), window_[2]);
        advanceRow(window_[2], window_[0], y >= keepFrom ? band.ptr<float>(y - keepFrom) : nullptr);
        double* reused = window_[0];
        window_[0] = window_[1];
        window_[1] = window_[2];
        window_[2] = reused;
    }
    nextRow_ = end;
}

void MinEigenMap::compute(const cv::Mat& gray, cv::Mat& map) {
    begin(gray);
    advance(gray.rows, 0, map);
}

}  // namespace velmora::native_bridge
