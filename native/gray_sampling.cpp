// Bilinear gray resampling of a region of an oriented BGRA frame. The region may have fractional
// bounds, so every output pixel is blended straight from its four source neighbours; no whole-frame
// rotation or colour conversion takes place and the cost follows the output size only.
#include "native/vlm_native.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

struct OrientedRegion {
    double x0;
    double y0;
    double spanWidth;
    double spanHeight;
};

// Clamps the region into the oriented frame on its near sides and keeps it at least 2 x 2.
OrientedRegion clampRegion(double orientedWidth, double orientedHeight, double x, double y, double w, double h) {
    const double x0 = std::fmax(0.0, std::fmin(orientedWidth - 2.0, x));
    const double x1 = std::fmin(x + w, orientedWidth);
    const double y0 = std::fmax(0.0, std::fmin(orientedHeight - 2.0, y));
    const double y1 = std::fmin(y + h, orientedHeight);
    return OrientedRegion{x0, y0, std::fmax(x1, x0 + 2.0) - x0, std::fmax(y1, y0 + 2.0) - y0};
}

class BgraFrame {
public:
    BgraFrame(const uint8_t* pixels, int width, int height, int bytesPerRow)
        : pixels_(pixels), width_(width), height_(height), bytesPerRow_(static_cast<size_t>(bytesPerRow)) {}

    double luma(int column, int row) const {
        const uint8_t* p = pixels_ + static_cast<size_t>(row) * bytesPerRow_ + static_cast<size_t>(column) * 4u;
        return 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
    }

    // Bilinear luma at a stored-frame position, clamped into the frame.
    double sample(double sx, double sy) const {
        const double cx = std::fmin(std::fmax(sx, 0.0), static_cast<double>(width_ - 1));
        const double cy = std::fmin(std::fmax(sy, 0.0), static_cast<double>(height_ - 1));
        const int c = static_cast<int>(std::floor(cx));
        const int r = static_cast<int>(std::floor(cy));
        const int c1 = c + 1 < width_ ? c + 1 : width_ - 1;
        const int r1 = r + 1 < height_ ? r + 1 : height_ - 1;
        const double fx = cx - c;
        const double fy = cy - r;
        const double top = (1.0 - fx) * luma(c, r) + fx * luma(c1, r);
        const double bottom = (1.0 - fx) * luma(c, r1) + fx * luma(c1, r1);
        return (1.0 - fy) * top + fy * bottom;
    }

private:
    const uint8_t* pixels_;
    int width_;
    int height_;
    size_t bytesPerRow_;
};

bool samplingArgumentsValid(const uint8_t* bgra, int width, int height, int bytesPerRow, int rotation,
                            int outputWidth, int outputHeight, const uint8_t* output, double x, double y, double w,
                            double h) {
    if (height < 2 || width < 2 || bgra == nullptr || output == nullptr) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return false;
    if (static_cast<int64_t>(bytesPerRow) < 4 * static_cast<int64_t>(width)) return false;
    if (outputWidth < 1 || outputHeight < 1) return false;
    if (!(w >= 2.0) || !(h >= 2.0)) return false;
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

}  // namespace

extern "C" int vlm_opencv_sample_gray_roi_from_bgra(const uint8_t* bgra, int width, int height, int bytes_per_row,
                                                    int rotation_degrees, int output_width, int output_height,
                                                    uint8_t* output, double region_x, double region_y,
                                                    double region_width, double region_height) {
    if (!samplingArgumentsValid(bgra, width, height, bytes_per_row, rotation_degrees, output_width, output_height,
                                output, region_x, region_y, region_width, region_height)) {
        return 0;
    }
    const bool quarterTurn = rotation_degrees == 90 || rotation_degrees == 270;
    const double orientedWidth = quarterTurn ? height : width;
    const double orientedHeight = quarterTurn ? width : height;
    const OrientedRegion region =
        clampRegion(orientedWidth, orientedHeight, region_x, region_y, region_width, region_height);
    const BgraFrame frame(bgra, width, height, bytes_per_row);
    const double storedWidth = width;
    const double storedHeight = height;

    for (int i = 0; i < output_height; ++i) {
        const double oy = region.y0 + region.spanHeight * (i + 0.5) / output_height;
        uint8_t* row = output + static_cast<size_t>(i) * static_cast<size_t>(output_width);
        for (int j = 0; j < output_width; ++j) {
            const double ox = region.x0 + region.spanWidth * (j + 0.5) / output_width;
            double sx = ox;
            double sy = oy;
            switch (rotation_degrees) {
            case 90: sx = oy; sy = storedHeight - ox; break;
            case 180: sx = storedWidth - ox; sy = storedHeight - oy; break;
            case 270: sx = storedWidth - oy; sy = ox; break;
            default: break;
            }
            const double value = std::fmin(std::fmax(frame.sample(sx, sy), 0.0), 255.0);
            row[j] = static_cast<uint8_t>(value);
        }
    }
    return 1;
}
