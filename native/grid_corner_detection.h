#ifndef VELMORA_NATIVE_GRID_CORNER_DETECTION_H
#define VELMORA_NATIVE_GRID_CORNER_DETECTION_H
// The grid corner top-up behind wf_detect_grid_corners. Internal: callers use vlm_native.h.
#include "native/vlm_native.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::native_bridge {

struct GridCornerRequest {
    const uint8_t* gray = nullptr;
    int width = 0;
    int height = 0;
    int gridColumns = 1;
    int gridRows = 1;
    int perCellQuota = 1;
    const WFPoint* existing = nullptr;
    int existingCount = 0;
    double qualityLevel = 0.01;
    double minDistance = 1.0;
    double minResponse = 0.0;
    int capacity = 1;
};

// How each cell's corners are found.
enum class GridCornerPath {
    // cv::goodFeaturesToTrack on the cell, after one cv::cornerMinEigenVal of the whole frame for the
    // responses: the plain form, kept as the yardstick of the fast one.
    reference,
    // The same corners and responses from MinEigenMap and CellCornerSelection, which share their
    // buffers across the cells and skip OpenCV's full-size intermediate images.
    fast,
};

// The corner responses of one frame that do not depend on the points already tracked in it: the
// frame's map (cornerMinEigenVal of the whole image) and the map of each cell's own image, cells in
// row-major order. Made ahead of the detection, possibly on another thread, by the fast path only.
struct GridCornerMaps {
    int gridColumns = 0;
    int gridRows = 0;
    cv::Mat frame;
    std::vector<cv::Mat> cells;
};

// Fast-path maps of `image` (8-bit, packed, at least 16 x 16) for the given grid, into `maps`, whose
// buffers are reused when they have the sizes needed. May throw.
void computeGridCornerMaps(const cv::Mat& image, int gridColumns, int gridRows, GridCornerMaps& maps);

// The path wf_detect_grid_corners takes: the fast one reproduces OpenCV 4.6's arithmetic, so any
// other OpenCV falls back to the reference.
GridCornerPath defaultGridCornerPath();

// Arguments already validated. Returns the accepted corners, at most `capacity`. May throw
// (OpenCV error, allocation failure); the entry catches. With `maps` (made by computeGridCornerMaps
// for this image and grid) the fast path reads the responses from them instead of computing them;
// the corners are the same.
// Called after each row of cells with every corner accepted so far. Cells are searched row by
// row, so these corners are final: a later row only appends.
using GridRowDone = std::function<void(const std::vector<WFPoint>& accepted)>;

std::vector<WFPoint> detectGridCorners(const GridCornerRequest& request, GridCornerPath path,
                                       const GridCornerMaps* maps = nullptr, const GridRowDone& rowDone = {});

}  // namespace velmora::native_bridge

#endif
