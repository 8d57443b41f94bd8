// Parity feature detection: region, border margin, grid quota, fill pass, order and counters.
#include "native/vlm_native.h"
#include "tests/native/native_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Frame size shared by the textures, the default region and perCell, which divides by these
// constants and not by a picture's own size. Both divide evenly by 4, so a cell of the 4 x 4 grid
// is exactly 160 x 120 pixels.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The defaults search the whole frame with no margin, so each test changes only the fields it is
// about.
struct DetectRequest {
    int maxFeatures = 300;
    int gridRows = 4;
    int gridColumns = 4;
    int subpixelRadius = 3;
    int subpixelIterations = 20;
    double regionX = 0;
    double regionY = 0;
    double regionWidth = kWidth;
    double regionHeight = kHeight;
    double qualityLevel = 0.001;
    double minDistance = 6.0;
    double borderMargin = 0.0;
    double subpixelEpsilon = 0.01;
};

// The counters start at -1, which keeps a counter that was never written distinct from a reported
// count of 0.
struct Detection {
    int result = -1;
    std::vector<VLMParityPoint> points;
    int detected = -1;
    int afterGrid = -1;
    int afterSubpixel = -1;
};

// Passes the raw pixel pointer with width and height but no row stride, so the picture must be
// stored without gaps between rows; a view into a larger picture would be read wrongly. The output
// buffer has room for exactly maxFeatures points.
Detection detect(const cv::Mat& image, const DetectRequest& r, bool withCounters = true) {
    Detection d;
    std::vector<VLMParityPoint> output(static_cast<size_t>(r.maxFeatures), VLMParityPoint{-1, -1});
    d.result = vlm_parity_detect_features(image.data, image.cols, image.rows, r.maxFeatures, r.gridRows, r.gridColumns,
                                          r.subpixelRadius, r.subpixelIterations, r.regionX, r.regionY, r.regionWidth,
                                          r.regionHeight, r.qualityLevel, r.minDistance, r.borderMargin,
                                          r.subpixelEpsilon, output.data(), withCounters ? &d.detected : nullptr,
                                          withCounters ? &d.afterGrid : nullptr,
                                          withCounters ? &d.afterSubpixel : nullptr);
    // A negative result is clamped to 0 and gives an empty list; without the clamp the end
    // iterator would lie before the beginning.
    d.points.assign(output.begin(), output.begin() + std::max(d.result, 0));
    return d;
}

// Low-contrast texture everywhere, with one high-contrast top-left grid cell whose corners outrank
// every other corner of the frame.
cv::Mat oneStrongCell() {
    cv::Mat image = velmora::test::waveTexture(kWidth, kHeight, 0.0, 0.0, 0.3);
    const cv::Mat strong = velmora::test::waveTexture(kWidth, kHeight);
    const cv::Rect cell(0, 0, kWidth / 4, kHeight / 4);
    // image(cell) is a header over the same pixels, and size and type match, so the copy lands
    // inside image itself.
    strong(cell).copyTo(image(cell));
    return image;
}

// Counts points per cell in row-major order, so index 0 is the top-left cell. With 4 columns, x =
// 159.9 falls in column 0 and x = 160 in column 1. The clamp keeps a point at x = 640, which would
// compute column 4, in column 3.
std::vector<int> perCell(const std::vector<VLMParityPoint>& points, int rows, int columns) {
    std::vector<int> counts(static_cast<size_t>(rows * columns), 0);
    for (const VLMParityPoint& p : points) {
        const int column = std::min(columns - 1, static_cast<int>(p.x * columns / kWidth));
        const int row = std::min(rows - 1, static_cast<int>(p.y * rows / kHeight));
        ++counts[static_cast<size_t>(row * columns + column)];
    }
    return counts;
}

bool inRasterOrder(const std::vector<VLMParityPoint>& points) {
    for (size_t i = 1; i < points.size(); ++i) {
        const VLMParityPoint a = points[i - 1];
        const VLMParityPoint b = points[i];
        // Rows decide first; x counts only when the two y values agree within 1e-6. Equal
        // neighbours pass, as do lists of fewer than two points.
        if (std::fabs(a.y - b.y) > 1e-6 ? a.y > b.y : a.x > b.x) return false;
    }
    return true;
}

TEST(ParityDetection, TheGridQuotaSpreadsPointsBeforeTheFillPass) {
    const cv::Mat strongCell = oneStrongCell();
    const cv::Mat even = velmora::test::waveTexture(kWidth, kHeight);
    struct Case {
        const char* name;
        const cv::Mat* image;
        int maxFeatures;
        int strongCellCount;  // points in the top-left cell
        int mostInACell;
        int leastInACell;
    } cases[] = {
        // Quota ceil(300 / 16) = 19, and 16 x 19 >= 300: the first pass alone draws from every cell.
        {"300 points over 4 x 4 cells", &strongCell, 300, 19, 19, 1},
        // Quota 2 and candidates everywhere: exactly two per cell.
        {"32 points over an even texture", &even, 32, 2, 2, 2},
        // Eight times 8 candidates all lie in the strong cell: the fill pass takes them past the quota of 1.
        {"8 points, candidates in one cell", &strongCell, 8, 8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectRequest request;
        request.maxFeatures = c.maxFeatures;
        const Detection d = detect(*c.image, request);
        ASSERT_EQ(d.result, c.maxFeatures);
        const std::vector<int> counts = perCell(d.points, 4, 4);
        EXPECT_EQ(counts[0], c.strongCellCount);
        // In the even case a maximum of 2 and a minimum of at least 2 together prove exactly two
        // per cell.
        EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), c.mostInACell);
        EXPECT_GE(*std::min_element(counts.begin(), counts.end()), c.leastInACell);
        EXPECT_TRUE(inRasterOrder(d.points));
        EXPECT_EQ(d.afterGrid, d.result);
        // The expected chain is detected >= afterSubpixel >= afterGrid: refinement may drop
        // candidates before the grid selection, although DetectRequest and Detection list the grid
        // first.
        EXPECT_GE(d.afterSubpixel, d.afterGrid);
        EXPECT_GE(d.detected, d.afterSubpixel);
    }
}

TEST(ParityDetection, TheFillPassTakesTheStrongestRemainingPointsOnlyOnce) {
    // Every candidate lies in one of 16 cells: the first pass takes its quota of 3 there, the fill
    // pass the rest; no point may come out twice, whatever the minimum distance.
    const cv::Mat image = oneStrongCell();
    // At 0.0 and 1e-6 the spacing rule is too weak to hide a repeated point, so the distance check
    // below has to catch it.
    for (double minDistance : {0.0, 1e-6, 6.0}) {
        SCOPED_TRACE(minDistance);
        DetectRequest request;
        request.maxFeatures = 40;
        request.minDistance = minDistance;
        // The region is the strong 160 x 120 cell. The quota is ceil(40 / 16) = 3, which leaves 37
        // of the 40 points to the fill pass.
        request.regionWidth = kWidth / 4;
        request.regionHeight = kHeight / 4;
        const Detection d = detect(image, request);
        ASSERT_EQ(d.result, 40);
        for (size_t i = 0; i < d.points.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                const double distance = std::hypot(d.points[i].x - d.points[j].x, d.points[i].y - d.points[j].y);
                EXPECT_GT(distance, 0.0);
                if (minDistance > 1.0) {
                    // The tolerance absorbs rounding in the stored coordinates.
                    EXPECT_GE(distance, minDistance - 1e-6);
                }
            }
        }
    }
}

TEST(ParityDetection, RegionAndBorderMarginBoundTheSearch) {
    const cv::Mat image = velmora::test::waveTexture(kWidth, kHeight);
    DetectRequest margin;
    margin.borderMargin = 5.0;
    const Detection bordered = detect(image, margin);
    // Requiring many points keeps the loop below from passing on an empty list.
    ASSERT_GT(bordered.result, 100);
    for (const VLMParityPoint& p : bordered.points) {
        EXPECT_GE(p.x, 5.0f);
        EXPECT_LT(p.x, kWidth - 5.0f);
        EXPECT_GE(p.y, 5.0f);
        EXPECT_LT(p.y, kHeight - 5.0f);
    }

    // A margin of 240 leaves no rows and 239.5 a band one pixel high, though 160 or more columns
    // remain; both must give a clean zero, not an error. 1e300 does not fit an int, so it also
    // exercises the handling of huge values.
    for (double tooWide : {kHeight / 2.0, kHeight / 2.0 - 0.5, 1e300}) {
        DetectRequest request;
        request.borderMargin = tooWide;
        const Detection d = detect(image, request);
        EXPECT_EQ(d.result, 0) << tooWide;
        EXPECT_EQ(d.detected, 0);
    }

    // The region spans x from 200.4 to 299.6 and y from 100.6 to 220.6. Widened outwards to whole
    // pixels that is 200 to 300 and 100 to 221, the bounds used below, with 3.5 added for the
    // refinement radius of 3.
    DetectRequest region;
    region.regionX = 200.4;
    region.regionY = 100.6;
    region.regionWidth = 99.2;
    region.regionHeight = 120.0;
    const Detection inside = detect(image, region);
    ASSERT_GT(inside.result, 10);
    // Refinement may move a corner by up to its window radius beyond the pixel region.
    for (const VLMParityPoint& p : inside.points) {
        EXPECT_GE(p.x, 200.0f - 3.5f);
        EXPECT_LT(p.x, 300.0f + 3.5f);
        EXPECT_GE(p.y, 100.0f - 3.5f);
        EXPECT_LT(p.y, 221.0f + 3.5f);
    }

    // A region of zero width must still search one pixel column, so it has to match a width of 1
    // at the same x, point for point.
    DetectRequest zeroWidth;
    zeroWidth.regionX = 321.0;
    zeroWidth.regionWidth = 0.0;
    DetectRequest oneColumn = zeroWidth;
    oneColumn.regionWidth = 1.0;
    const Detection a = detect(image, zeroWidth);
    const Detection b = detect(image, oneColumn);
    EXPECT_GT(a.detected, 0);
    EXPECT_EQ(a.detected, b.detected);
    ASSERT_EQ(a.result, b.result);
    for (int i = 0; i < a.result; ++i) {
        EXPECT_EQ(a.points[static_cast<size_t>(i)].x, b.points[static_cast<size_t>(i)].x);
        EXPECT_EQ(a.points[static_cast<size_t>(i)].y, b.points[static_cast<size_t>(i)].y);
    }
}

TEST(ParityDetection, EqualResponsesAreTakenTopRowFirstThenLeftToRight) {
    // Identical bright squares have identical corner responses; with room for only two points the
    // two of the top row are taken, whatever order the detector returned them in.
    cv::Mat image(96, 96, CV_8UC1, cv::Scalar(40));
    // The squares are drawn bottom row first and right before left, the reverse of the expected
    // order.
    for (const cv::Point origin : {cv::Point(60, 60), cv::Point(20, 60), cv::Point(60, 20), cv::Point(20, 20)}) {
        image(cv::Rect(origin.x, origin.y, 12, 12)).setTo(220);
    }
    std::vector<VLMParityPoint> output(2);
    int detected = 0;
    // A 1 x 1 grid takes the quota out of play. The minimum distance of 30 exceeds a square's
    // diagonal of about 17, so the two points cannot come from the same square.
    const int n = vlm_parity_detect_features(image.data, 96, 96, 2, 1, 1, 2, 10, 0, 0, 96, 96, 0.5, 30.0, 0.0, 0.01,
                                             output.data(), &detected, nullptr, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_GE(detected, 4);
    // The top squares cover y from 20 to 32 and the bottom ones start at 60, so 50 separates the
    // rows with room for refinement.
    EXPECT_LT(output[0].y, 50.0f);
    EXPECT_LT(output[1].y, 50.0f);
    EXPECT_LT(output[0].x, output[1].x);
}

TEST(ParityDetection, CountersAreOptional) {
    const cv::Mat image = velmora::test::waveTexture(kWidth, kHeight);
    DetectRequest request;
    const Detection with = detect(image, request, true);
    const Detection without = detect(image, request, false);
    ASSERT_EQ(with.result, without.result);
    // Exact equality is intended: leaving out the counters must not alter the computation at all.
    for (int i = 0; i < with.result; ++i) {
        EXPECT_EQ(with.points[static_cast<size_t>(i)].x, without.points[static_cast<size_t>(i)].x);
        EXPECT_EQ(with.points[static_cast<size_t>(i)].y, without.points[static_cast<size_t>(i)].y);
    }
}

TEST(ParityBackend, ReportsAvailabilityAndTheOpenCvItWasBuiltWith) {
    EXPECT_EQ(vlm_parity_backend_available(), 1);
    ASSERT_NE(vlm_parity_backend_version(), nullptr);
    // Compares the text with the version of the OpenCV headers this test is compiled against, so
    // the bridge and the test must be built with the same OpenCV.
    EXPECT_STREQ(vlm_parity_backend_version(), CV_VERSION);
}

}  // namespace
