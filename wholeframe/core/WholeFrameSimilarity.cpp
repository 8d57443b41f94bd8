/*
 * Converts between the four motion parameters and a matrix, and keeps angles continuous across the
 * wrap at pi.
 */
#include "wholeframe/core/WholeFrameSimilarity.h"

#include <cmath>

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

WholeFrameMatrix WholeFrameSimilarity::matrix(WholeFramePixelPoint centre) const {
    const double s = std::exp(logScale);
    const double c = std::cos(rotation);
    const double n = std::sin(rotation);
    const double cx = centre.x, cy = centre.y;
    const double sc = s * c, sn = s * n;
    // The last column cancels the shift that scaling and rotating cause at `centre`, so the centre
    // itself moves by exactly (tx, ty).
    return WholeFrameMatrix(std::array<double, 9>{
        sc, -sn, tx + (cy * sn + cx * (1 - sc)),
        sn, sc, ty + (cy * (1 - sc) - cx * sn),
        0, 0, 1});
}

double unwrapAngleNear(double angle, double reference) {
    if (!std::isfinite(angle) || !std::isfinite(reference)) throw WholeFrameError::invalidMatrix();
    const double d = angle - reference;
    // Angle -3.1 near reference 3.1 has d = -6.2, which wraps to about 0.083 and gives 3.183.
    return reference + std::atan2(std::sin(d), std::cos(d));
}

}  // namespace velmora
