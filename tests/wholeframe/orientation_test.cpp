/*
 * Checks how an encoded picture is turned or mirrored for display and then scaled down for
 * analysis. A container transform and a picture size first give an orientation; the analysis
 * geometry is built from that orientation and a target resolution, so errors in the first step
 * carry into the second. Coordinates name pixel centres, which puts a picture's outer edges half a
 * pixel beyond its first and last pixels, and the expected offsets follow from that. Transforms
 * that are not quarter turns or mirrors, and empty sizes, must be refused with a particular error.
 */
#include <gtest/gtest.h>

#include "tests/wholeframe/wholeframe_test_support.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "wholeframe/core/WholeFrameAnalysisGeometry.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameOrientation.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The order matters: the loops below cast 0 to 3 to a Corner and use the same number to index a
// row's expected corners.
enum Corner { TL, TR, BL, BR };

WholeFramePixelPoint cornerOf(Corner c, const WholeFrameSize& s) {
    // The last pixel's centre is at size - 1, so the bottom right corner of a 1920 x 1080 picture
    // is (1919, 1079).
    const double r = static_cast<double>(s.width - 1), b = static_cast<double>(s.height - 1);
    switch (c) {
    case TL: return {0, 0};
    case TR: return {r, 0};
    case BL: return {0, b};
    case BR: return {r, b};
    }
    return {};
}

}  // namespace

// Each row names where the encoded picture's four corner pixels must appear
// on screen (x right, y down), e.g. a clockwise quarter turn carries the top
// edge to the right edge.
TEST(WholeFrameOrientation, EveryQuarterTurnAndMirrorPutsCornerPixelsOnTheRightDisplayCorners) {
    struct Row {
        const char* name;
        WholeFrameAffineTransform t;
        bool swaps;
        // True where a*d - b*c is negative. The transpose gives 0*0 - 1*1 = -1, whereas the
        // clockwise quarter turn gives 0*0 - 1*(-1) = 1, although both swap width and height.
        bool mirrored;
        Corner tl, tr, bl, br;  // display corner of the encoded TL, TR, BL, BR pixel
    };
    // For the clockwise quarter turn, a pixel (x, y) lands on (1079 - y, x): the encoded top left
    // (0, 0) goes to (1079, 0), the display's top right, and the bottom left (0, 1079) goes to (0,
    // 0).
    const Row rows[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, false, false, TL, TR, BL, BR},
        {"clockwise 90", {0, 1, -1, 0, 1080, 0}, true, false, TR, BR, TL, BL},
        {"180", {-1, 0, 0, -1, 1920, 1080}, false, false, BR, BL, TR, TL},
        {"clockwise 270", {0, -1, 1, 0, 0, 1920}, true, false, BL, TL, BR, TR},
        {"mirror left-right", {-1, 0, 0, 1, 1920, 0}, false, true, TR, TL, BR, BL},
        {"mirror top-bottom", {1, 0, 0, -1, 0, 1080}, false, true, BL, BR, TL, TR},
        {"transpose", {0, 1, 1, 0, 0, 0}, true, true, TL, BL, TR, BR},
        {"anti-transpose", {0, -1, -1, 0, 1080, 1920}, true, true, BR, TR, BL, TL},
    };
    const WholeFrameSize encoded{1920, 1080};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto o = WholeFrameOrientation::make(1920, 1080, row.t);
        const WholeFrameSize display = row.swaps ? WholeFrameSize{1080, 1920} : WholeFrameSize{1920, 1080};
        EXPECT_EQ(o.displaySize, display);
        EXPECT_EQ(o.mirrored, row.mirrored);
        const Corner expected[4] = {row.tl, row.tr, row.bl, row.br};
        for (int c = 0; c < 4; ++c) {
            const auto p = o.encodedToDisplay.apply(cornerOf(static_cast<Corner>(c), encoded));
            const auto want = cornerOf(expected[c], display);
            EXPECT_NEAR(p.x, want.x, 1e-9) << "corner " << c;
            EXPECT_NEAR(p.y, want.y, 1e-9) << "corner " << c;
        }
        // The translation only places the picture; it never changes the mapping.
        auto shifted = row.t;
        // For the clockwise quarter turn tx becomes 1117, yet the offset in encodedToDisplay must
        // remain 1079. The comparison is exact, without a tolerance.
        shifted.tx += 37;
        shifted.ty -= 11;
        EXPECT_EQ(WholeFrameOrientation::make(1920, 1080, shifted).encodedToDisplay, o.encodedToDisplay);

        for (auto resolution : enumAllCases<WholeFrameResolution>()) {
            const auto g = WholeFrameAnalysisGeometry::make(o, resolution);
            const double right = static_cast<double>(g.analysisSize.width) - 0.5;
            const double bottom = static_cast<double>(g.analysisSize.height) - 0.5;
            for (int c = 0; c < 4; ++c) {
                // Scaling keeps the outer edges in place, not the corner pixels' centres, so a
                // centre may fall slightly below 0. At a scale of 2/3, coordinate 0 goes to -1/6,
                // which is why the lower bound is -0.5.
                const auto a = g.encodedToAnalysis.apply(cornerOf(static_cast<Corner>(c), encoded));
                EXPECT_GE(a.x, -0.5);
                EXPECT_LE(a.x, right);
                EXPECT_GE(a.y, -0.5);
                EXPECT_LE(a.y, bottom);
            }
            // The picture's outer edges meet the analysis picture's outer edges.
            const auto edge = g.displayToAnalysis.apply(static_cast<double>(display.width) - 0.5,
                                                        static_cast<double>(display.height) - 0.5);
            EXPECT_NEAR(edge.x, right, 1e-9);
            EXPECT_NEAR(edge.y, bottom, 1e-9);
        }
    }
}

TEST(WholeFrameOrientation, ReportsRotationAndTheDocumentedMatrices) {
    const auto quarter = WholeFrameOrientation::make(1920, 1080, {0, 1, -1, 0, 1080, 0});
    EXPECT_NEAR(quarter.rotationRadians, std::numbers::pi / 2, 1e-15);
    // The two matrices differ by one in the offset: preferredTransform keeps the container's 1080,
    // which places the picture's edge, while encodedToDisplay uses 1079, which places the centre
    // of the last pixel.
    EXPECT_EQ(quarter.encodedToDisplay, WholeFrameMatrix(std::array<double, 9>{0, -1, 1079, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(quarter.preferredTransform, WholeFrameMatrix(std::array<double, 9>{0, -1, 1080, 1, 0, 0, 0, 0, 1}));
    const auto half = WholeFrameOrientation::make(1920, 1080, {-1, 0, 0, -1, 1920, 1080});
    EXPECT_NEAR(half.rotationRadians, std::numbers::pi, 1e-15);
    EXPECT_EQ(half.encodedToDisplay, WholeFrameMatrix(std::array<double, 9>{-1, 0, 1919, 0, -1, 1079, 0, 0, 1}));
    const auto mirror = WholeFrameOrientation::make(1920, 1080, {-1, 0, 0, 1, 1920, 0});
    EXPECT_TRUE(mirror.mirrored);
    // The angle is that of the transformed x axis, which points left here just as in the half
    // turn. Rotation alone can't tell the two apart; the mirrored flag does.
    EXPECT_NEAR(mirror.rotationRadians, std::numbers::pi, 1e-15);
    const auto identity = WholeFrameOrientation::make(1920, 1080, {});
    EXPECT_EQ(identity.encodedToDisplay, WholeFrameMatrix::identity());
    EXPECT_EQ(identity.rotationRadians, 0);
}

TEST(WholeFrameOrientation, RefusesScaleShearOddAnglesAndEmptyPictures) {
    const double inf = std::numeric_limits<double>::infinity();
    // With s in all four places the second row below is a pure 45 degree rotation, without scale
    // or shear, so only its angle can get it refused.
    const double s = std::sqrt(0.5);
    using C = WholeFrameError::Case;
    struct Row { WholeFrameAffineTransform t; int64_t w; C expected; };
    const Row rows[] = {
        {{0.5, 0, 0, 1, 0, 0}, 1920, C::unsupportedOrientation},
        {{s, s, -s, s, 0, 0}, 1920, C::unsupportedOrientation},
        {{1, 0, 0.2, 1, 0, 0}, 1920, C::unsupportedOrientation},
        {{1, 0, 0, 1, inf, 0}, 1920, C::unsupportedOrientation},
        {{1, 0, 0, 1, inf, 0}, 0, C::unsupportedOrientation},  // the transform is judged first
        {{1, 0, 0, 1, 0, 0}, 0, C::invalidSize},
        {{1, 0, 0, 1, 0, 0}, -1920, C::invalidSize},
    };
    for (const auto& row : rows)
        EXPECT_EQ(caseOf([&] { WholeFrameOrientation::make(row.w, 1080, row.t); }), row.expected);
    // An entry 5e-8 away from 1 counts as rounding in the container and is accepted.
    EXPECT_NO_THROW(WholeFrameOrientation::make(1920, 1080, {0.99999995, 0, 0, 1, 0, 0}));
}

TEST(WholeFrameAnalysisGeometry, ScalesIntoTheTargetBoxWithoutEnlarging) {
    struct Row { int64_t w, h; WholeFrameResolution r; int64_t aw, ah; double sx, sy; };
    // The box turns with a portrait picture, and sizes are rounded to whole pixels, after which
    // each axis gets its own scale. 3840 x 1600 fits at 1/3, its height of 533.3 becomes 533, and
    // sy is 533 / 1600 = 0.333125. For 4000 x 1 the height of 0.32 is held at 1 pixel, so sy is 1.
    const Row rows[] = {
        {1920, 1080, WholeFrameResolution::main720, 1280, 720, 2.0 / 3, 2.0 / 3},
        {1080, 1920, WholeFrameResolution::main720, 720, 1280, 2.0 / 3, 2.0 / 3},
        {1080, 1080, WholeFrameResolution::main720, 720, 720, 2.0 / 3, 2.0 / 3},
        {3840, 1600, WholeFrameResolution::main720, 1280, 533, 1.0 / 3, 0.333125},
        {640, 480, WholeFrameResolution::main720, 640, 480, 1, 1},
        {4000, 1, WholeFrameResolution::main720, 1280, 1, 0.32, 1},
        {1920, 1080, WholeFrameResolution::comparison480, 853, 480, 853.0 / 1920, 480.0 / 1080},
    };
    for (const auto& row : rows) {
        const auto g = WholeFrameAnalysisGeometry::make(WholeFrameOrientation::make(row.w, row.h, {}), row.r);
        EXPECT_EQ(g.analysisSize, (WholeFrameSize{row.aw, row.ah})) << row.w << "x" << row.h;
        EXPECT_DOUBLE_EQ(g.sx, row.sx);
        EXPECT_DOUBLE_EQ(g.sy, row.sy);
        // Element 2 is the x offset. Mapping centres by (x + 0.5) * sx - 0.5 leaves (sx - 1) / 2,
        // which is -1/6 for a scale of 2/3.
        EXPECT_DOUBLE_EQ(g.displayToAnalysis[2], (row.sx - 1) * 0.5);
    }
    const auto small = WholeFrameAnalysisGeometry::make(WholeFrameOrientation::make(640, 480, {}),
                                                        WholeFrameResolution::main720);
    EXPECT_EQ(small.displayToAnalysis, WholeFrameMatrix::identity());
}

TEST(WholeFrameAnalysisGeometry, RoundTripsThroughJson) {
    const auto o = WholeFrameOrientation::make(1920, 1080, {0, 1, -1, 0, 1080, 0});
    const auto g = WholeFrameAnalysisGeometry::make(o, WholeFrameResolution::main720);
    EXPECT_EQ(fromJson<WholeFrameOrientation>(toJson(o)), o);
    // Compared exactly, so a scale such as 2/3 must come back from the text as the same double.
    EXPECT_EQ(fromJson<WholeFrameAnalysisGeometry>(toJson(g)), g);
    // A round trip would still pass if writer and reader both changed a key; this pins the name
    // itself.
    EXPECT_TRUE(toJson(o).contains("encodedToDisplay"));
}
