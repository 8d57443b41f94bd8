/*
 * Measures how widely a point set spreads over a frame. Each point marks one grid cell and one
 * quadrant in a bitset, so duplicates count once, and the hull fraction comes from
 * WholeFrameMotionBridge.
 */
#include "wholeframe/core/WholeFrameCoverage.h"

#include <bitset>
#include <cmath>

#include "wholeframe/core/WholeFrameMotionBridge.h"

namespace velmora {

int WholeFrameCoverage::cellID(int64_t width, int64_t height, double x, double y) {
    const int columns = gridColumns(width, height);
    const int rows = gridRows(width, height);
    // Clamp through comparisons that also send a NaN to cell 0 instead of
    // into an undefined integer conversion.
    auto clampIndex = [](double v, int count) {
        if (!(v > 0)) return 0;
        if (!(v < count - 1)) return count - 1;
        return static_cast<int>(v);
    };
    // At width 1920 with 8 columns, x = 500 gives 2.08 and so column 2, while x = 1920 gives 8 and
    // clamps to column 7.
    const int column = clampIndex(std::trunc(x * columns / static_cast<double>(width)), columns);
    const int row = clampIndex(std::trunc(y * rows / static_cast<double>(height)), rows);
    return row * columns + column;
}

WholeFrameCoverage WholeFrameCoverage::measure(const std::vector<WholeFramePixelPoint>& points, int64_t width,
                                               int64_t height) {
    std::bitset<kTotalCells> cells;
    std::bitset<4> quadrantCodes;
    const double halfWidth = static_cast<double>(width) / 2;
    const double halfHeight = static_cast<double>(height) / 2;
    for (const auto& p : points) {
        cells.set(static_cast<size_t>(cellID(width, height, p.x, p.y)));
        // The code runs from 0 to 3, one bit per axis. A point on a centre line counts to the
        // right or lower half, and a NaN coordinate adds 0.
        quadrantCodes.set((p.x >= halfWidth ? 1 : 0) + (p.y >= halfHeight ? 2 : 0));
    }
    WholeFrameCoverage c;
    c.occupiedCells = static_cast<int64_t>(cells.count());
    c.quadrants = static_cast<int64_t>(quadrantCodes.count());
    c.hullFraction = WholeFrameMotionBridge::hullCoverage(points, width, height);
    return c;
}

}  // namespace velmora
