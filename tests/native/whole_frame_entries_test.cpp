// Whole-frame entries: grid corner top-up, similarity fit, hull coverage and prepared frames.
#include "native/vlm_native.h"
#include "tests/native/native_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Checks the whole-frame C entries: corner detection per grid cell, similarity fitting, hull
// coverage, the CPU clock, and prepared frames against their plain counterparts. GridRequest and
// detect turn a set of parameters into one detection call, and cellOf works out independently
// which cell a corner belongs to. The prepared-frame comparison is a shared function that demands
// identical results from both routes. It runs once by itself, and twice more between the begin and
// end calls of buffer reuse, after stale frames have been released. Frame handles are raw pointers
// here and are released by hand.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// On the 320 x 240 test image the default grid has 12 cells of 80 x 80 pixels. Six corners in each
// make 72, well under the capacity of 200, so by default the quota limits the result and not the
// buffer.
struct GridRequest {
    int columns = 4;
    int rows = 3;
    int quota = 6;
    std::vector<WFPoint> existing;
    double qualityLevel = 0.01;
    double minDistance = 10.0;
    double minResponse = 0.0;
    int capacity = 200;
};

// Allocates the full capacity up front, since the entry writes through a raw pointer, then cuts
// the vector to the reported count. A negative result becomes an empty vector, so a caller that
// must tell a refusal from an empty detection passes the result pointer.
std::vector<WFPoint> detect(const cv::Mat& image, const GridRequest& r, int* result = nullptr) {
    std::vector<WFPoint> output(static_cast<size_t>(r.capacity), WFPoint{-1, -1, -1});
    const int n = wf_detect_grid_corners(image.data, image.cols, image.rows, r.columns, r.rows, r.quota,
                                         r.existing.data(), static_cast<int>(r.existing.size()), r.qualityLevel,
                                         r.minDistance, r.minResponse, output.data(), r.capacity);
    if (result != nullptr) *result = n;
    output.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return output;
}

// What a detection reported row by row: the corners accepted so far at each report.
void recordRow(void* context, const WFPoint* accepted, int count) {
    // The corners are copied at once, so each report keeps its state even as the output goes on
    // growing. The context must point to exactly this vector type, because the cast cannot check
    // it.
    static_cast<std::vector<std::vector<WFPoint>>*>(context)->emplace_back(accepted, accepted + count);
}

// Order counts, and floats are compared without tolerance: the same corners in another order, or
// differing in the last bit, are not the same.
bool sameCorners(const std::vector<WFPoint>& a, const std::vector<WFPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].response != b[i].response) return false;
    }
    return true;
}

// Uses the file's 320 x 240 size, so it fits only images of that size. For (130, 110) in a 4 x 3
// grid, the column is 130 * 4 / 320 = 1.6, cut to 1, and the row is 110 * 3 / 240 = 1.4, cut to 1,
// which gives cell 1 * 4 + 1 = 5. The min keeps a point on the right or bottom edge in the last
// cell.
int cellOf(const WFPoint& p, const GridRequest& r) {
    const int column = std::min(r.columns - 1, static_cast<int>(p.x * r.columns / kWidth));
    const int row = std::min(r.rows - 1, static_cast<int>(p.y * r.rows / kHeight));
    return row * r.columns + column;
}

class GridCorners : public ::testing::Test {
protected:
    const cv::Mat image = velmora::test::waveTexture(kWidth, kHeight);
};

TEST_F(GridCorners, FillsEachCellUpToItsQuotaInCellOrderKeepingBorderAndDistance) {
    GridRequest request;
    const std::vector<WFPoint> corners = detect(image, request);
    ASSERT_EQ(corners.size(), 12u * 6u);
    std::vector<int> perCell(12, 0);
    int previousCell = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const WFPoint& p = corners[i];
        // Corners keep 4 pixels from each side, so x lies in [4, 316) and y in [4, 236).
        EXPECT_GE(p.x, 4.0f);
        EXPECT_LT(p.x, kWidth - 4.0f);
        EXPECT_GE(p.y, 4.0f);
        EXPECT_LT(p.y, kHeight - 4.0f);
        EXPECT_GT(p.response, 0.0f);
        const int cell = cellOf(p, request);
        EXPECT_GE(cell, previousCell) << "cells are visited row by row, left to right";
        previousCell = cell;
        ++perCell[static_cast<size_t>(cell)];
        // Compares with every earlier corner and not just those of the same cell, because two
        // corners on either side of a cell border could otherwise sit too close together.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_GE(std::hypot(p.x - corners[j].x, p.y - corners[j].y), request.minDistance);
        }
    }
    for (int count : perCell) EXPECT_EQ(count, 6);
}

TEST_F(GridCorners, ExistingPointsFillTheirCellAndKeepNewCornersAway) {
    GridRequest request;
    request.quota = 2;
    // Two points fill cell 0; one point half-fills cell 5.
    request.existing = {{20, 20, 0}, {60, 50, 0}, {130, 110, 0}};
    const std::vector<WFPoint> corners = detect(image, request);
    std::vector<int> perCell(12, 0);
    for (const WFPoint& p : corners) {
        ++perCell[static_cast<size_t>(cellOf(p, request))];
        for (const WFPoint& e : request.existing) EXPECT_GE(std::hypot(p.x - e.x, p.y - e.y), request.minDistance);
    }
    EXPECT_EQ(perCell[0], 0);
    EXPECT_EQ(perCell[5], 1);
    // Twelve cells with a quota of 2 have 24 places, and the three existing points take up 3 of
    // them, leaving 21 new corners. Existing points count towards the quota but are not returned.
    EXPECT_EQ(corners.size(), 2u * 12u - 3u);
}

TEST_F(GridCorners, PointsOutsideTheFrameOrNotFiniteAreIgnored) {
    GridRequest request;
    // The result without existing points is the reference: an ignored point may neither use up
    // quota nor keep corners away.
    const std::vector<WFPoint> plain = detect(image, request);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Valid positions start at 0 and end below the width and height, so 320 and 240 are already
    // outside. The -0.5 matters because a cast to int would cut its cell index to 0, and NaN
    // because it passes a test written as below zero or beyond the width.
    for (const WFPoint ignored : {WFPoint{static_cast<float>(kWidth), 100, 0}, WFPoint{nan, 100, 0},
                                  WFPoint{100, nan, 0}, WFPoint{-0.5f, 100, 0},
                                  WFPoint{100, static_cast<float>(kHeight), 0}}) {
        request.existing = {ignored};
        EXPECT_TRUE(sameCorners(detect(image, request), plain)) << ignored.x << "," << ignored.y;
    }
}

TEST_F(GridCorners, FullCellsCapacityAndMinimumResponseLimitTheResult) {
    GridRequest full;
    full.columns = 2;
    full.rows = 1;
    full.quota = 1;
    // Two columns make cells 160 pixels wide, so x = 50 and x = 250 fill one cell each at a quota
    // of 1. Having nothing to add is a result of 0, not an error.
    full.existing = {{50, 50, 0}, {250, 50, 0}};
    int result = -1;
    EXPECT_TRUE(detect(image, full, &result).empty());
    EXPECT_EQ(result, 0);

    GridRequest request;
    const std::vector<WFPoint> unlimited = detect(image, request);
    // With six corners per cell, a capacity of 9 takes all of cell 0 and three of cell 1. The
    // capped result must be the start of the full one and not a selection of the strongest.
    request.capacity = 9;
    const std::vector<WFPoint> capped = detect(image, request, &result);
    EXPECT_EQ(result, 9);
    EXPECT_TRUE(sameCorners(capped, std::vector<WFPoint>(unlimited.begin(), unlimited.begin() + 9)));

    GridRequest strong;
    // This is the response of the corner halfway through cell order, not the middle of the sorted
    // responses. The test needs just a value that this corner meets and some other corner does
    // not. The limit is inclusive.
    float median = unlimited[unlimited.size() / 2].response;
    strong.minResponse = median;
    const std::vector<WFPoint> kept = detect(image, strong);
    EXPECT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), unlimited.size());
    for (const WFPoint& p : kept) EXPECT_GE(p.response, median);
}

TEST_F(GridCorners, AHugeMinimumDistanceLeavesOneCornerInTheFrame) {
    GridRequest request;
    // The square of 1e300 exceeds the range of a double and becomes infinite, and the value fits
    // no integer type either. The first corner accepted must then block the rest of the frame
    // without upsetting the arithmetic.
    request.minDistance = 1e300;
    const std::vector<WFPoint> corners = detect(image, request);
    EXPECT_EQ(corners.size(), 1u);
}

TEST(WfEstimateSimilarity, RecoversAPureTranslationAndRefusesDegenerateFits) {
    const std::vector<WFPoint> source{{10, 10, 0}, {200, 30, 0}, {80, 150, 0}, {300, 220, 0}};
    std::vector<WFPoint> moved;
    for (const WFPoint& p : source) moved.push_back(WFPoint{p.x + 3.5f, p.y - 2.0f, 0});
    double m[9] = {};
    std::vector<uint8_t> mask(4, 9);
    ASSERT_EQ(wf_estimate_similarity(source.data(), moved.data(), 4, m, mask.data(), 1.0), 1);
    // The matrix is stored row by row, so the translation sits at indices 2 and 5. A pure shift
    // has scale 1 and no rotation, which leaves the identity in the other places.
    const double expected[9] = {1, 0, 3.5, 0, 1, -2, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], expected[k], 1e-6) << k;
    EXPECT_EQ(mask, std::vector<uint8_t>(4, 1));

    // Four targets on one spot could be met only by a scale of 0, which is no usable similarity.
    const std::vector<WFPoint> collapsed(4, WFPoint{50, 50, 0});
    double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    std::vector<uint8_t> untouchedMask(4, 9);
    EXPECT_EQ(wf_estimate_similarity(source.data(), collapsed.data(), 4, untouched, untouchedMask.data(), 1.0), 0);
    // Two pairs are refused even though two distinct pairs would fix a similarity. As with the
    // collapsed targets, a refusal returns 0 and writes neither the matrix nor the mask.
    EXPECT_EQ(wf_estimate_similarity(source.data(), moved.data(), 2, untouched, untouchedMask.data(), 1.0), 0);
    for (double v : untouched) EXPECT_EQ(v, 7.0);
    EXPECT_EQ(untouchedMask, std::vector<uint8_t>(4, 9));
}

TEST(WfHullCoverage, MeasuresTheHullAgainstTheFrame) {
    struct Case {
        const char* name;
        std::vector<WFPoint> points;
        // Coverage is the hull area over the frame area, here 100 x 200 = 20000. The square of
        // side 100 gives 10000 / 20000 = 0.5, and its inner point changes nothing. The square of
        // side 350 has an area of 122500 and is capped at 1.
        double coverage;
    } cases[] = {
        {"collinear", {{0, 0, 0}, {10, 10, 0}, {20, 20, 0}}, 0.0},
        {"half the frame", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {50, 50, 0}}, 0.5},
        {"larger than the frame", {{-50, -50, 0}, {300, -50, 0}, {300, 300, 0}, {-50, 300, 0}}, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wf_hull_coverage(c.points.data(), static_cast<int>(c.points.size()), 100, 200), c.coverage)
            << c.name;
    }
    // int * int would overflow for this frame; the area is taken in doubles.
    const std::vector<WFPoint> square{{0, 0, 0}, {60000, 0, 0}, {60000, 60000, 0}, {0, 60000, 0}};
    // The hull is 60000 * 60000 = 3.6e9 and the frame 120000 * 60000 = 7.2e9, both beyond the
    // largest 32-bit int, 2147483647.
    EXPECT_DOUBLE_EQ(wf_hull_coverage(square.data(), 4, 120000, 60000), 0.5);
}

TEST(WfProcessCpuSeconds, ProcessCpuTimeAdvancesWithWork) {
    const double before = wf_process_cpu_seconds();
    // Writes to a volatile cannot be dropped, so the loop really runs. It has to be long enough
    // for the CPU clock to move on, since the check below is strict.
    volatile double sink = 0.0;
    for (int i = 0; i < 20000000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    const double after = wf_process_cpu_seconds();
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, before);
}

}  // namespace

// A prepared frame gives the plain entries' results on the same pixels: every
// flow of a shifted pair both ways, and every corner top-up with and without
// existing points, on a frame whose cells do not divide it evenly.
static void expectPreparedFramesMatchThePlainEntries() {
    // 333 / 8 is 41.625 and 251 / 6 is about 41.8, so cell borders fall between pixels and any
    // difference in rounding between the two routes would show.
    const int width = 333, height = 251, columns = 8, rows = 6;
    const cv::Mat a = velmora::test::waveTexture(width, height);
    const cv::Mat b = velmora::test::waveTexture(width, height, 2.25, -1.5);
    WFPreparedFrame* pa = wf_prepare_frame(a.data, width, height, columns, rows);
    WFPreparedFrame* pb = wf_prepare_frame(b.data, width, height, columns, rows);
    // ASSERT leaves only this function, not the test that called it, so a calling test carries on
    // with its next line.
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);

    std::vector<WFPoint> points;
    // Gives 26 points in each of 15 rows, 390 in all, reaching close to every edge. Points that
    // are lost are compared too, since both routes must agree on them as well.
    for (int y = 3; y < height; y += 17)
        for (int x = 2; x < width; x += 13) points.push_back({static_cast<float>(x) + 0.3f, static_cast<float>(y), 0});
    const int n = static_cast<int>(points.size());
    // Running both directions uses each prepared frame once as the source and once as the target.
    for (const bool forward : {true, false}) {
        std::vector<WFFlow> plain(points.size()), prepared(points.size());
        ASSERT_EQ(wf_track_points(forward ? a.data : b.data, forward ? b.data : a.data, width, height, points.data(), n,
                                  plain.data()),
                  n);
        ASSERT_EQ(wf_track_prepared_points(forward ? pa : pb, forward ? pb : pa, points.data(), n, prepared.data()), n);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(plain[i].status, prepared[i].status) << i;
            EXPECT_EQ(plain[i].x, prepared[i].x) << i;
            EXPECT_EQ(plain[i].y, prepared[i].y) << i;
            EXPECT_EQ(plain[i].error, prepared[i].error) << i;
        }
    }

    // Takes the first 0, 40 or all 390 points as existing ones. The grid has 48 * 16 = 768 places
    // against an output of 400, so the capacity can end the search before the cells are full.
    for (const size_t existing : {size_t{0}, size_t{40}, points.size()}) {
        std::vector<WFPoint> plain(400);
        const int p = wf_detect_grid_corners(b.data, width, height, columns, rows, 16, points.data(),
                                             static_cast<int>(existing), 0.01, 10, 1e-5, plain.data(), 400);
        ASSERT_GE(p, 0);
        plain.resize(static_cast<size_t>(p));
        // Without and with reports row by row: the same corners, and every report a prefix of them,
        // one per row of cells searched (a full output ends the search), the last holding them all
        // unless the output filled up.
        for (const bool reported : {false, true}) {
            std::vector<WFPoint> prepared(400);
            std::vector<std::vector<WFPoint>> reports;
            // The callback alone decides whether reports are made; the context is passed in both
            // rounds and stays unused without it.
            const int q = wf_detect_prepared_grid_corners(pb, columns, rows, 16, points.data(),
                                                          static_cast<int>(existing), 0.01, 10, 1e-5, prepared.data(),
                                                          400, reported ? recordRow : nullptr, &reports);
            ASSERT_EQ(p, q);
            prepared.resize(static_cast<size_t>(q));
            EXPECT_TRUE(sameCorners(plain, prepared)) << existing;
            if (!reported) continue;
            ASSERT_FALSE(reports.empty());
            // Compares two truths: there is exactly one report for each of the 6 rows if, and only
            // if, the output did not fill up.
            EXPECT_EQ(reports.size() == static_cast<size_t>(rows), q < 400) << existing;
            for (const auto& report : reports) {
                ASSERT_LE(report.size(), prepared.size());
                EXPECT_TRUE(sameCorners(report, std::vector<WFPoint>(prepared.begin(),
                                                                      prepared.begin() + report.size())));
            }
            if (q < 400) {
                EXPECT_EQ(reports.back().size(), prepared.size());
            }
            if (q > 0) {
                EXPECT_LT(reports.front().size(), prepared.size()) << "rows below the first add corners";
            }
        }
    }

    // Refusals: frames too small or of different sizes, a grid the frame was not prepared for.
    EXPECT_EQ(wf_prepare_frame(a.data, 15, height, 1, 1), nullptr);
    EXPECT_EQ(wf_prepare_frame(nullptr, width, height, columns, rows), nullptr);
    const cv::Mat small = velmora::test::waveTexture(64, 64);
    WFPreparedFrame* ps = wf_prepare_frame(small.data, 64, 64, 4, 4);
    ASSERT_NE(ps, nullptr);
    std::vector<WFFlow> flows(points.size());
    // Frames of 333 x 251 and 64 x 64 cannot be tracked against each other, and the result is -1,
    // which is distinct from any count of points.
    EXPECT_EQ(wf_track_prepared_points(pa, ps, points.data(), n, flows.data()), -1);
    std::vector<WFPoint> other(400), plainOther(400);
    // Asking for a 4 x 3 grid on a frame prepared for 8 x 6 is not an error: the call returns the
    // same count as the plain entry.
    EXPECT_EQ(wf_detect_prepared_grid_corners(pb, 4, 3, 16, nullptr, 0, 0.01, 10, 1e-5, other.data(), 400, nullptr,
                                              nullptr),
              wf_detect_grid_corners(b.data, width, height, 4, 3, 16, nullptr, 0, 0.01, 10, 1e-5, plainOther.data(), 400));
    EXPECT_EQ(wf_detect_prepared_grid_corners(nullptr, columns, rows, 16, nullptr, 0, 0.01, 10, 1e-5, other.data(), 400,
                                              nullptr, nullptr),
              -1);
    wf_release_prepared_frame(ps);
    wf_release_prepared_frame(pa);
    wf_release_prepared_frame(pb);
    wf_release_prepared_frame(nullptr);
}

TEST(WfPreparedFrame, TracksAndDetectsExactlyAsThePlainEntries) { expectPreparedFramesMatchThePlainEntries(); }

// During a pass the frames are made in the buffers of released ones, which
// still hold other pictures, maps for another grid, or a smaller frame's.
TEST(WfPreparedFrame, FramesMadeInReusedBuffersMatchThePlainEntries) {
    wf_begin_prepared_frame_reuse();
    wf_begin_prepared_frame_reuse();   // passes may overlap
    const cv::Mat other = velmora::test::waveTexture(333, 251, -3.5, 4.0);
    const cv::Mat small = velmora::test::waveTexture(64, 64);
    // The whole list is built before the loop body runs, so the three frames exist side by side
    // and cannot share a buffer. Releasing them leaves behind another picture under a different
    // grid, another picture under the very grid used below, and a smaller frame.
    for (auto* stale : {wf_prepare_frame(other.data, 333, 251, 4, 3), wf_prepare_frame(other.data, 333, 251, 8, 6),
                        wf_prepare_frame(small.data, 64, 64, 4, 4)}) {
        ASSERT_NE(stale, nullptr);
        wf_release_prepared_frame(stale);
    }
    expectPreparedFramesMatchThePlainEntries();
    // Two passes were begun, so after this end one is still open, and the comparison has to hold
    // in that state too.
    wf_end_prepared_frame_reuse();
    expectPreparedFramesMatchThePlainEntries();
    wf_end_prepared_frame_reuse();
    wf_end_prepared_frame_reuse();     // an end without a begin is harmless
}
