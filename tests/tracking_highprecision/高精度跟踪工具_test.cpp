// The high-precision tracker's per-frame tools: corner detection with its
// Harris fallback, the in-application pyramidal flow, the deterministic
// similarity fit and the templates.

#include "tracking/highprecision/高精度跟踪工具.h"

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "tracking_parity/parity_fixtures.h"

namespace velmora {
namespace {

跟踪工作帧 帧(const cv::Mat& gray, int64_t index = 0) {
    std::vector<uint8_t> bytes(gray.datastart, gray.dataend);
    return 跟踪工作帧(index, double(index) / 30, gray.cols, gray.rows, std::move(bytes));
}

跟踪工作帧 纹理帧(double dx = 0, double dy = 0, int w = 320, int h = 240) {
    const cv::Mat texture = test::planeTexture(w + 100, h + 100);
    cv::Mat shifted;
    // The content moves by (dx, dy).
    const cv::Matx23d m(1, 0, dx - 50, 0, 1, dy - 50);
    cv::warpAffine(texture, shifted, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return 帧(shifted);
}

TEST(特征点检测器Test, TrimsTheBoxAndFallsBackToHarrisPerCell) {
    const 高精度跟踪配置 config;
    const 跟踪工作帧 f = 纹理帧();
    // A 10 x 10 box trimmed by 2 px per side is too small.
    const auto small = 特征点检测器::检测(f, config, 跟踪方向来源::forward, nullptr, cv::Rect2d(100, 100, 10, 10));
    EXPECT_TRUE(small.点.empty());
    EXPECT_EQ(small.实际后端, 跟踪算法后端::未知);
    EXPECT_EQ(small.回退原因, std::string("目标区域过小"));
    // A box half outside: clipped to the frame first, trimmed by the unclipped size.
    const auto native = 特征点检测器::检测(f, config, 跟踪方向来源::forward, nullptr, cv::Rect2d(-50, -50, 150, 150));
    ASSERT_FALSE(native.点.empty());
    EXPECT_EQ(native.实际后端, 跟踪算法后端::openCV);
    for (const auto& p : native.点) {
        EXPECT_GE(p.x, 12 - 1e-9);  // 0.08 x 150 trimmed from the clipped edge
        EXPECT_LE(p.x, 100 - 12 + 1e-9);
    }

    // The in-application detector: at most 8 per cell and 80 in all, never
    // within 2 px of the left/top or 3 px of the right/bottom edge.
    const cv::Rect2d g(0, 0, 320, 240);
    const auto harris = 特征点检测器::Harris检测(f, config, g);
    ASSERT_FALSE(harris.empty());
    EXPECT_LE(harris.size(), 80u);
    int perCell[4][4] = {};
    for (const auto& p : harris) {
        EXPECT_GE(p.x, 2);
        EXPECT_GE(p.y, 2);
        EXPECT_LE(p.x, 320 - 3);
        EXPECT_LE(p.y, 240 - 3);
        ++perCell[std::min(3, int(p.y / 60))][std::min(3, int(p.x / 80))];
    }
    for (auto& row : perCell)
        for (int c : row) EXPECT_LE(c, 9);  // a point on a shared cell edge may count in its neighbour
    // No texture: nothing, from the fallback, with its reason.
    const auto flat = 特征点检测器::检测(帧(cv::Mat(120, 120, CV_8UC1, cv::Scalar(90))), config,
                                        跟踪方向来源::forward, nullptr, cv::Rect2d(10, 10, 100, 100));
    EXPECT_TRUE(flat.点.empty());
    EXPECT_EQ(flat.实际后端, 跟踪算法后端::builtinFallback);
    EXPECT_EQ(flat.回退原因, std::string("OpenCV特征点结果为空，切换Builtin Harris"));
}

TEST(金字塔光流Test, InApplicationTrackerFollowsShiftsAndFailsWhereItMust) {
    高精度跟踪配置 config;
    const 跟踪工作帧 a = 纹理帧(), b = 纹理帧(2.5, -1.25);
    const auto pa = 金字塔光流::构建金字塔(a, 3), pb = 金字塔光流::构建金字塔(b, 3);
    ASSERT_EQ(pa.size(), 3u);
    EXPECT_EQ(pa[2].宽度(), 80);
    EXPECT_EQ(金字塔光流::构建金字塔(a, 0).size(), 1u);

    // Identical frames: the point stays, exactly.
    const auto same = 金字塔光流::跟踪单点(pa, pa, config, {160, 120});
    EXPECT_TRUE(same.有效);
    EXPECT_EQ(same.结束点, cv::Point2d(160, 120));
    // A sub-pixel shift is recovered.
    for (const cv::Point2d p : {cv::Point2d(100, 80), cv::Point2d(200, 150), cv::Point2d(160, 120)}) {
        const auto r = 金字塔光流::跟踪单点(pa, pb, config, p);
        ASSERT_TRUE(r.有效);
        EXPECT_NEAR(r.结束点.x - p.x, 2.5, 0.1);
        EXPECT_NEAR(r.结束点.y - p.y, -1.25, 0.1);
    }
    // Within r + 2 of a level's border: fails with NaN and +infinity.
    const auto edge = 金字塔光流::跟踪单点(pa, pb, config, {10, 120});
    EXPECT_FALSE(edge.有效);
    EXPECT_TRUE(std::isnan(edge.结束点.x));
    EXPECT_TRUE(std::isinf(edge.误差));
    // No gradient: fails at the first level.
    const 跟踪工作帧 flat = 帧(cv::Mat(240, 320, CV_8UC1, cv::Scalar(77)));
    const auto pf = 金字塔光流::构建金字塔(flat, 3);
    EXPECT_FALSE(金字塔光流::跟踪单点(pf, pf, config, {160, 120}).有效);

    // The whole call: one correspondence per point, in order; an empty list
    // comes back empty from the fallback with its reason.
    const auto [pairs, stats] = 金字塔光流::跟踪(a, b, {{100, 80}, {200, 150}}, config, std::nullopt,
                                                 跟踪方向来源::forward, nullptr);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].起始点, cv::Point2d(200, 150));
    EXPECT_TRUE(pairs[0].有效 && pairs[1].有效);
    const auto [none, noneStats] =
        金字塔光流::跟踪(a, b, {}, config, std::nullopt, 跟踪方向来源::backward, nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(noneStats.实际后端, 跟踪算法后端::builtinFallback);
    EXPECT_EQ(noneStats.回退原因, std::string("OpenCV调用失败，未返回结果"));
}

TEST(运动模型估计器Test, FitsSimilaritiesRepeatablyWithinTheBudget) {
    const 高精度跟踪配置 config;
    const 二维相似变换 T{{3, -2}, 1.1, 0.05};
    std::vector<cv::Point2d> from, to;
    for (int i = 0; i < 10; ++i) {
        from.emplace_back(10 + 13 * i, 40 + 7 * ((i * 3) % 5));
        to.push_back(T.应用(from.back()));
    }
    const auto exact = 运动模型估计器::估计相似变换(from, to, config);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->内点索引.size(), 10u);
    EXPECT_NEAR(exact->变换.缩放, 1.1, 1e-9);
    EXPECT_NEAR(exact->变换.旋转弧度, 0.05, 1e-9);
    EXPECT_NEAR(exact->变换.平移.x, 3, 1e-7);
    EXPECT_NEAR(exact->残差, 0, 1e-7);

    // Start points 0.4 px apart give no candidate; 0.5 px apart give one.
    EXPECT_FALSE(运动模型估计器::估计相似变换({{0, 0}, {0.4, 0}}, {{0, 0}, {0.4, 0}}, config));
    EXPECT_TRUE(运动模型估计器::估计相似变换({{0, 0}, {0.5, 0}}, {{0, 0}, {0.5, 0}}, config));
    // A pair implying a scale of 8 is no candidate.
    EXPECT_FALSE(运动模型估计器::估计相似变换({{0, 0}, {1, 0}}, {{0, 0}, {8, 0}}, config));
    // One outlier among 3 with the default 4 inliers: no result. Among 4: 3
    // inliers with 3 required, none with 4.
    const std::vector<cv::Point2d> a3{{0, 0}, {10, 0}, {0, 10}}, b3{{1, 1}, {11, 1}, {40, 40}};
    EXPECT_FALSE(运动模型估计器::估计相似变换(a3, b3, config));
    const std::vector<cv::Point2d> a4{{0, 0}, {10, 0}, {0, 10}, {10, 10}}, b4{{1, 1}, {11, 1}, {1, 11}, {60, 60}};
    高精度跟踪配置 three = config;
    three.最小内点数 = 3;
    const auto fit = 运动模型估计器::估计相似变换(a4, b4, three);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->内点索引, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_FALSE(运动模型估计器::估计相似变换(a4, b4, config));
    // One pair: its translation.
    const auto single = 运动模型估计器::估计相似变换({{5, 5}}, {{7, 4}}, config);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->变换.平移, cv::Point2d(2, -1));

    struct Budget {
        int64_t n, expected;
    };
    for (const auto& c : {Budget{2, 48}, Budget{16, 48}, Budget{17, 51}, Budget{80, 240}, Budget{1000, 240}})
        EXPECT_EQ(运动模型估计器::候选预算(c.n, config), c.expected) << c.n;
}

TEST(模板验证器Test, CorrelatesBlendsAndSearchesLocally) {
    const 跟踪工作帧 f = 纹理帧();
    cv::Mat negated;
    cv::bitwise_not(f.视图(), negated);
    const cv::Rect2d box(100, 80, 60, 50);
    const auto t = 灰度模板::提取(f, 32, box);
    ASSERT_TRUE(t);
    EXPECT_NEAR(模板验证器::相似度(f, *t, box), 1.0, 1e-9);
    EXPECT_NEAR(模板验证器::相似度(帧(negated), *t, box), -1.0, 1e-9);
    EXPECT_EQ(模板验证器::相似度(帧(cv::Mat(240, 320, CV_8UC1, cv::Scalar(9))), *t, box), 0.0);
    EXPECT_EQ(灰度模板::提取(f, 2, box)->尺寸, 4);
    EXPECT_FALSE(灰度模板::提取(f, 32, cv::Rect2d(300, 200, 40, 40)));  // reaches past the last pixel
    EXPECT_TRUE(灰度模板::提取(f, 32, cv::Rect2d(0, 0, 40, 40)));

    const auto other = 灰度模板::提取(f, 16, box);
    EXPECT_EQ(t->混合更新(*other, 0.5), *t);
    const auto moved = 灰度模板::提取(f, 32, cv::Rect2d(110, 80, 60, 50));
    EXPECT_EQ(t->混合更新(*moved, 1.5), *moved);

    // The search (steps of 6 px here) finds the target 12 px off the given box.
    const auto found = 模板验证器::局部校正(f, *t, cv::Rect2d(112, 80, 60, 50), 36, 0.56);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->区域.x, 100, 1e-9);
    EXPECT_EQ(found->尺度, 1.0);
    EXPECT_GT(found->得分, 0.99);
    EXPECT_EQ(found->峰值清晰度, std::max(found->得分 - found->次高得分, 0.0));
    // A radius that is no number, or absurdly wide, is refused.
    EXPECT_FALSE(模板验证器::局部校正(f, *t, box, std::nan(""), 0.56));
    EXPECT_FALSE(模板验证器::局部校正(f, *t, box, 1e300, 0.56));
    EXPECT_FALSE(模板验证器::局部校正(f, *t, cv::Rect2d(10, 10, 3, 40), 36, 0.56));
}

TEST(模板验证器Test, ATurnedBoxComparesATurnedTargetWithItsUprightTemplate) {
    // The texture turned by 25 degrees about (160, 120): compared along the
    // turn, the upright template still finds it; compared on an upright box
    // of the same place it matches no better than anything else.
    const 跟踪工作帧 f = 纹理帧();
    const cv::Rect2d box(120, 90, 80, 60);
    const auto t = 灰度模板::提取(f, 32, box);
    ASSERT_TRUE(t);
    const double a = 25 * CV_PI / 180;
    cv::Mat turned;
    cv::warpAffine(f.视图(), turned, cv::getRotationMatrix2D(cv::Point2f(160, 120), -25, 1), f.视图().size());
    const 跟踪工作帧 g = 帧(turned);
    const 转动框 along{{160, 120}, {80, 60}, a};
    const auto r = 模板验证器::验证(g, *t, *t, along);
    EXPECT_GT(r.原始模板分数, 0.9);
    EXPECT_LT(模板验证器::相似度(g, *t, box), 0.5);
    // Unturned, a turned box samples exactly where the upright box does.
    EXPECT_NEAR(模板验证器::验证(f, *t, *t, 转动框{{160, 120}, {80, 60}, 0}).原始模板分数, 1.0, 1e-9);
    const auto cut = 灰度模板::提取(g, 32, along);
    ASSERT_TRUE(cut);
    EXPECT_GT(模板验证器::验证(f, *cut, *cut, 转动框{{160, 120}, {80, 60}, 0}).原始模板分数, 0.9);
    // Boxes that reach past the frame or are no box give no template.
    EXPECT_FALSE(灰度模板::提取(g, 32, 转动框{{20, 20}, {80, 60}, a}));
    EXPECT_FALSE(灰度模板::提取(g, 32, 转动框{{160, 120}, {1, 60}, a}));
    EXPECT_FALSE(灰度模板::提取(g, 32, 转动框{{160, 120}, {80, 60}, std::nan("")}));
}

// The texture of 纹理帧 moved by `camera`, with a 60 x 60 square of another
// texture, turned 30 deg, whose centre (and texture) is at c.
跟踪工作帧 转动方块帧(cv::Point2d c, cv::Point2d camera) {
    cv::Mat picture = 纹理帧(camera.x, camera.y).视图().clone();
    const cv::Mat other = test::planeTexture(420, 340, 7);
    cv::Mat texture;
    cv::warpAffine(other, texture, cv::Matx23d(1, 0, c.x - 210, 0, 1, c.y - 170), picture.size());
    cv::Point2f corners[4];
    cv::RotatedRect(cv::Point2f(float(c.x), float(c.y)), cv::Size2f(60, 60), 30).points(corners);
    std::vector<cv::Point> outline;
    for (const auto& p : corners) outline.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8U);
    cv::fillConvexPoly(mask, outline, 255);
    texture.copyTo(picture, mask);
    return 帧(picture);
}

TEST(模板验证器Test, ATemplatesCellsAreToldTargetOrBackgroundByWhatTheyMoveWith) {
    // The box drawn around the turned square is its upright outline (82 px),
    // a corner of background on each side. Moved over its background, the
    // square's cells follow it and the corners stay with the picture; moving
    // with its background (the camera panning over a still scene), nothing
    // tells them apart.
    const cv::Point2d c0(160, 120);
    const 跟踪工作帧 first = 转动方块帧(c0, {0, 0});
    const auto t = 灰度模板::提取(first, 32, cv::Rect2d(c0.x - 41, c0.y - 41, 82, 82));
    ASSERT_TRUE(t);
    struct Case {
        cv::Point2d targetMove, cameraMove;
        int corners, centre;  // the votes expected there
    };
    for (const Case c : {Case{{9, 4}, {0, 0}, -1, 1}, Case{{9, 4}, {3, -2}, -1, 1}, Case{{6, 3}, {6, 3}, 0, 0}}) {
        const cv::Point2d at = c0 + c.targetMove;
        const auto votes = 模板验证器::区分目标与背景(转动方块帧(at, c.cameraMove), first, *t,
                                                      转动框{at, {82, 82}, 0}, c.cameraMove);
        ASSERT_EQ(votes.size(), 64u);
        for (const int cell : {0, 7, 56, 63}) EXPECT_EQ(votes[size_t(cell)], c.corners) << "corner " << cell;
        for (const int cell : {27, 28, 35, 36}) EXPECT_EQ(votes[size_t(cell)], c.centre) << "centre " << cell;
    }
    // The samples of the cells flagged, and only those, are left out.
    std::vector<bool> corners(64, false);
    corners[0] = corners[63] = true;
    const auto kept = 模板验证器::单元外样本(32, corners);
    ASSERT_EQ(kept.size(), 32u * 32u);
    EXPECT_FALSE(kept[0]);
    EXPECT_FALSE(kept[3 * 32 + 3]);
    EXPECT_TRUE(kept[4 * 32 + 4]);
    EXPECT_FALSE(kept[31 * 32 + 31]);
    EXPECT_TRUE(kept[16 * 32 + 16]);
}

TEST(模板验证器Test, ATargetPartlyOutsideThePictureIsComparedOnItsPartInside) {
    // Any sample outside the picture used to make both scores 0, so a target
    // touching the edge looked like a target gone. The textured target of
    // (120, 90, 80, 60) moves by (dx, dy) until a share of it is outside.
    const 跟踪工作帧 f = 纹理帧();
    const auto t = 灰度模板::提取(f, 32, cv::Rect2d(120, 90, 80, 60));
    ASSERT_TRUE(t);
    struct Case {
        double dx, dy, outside;
        bool judged;
    };
    const Case cases[] = {
        {0, 0, 0, true},         {140, 0, 0.25, true},   {160, 0, 0.5, true},  {-160, 0, 0.5, true},
        {0, -105, 0.25, true},   {176, 0, 0.7, true},    {184, 0, 0.8, false}, {0, 140, 0.833, false},
    };
    for (const auto& c : cases) {
        const 跟踪工作帧 g = 纹理帧(c.dx, c.dy);
        const 转动框 there{{160 + c.dx, 120 + c.dy}, {80, 60}, 0};
        const auto r = 模板验证器::验证(g, *t, *t, there);
        EXPECT_EQ(r.可判断(), c.judged) << c.dx << "," << c.dy;
        EXPECT_NEAR(r.画面内比例, 1 - c.outside, 1.5 / 32) << c.dx << "," << c.dy;
        if (c.judged) {
            EXPECT_GT(r.原始模板分数, 0.95) << c.dx << "," << c.dy;
            EXPECT_GT(r.自适应模板分数, 0.95) << c.dx << "," << c.dy;
        } else {
            EXPECT_EQ(r.最高分数(), 0) << c.dx << "," << c.dy;
        }
    }
    // What is inside is still compared: another texture at the same place,
    // half outside, does not pass for the target.
    cv::Mat other;
    cv::flip(纹理帧(160, 0).视图(), other, -1);
    const auto r = 模板验证器::验证(帧(other), *t, *t, 转动框{{320, 120}, {80, 60}, 0});
    EXPECT_TRUE(r.可判断());
    EXPECT_LT(r.最高分数(), 0.5);
}

TEST(模板验证器Test, ACardOverMostOfTheTargetLeavesFewOfItsPartsAlike) {
    // Over the whole box a target two thirds under a flat card still
    // correlates at about the root of its visible share, above the lowest
    // accepted similarity; its parts under the card resemble nothing, and
    // the fine cells under it are flat. The coarse parts can still call two
    // thirds covered half alike (a part only partly under the card resembles
    // the target), the flat cells cannot.
    const 跟踪工作帧 f = 纹理帧();
    const cv::Rect2d box(120, 90, 80, 60);
    const auto t = 灰度模板::提取(f, 32, box);
    ASSERT_TRUE(t);
    const 转动框 there{{160, 120}, {80, 60}, 0};
    EXPECT_DOUBLE_EQ(模板验证器::验证(f, *t, *t, there).相符比例, 1.0);
    EXPECT_DOUBLE_EQ(模板验证器::验证(f, *t, *t, there).平坦比例, 0.0);
    struct Case {
        double covered;
        std::optional<double> alike;
    };
    for (const auto& [covered, alike] :
         {Case{0.25, 0.75}, Case{0.5, 0.5}, Case{2.0 / 3, std::nullopt}, Case{0.7, 0.3}}) {
        cv::Mat gray = f.视图().clone();
        const int from = int(std::lround(200 - 80 * covered));
        gray(cv::Rect(from, 80, 200 - from + 10, 80)).setTo(128);
        const auto r = 模板验证器::验证(帧(gray), *t, *t, there);
        if (alike) {
            EXPECT_NEAR(r.相符比例, *alike, 0.13) << covered;
        }
        EXPECT_NEAR(r.平坦比例, covered, 0.13) << covered;
        if (covered > 0.6) {
            EXPECT_GT(r.平坦比例, 0.5) << covered;
            EXPECT_GT(r.最高分数(), 0.42) << "the whole box alone would pass";
        }
    }
}

TEST(模板验证器Test, ADarkerPictureIsComparedInTheTemplatesLight) {
    // A target of little contrast (a few grey levels) seen in a picture at
    // a third of its light: every cell's contrast falls below the flatness
    // bound and under half the template's, and the whole box was taken for
    // a flat card over the target, while the correlations had not changed.
    // Told the picture's light, the look is what it was.
    cv::Mat soft;
    纹理帧().视图().convertTo(soft, CV_8U, 0.12, 112);
    const 跟踪工作帧 f = 帧(soft);
    const auto t = 灰度模板::提取(f, 32, cv::Rect2d(120, 90, 80, 60));
    ASSERT_TRUE(t);
    const 转动框 there{{160, 120}, {80, 60}, 0};
    const auto lit = 模板验证器::验证(f, *t, *t, there);
    ASSERT_DOUBLE_EQ(lit.平坦比例, 0.0);
    cv::Mat dark;
    soft.convertTo(dark, CV_8U, 0.33);
    const double gain = cv::mean(dark)[0] / cv::mean(soft)[0];
    const auto unaware = 模板验证器::验证(帧(dark), *t, *t, there);
    EXPECT_GT(unaware.平坦比例, 0.5) << "the fault this guards against";
    const auto r = 模板验证器::验证(帧(dark), *t, *t, there, {0, 0}, gain);
    EXPECT_LT(r.平坦比例, 0.1);
    EXPECT_NEAR(r.原始模板分数, lit.原始模板分数, 0.05);
    EXPECT_NEAR(r.相符比例, lit.相符比例, 0.1);
    // In its own light a flat card is still flat.
    cv::Mat card = dark.clone();
    card(cv::Rect(110, 80, 100, 80)).setTo(40);
    EXPECT_GT(模板验证器::验证(帧(card), *t, *t, there, {0, 0}, gain).平坦比例, 0.9);
}

}  // namespace
}  // namespace velmora
