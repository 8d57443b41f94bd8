/*
 * These tests drive the camera motion estimator with synthetic pictures whose true motion is
 * known. A smooth random texture plays the scene, a moving window cut from it plays the camera,
 * and a clip helper wraps the result with the metadata the estimator checks. The estimator keeps
 * the previous frame, its features, an id counter and a shot offset between calls, so each test
 * builds its own and feeds frames in order. The cases cover seeding, measured motion, cuts, flat
 * pictures, refused frames, cancellation, the separate decision functions and a second moving
 * object.
 */
#include <gtest/gtest.h>

#include "tests/wholeframe/wholeframe_test_support.h"

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "wholeframe/core/WholeFrameCameraMotionEstimator.h"
#include "wholeframe/core/WholeFrameError.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// A smooth random texture, large enough to cut moving windows from.
cv::Mat texture(int width, int height, int seed) {
    // The noise is made at a quarter of the size and enlarged, so a 900 x 700 texture starts as
    // 225 x 175 random values. This gives blobs several pixels wide that can be tracked at
    // subpixel shifts, where raw per-pixel noise would change too much under interpolation. The
    // fixed seed makes the picture repeatable.
    cv::Mat noise(height / 4, width / 4, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat big;
    cv::resize(noise, big, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    // An empty kernel size tells OpenCV to derive the kernel from the sigma of 1.2.
    cv::GaussianBlur(big, big, cv::Size(0, 0), 1.2);
    return big;
}

// Holds what frames of one recording have in common. Because media, revision, orientation and
// geometry are the same in each frame it makes, successive frames count as a continuation of each
// other; two Clip objects would get different ids.
struct Clip {
    Uuid media = Uuid::generate();
    Uuid revision = Uuid::generate();
    WholeFrameOrientation orientation;
    WholeFrameAnalysisGeometry geometry;

    Clip(int displayWidth, int displayHeight) {
        orientation = WholeFrameOrientation::make(displayWidth, displayHeight, {});
        geometry = WholeFrameAnalysisGeometry::make(orientation, WholeFrameResolution::main720);
    }

    // The analysis picture is `source` warped by `m` (analysis pixels).
    WholeFrameGrayFrame frame(int64_t index, const cv::Mat& source, const cv::Matx23d& m, int64_t shot = 0) const {
        // The pts is index/30 s, so consecutive indices give strictly later times. The tests of
        // refused frames start from such a valid frame and spoil one field.
        WholeFrameGrayFrame g;
        g.frame.mediaID = media;
        g.frame.sourceSampleIndex = index;
        g.frame.pts = WholeFrameTime(MediaTime(index, 30));
        g.frame.shotID = shot;
        g.frame.orientation = orientation;
        g.frame.geometry = geometry;
        g.frame.sourceRevision = revision;
        const int w = static_cast<int>(geometry.analysisSize.width), h = static_cast<int>(geometry.analysisSize.height);
        cv::Mat out;
        // WARP_INVERSE_MAP makes OpenCV use m as given, from output pixel to source position;
        // without it m would be inverted first and the camera would move the opposite way.
        // Reflection fills in positions that fall outside the source.
        cv::warpAffine(source, out, cv::Mat(m), cv::Size(w, h), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REFLECT);
        // warpAffine allocates out itself, so its rows are contiguous and the range holds exactly
        // w * h bytes. With a view into a larger picture this range would also take in bytes
        // between the rows.
        g.pixels.assign(out.datastart, out.dataend);
        return g;
    }
};

// Camera window at offset (ox, oy) turned by `angle` about the window centre:
// maps analysis (x, y) to source coordinates.
cv::Matx23d window(double ox, double oy, double angle, int w, int h) {
    // The translation terms cancel the rotation at the centre: putting (cx, cy) in gives (ox + cx,
    // oy + cy) for any angle. The angle therefore turns the view without shifting its middle.
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = w / 2.0, cy = h / 2.0;
    return {c, -s, ox + cx - c * cx + s * cy, s, c, oy + cy - s * cx - c * cy};
}


}  // namespace

TEST(WholeFrameCameraMotionEstimator, FirstFrameSeedsFeaturesWithoutMotion) {
    const Clip clip(640, 480);
    const cv::Mat src = texture(900, 700, 1);
    WholeFrameCameraMotionEstimator estimator({});
    // The window starts at (100, 100) in a 900 x 700 source, so a 640 x 480 view lies wholly
    // inside the texture and no reflected border adds false features.
    const auto r = estimator.estimate(clip.frame(0, src, window(100, 100, 0, 640, 480)), false);
    // With no earlier frame there is no pair to describe, so the estimate itself is absent, not
    // merely empty.
    EXPECT_FALSE(r.estimate);
    EXPECT_EQ(r.quality.failureReason, "首帧仅建立参考，不估计运动");
    EXPECT_EQ(r.quality.lowTexture, false);
    EXPECT_GT(r.replenishedCount, 400);
    EXPECT_EQ(r.activeFeatureCount, r.replenishedCount);
    ASSERT_TRUE(r.inputCoverage);
    EXPECT_EQ(r.inputCoverage->occupiedCells, 48);
    // Feature identities count from 1 in detection order.
    EXPECT_EQ(estimator.features().front().id, 1u);
    // Ids 1 to n are used up by n seeded features, so the counter stands at n + 1; 450 features
    // would leave it at 451.
    EXPECT_EQ(estimator.nextID(), static_cast<uint64_t>(r.replenishedCount) + 1);
}

TEST(WholeFrameCameraMotionEstimator, MeasuresAKnownCameraMotionInDisplayPixels) {
    // Display 1280 x 960 is analysed at 960 x 720: display motion is 4/3 of the analysis motion.
    const Clip clip(1280, 960);
    const int w = 960, h = 720;
    const cv::Mat src = texture(1300, 1000, 2);
    WholeFrameCameraMotionEstimator estimator({});
    struct Pose { double ox, oy, angle; };
    // Offsets are in analysis pixels and angles in radians. The steps include fractions of a pixel
    // and turns in both directions, so neither whole-pixel rounding nor a wrong sign could pass.
    const Pose poses[] = {{150, 120, 0}, {153, 118.5, 0.004}, {151, 121, 0.001}, {156, 123, -0.006}};
    int reliable = 0;
    for (int i = 0; i < 4; ++i) {
        // The estimator is stateful: each call measures against the frame of the call before. The
        // last argument asks for the sampled tracks, and it is true for frame 1 alone, to show
        // that they are returned just on request.
        const auto r = estimator.estimate(clip.frame(i, src, window(poses[i].ox, poses[i].oy, poses[i].angle, w, h)),
                                          i == 1);
        EXPECT_EQ(r.sampledTracks.has_value(), i == 1);
        if (i == 0) continue;
        ASSERT_TRUE(r.estimate);
        ASSERT_TRUE(r.estimate->previousToCurrentDisplay) << i;
        EXPECT_EQ(r.estimate->quality, r.quality);
        EXPECT_EQ(r.quality.model, WholeFrameMotionModel::similarity);
        if (r.quality.confidenceState == WholeFrameConfidenceState::reliable) ++reliable;

        // A static scene point at analysis position a in frame i-1 sits at
        // W_i⁻¹ W_{i-1} a in frame i; compare in display pixels at the corners.
        const cv::Matx33d prev = cv::Matx33d(window(poses[i - 1].ox, poses[i - 1].oy, poses[i - 1].angle, w, h).val[0],
                                             window(poses[i - 1].ox, poses[i - 1].oy, poses[i - 1].angle, w, h).val[1],
                                             window(poses[i - 1].ox, poses[i - 1].oy, poses[i - 1].angle, w, h).val[2],
                                             window(poses[i - 1].ox, poses[i - 1].oy, poses[i - 1].angle, w, h).val[3],
                                             window(poses[i - 1].ox, poses[i - 1].oy, poses[i - 1].angle, w, h).val[4],
                                             window(poses[i - 1].ox, poses[i - 1].oy, poses[i - 1].angle, w, h).val[5],
                                             0, 0, 1);
        const auto cur23 = window(poses[i].ox, poses[i].oy, poses[i].angle, w, h);
        const cv::Matx33d cur(cur23(0, 0), cur23(0, 1), cur23(0, 2), cur23(1, 0), cur23(1, 1), cur23(1, 2), 0, 0, 1);
        // prev takes a position in the earlier picture to the scene, and the inverse of cur takes
        // that scene point to the current picture. The product is the true previous-to-current
        // motion, in analysis pixels.
        const cv::Matx33d truthAnalysis = cur.inv() * prev;
        const auto A = clip.geometry.displayToAnalysis;
        const auto Ainv = A.inverse();
        // The corners are the strictest places to compare, since an error in rotation or scale
        // grows with the distance from the centre.
        for (auto [dx, dy] : {std::pair{0.0, 0.0}, {1279.0, 0.0}, {0.0, 959.0}, {1279.0, 959.0}}) {
            // The truth is known in analysis pixels but the estimate is in display pixels. Each
            // corner is therefore converted to analysis, moved by the true motion and converted
            // back; a 3 px analysis shift becomes 4 px on the display.
            const auto a = A.apply(dx, dy);
            const cv::Vec3d t = truthAnalysis * cv::Vec3d(a.x, a.y, 1);
            const auto expected = Ainv.apply(t[0] / t[2], t[1] / t[2]);
            const auto got = r.estimate->previousToCurrentDisplay->apply(dx, dy);
            EXPECT_NEAR(got.x, expected.x, 0.1) << "frame " << i;
            EXPECT_NEAR(got.y, expected.y, 0.1) << "frame " << i;
        }
        ASSERT_TRUE(r.estimate->similarity);
        // Picture content turns against the camera window. From pose 0 to pose 1 the window turns
        // from 0 to 0.004, so the expected rotation is -0.004.
        EXPECT_NEAR(r.estimate->similarity->rotation, poses[i - 1].angle - poses[i].angle, 1e-3);
    }
    // Four frames make three pairs, and each of them must be reliable.
    EXPECT_EQ(reliable, 3);
}

TEST(WholeFrameCameraMotionEstimator, AConfirmedCutStartsANewShotWithoutMotion) {
    const Clip clip(640, 480);
    // Unrelated scenes: a dark texture, then a bright one.
    cv::Mat a = texture(900, 700, 3) / 2, b = texture(900, 700, 4) / 2 + 127;
    WholeFrameCameraMotionEstimator estimator({});
    std::vector<WholeFrameMotionRecord> records;
    for (int i = 0; i < 6; ++i) {
        const cv::Mat& src = i < 3 ? a : b;
        // The window keeps drifting by (2, -1) through the cut, so frame 3 differs from an
        // ordinary step by its scene alone. All frames are handed in with shot 0; the cut has to
        // be found from the pixels.
        records.push_back(estimator.estimate(clip.frame(i, src, window(100 + 2 * i, 100 - i, 0, 640, 480)), false));
    }
    EXPECT_EQ(records[3].quality.cutState, WholeFrameCutState::confirmedCut);
    EXPECT_EQ(records[3].quality.failureReason, "镜头切换证据确认，重置参考，不生成跨镜头运动");
    EXPECT_EQ(records[3].quality.confidenceState, WholeFrameConfidenceState::failed);
    // A detected cut still yields an estimate record, with no transform inside. Callers must check
    // the transform too, not just the estimate.
    ASSERT_TRUE(records[3].estimate);
    EXPECT_FALSE(records[3].estimate->previousToCurrentDisplay);
    EXPECT_FALSE(records[3].estimate->similarity);
    // The incoming shot is 0 throughout. From the cut on, the estimator adds its offset of 1, so
    // frames 3 to 5 report shot 1.
    const int64_t expectedShot[] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(records[i].shotID, expectedShot[i]) << i;
    EXPECT_EQ(estimator.shotOffset(), 1);
    // Re-seeded on the cut frame, so the next pair is tracked within the new shot.
    EXPECT_GT(records[3].replenishedCount, 400);
    EXPECT_EQ(records[4].quality.cutState, WholeFrameCutState::none);
    EXPECT_EQ(records[4].quality.confidenceState, WholeFrameConfidenceState::reliable);
    EXPECT_EQ(records[4].estimate->shotID, 1);
}

TEST(WholeFrameCameraMotionEstimator, AFlatPictureIsLowTextureWithoutMotion) {
    const Clip clip(640, 480);
    // The cv::Mat constructor takes rows before columns, so this is 900 wide and 700 high.
    const cv::Mat flat(700, 900, CV_8UC1, cv::Scalar(128));
    WholeFrameCameraMotionEstimator estimator({});
    const auto first = estimator.estimate(clip.frame(0, flat, window(0, 0, 0, 640, 480)), false);
    EXPECT_EQ(first.quality.lowTexture, true);
    EXPECT_EQ(first.replenishedCount, 0);
    const auto second = estimator.estimate(clip.frame(1, flat, window(0, 0, 0, 640, 480)), false);
    // Having no features to follow must not be taken for a cut: both pictures are identical, so
    // the pair fails for lack of texture and the shot stays the same.
    EXPECT_EQ(second.quality.cutState, WholeFrameCutState::none);
    EXPECT_EQ(second.quality.confidenceState, WholeFrameConfidenceState::failed);
    EXPECT_EQ(second.quality.fallback, WholeFrameFallbackState::rejected);
    EXPECT_EQ(second.quality.failureReason, "低纹理或空间集中，无可靠运动");
    EXPECT_FALSE(second.estimate->previousToCurrentDisplay);
}

TEST(WholeFrameCameraMotionEstimator, AnExplicitShotBoundaryReseedsWithoutChangingTheOffset) {
    const Clip clip(640, 480);
    const cv::Mat src = texture(900, 700, 5);
    WholeFrameCameraMotionEstimator estimator({});
    estimator.estimate(clip.frame(0, src, window(100, 100, 0, 640, 480), 0), false);
    // Remembered to show later that the new seeds get fresh ids and the numbering does not start
    // again at 1.
    const auto firstFeature = estimator.features().front().id;
    // The last argument of frame() sets the incoming shot to 1. The scene is unchanged apart from
    // a 2 px shift, so the boundary comes from the metadata and not from the picture.
    const auto r = estimator.estimate(clip.frame(1, src, window(102, 100, 0, 640, 480), 1), false);
    // Unlike a cut found in the pixels, an announced boundary gives no estimate at all, and its
    // confidence is unmeasured rather than failed.
    EXPECT_FALSE(r.estimate);
    EXPECT_EQ(r.shotID, 1);
    EXPECT_EQ(r.quality.cutState, WholeFrameCutState::explicitBoundary);
    EXPECT_EQ(r.quality.confidenceState, WholeFrameConfidenceState::unmeasured);
    EXPECT_EQ(r.quality.failureReason, "显式镜头边界，不生成跨镜头运动");
    EXPECT_FALSE(r.inputCoverage);
    // The caller has already counted this boundary. Raising the offset too would report shot 2 in
    // place of 1.
    EXPECT_EQ(estimator.shotOffset(), 0);
    EXPECT_GT(estimator.features().front().id, firstFeature);
}

TEST(WholeFrameCameraMotionEstimator, RefusesFramesThatDoNotContinueThePreviousOne) {
    const Clip clip(640, 480);
    const cv::Mat src = texture(900, 700, 6);
    WholeFrameCameraMotionEstimator estimator({});
    estimator.estimate(clip.frame(0, src, window(100, 100, 0, 640, 480)), false);
    const auto before = estimator.features().size();

    // Sample 2 directly after sample 0 leaves a gap, and motion over two steps must not pass for
    // motion over one.
    auto skipped = clip.frame(2, src, window(101, 100, 0, 640, 480));
    EXPECT_EQ(caseOf([&] { estimator.estimate(skipped, false); }), WholeFrameError::Case::sampleMismatch);
    auto notLater = clip.frame(1, src, window(101, 100, 0, 640, 480));
    // The index is right but the time equals that of frame 0; time must move strictly forward.
    notLater.frame.pts = WholeFrameTime(MediaTime(0, 30));
    EXPECT_EQ(caseOf([&] { estimator.estimate(notLater, false); }), WholeFrameError::Case::sampleMismatch);
    auto otherGeneration = clip.frame(1, src, window(101, 100, 0, 640, 480));
    otherGeneration.frame.mediaGeneration = 9;
    EXPECT_EQ(caseOf([&] { estimator.estimate(otherGeneration, false); }), WholeFrameError::Case::sampleMismatch);
    auto shortPixels = clip.frame(1, src, window(101, 100, 0, 640, 480));
    // One byte short of 640 x 480, that is 307199 instead of 307200. The metadata is valid here,
    // so the size check is what refuses the frame.
    shortPixels.pixels.pop_back();
    EXPECT_EQ(caseOf([&] { estimator.estimate(shortPixels, false); }), WholeFrameError::Case::invalidSize);

    // A refused frame must leave the estimator as it was. The features and the previous frame
    // still belong to sample 0, which is why the valid sample 1 below is accepted after four
    // refusals.
    EXPECT_EQ(estimator.features().size(), before);
    EXPECT_EQ(estimator.previous()->frame.sourceSampleIndex, 0);
    EXPECT_NO_THROW(estimator.estimate(clip.frame(1, src, window(101, 100, 0, 640, 480)), false));
}

TEST(WholeFrameCameraMotionEstimator, StopsWhenCancelledAndRefusesInvalidParameters) {
    const Clip clip(640, 480);
    const cv::Mat src = texture(900, 700, 7);
    auto token = CancelToken::create();
    WholeFrameCameraMotionEstimator estimator({}, token);
    estimator.estimate(clip.frame(0, src, window(100, 100, 0, 640, 480)), false);
    // The token is cancelled after the estimator was built and had processed a frame, so the
    // cancellation must be noticed in a later call, not just at construction.
    token.cancel();
    EXPECT_EQ(caseOf([&] { estimator.estimate(clip.frame(1, src, window(100, 100, 0, 640, 480)), false); }),
              WholeFrameError::Case::cancelled);

    WholeFrameMotionParameters bad;
    // A quota of zero would allow no features in a cell. The constructor refuses it, using the
    // invalidMatrix kind for bad parameters too.
    bad.perCellQuota = 0;
    EXPECT_EQ(caseOf([&] { WholeFrameCameraMotionEstimator e(bad); }), WholeFrameError::Case::invalidMatrix);
}

TEST(WholeFrameCameraMotionEstimator, DecisionPieces) {
    // With an even count the two middle values are averaged: sorted, the list is 1, 2, 3, 10,
    // which gives (2 + 3) / 2 = 2.5. An empty list gives 0 instead of an error.
    EXPECT_EQ(WholeFrameCameraMotionEstimator::median({3, 1, 2, 10}), 2.5);
    EXPECT_EQ(WholeFrameCameraMotionEstimator::median({}), 0);
    // The median is 3 and the distances from it are 2, 1, 0, 1 and 97, whose median is 1. The
    // outlier 100 has no effect, and no scaling factor is applied to the result.
    EXPECT_EQ(WholeFrameCameraMotionEstimator::mad({1, 2, 3, 4, 100}), 1);

    const WholeFrameMotionParameters p;
    // The similarity fields are x, y, rotation in radians and the logarithm of the scale. A turn
    // of 0.2 is too much for one frame pair, while 0.1 together with a scale of e^0.05, about
    // 1.05, is accepted.
    const auto rotated = WholeFrameSimilarity{0, 0, 0.2, 0}.matrix();
    EXPECT_FALSE(WholeFrameCameraMotionEstimator::isPlausibleSimilarity(rotated, 1280, 720, p));
    EXPECT_TRUE(WholeFrameCameraMotionEstimator::isPlausibleSimilarity(WholeFrameSimilarity{0, 0, 0.1, 0.05}.matrix(),
                                                                       1280, 720, p));
    // For a 1280 x 720 picture the shift limit lies between 440 and 500 px.
    EXPECT_FALSE(WholeFrameCameraMotionEstimator::isPlausibleSimilarity(WholeFrameMatrix::translation(500, 0), 1280,
                                                                        720, p));
    EXPECT_TRUE(WholeFrameCameraMotionEstimator::isPlausibleSimilarity(WholeFrameMatrix::translation(440, 0), 1280,
                                                                       720, p));
    // Here x gains 0.01 y while y is unchanged, so right angles are not kept. Even this slight
    // shear is refused, because a similarity may just turn, scale evenly and shift.
    const WholeFrameMatrix sheared(std::array<double, 9>{1, 0.01, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_FALSE(WholeFrameCameraMotionEstimator::isPlausibleSimilarity(sheared, 1280, 720, p));

    // Dark up to x = 32, bright from x = 33, against a flat dark picture.
    const Clip clip(64, 48);
    WholeFrameGrayFrame halves = clip.frame(0, cv::Mat(48, 64, CV_8UC1, cv::Scalar(0)), window(0, 0, 0, 64, 48));
    for (int y = 0; y < 48; ++y)
        for (int x = 33; x < 64; ++x) halves.pixels[y * 64 + x] = 255;
    WholeFrameGrayFrame flat = halves;
    std::fill(flat.pixels.begin(), flat.pixels.end(), 0);
    // Frames this small are analysed at their own size, so pixel (x, y) is at y * 64 + x. Half of
    // the 192 samples change by the full 255, hence an image difference of 0.5. The gradient is 12
    // * 255 / 192 * 0.5 = 7.96875 for the divided picture and 0 for the flat one.
    const auto d = WholeFrameCameraMotionEstimator::frameDifference(halves, flat);
    // Samples at x = 1, 5, ... 61 and y = 1, 5, ... 45: 16 x 12, half of them bright; one
    // column (x = 33) sits on the edge and adds 255 to the gradient.
    EXPECT_DOUBLE_EQ(d.imageDifference, 0.5);
    EXPECT_DOUBLE_EQ(d.histogramDifference, 1.0);
    EXPECT_DOUBLE_EQ(d.previousGradient, 12 * 255.0 / 192 * 0.5);
    EXPECT_DOUBLE_EQ(d.currentGradient, 0);
}

// An independently moving textured region over a panning background. Its
// features join the background's similarity fit while they stay within the
// inlier threshold (1.8 px); once they move clearly apart (beyond 1.5 x the
// threshold) and are spread over the picture, they form a second motion group
// and the pair is ambiguous although the background model is kept. A small
// region moving just as fast is not spread enough to count.
TEST(WholeFrameCameraMotionEstimator, ASecondMotionGroupNeedsDistinctAndSpreadMotion) {
    const Clip clip(640, 480);
    const cv::Mat background = texture(900, 700, 8);
    const cv::Mat foreground = texture(700, 600, 9);
    struct Case {
        const char* name;
        cv::Rect region;      // analysis pixels covered by the moving region
        int extraShift;       // its motion beyond the background's, px per frame
        bool secondGroup;
    };
    // Of the 307200 pixels the large region covers 89600, about 29 percent, and the small one
    // 8000, under 3 percent. The first and third cases each lack one of the two conditions,
    // distinct motion or spread.
    const Case cases[] = {
        {"large region moving with the background's motion plus 1 px", {200, 120, 320, 280}, 1, false},
        {"large region moving 6 px apart", {200, 120, 320, 280}, 6, true},
        {"small region moving 6 px apart", {40, 40, 100, 80}, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WholeFrameCameraMotionEstimator estimator({});
        WholeFrameMotionRecord second;
        for (int i = 0; i < 2; ++i) {
            // The background scene moves by (-2, -1) per frame, the region by (-2 - extraShift, -1).
            auto frame = clip.frame(i, background, window(100 + 2 * i, 100 + i, 0, 640, 480));
            // The crop slides over the foreground while its place in the picture stays fixed, so
            // the texture moves but the region's outline does not. With 6 px extra, the crop
            // starts at x = 50 and then at 58, which moves its content by -8 px. The largest crop
            // ends at x = 378, well inside the 700 px texture.
            const cv::Mat patch = foreground(cv::Rect(50 + (2 + c.extraShift) * i, 50 + i, c.region.width, c.region.height));
            for (int y = 0; y < c.region.height; ++y)
                std::copy_n(patch.ptr<uint8_t>(y), c.region.width,
                            frame.pixels.begin() + (c.region.y + y) * 640 + c.region.x);
            // Overwritten on each pass, so after the loop it holds the record of frame 1, the one
            // that measures a pair.
            second = estimator.estimate(frame, false);
        }
        const auto& q = second.quality;
        ASSERT_TRUE(second.estimate && second.estimate->previousToCurrentDisplay);
        EXPECT_EQ(q.model, WholeFrameMotionModel::similarity);
        EXPECT_EQ(q.foregroundAmbiguity, c.secondGroup);
        if (c.secondGroup) {
            EXPECT_EQ(q.confidenceState, WholeFrameConfidenceState::ambiguous);
            EXPECT_EQ(q.failureReason, "存在分散的第二运动群，不能确定相机背景");
            // The model kept is the background's.
            const auto centre = second.estimate->previousToCurrentDisplay->apply(320, 240);
            EXPECT_NEAR(centre.x, 318, 0.2);
            EXPECT_NEAR(centre.y, 239, 0.2);
        } else {
            EXPECT_EQ(q.confidenceState, WholeFrameConfidenceState::reliable);
            EXPECT_FALSE(q.failureReason);
        }
    }
}
