/*
 * Turns a stored picture size and its affine transform into an upright display size and a pixel
 * mapping. The transform is validated first, then the picture's corners are mapped to find the
 * bounding box, whose extent gives the display size and whose minimum gives the shift to the
 * origin.
 */
#include "wholeframe/core/WholeFrameOrientation.h"

#include <algorithm>
#include <cmath>

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-7; }

}  // namespace

WholeFrameOrientation WholeFrameOrientation::make(int64_t encodedWidth, int64_t encodedHeight,
                                                  const WholeFrameAffineTransform& t) {
    for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty})
        if (!std::isfinite(v)) throw WholeFrameError::unsupportedOrientation();

    // Unit columns at right angles with integer entries leave only 0 and ±1. A 45 degree turn
    // passes the length and angle tests but fails on 0.707.
    const bool quarterTurnOrMirror = std::fabs(std::hypot(t.a, t.b) - 1) < 1e-7 &&
                                     std::fabs(std::hypot(t.c, t.d) - 1) < 1e-7 &&
                                     std::fabs(t.a * t.c + t.b * t.d) < 1e-7 && nearInteger(t.a) &&
                                     nearInteger(t.b) && nearInteger(t.c) && nearInteger(t.d);
    if (!quarterTurnOrMirror) throw WholeFrameError::unsupportedOrientation();

    // A negative stored size would be flipped into a positive display size by
    // the bounding box below; no decoder delivers one, so refuse it.
    if (encodedWidth < 1 || encodedHeight < 1) throw WholeFrameError::invalidSize();

    const double w = static_cast<double>(encodedWidth), h = static_cast<double>(encodedHeight);
    // These are the outer corners of the picture area, not pixel centres, so the box extent equals
    // the full size.
    const double xs[4] = {0, w, 0, w};
    const double ys[4] = {0, 0, h, h};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        const double x = t.a * xs[i] + t.c * ys[i] + t.tx;
        const double y = t.b * xs[i] + t.d * ys[i] + t.ty;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // For 1920x1080 with a=0, b=1, c=-1, d=0, x spans -1080 to 0 and y spans 0 to 1920, giving
    // 1080x1920.
    const double displayWidth = std::round(maxX - minX);
    const double displayHeight = std::round(maxY - minY);
    if (!(displayWidth >= 1) || !(displayHeight >= 1)) throw WholeFrameError::invalidSize();

    WholeFrameOrientation o;
    o.encodedSize = {encodedWidth, encodedHeight};
    o.displaySize = {static_cast<int64_t>(displayWidth), static_cast<int64_t>(displayHeight)};
    o.rotationRadians = std::atan2(t.b, t.a);
    // True when the determinant is negative.
    o.mirrored = t.a * t.d < t.b * t.c;
    o.preferredTransform = WholeFrameMatrix(std::array<double, 9>{t.a, t.c, t.tx, t.b, t.d, t.ty, 0, 0, 1});
    // Cancels whatever offset the transform carried; preferredTransform keeps it.
    const auto moved = WholeFrameMatrix::translation(-minX, -minY).multiplied(o.preferredTransform);
    // Applied right to left: centres become edge coordinates and back. In the quarter turn above,
    // pixel (0, 0) lands on (1079, 0).
    o.encodedToDisplay =
        WholeFrameMatrix::translation(-0.5, -0.5).multiplied(moved).multiplied(WholeFrameMatrix::translation(0.5, 0.5));
    return o;
}

}  // namespace velmora
