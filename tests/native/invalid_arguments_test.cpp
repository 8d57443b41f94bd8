// Every entry answers bad arguments and refused OpenCV work with its failure value, writes nothing
// the caller did not ask for, and never crashes (this suite also runs under AddressSanitizer).
#include "native/vlm_native.h"
#include "tests/native/native_fixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The float arguments get their NaN by casting this value, which stays NaN in float.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// The function-local static is built once and lives until the program ends, so the raw data
// pointers that the argument structs take from it stay valid.
const cv::Mat& texture() {
    static const cv::Mat image = velmora::test::waveTexture(64, 48);
    return image;
}

// Same size as texture(), so the two can serve as the previous and next frame of a tracking call.
const cv::Mat& movedTexture() {
    static const cv::Mat image = velmora::test::waveTexture(64, 48, 0.7, -0.4);
    return image;
}

// One row of a failure table. Args is default-constructed with arguments the entry accepts, spoil
// then breaks the condition that the name describes, and the loop makes the call. A failure can
// therefore be traced to that one change.
template <class Args>
struct Case {
    std::string name;
    std::function<void(Args&)> spoil;
};

// ---- wf_detect_grid_corners --------------------------------------------------------------------

struct GridArgs {
    // The defaults form an acceptable call on the 64 x 48 texture. Its limits are 64 / 4 = 16
    // columns and 48 / 4 = 12 rows, which is why the table tries 17 and 13.
    const uint8_t* gray = texture().data;
    int width = 64;
    int height = 48;
    int columns = 4;
    int rows = 3;
    int quota = 2;
    // Stores are declared before the pointers into them. Members are initialised in declaration
    // order, so the constructor can take data() from a finished vector; swapping the declarations
    // would break that.
    std::vector<WFPoint> existingStore{{10, 10, 0}};
    const WFPoint* existing = nullptr;
    int existingCount = 1;
    double quality = 0.01;
    double minDistance = 5.0;
    double minResponse = 0.0;
    // The value -3 marks an entry as unwritten. The vector's length must match capacity, since the
    // entry is told it may fill that many points.
    std::vector<WFPoint> outputStore = std::vector<WFPoint>(8, WFPoint{-3, -3, -3});
    WFPoint* output = nullptr;
    int capacity = 8;

    // The pointers refer to this object's own vectors. A copied object would still point into the
    // original, so build a new one for each case instead of copying.
    GridArgs() : existing(existingStore.data()), output(outputStore.data()) {}
    int call() {
        return wf_detect_grid_corners(gray, width, height, columns, rows, quota, existing, existingCount, quality,
                                      minDistance, minResponse, output, capacity);
    }
    // Looks at the store and not at the output pointer, so it also works for the case that sets
    // the pointer to null.
    bool untouched() const {
        for (const WFPoint& p : outputStore)
            if (p.x != -3 || p.y != -3 || p.response != -3) return false;
        return true;
    }
};

TEST(BridgeFailures, GridCornerDetectionReturnsMinusOneAndWritesNothing) {
    const std::vector<Case<GridArgs>> cases = {
        {"null pixels", [](GridArgs& a) { a.gray = nullptr; }},
        {"15 pixels wide", [](GridArgs& a) { a.width = 15; }},
        {"15 pixels high", [](GridArgs& a) { a.height = 15; }},
        {"no columns", [](GridArgs& a) { a.columns = 0; }},
        {"more columns than width / 4", [](GridArgs& a) { a.columns = 17; }},
        {"no rows", [](GridArgs& a) { a.rows = 0; }},
        {"more rows than height / 4", [](GridArgs& a) { a.rows = 13; }},
        {"zero quota", [](GridArgs& a) { a.quota = 0; }},
        {"negative existing count", [](GridArgs& a) { a.existingCount = -1; }},
        {"null existing points with a count", [](GridArgs& a) { a.existing = nullptr; }},
        {"null output", [](GridArgs& a) { a.output = nullptr; }},
        {"zero capacity", [](GridArgs& a) { a.capacity = 0; }},
        {"quality 0", [](GridArgs& a) { a.quality = 0.0; }},
        {"quality 1", [](GridArgs& a) { a.quality = 1.0; }},
        {"quality NaN", [](GridArgs& a) { a.quality = kNaN; }},
        {"minimum distance below 1", [](GridArgs& a) { a.minDistance = 0.99; }},
        {"minimum distance NaN", [](GridArgs& a) { a.minDistance = kNaN; }},
        {"minimum distance infinite", [](GridArgs& a) { a.minDistance = kInf; }},
        {"minimum response NaN", [](GridArgs& a) { a.minResponse = kNaN; }},
        {"minimum response infinite", [](GridArgs& a) { a.minResponse = -kInf; }},
    };
    for (const auto& c : cases) {
        // Arguments are rebuilt for each case, so neither a spoiled value nor a stray write
        // carries over to the next one.
        GridArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), -1) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
    }
    // The counterpart of the null case in the table: a null pointer is refused when the count is 1
    // but accepted when it is 0. The positive result also shows that the remaining defaults are
    // acceptable, so the refusals above come from the spoiled values.
    GridArgs valid;
    valid.existing = nullptr;
    valid.existingCount = 0;
    EXPECT_GT(valid.call(), 0) << "no existing points may come as a null pointer";
}

// ---- wf_track_points ---------------------------------------------------------------------------

struct FlowArgs {
    const uint8_t* previous = texture().data;
    const uint8_t* next = movedTexture().data;
    int width = 64;
    int height = 48;
    // Cases that change a coordinate write into the existing element. The vector does not
    // reallocate, so points stays valid without being taken again.
    std::vector<WFPoint> pointStore{{20, 20, 0}, {30, 25, 0}, {40, 30, 0}};
    const WFPoint* points = nullptr;
    int count = 3;
    // Status starts at 7, so that a written 0 or 1 would be noticed.
    std::vector<WFFlow> outputStore = std::vector<WFFlow>(3, WFFlow{-3, -3, -3, 7});
    WFFlow* output = nullptr;

    FlowArgs() : points(pointStore.data()), output(outputStore.data()) {}
    int call() { return wf_track_points(previous, next, width, height, points, count, output); }
    // All four fields are compared, because a partial write to a single field already breaks the
    // promise.
    bool untouched() const {
        for (const WFFlow& f : outputStore)
            if (f.x != -3 || f.y != -3 || f.error != -3 || f.status != 7) return false;
        return true;
    }
};

// A single non-finite coordinate refuses the whole call, including the points that are fine. The
// parity tracker further down differs: it accepts such a point and reports it as lost.
TEST(BridgeFailures, WholeFrameTrackingReturnsMinusOneAndWritesNothing) {
    const std::vector<Case<FlowArgs>> cases = {
        {"no points", [](FlowArgs& a) { a.count = 0; }},
        {"15 pixels wide", [](FlowArgs& a) { a.width = 15; }},
        {"15 pixels high", [](FlowArgs& a) { a.height = 15; }},
        {"null previous frame", [](FlowArgs& a) { a.previous = nullptr; }},
        {"null next frame", [](FlowArgs& a) { a.next = nullptr; }},
        {"null points", [](FlowArgs& a) { a.points = nullptr; }},
        {"null output", [](FlowArgs& a) { a.output = nullptr; }},
        {"one NaN coordinate", [](FlowArgs& a) { a.pointStore[2].y = static_cast<float>(kNaN); }},
        {"one infinite coordinate", [](FlowArgs& a) { a.pointStore[0].x = kInfF; }},
    };
    for (const auto& c : cases) {
        FlowArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), -1) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
    }
}

// ---- wf_estimate_similarity and wf_hull_coverage -----------------------------------------------

struct SimilarityArgs {
    std::vector<WFPoint> sourceStore{{1, 1, 0}, {30, 2, 0}, {5, 40, 0}, {50, 45, 0}};
    // Each destination is its source moved by 1 in x, so the unspoiled pairs fit a pure
    // translation exactly and a refusal cannot be blamed on poor data.
    std::vector<WFPoint> destinationStore{{2, 1, 0}, {31, 2, 0}, {6, 40, 0}, {51, 45, 0}};
    const WFPoint* source = nullptr;
    const WFPoint* destination = nullptr;
    int count = 4;
    // Matrix entries start at 5 and mask bytes at 9, values that serve here as marks for unwritten
    // output.
    double matrixStore[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    double* matrix = matrixStore;
    std::vector<uint8_t> maskStore = std::vector<uint8_t>(4, 9);
    uint8_t* mask = nullptr;
    double threshold = 1.0;

    SimilarityArgs()
        : source(sourceStore.data()), destination(destinationStore.data()), mask(maskStore.data()) {}
    int call() { return wf_estimate_similarity(source, destination, count, matrix, mask, threshold); }
    // Both outputs are checked: a refused fit may leave neither a partial matrix nor a cleared
    // mask behind.
    bool untouched() const {
        for (double v : matrixStore)
            if (v != 5) return false;
        return maskStore == std::vector<uint8_t>(4, 9);
    }
};

// Failure is 0 here, not -1 as for detection and tracking above. The last case differs from the
// others: its arguments are well formed but the fit is degenerate, and the outputs must stay
// untouched all the same.
TEST(BridgeFailures, SimilarityFitReturnsZeroAndWritesNothing) {
    const std::vector<Case<SimilarityArgs>> cases = {
        {"two points", [](SimilarityArgs& a) { a.count = 2; }},
        {"null source", [](SimilarityArgs& a) { a.source = nullptr; }},
        {"null destination", [](SimilarityArgs& a) { a.destination = nullptr; }},
        {"null matrix", [](SimilarityArgs& a) { a.matrix = nullptr; }},
        {"null mask", [](SimilarityArgs& a) { a.mask = nullptr; }},
        {"zero threshold", [](SimilarityArgs& a) { a.threshold = 0.0; }},
        {"NaN threshold", [](SimilarityArgs& a) { a.threshold = kNaN; }},
        {"infinite threshold", [](SimilarityArgs& a) { a.threshold = kInf; }},
        {"NaN point", [](SimilarityArgs& a) { a.destinationStore[1].x = static_cast<float>(kNaN); }},
        {"destinations collapsed into one point",
         [](SimilarityArgs& a) {
             a.destinationStore.assign(4, WFPoint{9, 9, 0});
             // Taken again after assign, so that the pointer is right whether or not the vector
             // kept its buffer.
             a.destination = a.destinationStore.data();
         }},
    };
    for (const auto& c : cases) {
        SimilarityArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), 0) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
    }
}

TEST(BridgeFailures, HullCoverageIsZeroForBadInput) {
    const std::vector<WFPoint> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    std::vector<WFPoint> withNaN = square;
    // One bad vertex makes the coverage 0; it is not dropped to measure the remaining triangle.
    withNaN[3].y = static_cast<float>(kNaN);
    EXPECT_EQ(wf_hull_coverage(nullptr, 4, 20, 20), 0.0);
    // Two points enclose no area, so the count is refused before the size matters.
    EXPECT_EQ(wf_hull_coverage(square.data(), 2, 20, 20), 0.0);
    EXPECT_EQ(wf_hull_coverage(square.data(), 4, 0, 20), 0.0);
    EXPECT_EQ(wf_hull_coverage(square.data(), 4, 20, -1), 0.0);
    EXPECT_EQ(wf_hull_coverage(withNaN.data(), 4, 20, 20), 0.0);
    // The valid case: a 10 x 10 square in a 20 x 20 frame covers 100 / 400 = 0.25. Without it, an
    // entry that answered 0 to everything would pass.
    EXPECT_EQ(wf_hull_coverage(square.data(), 4, 20, 20), 0.25);
}

// ---- vlm_opencv_sample_gray_roi_from_bgra ------------------------------------------------------

struct SampleArgs {
    velmora::test::BgraFrame frame{8, 6};
    const uint8_t* pixels = nullptr;
    int width = 8;
    int height = 6;
    // Exactly 4 bytes for each of the 8 pixels, the smallest row length accepted; the table tries
    // 31.
    int bytesPerRow = 32;
    int rotation = 0;
    int outWidth = 4;
    int outHeight = 3;
    // Holds outWidth * outHeight = 4 * 3 = 12 bytes. Change the three together, and the literal in
    // untouched() with them.
    std::vector<uint8_t> outStore = std::vector<uint8_t>(12, 0xA5);
    uint8_t* out = nullptr;
    double x = 0, y = 0, w = 8, h = 6;

    SampleArgs() : pixels(frame.bytes.data()), out(outStore.data()) { frame.fill(10, 20, 30); }
    int call() {
        return vlm_opencv_sample_gray_roi_from_bgra(pixels, width, height, bytesPerRow, rotation, outWidth, outHeight,
                                                    out, x, y, w, h);
    }
    bool untouched() const { return outStore == std::vector<uint8_t>(12, 0xA5); }
};

// The wide case has 4 * 600000000 = 2400000000, above the int limit of 2147483647, so a row length
// computed in int would overflow instead of being refused. Rotations are matched exactly: -90 and
// 360 are refused, not reduced to 270 and 0.
TEST(BridgeFailures, GraySamplingReturnsZeroAndWritesNothing) {
    const std::vector<Case<SampleArgs>> cases = {
        {"1 pixel high", [](SampleArgs& a) { a.height = 1; }},
        {"1 pixel wide", [](SampleArgs& a) { a.width = 1; }},
        {"null pixels", [](SampleArgs& a) { a.pixels = nullptr; }},
        {"null output", [](SampleArgs& a) { a.out = nullptr; }},
        {"NaN region x", [](SampleArgs& a) { a.x = kNaN; }},
        {"infinite region y", [](SampleArgs& a) { a.y = -kInf; }},
        {"infinite region width", [](SampleArgs& a) { a.w = kInf; }},
        {"NaN region height", [](SampleArgs& a) { a.h = kNaN; }},
        {"rows shorter than 4 x width", [](SampleArgs& a) { a.bytesPerRow = 31; }},
        {"4 x width beyond the int range", [](SampleArgs& a) { a.width = 600000000; a.bytesPerRow = INT_MAX; }},
        {"no output columns", [](SampleArgs& a) { a.outWidth = 0; }},
        {"negative output rows", [](SampleArgs& a) { a.outHeight = -3; }},
        {"region 1.5 wide", [](SampleArgs& a) { a.w = 1.5; }},
        {"region 1.99 high", [](SampleArgs& a) { a.h = 1.99; }},
        {"rotation 45", [](SampleArgs& a) { a.rotation = 45; }},
        {"rotation -90", [](SampleArgs& a) { a.rotation = -90; }},
        {"rotation 360", [](SampleArgs& a) { a.rotation = 360; }},
    };
    for (const auto& c : cases) {
        SampleArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), 0) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
    }
    // Pins the boundary from the accepted side: 1.5 and 1.99 are refused above, while a region of
    // exactly 2 x 2 must work.
    SampleArgs exactlyTwo;
    exactlyTwo.w = 2.0;
    exactlyTwo.h = 2.0;
    EXPECT_EQ(exactlyTwo.call(), 1);
}

// ---- vlm_parity_detect_features ----------------------------------------------------------------

struct DetectArgs {
    const uint8_t* gray = texture().data;
    int width = 64;
    int height = 48;
    int maxFeatures = 6;
    int gridRows = 2;
    int gridColumns = 2;
    int subpixelRadius = 3;
    int subpixelIterations = 10;
    double rx = 0, ry = 0, rw = 64, rh = 48;
    double quality = 0.01;
    double minDistance = 4.0;
    double margin = 2.0;
    double epsilon = 0.01;
    // One entry for each of the maxFeatures points. A case that raises maxFeatures has to enlarge
    // this store as well.
    std::vector<VLMParityPoint> outStore = std::vector<VLMParityPoint>(6, VLMParityPoint{-3, -3});
    VLMParityPoint* out = nullptr;
    // The counters start at 77 so that a 0 after the call proves the entry reset them, and not
    // that they were 0 all along.
    int detected = 77;
    int afterGrid = 77;
    int afterSubpixel = 77;

    DetectArgs() : out(outStore.data()) {}
    int call() {
        return vlm_parity_detect_features(gray, width, height, maxFeatures, gridRows, gridColumns, subpixelRadius,
                                          subpixelIterations, rx, ry, rw, rh, quality, minDistance, margin, epsilon,
                                          out, &detected, &afterGrid, &afterSubpixel);
    }
    // Covers the points alone. The counters are left out because a refused call does change them,
    // to 0.
    bool untouched() const {
        for (const VLMParityPoint& p : outStore)
            if (p.x != -3 || p.y != -3) return false;
        return true;
    }
};

// Bad arguments leave the points alone but still reset the three counters, so a caller never reads
// stale counts. A margin of 24 is refused because two of them use up the whole height: 48 - 2 * 24
// = 0.
TEST(BridgeFailures, ParityDetectionReturnsZeroResetsItsCountersAndWritesNoPoint) {
    const std::vector<Case<DetectArgs>> cases = {
        {"no features wanted", [](DetectArgs& a) { a.maxFeatures = 0; }},
        {"7 pixels wide", [](DetectArgs& a) { a.width = 7; }},
        {"7 pixels high", [](DetectArgs& a) { a.height = 7; }},
        {"null pixels", [](DetectArgs& a) { a.gray = nullptr; }},
        {"null output", [](DetectArgs& a) { a.out = nullptr; }},
        {"quality 0", [](DetectArgs& a) { a.quality = 0.0; }},
        {"quality above 1", [](DetectArgs& a) { a.quality = 1.01; }},
        {"quality NaN", [](DetectArgs& a) { a.quality = kNaN; }},
        {"negative minimum distance", [](DetectArgs& a) { a.minDistance = -1.0; }},
        {"infinite minimum distance", [](DetectArgs& a) { a.minDistance = kInf; }},
        {"NaN border margin", [](DetectArgs& a) { a.margin = kNaN; }},
        {"negative border margin", [](DetectArgs& a) { a.margin = -0.5; }},
        {"no grid rows", [](DetectArgs& a) { a.gridRows = 0; }},
        {"no grid columns", [](DetectArgs& a) { a.gridColumns = -2; }},
        {"no sub-pixel radius", [](DetectArgs& a) { a.subpixelRadius = 0; }},
        {"no sub-pixel iterations", [](DetectArgs& a) { a.subpixelIterations = 0; }},
        {"zero sub-pixel epsilon", [](DetectArgs& a) { a.epsilon = 0.0; }},
        {"infinite sub-pixel epsilon", [](DetectArgs& a) { a.epsilon = kInf; }},
        {"border margin of half the height", [](DetectArgs& a) { a.margin = 24.0; }},
        {"enormous border margin", [](DetectArgs& a) { a.margin = 1e300; }},
    };
    for (const auto& c : cases) {
        DetectArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), 0) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
        EXPECT_EQ(args.detected, 0) << c.name;
        EXPECT_EQ(args.afterGrid, 0) << c.name;
        EXPECT_EQ(args.afterSubpixel, 0) << c.name;
    }
}

TEST(BridgeFailures, ParityDetectionKeepsTheCountersItReachedWhenRefinementIsRefused) {
    // 22 is the first radius that does not fit: 2 * 22 + 5 = 49 exceeds the height of 48. With
    // INT_MAX the same sum does not even fit in an int, so the comparison needs care with
    // overflow.
    for (int radius : {22, 100, INT_MAX}) {
        DetectArgs args;
        args.subpixelRadius = radius;  // needs 2 x radius + 5 pixels; the frame is 48 high
        EXPECT_EQ(args.call(), 0) << radius;
        EXPECT_TRUE(args.untouched()) << radius;
        // Detection had already run when refinement was refused, so its count is kept while the
        // two later counts stay 0. This separates the failure from bad arguments, which leave all
        // three at 0.
        EXPECT_GT(args.detected, 0) << radius;
        EXPECT_EQ(args.afterGrid, 0) << radius;
        EXPECT_EQ(args.afterSubpixel, 0) << radius;
    }
    // 2 * 21 + 5 = 47 still fits into 48 rows, so the largest permitted radius must find points.
    DetectArgs fits;
    fits.subpixelRadius = 21;
    EXPECT_GT(fits.call(), 0);
}

// These inputs are extreme but need not be refused. Whether points are found is left open; the
// checks demand just a return within bounds and a count that agrees with the counter.
TEST(BridgeFailures, ParityDetectionSurvivesExtremeRegionsGridsAndDistances) {
    const std::vector<Case<DetectArgs>> cases = {
        {"NaN region", [](DetectArgs& a) { a.rx = kNaN; a.ry = kNaN; a.rw = kNaN; a.rh = kNaN; }},
        {"infinite region", [](DetectArgs& a) { a.rx = -kInf; a.rw = kInf; a.ry = kInf; a.rh = -kInf; }},
        {"region far outside", [](DetectArgs& a) { a.rx = 1e18; a.ry = -1e18; }},
        {"huge grid", [](DetectArgs& a) { a.gridRows = INT_MAX; a.gridColumns = INT_MAX; }},
        {"huge feature count",
         [](DetectArgs& a) {
             // The output only has to hold what can be found: at most one point per pixel.
             a.maxFeatures = INT_MAX / 4;
             // 64 * 48 = 3072 entries, against a requested maximum of over 500 million that nobody
             // could allocate.
             a.outStore.resize(64 * 48);
             // Growing from 6 entries reallocates the vector, so the old pointer would dangle if
             // it were not taken again.
             a.out = a.outStore.data();
         }},
        {"huge minimum distance", [](DetectArgs& a) { a.minDistance = 1e300; }},
        {"huge iteration count", [](DetectArgs& a) { a.subpixelIterations = INT_MAX; a.epsilon = 1e-300; }},
    };
    for (const auto& c : cases) {
        DetectArgs args;
        c.spoil(args);
        const int n = args.call();
        EXPECT_GE(n, 0) << c.name;
        // The limit is the store's size after spoiling: 3072 for the huge feature count and 6 for
        // the other cases.
        EXPECT_LE(n, static_cast<int>(args.outStore.size())) << c.name;
        // Refinement moves points but must not drop any, so the count after the grid step equals
        // the result; when nothing is returned both are 0.
        EXPECT_EQ(args.afterGrid, n) << c.name;
    }
}

// ---- vlm_parity_track_points -------------------------------------------------------------------

struct ParityTrackArgs {
    const uint8_t* previous = texture().data;
    const uint8_t* current = movedTexture().data;
    int width = 64;
    int height = 48;
    std::vector<VLMParityPoint> pointStore{{20, 20}, {30.5f, 25}, {44, 31}};
    const VLMParityPoint* points = nullptr;
    int count = 3;
    int radius = 5;
    int level = 2;
    double epsilon = 0.01;
    double minEigen = 1e-4;
    double fbThreshold = 1.0;
    double maxError = 1e6;
    int iterations = 20;
    // Five parallel outputs, one element per point. The checks below loop to a literal 3, so a
    // change in the number of points has to reach them too.
    std::vector<VLMParityPoint> trackedStore = std::vector<VLMParityPoint>(3, VLMParityPoint{-3, -3});
    std::vector<uint8_t> statusStore = std::vector<uint8_t>(3, 9);
    std::vector<float> fbStore = std::vector<float>(3, -3);
    std::vector<float> forwardStore = std::vector<float>(3, -3);
    std::vector<float> backwardStore = std::vector<float>(3, -3);
    VLMParityPoint* tracked = nullptr;
    uint8_t* status = nullptr;
    float* fb = nullptr;
    float* forward = nullptr;
    float* backward = nullptr;

    ParityTrackArgs()
        : points(pointStore.data()), tracked(trackedStore.data()), status(statusStore.data()), fb(fbStore.data()),
          forward(forwardStore.data()), backward(backwardStore.data()) {}
    int call() {
        return vlm_parity_track_points(previous, current, width, height, points, count, radius, level, epsilon,
                                       minEigen, fbThreshold, maxError, iterations, tracked, status, fb, forward,
                                       backward);
    }
    // Describes a call refused before any output was touched. Compare preset(), which describes a
    // call that got as far as filling in its starting values.
    bool untouched() const {
        for (size_t i = 0; i < 3; ++i) {
            if (trackedStore[i].x != -3 || trackedStore[i].y != -3 || statusStore[i] != 9 || fbStore[i] != -3 ||
                forwardStore[i] != -3 || backwardStore[i] != -3) {
                return false;
            }
        }
        return true;
    }
    // The starting values are the input points as tracked positions, status 0 and infinite errors,
    // so a caller who ignores the return value still sees each point as lost.
    bool preset() const {
        for (size_t i = 0; i < 3; ++i) {
            // Compares with !=, so a NaN input point would make this false even if it had been
            // copied faithfully. Use it with finite points.
            if (trackedStore[i].x != pointStore[i].x || trackedStore[i].y != pointStore[i].y || statusStore[i] != 0 ||
                fbStore[i] != kInfF || forwardStore[i] != kInfF || backwardStore[i] != kInfF) {
                return false;
            }
        }
        return true;
    }
};

// Each output pointer has its own null case, and the other four outputs must then stay unwritten
// as well. The entry therefore has to check all pointers before it writes through one.
TEST(BridgeFailures, ParityTrackingReturnsZeroAndWritesNothingForBadArguments) {
    const std::vector<Case<ParityTrackArgs>> cases = {
        {"no points", [](ParityTrackArgs& a) { a.count = 0; }},
        {"15 pixels wide", [](ParityTrackArgs& a) { a.width = 15; }},
        {"15 pixels high", [](ParityTrackArgs& a) { a.height = 15; }},
        {"null previous", [](ParityTrackArgs& a) { a.previous = nullptr; }},
        {"null current", [](ParityTrackArgs& a) { a.current = nullptr; }},
        {"null points", [](ParityTrackArgs& a) { a.points = nullptr; }},
        {"null tracked", [](ParityTrackArgs& a) { a.tracked = nullptr; }},
        {"null status", [](ParityTrackArgs& a) { a.status = nullptr; }},
        {"null round-trip errors", [](ParityTrackArgs& a) { a.fb = nullptr; }},
        {"null forward errors", [](ParityTrackArgs& a) { a.forward = nullptr; }},
        {"null backward errors", [](ParityTrackArgs& a) { a.backward = nullptr; }},
    };
    for (const auto& c : cases) {
        ParityTrackArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), 0) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
    }
}

// A refused window is a later failure than a bad argument: the return value is 0 in both, but here
// the outputs have already been given their starting values.
TEST(BridgeFailures, ParityTrackingLeavesThePresetOutputsWhenOpenCvRefusesTheWindow) {
    // Covers zero, negative and oversized radii; the two int limits also reach the window size
    // computed from the radius, where 2 * radius + 1 no longer fits in an int.
    for (int radius : {0, -4, INT_MIN, 65, INT_MAX}) {
        ParityTrackArgs args;
        args.radius = radius;
        EXPECT_EQ(args.call(), 0) << radius;
        EXPECT_TRUE(args.preset()) << radius;
    }
    ParityTrackArgs smallest;
    smallest.radius = 1;  // a 3 x 3 window is the smallest OpenCV takes
    smallest.call();
    // The return value is not checked. Outputs that differ from the starting values are enough to
    // show that tracking ran.
    EXPECT_FALSE(smallest.preset());
}

// Success is not required here, since odd settings may lose points. What must hold is a count from
// 0 to 3 and a status of 0 or 1 for each point.
TEST(BridgeFailures, ParityTrackingToleratesNonFinitePointsAndOddSettings) {
    const std::vector<Case<ParityTrackArgs>> cases = {
        {"NaN point", [](ParityTrackArgs& a) { a.pointStore[1].x = static_cast<float>(kNaN); }},
        {"infinite point", [](ParityTrackArgs& a) { a.pointStore[0].y = kInfF; }},
        {"point far outside", [](ParityTrackArgs& a) { a.pointStore[2] = VLMParityPoint{-1e30f, 1e30f}; }},
        {"NaN epsilon", [](ParityTrackArgs& a) { a.epsilon = kNaN; }},
        {"huge iterations", [](ParityTrackArgs& a) { a.iterations = INT_MAX; }},
        {"negative level", [](ParityTrackArgs& a) { a.level = -3; }},
        {"NaN minimum eigenvalue", [](ParityTrackArgs& a) { a.minEigen = kNaN; }},
    };
    for (const auto& c : cases) {
        ParityTrackArgs args;
        c.spoil(args);
        const int n = args.call();
        EXPECT_GE(n, 0) << c.name;
        EXPECT_LE(n, 3) << c.name;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_LE(args.statusStore[i], 1) << c.name;
            // A non-finite point must be reported as lost while its neighbours are free to
            // succeed. The point far outside is finite, so no particular status is demanded for
            // it.
            if (!std::isfinite(args.pointStore[i].x) || !std::isfinite(args.pointStore[i].y)) {
                EXPECT_EQ(args.statusStore[i], 0) << c.name;
            }
        }
    }
}

// ---- vlm_parity_estimate_model -----------------------------------------------------------------

struct ModelArgs {
    int kind = 1;
    std::vector<VLMParityPoint> sourceStore{{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 3}};
    // Each destination is its source moved by (1, 1), so the default pairs agree on one exact
    // translation.
    std::vector<VLMParityPoint> destinationStore{{1, 1}, {11, 1}, {1, 11}, {11, 11}, {6, 4}};
    const VLMParityPoint* source = nullptr;
    const VLMParityPoint* destination = nullptr;
    int count = 5;
    int maxIterations = 100;
    int refineIterations = 5;
    VLMParityModelResult resultStore{};
    // Points at the object's own record; the null case changes this pointer alone, and resultStore
    // can still be inspected afterwards.
    VLMParityModelResult* result = &resultStore;
    std::vector<uint8_t> maskStore = std::vector<uint8_t>(5, 9);
    uint8_t* mask = nullptr;
    double threshold = 1.0;
    double confidence = 0.99;

    ModelArgs() : source(sourceStore.data()), destination(destinationStore.data()), mask(maskStore.data()) {
        // Filling raw bytes also sets any padding, which lets untouched() compare the whole record
        // with memcmp. Assigning the fields one by one would leave padding undefined and the
        // comparison unreliable.
        std::memset(&resultStore, 0x5A, sizeof resultStore);
    }
    int call() {
        return vlm_parity_estimate_model(kind, source, destination, count, maxIterations, refineIterations, result,
                                         mask, threshold, confidence);
    }
    bool untouched() const {
        VLMParityModelResult pristine;
        std::memset(&pristine, 0x5A, sizeof pristine);
        return std::memcmp(&pristine, &resultStore, sizeof pristine) == 0 && maskStore == std::vector<uint8_t>(5, 9);
    }
    // The record a failed estimate leaves behind: an identity matrix, not valid, no inliers, and
    // the number of pairs actually passed. The matrix is compared bit by bit, so -0.0 in place of
    // 0.0 would fail.
    bool reset() const {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        return std::memcmp(identity, resultStore.matrix, sizeof identity) == 0 && resultStore.valid == 0 &&
               resultStore.inlier_count == 0 && resultStore.point_count == count &&
               resultStore.reprojection_error == 0.0 && resultStore.inlier_ratio == 0.0;
    }
};

// Both ends of the confidence range are excluded: 0 and 1 are refused. A refinement count of -1 is
// refused, while maxIterations must be at least 1.
TEST(BridgeFailures, ModelEstimationReturnsZeroAndWritesNothingForBadArguments) {
    const std::vector<Case<ModelArgs>> cases = {
        {"no pairs", [](ModelArgs& a) { a.count = 0; }},
        {"null source", [](ModelArgs& a) { a.source = nullptr; }},
        {"null destination", [](ModelArgs& a) { a.destination = nullptr; }},
        {"null result", [](ModelArgs& a) { a.result = nullptr; }},
        {"null mask", [](ModelArgs& a) { a.mask = nullptr; }},
        {"zero threshold", [](ModelArgs& a) { a.threshold = 0.0; }},
        {"NaN threshold", [](ModelArgs& a) { a.threshold = kNaN; }},
        {"infinite threshold", [](ModelArgs& a) { a.threshold = kInf; }},
        {"no iterations", [](ModelArgs& a) { a.maxIterations = 0; }},
        {"zero confidence", [](ModelArgs& a) { a.confidence = 0.0; }},
        {"confidence 1", [](ModelArgs& a) { a.confidence = 1.0; }},
        {"NaN confidence", [](ModelArgs& a) { a.confidence = kNaN; }},
        {"negative refinement", [](ModelArgs& a) { a.refineIterations = -1; }},
    };
    for (const auto& c : cases) {
        ModelArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), 0) << c.name;
        EXPECT_TRUE(args.untouched()) << c.name;
    }
}

// These arguments pass the basic checks, so the record is reset before the estimate fails. The
// number of pairs is one short of the minimum in two cases, 2 of 3 for affine and 3 of 4 for
// homography; the collapsed and NaN cases have enough pairs but no solution.
TEST(BridgeFailures, ModelEstimationFailuresLeaveTheResetRecordAndAClearMask) {
    const std::vector<Case<ModelArgs>> cases = {
        {"affine from two pairs", [](ModelArgs& a) { a.kind = 2; a.count = 2; }},
        {"homography from three pairs", [](ModelArgs& a) { a.kind = 3; a.count = 3; }},
        {"unknown kind", [](ModelArgs& a) { a.kind = -1; }},
        {"homography of collapsed points",
         [](ModelArgs& a) {
             a.kind = 3;
             a.sourceStore.assign(5, VLMParityPoint{4, 4});
             a.source = a.sourceStore.data();
         }},
        {"homography of NaN points",
         [](ModelArgs& a) {
             a.kind = 3;
             a.sourceStore.assign(5, VLMParityPoint{static_cast<float>(kNaN), 1});
             a.source = a.sourceStore.data();
         }},
    };
    for (const auto& c : cases) {
        ModelArgs args;
        c.spoil(args);
        EXPECT_EQ(args.call(), 0) << c.name;
        // Reads count after spoiling, so with two pairs the record must say 2 and not the default
        // 5.
        EXPECT_TRUE(args.reset()) << c.name;
        // The mask is cleared over the pairs passed and not a byte further.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(args.maskStore[static_cast<size_t>(i)], i < args.count ? 0 : 9) << c.name;
    }
}

}  // namespace
