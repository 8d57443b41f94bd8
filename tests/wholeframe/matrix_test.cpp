/*
 * These tests check the 3 x 3 matrix type, the similarity that is turned into such a matrix, and
 * the angle unwrapping used beside them. The common rule is that no operation may hand back a
 * non-finite or unusable result: it throws invalidMatrix instead. Results with simple numbers are
 * compared exactly, the others within a small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameSimilarity.h"

using namespace velmora;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// False means either that nothing was thrown or that the error had another kind. An exception of a
// different type is not caught here and fails the test by itself.
bool throwsInvalidMatrix(const std::function<void()>& f) {
    try {
        f();
    } catch (const WholeFrameError& e) {
        return e.kind() == WholeFrameError::Case::invalidMatrix;
    }
    return false;
}

WholeFrameMatrix scale(double s) { return WholeFrameMatrix(std::array<double, 9>{s, 0, 0, 0, s, 0, 0, 0, 1}); }

void expectNear(const WholeFrameMatrix& a, const WholeFrameMatrix& b, double tolerance = 1e-12) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

}  // namespace

TEST(WholeFrameMatrix, HoldsExactlyNineFiniteElements) {
    // The array constructor fixes the count of nine at compile time; from a vector the count has
    // to be checked at run time.
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix(std::vector<double>(8, 1.0)); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix(std::vector<double>(10, 1.0)); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, kNaN}); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix(std::vector<double>{1, kInf, 0, 0, 1, 0, 0, 0, 1}); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix::translation(kNaN, 0); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { JsonCodec<WholeFrameMatrix>::decode(Json::parse(R"({"elements": [1,2,3]})")); }));
}

TEST(WholeFrameMatrix, ComposesRightToLeft) {
    const WholeFrameMatrix m = scale(2);
    EXPECT_EQ(WholeFrameMatrix::identity().multiplied(m), m);
    EXPECT_EQ(m.multiplied(WholeFrameMatrix::identity()), m);
    const auto shift = WholeFrameMatrix::translation(1, 0);
    // The argument is applied first: doubling 1 and then adding 1 gives 3, while the other order
    // gives (1 + 1) * 2 = 4.
    EXPECT_EQ(shift.multiplied(m).apply(1, 0), (WholeFramePixelPoint{3, 0}));
    EXPECT_EQ(m.multiplied(shift).apply(1, 0), (WholeFramePixelPoint{4, 0}));
    // Both factors are finite, but 1e400 exceeds the range of a double, so the product must be
    // checked as well as the inputs.
    EXPECT_TRUE(throwsInvalidMatrix([] { scale(1e200).multiplied(scale(1e200)); }));
}

TEST(WholeFrameMatrix, PointMappingRefusesTinyDivisorsAndNonFiniteInput) {
    // With these rows the divisor is the last element. Exactly 1e-12 is still refused and 2e-12 is
    // accepted. Even then 1e300 / 2e-12 = 5e311 overflows, so the quotient needs a check of its
    // own.
    const WholeFrameMatrix atThreshold(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1e-12});
    EXPECT_TRUE(throwsInvalidMatrix([&] { atThreshold.apply(0, 0); }));
    const WholeFrameMatrix aboveThreshold(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 2e-12});
    EXPECT_EQ(aboveThreshold.apply(0, 0), (WholeFramePixelPoint{0, 0}));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix::identity().apply(kNaN, 0); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix::identity().apply(kInf, 0); }));
    // A finite divisor that still overflows the result.
    EXPECT_TRUE(throwsInvalidMatrix([&] { aboveThreshold.apply(1e300, 0); }));
}

TEST(WholeFrameMatrix, InverseAndConjugation) {
    EXPECT_TRUE(throwsInvalidMatrix([] {
        WholeFrameMatrix(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 0}).inverse();
    }));
    EXPECT_EQ(WholeFrameMatrix::translation(3, -4).inverse(), WholeFrameMatrix::translation(-3, 4));
    const WholeFrameMatrix m(std::array<double, 9>{1.2, -0.3, 14, 0.25, 0.9, -7, 1e-4, -2e-4, 1});
    expectNear(m.multiplied(m.inverse()), WholeFrameMatrix::identity());
    // Conjugation applies the given matrix, then this one, then the inverse of the given one: x
    // becomes 0.5 x, then 0.5 x + 10, then x + 20. A shift of 10 at half size is thus 20 at full
    // size. A scale of 0 has no inverse and is refused.
    EXPECT_EQ(WholeFrameMatrix::translation(10, 0).conjugated(scale(0.5)), WholeFrameMatrix::translation(20, 0));
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameMatrix::identity().conjugated(scale(0)); }));
}

TEST(WholeFrameSimilarity, BecomesAMatrixAboutTheOriginOrACentre) {
    // The last field is the logarithm of the scale, so log 2 doubles lengths. With a quarter turn,
    // (1, 0) ends at (0, 2).
    const WholeFrameSimilarity s{0, 0, std::numbers::pi / 2, std::log(2.0)};
    const auto p = s.matrix().apply(1, 0);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 2, 1e-12);
    EXPECT_EQ(WholeFrameSimilarity{}.matrix(), WholeFrameMatrix::identity());
    // About a centre the centre itself only moves by the translation.
    const WholeFrameSimilarity t{5, -3, 0.3, 0.1};
    const auto c = t.matrix({100, 50}).apply(100, 50);
    EXPECT_NEAR(c.x, 105, 1e-9);
    EXPECT_NEAR(c.y, 47, 1e-9);
    // e^1000 overflows, so finite fields can still give an invalid matrix.
    EXPECT_TRUE(throwsInvalidMatrix([] { WholeFrameSimilarity{0, 0, 0, 1000}.matrix(); }));
}

TEST(UnwrapAngleNear, ReturnsTheCongruentAngleNearestTheReference) {
    // The result may lie outside -pi to pi, since it follows the reference: -3 near 3 becomes -3 +
    // 2 pi, about 3.283.
    EXPECT_NEAR(unwrapAngleNear(7.0, 0.0), 7.0 - 2 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(unwrapAngleNear(-3.0, 3.0), 3.2831853071795862, 1e-12);
    // pi and -pi are equally far from 0; in this tie the input is kept.
    EXPECT_NEAR(unwrapAngleNear(std::numbers::pi, 0.0), std::numbers::pi, 1e-15);
    EXPECT_TRUE(throwsInvalidMatrix([] { unwrapAngleNear(kNaN, 0); }));
    EXPECT_TRUE(throwsInvalidMatrix([] { unwrapAngleNear(0, kInf); }));
}
