// The GPU preview's picture, read back from its framebuffer, against a
// double-precision CPU reference of the same warp: the inverse transform,
// the quarter turns of the stored frame and the three resampling modes.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <QImage>
#include <QOpenGLContext>

#include "event_loop_wait.h"
#include "ui/preview/views/专业GPU稳定预览视图.h"

namespace velmora {
namespace {

using test_support::runUntil;

// A frame of w x h whose rows are padded (its stride is wider than its
// pixels), with noise over gradients so every sample matters.
cv::Mat paddedFrame(int w, int h) {
    // The returned rectangle shares this wider buffer and keeps its stride: a 48 pixel row takes
    // 55 * 4 = 220 bytes, not 192. The padding holds noise as well, so an upload that ignored the
    // stride would give a visibly different picture.
    cv::Mat storage(h, w + 7, CV_8UC4);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w + 7; ++x) {
            auto& p = storage.at<cv::Vec4b>(y, x);
            p[0] = uint8_t((x * 255) / w * 0.6 + random() % 100);
            p[1] = uint8_t((y * 255) / h * 0.6 + random() % 100);
            p[2] = uint8_t(random() % 256);
            p[3] = 255;
        }
    return storage(cv::Rect(0, 0, w, h));
}

// Catmull-Rom kernel. Half way between two texels the four weights are -0.0625, 0.5625, 0.5625 and
// -0.0625, which sum to 1.
double cubic(double x) {
    const double t = std::fabs(x);
    if (t <= 1) return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}
// Near zero the limit 1 stands in for 0 / 0.
double sinc(double x) { return std::fabs(x) < 1e-5 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }
// These weights do not quite sum to 1: half way between texels they give about 1.019 per axis,
// which is why reference divides by the sum.
double lanczos2(double x) { return std::fabs(x) < 2 ? sinc(x) * sinc(x / 2) : 0.0; }

struct Pixel {
    bool covered = false;
    double rgb[3] = {0, 0, 0};
};

// Outside the frame a texel is black, yet its weight still counts, so samples near the border
// darken.
double texel(const cv::Mat& f, int x, int y, int c) {
    if (x < 0 || y < 0 || x >= f.cols || y >= f.rows) return 0;
    return f.at<cv::Vec4b>(y, x)[c] / 255.0;
}

// What the preview must show at output pixel (x, y) of a view of
// outW x outH, for a forward transform from upright source to view points.
Pixel reference(const cv::Mat& frame, const 目标稳定仿射变换& T, double contentW, double contentH, 视频方向 turn,
                专业GPU重采样方式 mode, int x, int y) {
    // Points are column vectors, so a, c, tx form the first row, and m13, m23, m33 form the row
    // that yields the perspective divisor.
    const cv::Matx33d M(T.a, T.c, T.tx, T.b, T.d, T.ty, T.m13, T.m23, T.m33);
    Pixel out;
    if (std::fabs(cv::determinant(M)) <= 1e-12) return out;
    const cv::Matx33d inv = M.inv();
    // Samples are taken at pixel centres, hence the half.
    const cv::Vec3d s = inv * cv::Vec3d(x + 0.5, y + 0.5, 1);
    if (std::fabs(s[2]) < 1e-6) return out;
    const double qx = s[0] / s[2] / contentW, qy = s[1] / s[2] / contentH;
    if (qx < 0 || qy < 0 || qx > 1 || qy > 1) return out;
    double ex = qx, ey = qy;
    // Turns a position in the upright picture into one in the stored frame. With 九十度 the upright
    // top left (0, 0) becomes (0, 1), the stored bottom left.
    switch (turn) {
        case 视频方向::九十度: ex = qy, ey = 1 - qx; break;
        case 视频方向::一百八十度: ex = 1 - qx, ey = 1 - qy; break;
        case 视频方向::二百七十度: ex = 1 - qy, ey = qx; break;
        case 视频方向::零度: break;
    }
    out.covered = true;
    // Texel centres lie at half positions: at output pixel 0 of an unturned 48 wide identity, ex
    // is 0.5 / 48 and px is 0, so the texel is hit exactly.
    const double px = ex * frame.cols - 0.5, py = ey * frame.rows - 0.5;
    const int bx = int(std::floor(px)), by = int(std::floor(py));
    const double fx = px - bx, fy = py - by;
    for (int c = 0; c < 3; ++c) {
        // BGRA in the frame; the view reads back RGB.
        const int channel = 2 - c;
        double v = 0;
        if (mode == 专业GPU重采样方式::双线性) {
            v = (1 - fx) * (1 - fy) * texel(frame, bx, by, channel) + fx * (1 - fy) * texel(frame, bx + 1, by, channel) +
                (1 - fx) * fy * texel(frame, bx, by + 1, channel) + fx * fy * texel(frame, bx + 1, by + 1, channel);
        } else {
            auto k = mode == 专业GPU重采样方式::双三次 ? cubic : lanczos2;
            double sum = 0, weights = 0;
            // Both kernels vanish from distance 2 on, so four texels per axis, from one before the
            // base to two after it, are enough.
            for (int j = -1; j <= 2; ++j)
                for (int i = -1; i <= 2; ++i) {
                    const double w = k(i - fx) * k(j - fy);
                    sum += w * texel(frame, bx + i, by + j, channel);
                    weights += w;
                }
            v = sum / std::max(weights, 1e-5);
        }
        // Negative kernel weights can push the sum below 0 or above 1.
        out.rgb[c] = std::clamp(v, 0.0, 1.0) * 255;
    }
    return out;
}

// The translation is chosen so that (cx, cy) stays in place. For scale 0.5 about (24, 16), tx is
// 24 - 12 = 12, and x = 24 maps to 12 + 12 = 24.
目标稳定仿射变换 about(double cx, double cy, double angleDeg, double scale) {
    const double a = angleDeg * M_PI / 180;
    目标稳定仿射变换 t;
    t.a = scale * std::cos(a);
    t.b = scale * std::sin(a);
    t.c = -scale * std::sin(a);
    t.d = scale * std::cos(a);
    t.tx = cx - t.a * cx - t.c * cy;
    t.ty = cy - t.b * cx - t.d * cy;
    return t;
}

struct WarpCase {
    const char* name;
    目标稳定仿射变换 T;
    视频方向 turn = 视频方向::零度;
    专业GPU重采样方式 mode = 专业GPU重采样方式::双三次;
};

目标稳定仿射变换 shifted(double dx, double dy) {
    目标稳定仿射变换 t;
    t.tx = dx;
    t.ty = dy;
    return t;
}
目标稳定仿射变换 perspective() {
    目标稳定仿射变换 t = about(24, 16, 3, 1.05);
    t.m13 = 0.004;
    t.m23 = -0.003;
    t.m33 = 1.02;
    return t;
}
// The determinant is zero because 1 * 4 - 2 * 2 is, so reference covers no pixel and the view must
// stay black.
目标稳定仿射变换 singular() {
    目标稳定仿射变换 t;
    t.a = 1, t.c = 2, t.b = 2, t.d = 4;   // rows (1, 2, 0) and (2, 4, 0): no inverse
    return t;
}

TEST(GpuPreviewWarp, FramebufferMatchesTheDoublePrecisionReference) {
    const auto& probe = 专业GPU稳定预览视图::探测OpenGL();
    ASSERT_TRUE(probe.可用) << probe.原因;
    // The tests run on Mesa's software renderer.
    EXPECT_NE(probe.渲染器.find("llvmpipe"), std::string::npos) << probe.渲染器;
    std::cout << "OpenGL renderer: " << probe.渲染器 << std::endl;

    const int W = 48, H = 32;   // the encoded frame
    const cv::Mat frame = paddedFrame(W, H);
    // Makes sure the frame really is padded, or the stride would go untested.
    ASSERT_GT(frame.step[0], size_t(W * 4));
    using M = 专业GPU重采样方式;
    const WarpCase cases[] = {
        {"identity", {}},
        {"half-pixel shift", shifted(0.5, 0.5)},
        {"rotation", about(24, 16, 12, 1)},
        {"scale 0.5", about(24, 16, 0, 0.5)},
        {"perspective", perspective()},
        {"turned 90", {}, 视频方向::九十度},
        {"turned 180", about(24, 16, 0, 0.9), 视频方向::一百八十度},
        {"turned 270", shifted(0.25, -0.5), 视频方向::二百七十度},
        {"bilinear", about(24, 16, 7, 1.3), 视频方向::零度, M::双线性},
        {"bicubic", about(24, 16, 7, 1.3), 视频方向::零度, M::双三次},
        {"lanczos2", about(24, 16, 7, 1.3), 视频方向::零度, M::Lanczos2},
        {"singular", singular()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool quarter = c.turn == 视频方向::九十度 || c.turn == 视频方向::二百七十度;
        // A quarter turn swaps the sides: the 48 x 32 frame fills a 32 x 48 view.
        const int cw = quarter ? H : W, ch = quarter ? W : H;   // the upright content
        专业GPU稳定预览视图 view;
        view.resize(cw, ch);
        view.show();
        ASSERT_TRUE(runUntil([&] { return view.isValid(); }, 30000));
        view.显示帧(PlayerFrame{MediaTime(1, 30), std::nullopt, frame}, {c.T, double(cw), double(ch), c.turn, c.mode});
        const QImage shot = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        // The comparison goes pixel by pixel, so the framebuffer must have exactly one pixel per
        // view point.
        ASSERT_EQ(shot.size(), QSize(cw, ch));
        ASSERT_FALSE(view.故障()) << *view.故障();

        std::vector<Pixel> ref(size_t(cw * ch));
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) ref[size_t(y * cw + x)] = reference(frame, c.T, cw, ch, c.turn, c.mode, x, y);
        auto coveredAt = [&](int x, int y) { return ref[size_t(y * cw + x)].covered; };
        const int tolerance = c.mode == M::双线性 ? 3 : 2;
        int compared = 0, covered = 0, worst = 0;
        // The outermost ring is left out because the edge test below looks at all eight
        // neighbours.
        for (int y = 1; y < ch - 1; ++y)
            for (int x = 1; x < cw - 1; ++x) {
                // Where coverage changes, float and double may decide a pixel apart.
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) edge |= coveredAt(x + dx, y + dy) != coveredAt(x, y);
                if (edge) continue;
                ++compared;
                const QRgb got = shot.pixel(x, y);
                const int rgb[3] = {qRed(got), qGreen(got), qBlue(got)};
                const Pixel& want = ref[size_t(y * cw + x)];
                if (!want.covered) {
                    EXPECT_TRUE(rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) << "uncovered pixel " << x << "," << y;
                    continue;
                }
                ++covered;
                for (int k = 0; k < 3; ++k) {
                    // The difference is rounded before it is judged: with a tolerance of 2, 2.4
                    // passes and 2.6 fails.
                    const int diff = int(std::lround(std::fabs(rgb[k] - want.rgb[k])));
                    worst = std::max(worst, diff);
                    EXPECT_LE(diff, tolerance) << "pixel " << x << "," << y << " channel " << k;
                }
            }
        // Guards against a pass that compared hardly anything because most pixels were skipped as
        // edges.
        EXPECT_GT(compared, cw * ch / 2);
        // The smallest picture, at scale 0.5, still covers about a quarter of the view, which
        // leaves room above the fifth asked for.
        if (std::string(c.name) == "singular") EXPECT_EQ(covered, 0);
        else EXPECT_GT(covered, compared / 5);
        std::cout << c.name << ": " << covered << " covered pixels, worst difference " << worst << std::endl;
    }
}

}  // namespace
}  // namespace velmora
