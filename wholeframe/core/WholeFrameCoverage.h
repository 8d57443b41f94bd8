#pragma once
// How well a set of points covers an analysis frame: a 48-cell grid (8 x 6,
// or 6 x 8 for portrait frames), the four quadrants and the convex hull.

#include <cstdint>
#include <vector>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFramePixelPoint.h"

namespace velmora {

struct WholeFrameCoverage {
    static constexpr int kTotalCells = 48;

    int64_t occupiedCells = 0;
    int64_t totalCells = kTotalCells;
    int64_t quadrants = 0;
    double hullFraction = 0;

    static int gridColumns(int64_t width, int64_t height) { return width < height ? 6 : 8; }
    static int gridRows(int64_t width, int64_t height) { return width < height ? 8 : 6; }

    // Row-major cell number 0...47 of a point; coordinates outside the frame clamp.
    static int cellID(int64_t width, int64_t height, double x, double y);
    static WholeFrameCoverage measure(const std::vector<WholeFramePixelPoint>& points, int64_t width, int64_t height);

    friend bool operator==(const WholeFrameCoverage&, const WholeFrameCoverage&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("occupiedCells", s.occupiedCells);
        f("totalCells", s.totalCells);
        f("quadrants", s.quadrants);
        f("hullFraction", s.hullFraction);
    }
};

VELMORA_RECORD_CODEC(WholeFrameCoverage);

}  // namespace velmora
