// The core step's appearance reference, its feature refill and the state a
// rejected step leaves: on cup.mp4 against hand marks, and on planes with
// known motion.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "parity_fixtures.h"
#include "tests/support/common/test_support.h"
#include "tracking/parity/PellmarkParity跟踪器.h"

namespace velmora {
namespace {

using Quad = std::vector<cv::Point2f>;

double iou(const Quad& a, const Quad& b) {
    Quad hull;
    const double inter = cv::intersectConvexConvex(a, b, hull, true);
    const double uni = cv::contourArea(a) + cv::contourArea(b) - inter;
    return uni > 0 ? inter / uni : 0;
}

Quad quadOf(const PellmarkParity四边形& q) {
    Quad out;
    for (const auto& p : q.点数组) out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return out;
}

std::map<int, Quad> cupMarks() {
    std::ifstream in(std::filesystem::path(VELMORA_TRACKING_FIXTURES) / "cup_hand_marks.csv");
    std::map<int, Quad> marks;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cells(line);
        std::vector<float> v;
        for (std::string cell; std::getline(cells, cell, ',');) v.push_back(std::stof(cell));
        if (v.size() == 9) marks[static_cast<int>(v[0])] = {{v[1], v[2]}, {v[3], v[4]}, {v[5], v[6]}, {v[7], v[8]}};
    }
    return marks;
}

std::vector<跟踪工作帧> grayFrames(const std::filesystem::path& file, double fps) {
    std::vector<跟踪工作帧> frames;
    cv::VideoCapture in(file.string());
    cv::Mat picture, gray;
    while (in.read(picture)) {
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
        const auto k = static_cast<int64_t>(frames.size());
        frames.emplace_back(k, static_cast<double>(k) / fps, gray.cols, gray.rows,
                            std::vector<uint8_t>(gray.datastart, gray.dataend));
    }
    return frames;
}

// The dark cup turns in the hand, and its look with it. Stepped backward
// from the upright cup at frame 160, the box used to be refused on the cup
// because its look was compared with the look at frame 160 only: 18 of 160
// frames accepted, the marked frames 140, 120 and 100 held or lost although
// the box lay on the cup. The reference look now follows the cup through
// strongly fitted steps; a box it accepts on a marked frame is on the cup.
TEST(PellmarkParity外观Test, ATurningCupIsFollowedAndEveryAcceptedBoxHoldsIt) {
    const auto marks = cupMarks();
    ASSERT_EQ(marks.size(), 12u);
    const auto frames = grayFrames(test::dataFile("cup.mp4"), 26.777);
    ASSERT_GE(frames.size(), 161u);
    const Quad& start = marks.at(160);
    PellmarkParity跟踪器 tracker(frames[160], PellmarkParity配置::正式配置(), "Backward", cv::boundingRect(start));
    int accepted = 0, markedOnCup = 0;
    for (int k = 159; k >= 0; --k) {
        const auto r = tracker.跟踪(frames[static_cast<size_t>(k)]);
        if (r.状态 != PellmarkParity结果状态::valid) continue;
        ++accepted;
        EXPECT_GE(r.trace.外观相关, PellmarkParity跟踪器::外观最低相关) << "frame " << k;
        if (const auto it = marks.find(k); it != marks.end()) {
            const double overlap = iou(quadOf(r.接受四边形), it->second);
            EXPECT_GT(overlap, 0.5) << "frame " << k << " accepted off the cup";
            markedOnCup += overlap > 0.5;
        }
    }
    RecordProperty("accepted_frames", accepted);
    // Measured: 158 of 160 accepted, and the box on the cup on all eight
    // marked frames, IoU 0.6 to 0.9.
    EXPECT_GE(accepted, 100);
    EXPECT_GE(markedOnCup, 7);
}

// A small target (40 x 30 px) keeps few features, under twice the minimum
// after a few drops. Fresh features used to be detected on valid steps
// whenever that happened, re-referencing the target 3 to 4 times in 300
// frames and moving its corners by up to 2.5 px from what the steps gave.
// Features are now detected afresh only on a step that fails as it is: on a
// run where every step passes, only anchors detect.
TEST(PellmarkParity特征补充Test, ASmallTargetWhoseStepsAllPassIsNeverRefilled) {
    const auto s = test::planeSequence(300, 0, 0.05, 0.05, 60, 30);
    const cv::Rect2d box(300, 225, 40, 30);
    PellmarkParity跟踪器 tracker(s.frame(0), PellmarkParity配置::正式配置(), "Forward", box);
    int valid = 0;
    for (size_t k = 1; k < 300; ++k) {
        const auto r = tracker.跟踪(s.frame(k));
        if (r.状态 != PellmarkParity结果状态::valid) continue;
        ++valid;
        if (r.trace.检测特征数 > 0) {
            EXPECT_TRUE(r.锚点刷新) << "frame " << k << " detected afresh without an anchor";
        }
    }
    EXPECT_EQ(valid, 299);
}

// A step refused for its look changes nothing but the hold: the counters of
// the scale direction stay where the last accepted step left them. The
// tracker is re-anchored on another texture, so that every following step
// fits well and is refused for its look while the plane grows.
TEST(PellmarkParity特征补充Test, AStepRefusedForItsLookLeavesTheScaleCountersAsTheyWere) {
    const auto drawn = test::planeSequence(1, 0, 0, 0, 0, 0);
    const cv::Rect2d box(200, 150, 220, 170);
    PellmarkParity跟踪器 tracker(drawn.frame(0), PellmarkParity配置::正式配置(), "Forward", box);
    auto growing = test::planeSequence(12, 0, 0, -0.15, 0, 0);
    growing.texture = test::planeTexture(growing.texture.cols, growing.texture.rows, 99);
    ASSERT_TRUE(tracker.重新锚定(growing.frame(0), PellmarkParity四边形(box)));
    const int64_t direction = tracker.上次尺度方向(), run = tracker.尺度连续同向帧数();
    for (size_t k = 1; k < 12; ++k) {
        const auto r = tracker.跟踪(growing.frame(k));
        ASSERT_EQ(r.错误说明.value_or(""), "框内外观与目标不符") << k;
        EXPECT_EQ(tracker.上次尺度方向(), direction) << k;
        EXPECT_EQ(tracker.尺度连续同向帧数(), run) << k;
    }
}

// A target moving out of the picture keeps its look on the part still
// inside. The look of a box partly outside used to repeat the picture's last
// column over the rest, so a target two thirds out scored 0.2 against its own
// look and was refused while the box lay on it; with a quarter inside it is
// still matched, and with less there is too little of it to tell.
TEST(PellmarkParity外观Test, ATargetPartlyOutsideThePictureIsJudgedOnItsPartInside) {
    const cv::Mat texture = test::planeTexture(160, 120);
    const auto frameWith = [&](int x) {
        cv::Mat picture(480, 640, CV_8UC1, cv::Scalar(90));
        const cv::Rect target(x, 180, 160, 120);
        const cv::Rect seen = target & cv::Rect(0, 0, 640, 480);
        texture(seen - target.tl()).copyTo(picture(seen));
        return 跟踪工作帧(0, 0, 640, 480, std::vector<uint8_t>(picture.datastart, picture.dataend));
    };
    const auto lookAt = [&](int x) {
        return PellmarkParity跟踪器::外观(frameWith(x), PellmarkParity四边形(cv::Rect2d(x, 180, 160, 120)));
    };
    const cv::Mat drawn = lookAt(200);
    ASSERT_TRUE(PellmarkParity跟踪器::外观完整(drawn));
    struct Case {
        double inside;  // the share of the target's width inside the picture
        bool scored;
    };
    for (const Case c : {Case{1.0, true}, Case{0.9, true}, Case{0.6, true}, Case{0.33, true}, Case{0.1, false}}) {
        const int x = 640 - static_cast<int>(std::lround(160 * c.inside));
        const cv::Mat look = lookAt(x);
        EXPECT_EQ(PellmarkParity跟踪器::外观完整(look), c.inside == 1.0) << c.inside;
        const auto score = PellmarkParity跟踪器::外观相关(drawn, look);
        ASSERT_EQ(score.has_value(), c.scored) << c.inside;
        if (score) {
            EXPECT_GT(*score, 0.9) << c.inside;
        }
        double passed = 0;
        EXPECT_EQ(PellmarkParity跟踪器::外观通过(drawn, look, &passed), c.scored) << c.inside << " scored " << passed;
    }
}

TEST(PellmarkParity外观Test, ABoxMostlyCoveredByAFlatCardIsTold) {
    // The target's look with a flat card over its left part, as the card of
    // the occluded clips slides over it; a textured look that merely changed
    // (blur, light) is never counted as covered.
    const cv::Mat texture = test::planeTexture(160, 120);
    const auto lookOf = [](const cv::Mat& picture) {
        return PellmarkParity跟踪器::外观(
            跟踪工作帧(0, 0, picture.cols, picture.rows, std::vector<uint8_t>(picture.datastart, picture.dataend)),
            PellmarkParity四边形(cv::Rect2d(0, 0, picture.cols, picture.rows)));
    };
    const cv::Mat drawn = lookOf(texture);
    struct Case {
        double covered;  // the share of the width under the card
        bool mostly;
    };
    for (const Case c : {Case{0, false}, Case{0.3, false}, Case{0.45, false}, Case{0.67, true}, Case{0.9, true}}) {
        cv::Mat picture = texture.clone();
        picture.colRange(0, static_cast<int>(std::lround(160 * c.covered))).setTo(128);
        const double share = PellmarkParity可信评定::平坦覆盖比例(drawn, lookOf(picture));
        ASSERT_TRUE(std::isfinite(share)) << c.covered;
        EXPECT_EQ(share > PellmarkParity可信评定::平坦覆盖疑似比例, c.mostly) << c.covered << " share " << share;
    }
    cv::Mat blurred, brighter;
    cv::GaussianBlur(texture, blurred, {9, 9}, 3);
    texture.convertTo(brighter, -1, 0.7, 60);
    for (const cv::Mat& changed : {blurred, brighter})
        EXPECT_LT(PellmarkParity可信评定::平坦覆盖比例(drawn, lookOf(changed)), PellmarkParity可信评定::平坦覆盖疑似比例);
    // A flat reference has nothing to lose.
    EXPECT_TRUE(std::isnan(PellmarkParity可信评定::平坦覆盖比例(lookOf(cv::Mat(120, 160, CV_8UC1, cv::Scalar(90))),
                                                             drawn)));
}

TEST(PellmarkParity外观Test, ASizeJumpHeldByAHandfulOfInliersIsSuspected) {
    // A step's area change since the last vouched box against the recent
    // steps' and what its features show: a box of a fast, blurred target
    // swelling to twice its area on 7 inliers, or on 75 whose points keep
    // their distances, does not vouch for it; a steady zoom, or a jump the
    // features' own scale shows, does. The recent steps' trend excuses no
    // more than it would over as many steps as it was measured on (carried
    // over a long suspected run, 0.4 % a step excused a box of 1.64 times
    // the vouched area beside a fast blurred target), nor less than over
    // all of them.
    const std::vector<double> still(5, 0.0), zoom(5, std::log(1.04)), slow(5, std::log(1.004)),
        shrinking(5, std::log(0.996)), none;
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double areaRatio;
        const std::vector<double>* recent;
        int64_t inliers;
        double featureRatio;
        int64_t steps;
        bool suspected;
    };
    const Case cases[] = {
        {"doubles on 7 inliers", 2.0, &still, 7, unknown, 1, true},
        {"doubles on 7 inliers whose points double too", 2.0, &still, 7, 2.0, 1, true},
        {"shrinks to half on 6 inliers", 0.5, &still, 6, unknown, 1, true},
        {"grows 1.4x on 8 inliers against a still size", 1.4, &still, 8, unknown, 1, true},
        {"doubles on 7 inliers with no steps before", 2.0, &none, 7, unknown, 1, true},
        {"doubles on 40 inliers whose points double too", 2.0, &still, 40, 2.0, 1, false},
        {"doubles on 75 inliers whose points keep their distances", 2.0, &still, 75, 1.0, 1, true},
        {"doubles on 75 inliers of no known scale", 2.0, &still, 75, unknown, 1, true},
        {"still twice the last vouched area 5 steps on", 2.0, &still, 75, 1.02, 5, true},
        {"a steady zoom on 8 inliers", 1.04, &zoom, 8, unknown, 1, false},
        {"a steady zoom speeding up on 8 inliers", 1.15, &zoom, 8, unknown, 1, false},
        {"a steady zoom over 5 steps since the last vouched box", std::pow(1.04, 5), &zoom, 8, unknown, 5, false},
        {"a slow growth carried over 73 steps that vouched for nothing", 1.64, &slow, 8, unknown, 73, true},
        {"back near the vouched size against a slow shrink carried over 73 steps", 1.14, &shrinking, 7, unknown, 73,
         true},
        {"keeps its size on 6 inliers", 1.01, &still, 6, unknown, 1, false},
        {"a steady zoom on 80 inliers", 1.04, &zoom, 80, unknown, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PellmarkParity可信评定::尺度跳变可疑(c.areaRatio, *c.recent, c.inliers, c.featureRatio, c.steps),
                  c.suspected)
            << c.what;
}

}  // namespace
}  // namespace velmora
