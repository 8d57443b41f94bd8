#pragma once
// 3 x 3 projective matrix of the whole-frame engine, row-major, acting on
// column vectors (x, y, 1). a.multiplied(b) is a·b: b is applied first.
// Every element is finite; every operation that would break that, or divide
// by a (near) zero, throws WholeFrameError.invalidMatrix.

#include <array>
#include <vector>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFramePixelPoint.h"

namespace velmora {

class WholeFrameMatrix {
public:
    // Throws invalidMatrix unless there are exactly nine finite elements.
    explicit WholeFrameMatrix(const std::vector<double>& elements);
    explicit WholeFrameMatrix(const std::array<double, 9>& elements);

    static const WholeFrameMatrix& identity();
    static WholeFrameMatrix translation(double tx, double ty);

    const std::array<double, 9>& elements() const { return m_; }
    double operator[](int i) const { return m_[i]; }

    WholeFrameMatrix multiplied(const WholeFrameMatrix& other) const;
    WholeFramePixelPoint apply(double x, double y) const;
    WholeFramePixelPoint apply(const WholeFramePixelPoint& p) const { return apply(p.x, p.y); }
    WholeFrameMatrix inverse() const;
    // a⁻¹·self·a: a motion measured in a's target frame, expressed in its source frame.
    WholeFrameMatrix conjugated(const WholeFrameMatrix& a) const;

    friend bool operator==(const WholeFrameMatrix& a, const WholeFrameMatrix& b) { return a.m_ == b.m_; }

private:
    std::array<double, 9> m_;
};

template <>
struct JsonCodec<WholeFrameMatrix> {
    static Json encode(const WholeFrameMatrix& m);
    static WholeFrameMatrix decode(const Json& j);
};

}  // namespace velmora
