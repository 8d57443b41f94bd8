/*
 * Implements 3x3 row-major transforms of pixel points, with a perspective divide. Both
 * constructors go through the same finiteness check, so products and inverses that overflow throw
 * instead of yielding a matrix. Invertibility is tested only when an inverse is asked for.
 */
#include "wholeframe/core/WholeFrameMatrix.h"

#include <cmath>

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

// Returns a reference to its argument, which may be a temporary; the constructors copy it into m_
// within the same expression.
const std::array<double, 9>& checked(const std::array<double, 9>& m) {
    for (double v : m)
        if (!std::isfinite(v)) throw WholeFrameError::invalidMatrix();
    return m;
}

// The length is checked before any read, so a decoded list of 8 or 10 numbers ends in
// invalidMatrix.
std::array<double, 9> fromVector(const std::vector<double>& v) {
    if (v.size() != 9) throw WholeFrameError::invalidMatrix();
    std::array<double, 9> m{};
    for (int i = 0; i < 9; ++i) m[i] = v[i];
    return m;
}

}  // namespace

WholeFrameMatrix::WholeFrameMatrix(const std::array<double, 9>& elements) : m_(checked(elements)) {}

WholeFrameMatrix::WholeFrameMatrix(const std::vector<double>& elements) : m_(checked(fromVector(elements))) {}

const WholeFrameMatrix& WholeFrameMatrix::identity() {
    static const WholeFrameMatrix kIdentity(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1});
    return kIdentity;
}

WholeFrameMatrix WholeFrameMatrix::translation(double tx, double ty) {
    return WholeFrameMatrix(std::array<double, 9>{1, 0, tx, 0, 1, ty, 0, 0, 1});
}

// The other matrix acts on a point first. With a shift of 5 as this and a doubling as other, x = 1
// becomes 2, then 7; swapped, it becomes 6, then 12.
WholeFrameMatrix WholeFrameMatrix::multiplied(const WholeFrameMatrix& other) const {
    const auto& a = m_;
    const auto& b = other.m_;
    std::array<double, 9> r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            s += a[i * 3 + 0] * b[0 * 3 + j];
            s += a[i * 3 + 1] * b[1 * 3 + j];
            s += a[i * 3 + 2] * b[2 * 3 + j];
            r[i * 3 + j] = s;
        }
    }
    return WholeFrameMatrix(r);
}

WholeFramePixelPoint WholeFrameMatrix::apply(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) throw WholeFrameError::invalidMatrix();
    const auto& m = m_;
    // For an affine matrix w is 1 and the divide changes nothing. With m[6] = -0.01, m[7] = 0 and
    // m[8] = 1, x = 100 gives w = 0, which has no finite image and throws.
    const double w = m[8] + (m[6] * x + m[7] * y);
    if (!std::isfinite(w) || !(std::fabs(w) > 1e-12)) throw WholeFrameError::invalidMatrix();
    const double px = (m[2] + (m[0] * x + m[1] * y)) / w;
    const double py = (m[5] + (m[3] * x + m[4] * y)) / w;
    if (!std::isfinite(px) || !std::isfinite(py)) throw WholeFrameError::invalidMatrix();
    return {px, py};
}

// Divides the adjugate by the determinant; the a-terms are cofactors already transposed, so the
// first row of m times their first column gives d. The limit on d is absolute: scales of 1e-7 on
// both axes give about 1e-14 and throw.
WholeFrameMatrix WholeFrameMatrix::inverse() const {
    const auto& m = m_;
    const double a00 = m[4] * m[8] - m[5] * m[7];
    const double a01 = m[2] * m[7] - m[1] * m[8];
    const double a02 = m[1] * m[5] - m[2] * m[4];
    const double a10 = m[5] * m[6] - m[3] * m[8];
    const double a11 = m[0] * m[8] - m[2] * m[6];
    const double a12 = m[2] * m[3] - m[0] * m[5];
    const double a20 = m[3] * m[7] - m[4] * m[6];
    const double a21 = m[1] * m[6] - m[0] * m[7];
    const double a22 = m[0] * m[4] - m[1] * m[3];
    const double d = (m[0] * a00 + m[1] * a10) + m[2] * a20;
    if (!std::isfinite(d) || !(std::fabs(d) > 1e-12)) throw WholeFrameError::invalidMatrix();
    return WholeFrameMatrix(
        std::array<double, 9>{a00 / d, a01 / d, a02 / d, a10 / d, a11 / d, a12 / d, a20 / d, a21 / d, a22 / d});
}

// Maps a point through a, applies this matrix, then maps back, giving the same transform in the
// coordinates a starts from. If a doubles and this shifts by 10, x = 3 goes to 6, 16, then 8: a
// shift of 5.
WholeFrameMatrix WholeFrameMatrix::conjugated(const WholeFrameMatrix& a) const {
    return a.inverse().multiplied(*this).multiplied(a);
}

Json JsonCodec<WholeFrameMatrix>::encode(const WholeFrameMatrix& m) {
    return Json{{"elements", Json(std::vector<double>(m.elements().begin(), m.elements().end()))}};
}

// The vector constructor applies the length and finiteness checks to decoded data too.
WholeFrameMatrix JsonCodec<WholeFrameMatrix>::decode(const Json& j) {
    return WholeFrameMatrix(getField<std::vector<double>>(j, "elements"));
}

}  // namespace velmora
