/*
 * Turns one decoded BGRA picture into the 8-bit grey picture at analysis size that motion analysis
 * works on. The frame description supplies the expected encoded size and the encoded-to-analysis
 * matrix. That matrix is inverted, so each output pixel looks up its own source position and no
 * output pixel is left unfilled.
 */
#include "wholeframe/WholeFrameGrayFrame.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "wholeframe/WholeFrameError.h"

namespace velmora {
namespace {

// Reads the bytes in B, G, R order and skips the fourth. The weights add up to 1, so the result
// stays within 0 to 255.
inline double luma(const uint8_t* row, int column) {
    const uint8_t* p = row + 4 * static_cast<ptrdiff_t>(column);
    return static_cast<double>(p[0]) * 0.114 + static_cast<double>(p[1]) * 0.587 + static_cast<double>(p[2]) * 0.299;
}

}  // namespace

WholeFrameGrayFrame WholeFrameGrayFrame::make(const cv::Mat& bgra, const WholeFrameAnalysisFrame& frame) {
    const auto& encoded = frame.orientation.encodedSize;
    if (bgra.type() != CV_8UC4 || bgra.dims != 2 || bgra.cols != encoded.width || bgra.rows != encoded.height)
        throw WholeFrameError::sourceChanged();
    if (bgra.data == nullptr) throw WholeFrameError::readerFailure("像素地址为空");

    // Only the first six elements are used below, which relies on the matrix being affine with a
    // last row of 0, 0, 1.
    const auto m = frame.geometry.encodedToAnalysis.inverse().elements();
    const int aw = static_cast<int>(frame.geometry.analysisSize.width);
    const int ah = static_cast<int>(frame.geometry.analysisSize.height);
    const int w = bgra.cols, h = bgra.rows;
    const double maxX = w - 1, maxY = h - 1;

    WholeFrameGrayFrame gray{frame, std::vector<uint8_t>(static_cast<size_t>(aw) * static_cast<size_t>(ah), 0)};
    uint8_t* out = gray.pixels.data();

    // Each output pixel depends only on its own position, so rows can be
    // shared among threads without changing a single value.
    cv::parallel_for_(cv::Range(0, ah), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            uint8_t* dst = out + static_cast<size_t>(y) * static_cast<size_t>(aw);
            for (int x = 0; x < aw; ++x) {
                // With no rotation and a scale of 0.5, output x = 0 gives sx = 0.5, so columns 0
                // and 1 are averaged.
                double sx = m[0] * x + m[1] * y + m[2];
                double sy = m[3] * x + m[4] * y + m[5];
                sx = std::clamp(sx, 0.0, maxX);
                sy = std::clamp(sy, 0.0, maxY);
                // The clamp above makes both values non-negative, so the cast rounds down. On the
                // last column x1 equals x0, which keeps the read inside the row.
                const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
                const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                const double fx = sx - x0, fy = sy - y0;
                const uint8_t* r0 = bgra.ptr<uint8_t>(y0);
                const uint8_t* r1 = bgra.ptr<uint8_t>(y1);
                const double v = (1 - fy) * ((1 - fx) * luma(r0, x0) + fx * luma(r0, x1)) +
                                 fy * ((1 - fx) * luma(r1, x0) + fx * luma(r1, x1));
                dst[x] = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
            }
        }
    });
    return gray;
}

}  // namespace velmora
