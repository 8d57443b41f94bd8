/*
 * Works out the analysis size for a display picture and the matrices that lead to it. The picture
 * is fitted into the resolution's box with its proportions kept, and is never enlarged.
 */
#include "wholeframe/core/WholeFrameAnalysisGeometry.h"

#include <algorithm>
#include <cmath>

namespace velmora {

WholeFrameAnalysisGeometry WholeFrameAnalysisGeometry::make(const WholeFrameOrientation& orientation,
                                                            WholeFrameResolution resolution) {
    const double w = static_cast<double>(orientation.displaySize.width);
    const double h = static_cast<double>(orientation.displaySize.height);
    const auto box = targetBox(resolution);
    const bool portrait = w < h;
    const double targetWidth = portrait ? box.shortSide : box.longSide;
    const double targetHeight = portrait ? box.longSide : box.shortSide;
    // The tighter side decides. Fitting 1000 by 333 into 500 by 500 gives a scale of 0.5 and a
    // size of 500 by 167.
    const double scale = std::min(std::min(targetWidth / w, targetHeight / h), 1.0);
    const double aw = std::max(1.0, std::round(scale * w));
    const double ah = std::max(1.0, std::round(scale * h));

    WholeFrameAnalysisGeometry g;
    g.displaySize = orientation.displaySize;
    g.analysisSize = {static_cast<int64_t>(aw), static_cast<int64_t>(ah)};
    // Taken from the rounded sizes, so the two factors can differ slightly: 0.5 and 167/333 in
    // that example.
    g.sx = aw / w;
    g.sy = ah / h;
    g.displayToAnalysis =
        WholeFrameMatrix(std::array<double, 9>{g.sx, 0, (g.sx - 1) * 0.5, 0, g.sy, (g.sy - 1) * 0.5, 0, 0, 1});
    g.encodedToAnalysis = g.displayToAnalysis.multiplied(orientation.encodedToDisplay);
    return g;
}

}  // namespace velmora
