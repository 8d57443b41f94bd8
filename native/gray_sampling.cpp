// Bilinear gray resampling of a region of an oriented BGRA frame. The region may have fractional
// bounds, so every output pixel is blended straight from its four source neighbours; no whole-frame
// rotation or colour conversion takes place and the cost follows the output size only.
//
// The source position of an output pixel is separable: one stored axis follows the output row, the
// other the output column (which is which depends on the rotation). So the neighbours and weights of
// each output row and column are worked out once, and the luma of the stored pixels along the line
// an output row reads is computed once and kept while the next output rows read the same line. Every
// value is blended with the same arithmetic in the same order as a pixel-by-pixel evaluation, so the
// output is the same to the last bit.
#include "native/vlm_native.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The two stored neighbours of a clamped position along one stored axis, and the weight of the second.
struct Neighbours {
    int low;
    int high;
    double weight;
};

Neighbours neighbours(double position, int size) {
    const double clamped = std::fmin(std::fmax(position, 0.0), static_cast<double>(size - 1));
    const int low = static_cast<int>(std::floor(clamped));
    return Neighbours{low, low + 1 < size ? low + 1 : size - 1, clamped - low};
}

double luma(const uint8_t* p) { return 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]; }

// The luma of the stored pixels along one stored line (a row, or for a quarter turn a column) at the
// positions the output columns read, kept for the output rows that read the same line.
class LineCache {
public:
    LineCache(const uint8_t* pixels, size_t bytesPerRow, bool lineIsColumn, const std::vector<Neighbours>& along)
        : pixels_(pixels), bytesPerRow_(bytesPerRow), lineIsColumn_(lineIsColumn) {
        int first = along.front().low, last = along.front().high;
        for (const Neighbours& n : along) {
            first = n.low < first ? n.low : first;
            last = n.high > last ? n.high : last;
        }
        // A short contiguous stretch is read whole; a long sparse one only where an output column reads it.
        const size_t span = static_cast<size_t>(last - first + 1);
        const bool contiguous = span <= 2 * along.size();
        for (size_t j = 0; j < along.size(); ++j) {
            if (contiguous) {
                lowAt_.push_back(static_cast<uint32_t>(along[j].low - first));
                highAt_.push_back(static_cast<uint32_t>(along[j].high - first));
            } else {
                lowAt_.push_back(static_cast<uint32_t>(2 * j));
                highAt_.push_back(static_cast<uint32_t>(2 * j + 1));
            }
        }
        for (size_t k = 0; k < (contiguous ? span : 2 * along.size()); ++k)
            positions_.push_back(contiguous ? first + static_cast<int>(k)
                                            : (k % 2 == 0 ? along[k / 2].low : along[k / 2].high));
        for (auto& slot : slots_) slot.values.resize(positions_.size());
    }

    // The line's luma values; the slot not holding `keep` is reused.
    const double* line(int index, int keep) {
        for (auto& slot : slots_)
            if (slot.index == index) return slot.values.data();
        Slot& slot = slots_[0].index == keep ? slots_[1] : slots_[0];
        slot.index = index;
        const size_t step = lineIsColumn_ ? bytesPerRow_ : 4u;
        const uint8_t* base = lineIsColumn_ ? pixels_ + static_cast<size_t>(index) * 4u
                                            : pixels_ + static_cast<size_t>(index) * bytesPerRow_;
        for (size_t k = 0; k < positions_.size(); ++k)
            slot.values[k] = luma(base + static_cast<size_t>(positions_[k]) * step);
        return slot.values.data();
    }

    const std::vector<uint32_t>& lowAt() const { return lowAt_; }
    const std::vector<uint32_t>& highAt() const { return highAt_; }

private:
    struct Slot {
        int index = -1;
        std::vector<double> values;
    };
    const uint8_t* pixels_;
    size_t bytesPerRow_;
    bool lineIsColumn_;
    std::vector<int> positions_;
    std::vector<uint32_t> lowAt_;
    std::vector<uint32_t> highAt_;
    Slot slots_[2];
};

// The blend of luma values lies in [0, 255]; the clamp only guards the conversion (and compiles to
// two instructions, where fmin and fmax are calls).
uint8_t toByte(double value) { return static_cast<uint8_t>(value < 0.0 ? 0.0 : (value > 255.0 ? 255.0 : value)); }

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
    const double storedWidth = width;
    const double storedHeight = height;

    // The stored position each output column and each output row maps to: without a quarter turn the
    // column gives the stored x and the row the stored y, with one the other way round.
    std::vector<Neighbours> byColumn, byRow;
    byColumn.reserve(static_cast<size_t>(output_width));
    byRow.reserve(static_cast<size_t>(output_height));
    for (int j = 0; j < output_width; ++j) {
        const double ox = region.x0 + region.spanWidth * (j + 0.5) / output_width;
        switch (rotation_degrees) {
        case 90: byColumn.push_back(neighbours(storedHeight - ox, height)); break;
        case 180: byColumn.push_back(neighbours(storedWidth - ox, width)); break;
        case 270: byColumn.push_back(neighbours(ox, height)); break;
        default: byColumn.push_back(neighbours(ox, width)); break;
        }
    }
    for (int i = 0; i < output_height; ++i) {
        const double oy = region.y0 + region.spanHeight * (i + 0.5) / output_height;
        switch (rotation_degrees) {
        case 90: byRow.push_back(neighbours(oy, width)); break;
        case 180: byRow.push_back(neighbours(storedHeight - oy, height)); break;
        case 270: byRow.push_back(neighbours(storedWidth - oy, width)); break;
        default: byRow.push_back(neighbours(oy, height)); break;
        }
    }

    // An output row reads two stored lines: two stored rows, or with a quarter turn two stored columns.
    LineCache lines(bgra, static_cast<size_t>(bytes_per_row), quarterTurn, byColumn);
    const uint32_t* lowAt = lines.lowAt().data();
    const uint32_t* highAt = lines.highAt().data();
    for (int i = 0; i < output_height; ++i) {
        const Neighbours across = byRow[static_cast<size_t>(i)];
        const double* first = lines.line(across.low, across.high);
        const double* second = lines.line(across.high, across.low);
        uint8_t* row = output + static_cast<size_t>(i) * static_cast<size_t>(output_width);
        const double a = across.weight;
        if (!quarterTurn) {
            // The lines are the stored rows above and below; the output column gives x.
            for (int j = 0; j < output_width; ++j) {
                const double fx = byColumn[static_cast<size_t>(j)].weight;
                const double top = (1.0 - fx) * first[lowAt[j]] + fx * first[highAt[j]];
                const double bottom = (1.0 - fx) * second[lowAt[j]] + fx * second[highAt[j]];
                row[j] = toByte((1.0 - a) * top + a * bottom);
            }
        } else {
            // The lines are the stored columns left and right; the output column gives y.
            for (int j = 0; j < output_width; ++j) {
                const double fy = byColumn[static_cast<size_t>(j)].weight;
                const double top = (1.0 - a) * first[lowAt[j]] + a * second[lowAt[j]];
                const double bottom = (1.0 - a) * first[highAt[j]] + a * second[highAt[j]];
                row[j] = toByte((1.0 - fy) * top + fy * bottom);
            }
        }
    }
    return 1;
}
