// Orientation, warp and scaling of the export's pictures.

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "export/导出视频方向信息.h"
#include "export/导出错误.h"
#include "export/导出最终画面缩放器.h"
#include "export/离线稳定渲染器.h"
#include "export_test_support.h"

namespace velmora {
namespace {

// A dark picture with a white square whose top-left pixel is (x, y).
cv::Mat 方块画面(int w, int h, int x, int y, int side = 20) {
    cv::Mat m(h, w, CV_8UC4, cv::Scalar(10, 10, 10, 255));
    cv::rectangle(m, cv::Rect(x, y, side, side), cv::Scalar(255, 255, 255, 255), cv::FILLED);
    return m;
}

目标稳定仿射变换 平移(double tx, double ty) {
    目标稳定仿射变换 m;
    m.tx = tx;
    m.ty = ty;
    return m;
}

TEST(ExportRenderer, CopyAndWarpKeepTheSameRowsAndColumnsOfAnOddPicture) {
    // 321 x 241 renders at 320 x 240: both paths keep the top-left area.
    const cv::Mat picture = 方块画面(321, 241, 300, 220);
    离线稳定渲染器 renderer(320, 240);
    const cv::Mat copied = renderer.渲染(picture, {}, 目标稳定仿射变换::单位).clone();
    ASSERT_EQ(copied.size(), cv::Size(320, 240));
    const cv::Mat warped = renderer.渲染(picture, {}, 平移(1e-9, 0)).clone();
    const auto a = test::brightCentroid(copied), b = test::brightCentroid(warped);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->x, b->x, 1.0);
    EXPECT_NEAR(a->y, b->y, 1.0);
    EXPECT_NEAR(a->x, 310.0, 0.01);
    EXPECT_NEAR(a->y, 230.0, 0.01);
    cv::Mat diff;
    cv::absdiff(copied, warped, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0);

    // The same on 4:2:0 planes of that size (chroma 161 x 121).
    Yuv420Picture planes;
    cv::cvtColor(picture, planes.y, cv::COLOR_BGRA2GRAY);
    planes.u = cv::Mat(121, 161, CV_8UC1, cv::Scalar(90));
    planes.v = cv::Mat(121, 161, CV_8UC1, cv::Scalar(160));
    const Yuv420Picture copiedPlanes = renderer.渲染YUV(planes, {}, 目标稳定仿射变换::单位);
    const Yuv420Picture warpedPlanes = renderer.渲染YUV(planes, {}, 平移(1e-9, 0));
    for (const Yuv420Picture* p : {&copiedPlanes, &warpedPlanes}) {
        ASSERT_EQ(p->y.size(), cv::Size(320, 240));
        ASSERT_EQ(p->u.size(), cv::Size(160, 120));
        EXPECT_EQ(cv::norm(p->y, planes.y(cv::Rect(0, 0, 320, 240)), cv::NORM_INF), 0);
        EXPECT_EQ(cv::countNonZero(p->u != 90) + cv::countNonZero(p->v != 160), 0);
    }
}

TEST(ExportRenderer, MatricesMoveThePictureInDisplayPixels) {
    const cv::Mat picture = 方块画面(320, 240, 100, 100);
    离线稳定渲染器 renderer(320, 240);
    const auto moved = test::brightCentroid(renderer.渲染(picture, {}, 平移(10, 20)));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->x, 120.0, 0.05);
    EXPECT_NEAR(moved->y, 130.0, 0.05);
    // A zoom by 2 about the picture centre doubles the distance to the centre.
    目标稳定仿射变换 zoom;
    zoom.a = zoom.d = 2;
    zoom.tx = -160;
    zoom.ty = -120;
    const auto zoomed = test::brightCentroid(renderer.渲染(picture, {}, zoom));
    ASSERT_TRUE(zoomed);
    EXPECT_NEAR(zoomed->x, 160 + 2 * (110 - 160), 0.05);
    EXPECT_NEAR(zoomed->y, 120 + 2 * (110 - 120), 0.05);
}

TEST(ExportRenderer, TheAffineWarpMatchesTheProjectiveOne) {
    // A smooth textured picture (both paths round positions to 1/32 pixel,
    // not always the same way), a rotation, zoom and shift reaching past its edges.
    cv::Mat picture(241, 321, CV_8UC4);
    cv::RNG(7).fill(picture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 4);
    目标稳定仿射变换 m;
    const double a = 0.07, s = 1.13;
    m.a = s * std::cos(a), m.b = s * std::sin(a), m.c = -s * std::sin(a), m.d = s * std::cos(a);
    m.tx = 14.25, m.ty = -31.5;
    离线稳定渲染器 renderer(320, 240);
    const cv::Mat affine = renderer.渲染(picture, {}, m).clone();
    // A perspective term too small to change any position takes the projective path.
    目标稳定仿射变换 reference = m;
    reference.m13 = 1e-300;
    const cv::Mat projective = renderer.渲染(picture, {}, reference).clone();
    cv::Mat diff, gray;
    cv::absdiff(affine, projective, diff);
    cv::extractChannel(diff, gray, 0);
    EXPECT_LT(cv::mean(diff)[0], 0.1);
    // Larger steps only where a pixel straddles the edge of the source, blended with the black outside.
    EXPECT_LE(cv::countNonZero(gray > 2), 10);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 8.0);
    // m33 scales the whole matrix on both paths.
    目标稳定仿射变换 doubled = m;
    doubled.a *= 2, doubled.b *= 2, doubled.c *= 2, doubled.d *= 2, doubled.tx *= 2, doubled.ty *= 2, doubled.m33 = 2;
    EXPECT_EQ(cv::norm(renderer.渲染(picture, {}, doubled), affine, cv::NORM_INF), 0.0);
}

TEST(ExportRenderer, OrientsByTheDisplayTransformBeforeWarping) {
    // Stored 320 x 240, displayed turned a quarter clockwise: 240 x 320.
    const cv::Mat stored = 方块画面(320, 240, 40, 20);
    PreferredTransform quarter{0, 1, -1, 0, 240, 0};
    导出视频方向信息 info = 导出视频方向信息::读取(VideoStreamInfo{}, {320, 240});
    info.preferredTransform = quarter;
    EXPECT_EQ(info.显示尺寸(), (导出像素尺寸{240, 320}));
    离线稳定渲染器 renderer(240, 320);
    const cv::Mat out = renderer.渲染(stored, quarter, 平移(0, 0));
    ASSERT_EQ(out.size(), cv::Size(240, 320));
    // Stored centre (50, 30) lands at (240 - 30, 50).
    const auto c = test::brightCentroid(out);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->x, 210, 0.05);
    EXPECT_NEAR(c->y, 50, 0.05);
}

// The display transform's angle, rounded to whole degrees, picks one of
// four turns; a mirror is never applied.
TEST(ExportOrientation, RoundsTheTransformsAngleToAQuarterTurn) {
    const auto deg = [](double d) { return d * M_PI / 180; };
    struct Row {
        const char* name;
        double a, b;
        uint32_t expected;
    };
    const Row rows[] = {
        {"identity", 1, 0, 1},
        {"quarter clockwise", 0, 1, 6},
        {"quarter counter-clockwise", 0, -1, 8},
        {"half turn", -1, 0, 3},
        {"44.6 degrees rounds to 45", std::cos(deg(44.6)), std::sin(deg(44.6)), 6},
        {"44.4 degrees rounds to 44", std::cos(deg(44.4)), std::sin(deg(44.4)), 1},
        {"134.4 degrees", std::cos(deg(134.4)), std::sin(deg(134.4)), 6},
        {"134.6 degrees", std::cos(deg(134.6)), std::sin(deg(134.6)), 3},
        {"-45.4 degrees is 315", std::cos(deg(-45.4)), std::sin(deg(-45.4)), 1},
        {"-45.6 degrees is 314", std::cos(deg(-45.6)), std::sin(deg(-45.6)), 8},
        {"scaled quarter turn", 0, 2.5, 6},
        {"not a number", NAN, 1, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(导出CoreImage方向::从变换(r.a, r.b), r.expected) << r.name;
}

TEST(ExportOrientation, MirrorsAreTurnedNotMirroredAndOddAnglesTakeTheirBoundingSize) {
    const cv::Mat stored = 方块画面(320, 240, 40, 20);
    // A left-right mirror: angle 180, so a half turn.
    const PreferredTransform mirror{-1, 0, 0, 1, 320, 0};
    离线稳定渲染器 renderer(320, 240);
    const auto c = test::brightCentroid(renderer.渲染(stored, mirror, 平移(0, 0)));
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->x, 320 - 50, 0.05);
    EXPECT_NEAR(c->y, 240 - 30, 0.05) << "turned by half, not mirrored";

    // Thirty degrees: the displayed size is the turned picture's bounding box;
    // the picture itself is not turned.
    导出视频方向信息 info = 导出视频方向信息::读取(VideoStreamInfo{}, {320, 240});
    info.preferredTransform = PreferredTransform{std::cos(M_PI / 6), std::sin(M_PI / 6), -std::sin(M_PI / 6),
                                                 std::cos(M_PI / 6), 0, 0};
    const 导出像素尺寸 size = info.显示尺寸();
    EXPECT_NEAR(size.宽, 320 * std::cos(M_PI / 6) + 240 * std::sin(M_PI / 6), 1e-9);
    EXPECT_NEAR(size.高, 320 * std::sin(M_PI / 6) + 240 * std::cos(M_PI / 6), 1e-9);
    离线稳定渲染器 big(size.宽, size.高);
    const cv::Mat out = big.渲染(stored, info.preferredTransform, 平移(0, 0));
    EXPECT_EQ(out.size(), cv::Size(397, 367));
    const auto d = test::brightCentroid(out);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->x, 50, 0.05);
    EXPECT_NEAR(d->y, 30, 0.05);
}

TEST(ExportRenderer, RefusesMatricesItCannotInvertAndSizesItCannotHold) {
    const cv::Mat picture = 方块画面(64, 48, 10, 10);
    离线稳定渲染器 renderer(64, 48);
    目标稳定仿射变换 singular;
    singular.a = 0;
    singular.d = 0;
    目标稳定仿射变换 singularPerspective = singular;
    singularPerspective.m13 = 1e-3;
    singularPerspective.m33 = 0;
    Yuv420Picture planes;   // the same refusals on the YUV road
    planes.y = cv::Mat(48, 64, CV_8UC1, cv::Scalar(100));
    planes.u = cv::Mat(24, 32, CV_8UC1, cv::Scalar(128));
    planes.v = planes.u.clone();
    for (const auto& m : {singular, 平移(NAN, 0), singularPerspective}) {
        for (const bool yuv : {false, true}) {
            try {
                if (yuv)
                    renderer.渲染YUV(planes, {}, m);
                else
                    renderer.渲染(picture, {}, m);
                ADD_FAILURE() << (yuv ? "yuv" : "bgra");
            } catch (const 导出异常& e) {
                EXPECT_EQ(e.错误(), 导出错误::渲染失败);
            }
        }
    }
    for (auto [w, h] : {std::pair{0.0, 10.0}, {10.0, 0.0}, {NAN, 10.0}}) {
        EXPECT_THROW(离线稳定渲染器(w, h), 导出异常);
        EXPECT_THROW(导出最终画面缩放器(w, h), 导出异常);
    }
}

TEST(ExportScaler, ScalesEachAxisOnItsOwn) {
    const cv::Mat picture = 方块画面(320, 240, 150, 100);
    导出最终画面缩放器 half(160, 120), squeeze(240, 240);
    const auto a = test::brightCentroid(half.缩放(picture));
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->x, 80, 0.1);
    EXPECT_NEAR(a->y, 55, 0.1);
    const cv::Mat s = squeeze.缩放(picture);
    EXPECT_EQ(s.size(), cv::Size(240, 240));
    const auto b = test::brightCentroid(s);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->x, 160 * 0.75, 0.5);
    EXPECT_NEAR(b->y, 110, 0.5);
}

}  // namespace
}  // namespace velmora
