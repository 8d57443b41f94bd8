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

constexpr int kStripColumns = 256;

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
// Only columns x0 ... x1 - 1 of `sums` are made; each plane of `sums` spans the whole width.
void MinEigenMap::rowSums(int row, double* sums, int x0, int x1) {
    const int w = width_;
    const size_t stride = static_cast<size_t>(w) + 2;
    double* xx = products_.data() + 1;
    double* xy = xx + stride;
    double* yy = xy + stride;
    const int p0 = std::max(0, x0 - 1);
    const int p1 = std::min(w, x1 + 1);
    const float* gx = dx_.ptr<float>(row - derivativeRow0_);
    const float* gy = dy_.ptr<float>(row - derivativeRow0_);
    kernels_.products(gx + p0, gy + p0, xx + p0, xy + p0, yy + p0, p1 - p0);
    for (double* plane : {xx, xy, yy}) {
        if (x0 == 0) plane[-1] = plane[1];
        if (x1 == w) plane[w] = plane[w - 2];
    }
    kernels_.threeTapSums(xx + x0, sums + x0, x1 - x0);
    kernels_.threeTapSums(xy + x0, sums + w + x0, x1 - x0);
    kernels_.threeTapSums(yy + x0, sums + 2 * static_cast<size_t>(w) + x0, x1 - x0);
}

// One step of the running column sums of columns x0 ... x1 - 1; `out`, when given, receives the
// row's eigenvalues there.
void MinEigenMap::advanceRow(const double* entering, const double* leaving, float* out, int x0, int x1) {
    const size_t w = static_cast<size_t>(width_);
    float* box = box_.data();
    for (size_t plane = 0; plane < 3; ++plane) {
        const size_t offset = plane * w + static_cast<size_t>(x0);
        kernels_.columnStep(columnSums_.data() + offset, entering + offset, leaving + offset, box + offset, x1 - x0);
    }
    if (out != nullptr) kernels_.eigenvalues(box + x0, box + w + x0, box + 2 * w + x0, out + x0, x1 - x0);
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
        rowSums(reflectRow(-1, height_), window_[0], 0, width_);
        rowSums(0, window_[1], 0, width_);
        double* columnSums = columnSums_.data();
        for (size_t i = 0; i < columnSums_.size(); ++i) {
            // OpenCV starts each column from zero and adds the first two rows one at a time.
            double s = 0.0;
            s += window_[0][i];
            s += window_[1][i];
            columnSums[i] = s;
        }
    }
    // Columns are independent, so a wide band is made a strip of columns at a time, each strip
    // running down all the band's rows while its sums stay in the nearest cache.
    for (int x0 = 0; x0 < width_; x0 += kStripColumns) {
        const int x1 = std::min(width_, x0 + kStripColumns);
        double* window[3] = {window_[0], window_[1], window_[2]};
        for (int y = nextRow_; y < end; ++y) {
            rowSums(reflectRow(y + 1, height_), window[2], x0, x1);
            advanceRow(window[2], window[0], y >= keepFrom ? band.ptr<float>(y - keepFrom) : nullptr, x0, x1);
            double* reused = window[0];
            window[0] = window[1];
            window[1] = window[2];
            window[2] = reused;
        }
        if (x1 == width_) std::copy(window, window + 3, window_);
    }
    nextRow_ = end;
}

void MinEigenMap::compute(const cv::Mat& gray, cv::Mat& map) {
    begin(gray);
    advance(gray.rows, 0, map);
}

}  // namespace velmora::native_bridge
