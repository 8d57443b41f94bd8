// Grid corner top-up: one response map and one mask for the frame, a detection in every cell below
// its quota, and one mask that carries the existing points and the new corners, so that no pairwise
// distance test between points is needed.
#include "native/grid_corner_detection.h"

#include "native/bridge_support.h"
#include "native/cell_corner_selection.h"
#include "native/min_eigen_map.h"

#include <opencv2/core/version.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::native_bridge {
namespace {

constexpr int kDetectionBorder = 4;

// Start of cell `index` of `cells` along a side of `length` pixels; 64-bit so a huge side cannot wrap.
int cellStart(int length, int index, int cells) {
    return static_cast<int>(static_cast<uint64_t>(length) * static_cast<uint64_t>(index) /
                            static_cast<uint64_t>(cells));
}

// Finds the corners of one cell in cell coordinates, in goodFeaturesToTrack's order, and holds the
// frame's responses of the current row of cells.
class CellDetector {
public:
    CellDetector(GridCornerPath path, const cv::Mat& image, const GridCornerMaps* maps)
        : path_(path), maps_(path == GridCornerPath::fast ? maps : nullptr) {
        if (maps_ != nullptr) {
            band_ = maps_->frame;
            return;
        }
        if (path_ == GridCornerPath::reference) {
            cv::cornerMinEigenVal(image, frameResponse_, 3, 3, cv::BORDER_REFLECT_101);
        } else {
            frameMaps_.begin(image);
        }
    }

    // Makes the frame's responses of rows y0 ... y1 - 1 available; bands come in order from the top.
    void frameRows(int y0, int y1, int width) {
        if (path_ == GridCornerPath::reference || maps_ != nullptr) return;
        // Rows of cells differ by a pixel at most, so one allocation serves them all.
        if (bandStorage_.rows < y1 - y0) bandStorage_.create(y1 - y0, width, CV_32F);
        band_ = bandStorage_.rowRange(0, y1 - y0);
        frameMaps_.advance(y1, y0, band_);
        bandRow0_ = y0;
    }

    // (x, y) must lie in the frame and, on the fast path, in the current band.
    float frameResponse(int x, int y) const {
        if (path_ == GridCornerPath::reference) return frameResponse_.at<float>(y, x);
        CV_Assert(y >= bandRow0_ && y - bandRow0_ < band_.rows);
        return band_.at<float>(y - bandRow0_, x);
    }

    const std::vector<cv::Point2f>& cellCorners(int cell, const cv::Mat& cellImage, const cv::Mat& cellMask,
                                                int maxCorners, double qualityLevel, double minDistance) {
        corners_.clear();
        if (path_ == GridCornerPath::reference) {
            cv::goodFeaturesToTrack(cellImage, corners_, maxCorners, qualityLevel, minDistance, cellMask, 3, false,
                                    0.04);
            return corners_;
        }
        // A cell without a free pixel has no candidate; its map would go unused.
        if (cv::countNonZero(cellMask) == 0) return corners_;
        if (maps_ != nullptr) {
            selection_.select(maps_->cells[static_cast<size_t>(cell)], cellMask, maxCorners, qualityLevel, minDistance,
                              pixels_);
        } else {
            cellMaps_.compute(cellImage, cellResponse_);
            selection_.select(cellResponse_, cellMask, maxCorners, qualityLevel, minDistance, pixels_);
        }
        for (const cv::Point& p : pixels_) corners_.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        return corners_;
    }

private:
    GridCornerPath path_;
    const GridCornerMaps* maps_;  // the frame's maps made ahead; band_ is then their frame map
    cv::Mat frameResponse_;
    MinEigenMap frameMaps_;
    cv::Mat bandStorage_;
    cv::Mat band_;
    int bandRow0_ = 0;
    MinEigenMap cellMaps_;
    CellCornerSelection selection_;
    cv::Mat cellResponse_;
    std::vector<cv::Point> pixels_;
    std::vector<cv::Point2f> corners_;
};

}  // namespace

GridCornerPath defaultGridCornerPath() {
#if CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR == 6
    return GridCornerPath::fast;
#else
    return GridCornerPath::reference;
#endif
}

void computeGridCornerMaps(const cv::Mat& image, int gridColumns, int gridRows, GridCornerMaps& maps) {
    maps.gridColumns = gridColumns;
    maps.gridRows = gridRows;
    MinEigenMap minEigen;
    // Every map is written whole, so a buffer of the right size is as good as a new one.
    minEigen.compute(image, maps.frame);
    maps.cells.resize(static_cast<size_t>(gridColumns) * static_cast<size_t>(gridRows));
    for (int row = 0; row < gridRows; ++row) {
        const int y0 = cellStart(image.rows, row, gridRows);
        const int y1 = cellStart(image.rows, row + 1, gridRows);
        for (int column = 0; column < gridColumns; ++column) {
            const int x0 = cellStart(image.cols, column, gridColumns);
            const int x1 = cellStart(image.cols, column + 1, gridColumns);
            minEigen.compute(image(cv::Rect(x0, y0, x1 - x0, y1 - y0)),
                             maps.cells[static_cast<size_t>(row * gridColumns + column)]);
        }
    }
}

std::vector<WFPoint> detectGridCorners(const GridCornerRequest& request, GridCornerPath path,
                                       const GridCornerMaps* maps, const GridRowDone& rowDone) {
    const int width = request.width;
    const int height = request.height;
    const cv::Mat image = wrapGray(request.gray, width, height);
    if (maps != nullptr && (maps->gridColumns != request.gridColumns || maps->gridRows != request.gridRows ||
                            maps->frame.rows != height || maps->frame.cols != width)) {
        maps = nullptr;
    }
    CellDetector detector(path, image, maps);

    cv::Mat mask(height, width, CV_8UC1, cv::Scalar(255));
    mask.rowRange(0, kDetectionBorder).setTo(0);
    mask.rowRange(height - kDetectionBorder, height).setTo(0);
    mask.colRange(0, kDetectionBorder).setTo(0);
    mask.colRange(width - kDetectionBorder, width).setTo(0);

    const int radius = exclusionRadius(request.minDistance, width, height);
    const double detectorDistance = boundedMinDistance(request.minDistance, width, height);

    std::vector<int> cellCounts(static_cast<size_t>(request.gridColumns) * static_cast<size_t>(request.gridRows), 0);
    for (int i = 0; i < request.existingCount; ++i) {
        const float x = request.existing[i].x;
        const float y = request.existing[i].y;
        if (!isFinitePoint(x, y) || !(x >= 0.0f && x < static_cast<float>(width)) ||
            !(y >= 0.0f && y < static_cast<float>(height))) {
            continue;
        }
        const int64_t cell = gridCellIndex(x, y, request.gridColumns, request.gridRows, width, height);
        ++cellCounts[static_cast<size_t>(cell)];
        cv::circle(mask, cv::Point(cvRound(x), cvRound(y)), radius, cv::Scalar(0), -1, cv::LINE_8, 0);
    }

    const auto cellRect = [&](int row, int column) {
        const int y0 = cellStart(height, row, request.gridRows);
        const int y1 = cellStart(height, row + 1, request.gridRows);
        const int x0 = cellStart(width, column, request.gridColumns);
        const int x1 = cellStart(width, column + 1, request.gridColumns);
        return cv::Rect(x0, y0, x1 - x0, y1 - y0);
    };

    std::vector<WFPoint> accepted;
    for (int row = 0; row < request.gridRows; ++row) {
        bool bandReady = false;
        for (int column = 0; column < request.gridColumns; ++column) {
            if (static_cast<int>(accepted.size()) >= request.capacity) return accepted;
            const int cell = row * request.gridColumns + column;
            const int count = cellCounts[static_cast<size_t>(cell)];
            if (count >= request.perCellQuota) continue;
            const cv::Rect rect = cellRect(row, column);
            if (!bandReady) {
                detector.frameRows(rect.y, rect.y + rect.height, width);
                bandReady = true;
            }
            const std::vector<cv::Point2f>& corners = detector.cellCorners(
                cell, image(rect), mask(rect), request.perCellQuota - count, request.qualityLevel, detectorDistance);
            for (const cv::Point2f& corner : corners) {
                const float x = corner.x + static_cast<float>(rect.x);
                const float y = corner.y + static_cast<float>(rect.y);
                const int ix = cvRound(x);
                const int iy = cvRound(y);
                if (ix < 0 || ix >= width || iy < 0 || iy >= height) continue;
                // Corners lie at least one pixel inside their cell, so within the band.
                const float strength = detector.frameResponse(ix, iy);
                if (!std::isfinite(strength) || !(strength >= request.minResponse)) continue;
                if (static_cast<int>(accepted.size()) >= request.capacity) break;
                if (mask.at<uint8_t>(iy, ix) == 0) continue;
                accepted.push_back(WFPoint{x, y, strength});
                cv::circle(mask, cv::Point(ix, iy), radius, cv::Scalar(0), -1, cv::LINE_8, 0);
            }
        }
        if (rowDone) rowDone(accepted);
    }
    return accepted;
}

}  // namespace velmora::native_bridge
