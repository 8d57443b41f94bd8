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

}  // namespace
}  // namespace velmora
