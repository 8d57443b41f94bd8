// The fast grid corner path against the plain one (cv::cornerMinEigenVal for the frame,
// cv::goodFeaturesToTrack per cell): the same corners in the same order with the same responses,
// bit for bit, on synthetic textures and on real clip frames.
#include "native/cell_corner_selection.h"
#include "native/grid_corner_detection.h"
#include "native/min_eigen_map.h"
#include "native/vlm_native.h"
#include "tests/native/native_fixtures.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using velmora::native_bridge::CellCornerSelection;
using velmora::native_bridge::detectGridCorners;
using velmora::native_bridge::GridCornerPath;
using velmora::native_bridge::GridCornerRequest;
using velmora::native_bridge::MinEigenMap;

struct Picture {
    std::string name;
    cv::Mat gray;
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Number of pixels whose bits differ.
int differingPixels(const cv::Mat& a, const cv::Mat& b) {
    int count = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) count += sameBits(a.at<float>(y, x), b.at<float>(y, x)) ? 0 : 1;
    return count;
}

cv::Mat noise(int width, int height, uint64_t seed, int blurSide) {
    cv::RNG rng(seed);
    cv::Mat image(height, width, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    if (blurSide > 1) cv::GaussianBlur(image, image, cv::Size(blurSide, blurSide), 0);
    return image;
}

// Squares of `side` pixels: all junctions answer alike, so equal responses decide the order.
cv::Mat checkerboard(int width, int height, int side) {
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at<uint8_t>(y, x) = ((x / side + y / side) % 2) != 0 ? 200 : 40;
    return image;
}

// Texture on the left, flat gray on the right: the right-hand cells find nothing.
cv::Mat halfFlat(int width, int height) {
    cv::Mat image = velmora::test::waveTexture(width, height);
    image.colRange(width / 2, width).setTo(117);
    return image;
}

// A linear ramp: a plateau of equal, nearly zero responses.
cv::Mat ramp(int width, int height) {
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at<uint8_t>(y, x) = static_cast<uint8_t>((x + 2 * y) % 256);
    return image;
}

std::vector<Picture> syntheticPictures() {
    return {
        {"wave 320x240", velmora::test::waveTexture(320, 240)},
        {"wave 1280x720", velmora::test::waveTexture(1280, 720, 0.4, -0.3)},
        {"low-contrast wave 333x197", velmora::test::waveTexture(333, 197, 0.0, 0.0, 0.05)},
        {"noise 301x223", noise(301, 223, 7, 0)},
        {"blurred noise 640x360", noise(640, 360, 11, 5)},
        {"checkerboard 8px 320x240", checkerboard(320, 240, 8)},
        {"checkerboard 5px 203x149", checkerboard(203, 149, 5)},
        {"half flat 400x300", halfFlat(400, 300)},
        {"ramp 257x131", ramp(257, 131)},
        {"flat 64x48", cv::Mat(48, 64, CV_8UC1, cv::Scalar(90))},
        {"noise 16x16", noise(16, 16, 3, 0)},
        {"wave 16x16", velmora::test::waveTexture(16, 16)},
        {"checkerboard 16x17", checkerboard(16, 17, 3)},
    };
}

struct Clip {
    const char* name;  // test name
    const char* file;
    int frames;
    cv::Size analysis;  // also scaled to this size when not empty
};

const Clip kClips[] = {
    {"box", "box.mp4", 3, {1280, 720}},
    {"walkway", "shaky_walkway.mp4", 2, {960, 720}},
    {"trailer", "Megamind.avi", 2, {982, 720}},
    {"cup", "cup.mp4", 2, {960, 720}},
    {"tree", "tree.avi", 2, {}},
    {"shakyBox", "shaky_box.mp4", 1, {1280, 720}},
};

// A few frames of a shared clip, a little apart, in their own size and scaled to an analysis size.
std::vector<Picture> clipFrames(const Clip& clip) {
    cv::VideoCapture capture(std::string(VELMORA_TEST_DATA_DIR) + "/" + clip.file, cv::CAP_FFMPEG);
    std::vector<Picture> pictures;
    cv::Mat frame;
    for (int i = 0; i < clip.frames * 7 && capture.read(frame); ++i) {
        if (i % 7 != 6) continue;
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        const std::string name = std::string(clip.file) + " frame " + std::to_string(i);
        pictures.push_back({name, gray});
        if (!clip.analysis.empty()) {
            cv::Mat scaled;
            cv::resize(gray, scaled, clip.analysis, 0, 0, cv::INTER_AREA);
            pictures.push_back({name + " scaled", scaled});
        }
    }
    return pictures;
}

// The box clip's frames, 640 x 480 and 1280 x 720.
const std::vector<Picture>& boxFrames() {
    static const std::vector<Picture> pictures = clipFrames(kClips[0]);
    return pictures;
}

// ---- The response map ----------------------------------------------------------------------------

void expectMapsMatchOpenCV(const std::vector<Picture>& pictures) {
    // The processor's widest kernels and the portable ones must both give OpenCV's bits.
    MinEigenMap best(velmora::native_bridge::KernelChoice::best);
    MinEigenMap baseline(velmora::native_bridge::KernelChoice::baseline);
    cv::RNG rng(2024);
    for (const Picture& picture : pictures) {
        const cv::Mat& image = picture.gray;
        std::vector<cv::Rect> regions{cv::Rect(0, 0, image.cols, image.rows)};
        for (int i = 0; i < 12; ++i) {
            const int w = rng.uniform(2, std::min(image.cols, 190) + 1);
            const int h = rng.uniform(2, std::min(image.rows, 140) + 1);
            regions.emplace_back(rng.uniform(0, image.cols - w + 1), rng.uniform(0, image.rows - h + 1), w, h);
        }
        // Regions at each corner of the picture, where OpenCV reflects the picture instead of reading around it.
        const int w = std::min(image.cols, 37);
        const int h = std::min(image.rows, 29);
        regions.emplace_back(0, 0, w, h);
        regions.emplace_back(image.cols - w, image.rows - h, w, h);
        for (const cv::Rect& region : regions) {
            cv::Mat expected;
            cv::Mat actual;
            cv::cornerMinEigenVal(image(region), expected, 3, 3, cv::BORDER_REFLECT_101);
            best.compute(image(region), actual);
            ASSERT_EQ(differingPixels(expected, actual), 0) << picture.name << " region " << region;
            baseline.compute(image(region), actual);
            ASSERT_EQ(differingPixels(expected, actual), 0) << picture.name << " region " << region << ", baseline";
        }
    }
}

TEST(MinEigenMap, EqualsCornerMinEigenValOnSyntheticPicturesAndRegions) {
    expectMapsMatchOpenCV(syntheticPictures());
}

// The grid detection makes the frame's map a band of cell rows at a time; any split gives the same map.
TEST(MinEigenMap, BandsJoinIntoTheWholeMap) {
    std::vector<Picture> pictures = syntheticPictures();
    ASSERT_FALSE(boxFrames().empty()) << "clips in " << VELMORA_TEST_DATA_DIR;
    pictures.push_back(boxFrames().back());
    cv::RNG rng(99);
    MinEigenMap bands;
    for (const Picture& picture : pictures) {
        cv::Mat expected;
        cv::cornerMinEigenVal(picture.gray, expected, 3, 3, cv::BORDER_REFLECT_101);
        for (int trial = 0; trial < 3; ++trial) {
            bands.begin(picture.gray);
            int row = 0;
            while (row < picture.gray.rows) {
                // Some rows are passed over unkept, as for a row of cells that are all full.
                const int end = std::min(picture.gray.rows, row + rng.uniform(1, 90));
                const int keepFrom = rng.uniform(0, 3) == 0 ? end - 1 : row;
                cv::Mat band;
                bands.advance(end, keepFrom, band);
                ASSERT_EQ(differingPixels(band, expected.rowRange(keepFrom, end)), 0)
                    << picture.name << " rows " << keepFrom << " to " << end;
                row = end;
            }
        }
    }
}

// goodFeaturesToTrack computes the map of the cell it is given. Near the cell's edge that map reflects
// the cell instead of reading the frame, so cutting the frame's map changes which corners win.
// Inside the cell the two usually agree, but not always to the last bit: the box sum runs down each
// column from the cell's top, and its rounding differs from a run from the frame's top (the count of
// such pixels on this frame is recorded in the test output).
TEST(MinEigenMap, ACellsMapIsNotTheFramesMapCutOut) {
    CellCornerSelection selection;
    std::vector<cv::Point> fromCutMap;
    int cellsChoosingOtherCorners = 0;
    const Picture* frame = nullptr;
    for (const Picture& p : boxFrames())
        if (p.gray.cols == 1280 && p.gray.rows == 720) frame = &p;
    ASSERT_NE(frame, nullptr);
    cv::Mat whole;
    cv::cornerMinEigenVal(frame->gray, whole, 3, 3, cv::BORDER_REFLECT_101);
    int edgeDifferences = 0;
    int innerDifferences = 0;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 8; ++column) {
            const cv::Rect cell(column * 160, row * 120, 160, 120);
            cv::Mat own;
            cv::cornerMinEigenVal(frame->gray(cell), own, 3, 3, cv::BORDER_REFLECT_101);
            const cv::Rect inner(1, 1, cell.width - 2, cell.height - 2);
            const int all = differingPixels(own, whole(cell));
            const int inside = differingPixels(own(inner), whole(cell)(inner));
            edgeDifferences += all - inside;
            innerDifferences += inside;

            const cv::Mat mask(cell.size(), CV_8UC1, cv::Scalar(255));
            std::vector<cv::Point2f> expected;
            cv::goodFeaturesToTrack(frame->gray(cell), expected, 16, 0.01, 10.0, mask, 3, false, 0.04);
            selection.select(whole(cell).clone(), mask, 16, 0.01, 10.0, fromCutMap);
            bool same = fromCutMap.size() == expected.size();
            for (size_t i = 0; same && i < expected.size(); ++i) same = cv::Point2f(fromCutMap[i]) == expected[i];
            cellsChoosingOtherCorners += same ? 0 : 1;
        }
    }
    EXPECT_GT(edgeDifferences, 1000) << frame->name;
    EXPECT_GT(cellsChoosingOtherCorners, 0) << frame->name;
    ::testing::Test::RecordProperty("cellsChoosingOtherCorners", cellsChoosingOtherCorners);
    ::testing::Test::RecordProperty("innerDifferences", innerDifferences);
}

// ---- The choice within a cell -----------------------------------------------------------------------

struct SelectionCase {
    int maxCorners;
    double qualityLevel;
    double minDistance;
};

// Masks with the frame border and a few discs cleared, as the grid detection hands them over.
cv::Mat cellMask(cv::Size size, int discs, uint64_t seed) {
    cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
    cv::RNG rng(seed);
    for (int i = 0; i < discs; ++i) {
        cv::circle(mask, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)), rng.uniform(1, 15),
                   cv::Scalar(0), -1, cv::LINE_8, 0);
    }
    return mask;
}

TEST(CellCornerSelection, ChoosesWhatGoodFeaturesToTrackChooses) {
    const SelectionCase cases[] = {
        {16, 0.01, 10.0}, {1, 0.01, 10.0},  {5, 0.3, 3.0},     {400, 0.001, 1.0}, {40, 0.05, 1.5},
        {40, 0.05, 2.5},  {25, 0.02, 3.49}, {7, 0.999, 10.0},  {12, 0.01, 70.0},
    };
    std::vector<Picture> pictures = syntheticPictures();
    for (const Picture& p : boxFrames()) pictures.push_back(p);
    CellCornerSelection selection;
    std::vector<cv::Point> chosen;
    cv::RNG rng(77);
    for (const Picture& picture : pictures) {
        for (int trial = 0; trial < 4; ++trial) {
            const int w = rng.uniform(std::min(picture.gray.cols, 4), std::min(picture.gray.cols, 220) + 1);
            const int h = rng.uniform(std::min(picture.gray.rows, 4), std::min(picture.gray.rows, 160) + 1);
            const cv::Rect cell(rng.uniform(0, picture.gray.cols - w + 1), rng.uniform(0, picture.gray.rows - h + 1),
                                w, h);
            const cv::Mat image = picture.gray(cell);
            cv::Mat response;
            cv::cornerMinEigenVal(image, response, 3, 3, cv::BORDER_REFLECT_101);
            // trial 3 masks everything out.
            const cv::Mat mask = trial == 3 ? cv::Mat::zeros(image.size(), CV_8UC1)
                                            : cellMask(image.size(), trial * 4, static_cast<uint64_t>(trial + 1));
            for (const SelectionCase& c : cases) {
                std::vector<cv::Point2f> expected;
                cv::goodFeaturesToTrack(image, expected, c.maxCorners, c.qualityLevel, c.minDistance, mask, 3, false,
                                        0.04);
                selection.select(response, mask, c.maxCorners, c.qualityLevel, c.minDistance, chosen);
                ASSERT_EQ(chosen.size(), expected.size())
                    << picture.name << " cell " << cell << " max " << c.maxCorners << " quality " << c.qualityLevel
                    << " distance " << c.minDistance;
                for (size_t i = 0; i < chosen.size(); ++i) {
                    ASSERT_EQ(cv::Point2f(chosen[i]), expected[i])
                        << picture.name << " cell " << cell << " corner " << i << " max " << c.maxCorners
                        << " quality " << c.qualityLevel << " distance " << c.minDistance;
                }
            }
        }
    }
}

// ---- The whole entry ----------------------------------------------------------------------------

struct GridCase {
    const char* name;
    int columns;  // 0: width / 4
    int rows;     // 0: height / 4
    int quota;
    double qualityLevel;
    double minDistance;
    double minResponse;
    int capacity;  // 0: columns * rows * quota
    int existing;  // existing points taken from an earlier detection, moved a little
    int widest;    // pictures wider than this skip the case (0: none); the plain path is slow on tiny cells
};

const GridCase kGridCases[] = {
    {"whole-frame estimator", 8, 6, 16, 0.01, 10.0, 0.00001, 0, 0, 0},
    {"estimator with tracked points", 8, 6, 16, 0.01, 10.0, 0.00001, 0, 300, 0},
    {"estimator, cells mostly full", 8, 6, 16, 0.01, 10.0, 0.00001, 0, 100000, 0},
    {"one cell", 1, 1, 40, 0.01, 7.0, 0.0, 0, 0, 0},
    {"odd cells", 7, 5, 6, 0.05, 3.5, -1.0, 0, 40, 0},
    {"finest grid", 0, 0, 2, 0.01, 1.0, 0.0, 0, 0, 400},
    {"quota of one", 13, 9, 1, 0.2, 2.5, 0.0, 0, 20, 0},
    {"capacity reached", 8, 6, 16, 0.01, 10.0, 0.00001, 37, 0, 0},
    {"strong corners only", 4, 3, 30, 0.001, 1.5, 0.001, 0, 0, 0},
    {"quality near one", 5, 4, 8, 0.999, 4.0, 0.0, 0, 0, 0},
    {"huge distance", 3, 2, 5, 0.01, 1e300, 0.0, 0, 0, 0},
};

GridCornerRequest requestFor(const cv::Mat& gray, const GridCase& c, const std::vector<WFPoint>& existing) {
    GridCornerRequest r;
    r.gray = gray.data;
    r.width = gray.cols;
    r.height = gray.rows;
    r.gridColumns = c.columns > 0 ? std::min(c.columns, gray.cols / 4) : gray.cols / 4;
    r.gridRows = c.rows > 0 ? std::min(c.rows, gray.rows / 4) : gray.rows / 4;
    r.perCellQuota = c.quota;
    r.existing = existing.data();
    r.existingCount = static_cast<int>(existing.size());
    r.qualityLevel = c.qualityLevel;
    r.minDistance = c.minDistance;
    r.minResponse = c.minResponse;
    r.capacity = c.capacity > 0 ? c.capacity : r.gridColumns * r.gridRows * r.perCellQuota;
    return r;
}

// Points as a tracker would hand them back: an earlier detection, a few lost, the rest moved.
std::vector<WFPoint> trackedPoints(const cv::Mat& gray, int wanted, uint64_t seed) {
    if (wanted == 0) return {};
    std::vector<WFPoint> seeds(static_cast<size_t>(wanted));
    const int found = wf_detect_grid_corners(gray.data, gray.cols, gray.rows, std::min(8, gray.cols / 4),
                                             std::min(6, gray.rows / 4), 40, nullptr, 0, 0.01, 5.0, 0.0,
                                             seeds.data(), wanted);
    cv::RNG rng(seed);
    std::vector<WFPoint> points;
    for (int i = 0; i < found; ++i) {
        if (rng.uniform(0, 10) == 0) continue;
        points.push_back(WFPoint{seeds[static_cast<size_t>(i)].x + static_cast<float>(rng.uniform(-3.0, 3.0)),
                                 seeds[static_cast<size_t>(i)].y + static_cast<float>(rng.uniform(-3.0, 3.0)), 0.0f});
    }
    return points;
}

void expectEntryMatchesReference(const std::vector<Picture>& pictures) {
    uint64_t seed = 1;
    for (const Picture& picture : pictures) {
        for (const GridCase& c : kGridCases) {
            if (c.widest > 0 && picture.gray.cols > c.widest) continue;
            const std::vector<WFPoint> existing = trackedPoints(picture.gray, c.existing, seed++);
            const GridCornerRequest request = requestFor(picture.gray, c, existing);
            const std::vector<WFPoint> expected = detectGridCorners(request, GridCornerPath::reference);

            std::vector<WFPoint> output(static_cast<size_t>(request.capacity), WFPoint{-7.0f, -7.0f, -7.0f});
            const int n = wf_detect_grid_corners(request.gray, request.width, request.height, request.gridColumns,
                                                 request.gridRows, request.perCellQuota, request.existing,
                                                 request.existingCount, request.qualityLevel, request.minDistance,
                                                 request.minResponse, output.data(), request.capacity);
            ASSERT_EQ(n, static_cast<int>(expected.size())) << picture.name << ", " << c.name;
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_TRUE(sameBits(output[i].x, expected[i].x) && sameBits(output[i].y, expected[i].y) &&
                            sameBits(output[i].response, expected[i].response))
                    << picture.name << ", " << c.name << ": corner " << i << " is (" << output[i].x << ", "
                    << output[i].y << ", " << output[i].response << "), expected (" << expected[i].x << ", "
                    << expected[i].y << ", " << expected[i].response << ")";
            }
            if (static_cast<size_t>(n) < output.size()) {
                EXPECT_EQ(output[static_cast<size_t>(n)].x, -7.0f) << "written past the result";
            }
        }
    }
}

TEST(GridCornerEquivalence, EntryMatchesThePlainPathOnSyntheticPictures) {
    expectEntryMatchesReference(syntheticPictures());
}

// ---- Real frames, one clip per test so that they run side by side ------------------------------------

class ClipEquivalence : public ::testing::TestWithParam<Clip> {
protected:
    void SetUp() override {
        pictures_ = clipFrames(GetParam());
        ASSERT_FALSE(pictures_.empty()) << GetParam().file << " in " << VELMORA_TEST_DATA_DIR;
    }
    std::vector<Picture> pictures_;
};

TEST_P(ClipEquivalence, MinEigenMapEqualsCornerMinEigenValOnFramesAndRegions) { expectMapsMatchOpenCV(pictures_); }

TEST_P(ClipEquivalence, EntryMatchesThePlainPath) { expectEntryMatchesReference(pictures_); }

INSTANTIATE_TEST_SUITE_P(SharedClips, ClipEquivalence, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

TEST(GridCornerEquivalence, TheFastPathIsTheDefaultForThisOpenCV) {
    EXPECT_EQ(velmora::native_bridge::defaultGridCornerPath(), GridCornerPath::fast);
}

}  // namespace
