#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracking/production/core/PellmarkParity产品化Recovery跟踪器.h"

namespace velmora {
namespace {

using Tracker = PellmarkParity产品化Recovery跟踪器;

// A 640 x 360 frame of a plain card whose only texture is ten soft dots,
// spread from the card's centre by `spread` (the card keeps its size).
跟踪工作帧 dotFrame(int64_t k, double spread) {
    cv::Mat f(360, 640, CV_8UC1, cv::Scalar(110));
    const cv::Point2d dots[] = {{-50, -28}, {-20, -30}, {15, -25}, {48, -32}, {-42, 0},
                                {-8, 5},    {30, -2},   {-35, 30}, {5, 28},   {45, 25}};
    for (const auto& d : dots) cv::circle(f, cv::Point2d(280, 180) + d * spread, 4, cv::Scalar(30), -1, cv::LINE_AA);
    cv::GaussianBlur(f, f, {0, 0}, 1.5);
    return 跟踪工作帧(k, static_cast<double>(k) / 30, f.cols, f.rows, std::vector<uint8_t>(f.datastart, f.dataend));
}

const cv::Rect2d kCard(200, 130, 160, 100);

Tracker startOnCard() {
    Tracker t(dotFrame(0, 1), PellmarkParity配置::正式配置(), "Forward", std::nullopt, std::nullopt, Uuid::generate(),
              kCard, cv::Size2d(640, 360));
    for (int64_t k = 1; k <= 3; ++k) EXPECT_EQ(t.跟踪(dotFrame(k, 1)).状态, PellmarkParity结果状态::valid) << k;
    return t;
}

double areaOverCard(const PellmarkParity帧结果& r) { return r.接受四边形.面积() / kCard.area(); }

TEST(可信尺度, AfterARegionMoveABoxOffTheVouchedSizeIsStillNotTheTargets) {
    // The ten dots spread (gather) while the card keeps its size: the box
    // follows them, and on ten points its change of size is suspected. A
    // working region moving with the box re-anchored the tracker on it, and
    // took it as the card's size: from then on the box of 2.3 (0.44) times
    // the card's area, compared with itself, was reported as the target. The
    // size the card was last vouched at now holds across the move.
    struct Case {
        const char* name;
        std::vector<double> spreads;  // of the frames after the first four
    };
    const Case cases[] = {{"spreading", {1.18, 1.39, 1.5, 1.5, 1.5}}, {"gathering", {0.85, 0.72, 0.667, 0.667, 0.667}}};
    for (const auto& c : cases) {
        auto t = startOnCard();
        int64_t k = 4;
        int offSize = 0;
        for (size_t i = 0; i < c.spreads.size(); ++i, ++k) {
            const auto r = t.跟踪(dotFrame(k, c.spreads[i]));
            ASSERT_EQ(r.状态, PellmarkParity结果状态::valid) << c.name << ": frame " << k;
            // The region moves on the box the dots have reached.
            if (i == 2) {
                ASSERT_TRUE(t.重新锚定(r.帧, r.接受四边形)) << c.name;
            }
            if (!(std::fabs(std::log(areaOverCard(r))) > std::log(1.8))) continue;
            ++offSize;
            EXPECT_TRUE(r.trace.疑似丢失) << c.name << ": frame " << k << ", box " << areaOverCard(r)
                                          << " times the card's area, reported as the target";
        }
        // The box does go off the card's size: the case is reached.
        EXPECT_GE(offSize, 3) << c.name;
    }
}

// A frame of a card whose look is soft blotches and sixteen dots, its only
// corners. From frame 4 on, the first `sliding` dots slide by `slide` off
// the card, which stays where it was, and the others are gone.
跟踪工作帧 slidingDotsFrame(int64_t k, size_t sliding = 0, cv::Point2d slide = {}) {
    cv::Mat f(360, 640, CV_8UC1, cv::Scalar(110));
    cv::Mat blotches(100, 160, CV_32F);
    cv::RNG rng(7);
    rng.fill(blotches, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(blotches, blotches, {0, 0}, 10);
    cv::normalize(blotches, blotches, 85, 135, cv::NORM_MINMAX);
    blotches.convertTo(f(cv::Rect(200, 130, 160, 100)), CV_8U);
    const cv::Point2d dots[] = {{-60, -35}, {-25, -38}, {10, -30}, {45, -36}, {-50, 2},  {-15, 8}, {25, -4}, {60, 5},
                                {-40, 33},  {0, 30},    {38, 35},  {-65, 20}, {65, -20}, {-5, -15}, {20, 20}, {55, 30}};
    for (size_t i = 0; i < std::size(dots); ++i) {
        if (k >= 4 && i >= sliding) continue;
        const cv::Point2d at = cv::Point2d(280, 180) + dots[i] + (k >= 4 ? slide : cv::Point2d(0, 0));
        cv::circle(f, at, 4, cv::Scalar(20), -1, cv::LINE_AA);
    }
    cv::GaussianBlur(f, f, {0, 0}, 1.2);
    return 跟踪工作帧(k, static_cast<double>(k) / 30, f.cols, f.rows, std::vector<uint8_t>(f.datastart, f.dataend));
}

TEST(可信尺度, AFewPointsCarryingTheBoxOffTheTargetDoNotVouchForIt) {
    // The card was followed on all its dots; then the few dots left slide
    // off it and carry the box with them, its size kept. Its look falls
    // from the card's 1.0 to about 0.5, above the limit a box must pass,
    // and stays there: no step's look fell from the step before, and the
    // box off the card was reported as the target. A step on a handful of
    // points is now held to the look score of the last strong step.
    struct Case {
        const char* name;
        size_t dots;
        cv::Point2d way;  // the slide of the frames from 4 on is 15 px along it, then 30
    };
    const Case cases[] = {{"four dots right", 4, {1, 0}}, {"three dots right and down", 3, {0.8, 0.6}}};
    for (const auto& c : cases) {
        Tracker t(slidingDotsFrame(0), PellmarkParity配置::正式配置(), "Forward", std::nullopt, std::nullopt,
                  Uuid::generate(), kCard, cv::Size2d(640, 360));
        for (int64_t k = 1; k <= 3; ++k) {
            const auto r = t.跟踪(slidingDotsFrame(k));
            ASSERT_EQ(r.状态, PellmarkParity结果状态::valid) << c.name << ": frame " << k;
            EXPECT_FALSE(r.trace.疑似丢失) << c.name << ": frame " << k;
        }
        int offCard = 0;
        for (int64_t k = 4; k <= 9; ++k) {
            const auto r = t.跟踪(slidingDotsFrame(k, c.dots, c.way * (k == 4 ? 15 : 30)));
            const 点 centre = r.接受四边形.中心();
            const double off = std::hypot(centre.x - (kCard.x + kCard.width / 2), centre.y - (kCard.y + kCard.height / 2));
            if (r.状态 != PellmarkParity结果状态::valid || !(off > 10)) continue;
            ++offCard;
            EXPECT_TRUE(r.trace.疑似丢失) << c.name << ": frame " << k << ", box " << off << " px off the card on "
                                          << r.trace.内点数 << " points, look " << r.trace.外观相关
                                          << ", reported as the target";
        }
        // The box does leave the card: the case is reached.
        EXPECT_GE(offCard, 4) << c.name;
    }
}

}  // namespace
}  // namespace velmora
