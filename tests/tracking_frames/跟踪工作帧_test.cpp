// Working frames: the record's rules, the native gray preparation against the
// in-application conversion, and oriented frames of a rotated 1080p clip.

#include "tracking/frames/跟踪工作帧.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "model/视频方向.h"
#include "platform/media/video_reader.h"
#include "platform_media/media_test_support.h"
#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/frames/面积缩小.h"

namespace velmora {
namespace {

TEST(跟踪工作帧Test, InitializerKeepsTheInvariants) {
    // Ten bytes for sixteen pixels: the rest is filled with zeros. The negative and the NaN
    // duration both become 0, so sums over frames stay usable.
    const 跟踪工作帧 padded(0, 0, 4, 4, std::vector<uint8_t>(10, 9), std::nullopt, std::nullopt, -1, std::nan(""));
    ASSERT_EQ(padded.像素().size(), 16u);
    EXPECT_EQ(padded.像素()[9], 9);
    EXPECT_EQ(padded.像素()[10], 0);
    EXPECT_EQ(padded.解码耗时(), 0.0);
    EXPECT_EQ(padded.工作图像耗时(), 0.0);
    const 跟踪工作帧 cut(0, 0, 4, 4, std::vector<uint8_t>(20, 1), std::vector<uint8_t>(5, 2), std::nullopt);
    EXPECT_EQ(cut.像素().size(), 16u);
    // The pixels are cut from 20 to 16 bytes, and the 5 preview bytes are counted on top: 16 + 5 =
    // 21.
    EXPECT_EQ(cut.估算内存字节数(), 21);
    // Sizes of zero or less are raised to 1, so a frame always has at least one pixel.
    const 跟踪工作帧 zero(0, 0, 0, -3, {});
    EXPECT_EQ(zero.宽度(), 1);
    EXPECT_EQ(zero.高度(), 1);
}

TEST(跟踪工作帧Test, SamplingMarginsAndCrop) {
    std::vector<uint8_t> px(40 * 30);
    // 251 shares no factor with the width of 40, so neighbouring rows differ and a wrong row
    // offset shows up in the sampled value.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 251);
    const 跟踪工作帧 f(3, 1.5, 40, 30, px);
    // The last pixel can be sampled although it has no right or lower neighbour; half a pixel
    // further is outside and gives no value.
    EXPECT_EQ(f.双线性采样(39, 29), static_cast<double>(px[29 * 40 + 39]));
    EXPECT_FALSE(f.双线性采样(39.5, 10).has_value());
    EXPECT_FALSE(f.双线性采样(std::nan(""), 10).has_value());
    EXPECT_DOUBLE_EQ(*f.双线性采样(0.5, 0), (px[0] + px[1]) / 2.0);
    // With a margin of 2 in a 40 x 30 frame the upper ends are open: y = 27.9 is below 28 and
    // passes, x = 38 does not.
    EXPECT_TRUE(f.点在边距内(2, 2, 27.9));
    EXPECT_FALSE(f.点在边距内(2, 38, 10));
    // Under 16 pixels wide after clipping: the whole frame.
    const auto [whole, origin] = f.裁剪区域(cv::Rect2d(30, 2, 20, 20));
    EXPECT_EQ(whole, f);
    EXPECT_EQ(origin, cv::Point2d(0, 0));
    // The negative width gives x from 3.5 to 20.5, widened outwards to 3..21, which is 18 pixels.
    // In y, 12 to 29.2 becomes 12..30, also 18. The returned origin is needed to map crop
    // positions back to the frame.
    const auto [crop, at] = f.裁剪区域(cv::Rect2d(20.5, 12, -17, 17.2));
    EXPECT_EQ(at, cv::Point2d(3, 12));
    EXPECT_EQ(crop.宽度(), 18);
    EXPECT_EQ(crop.高度(), 18);
    EXPECT_EQ(crop.像素()[0], px[12 * 40 + 3]);
    EXPECT_EQ(crop.帧编号, 3);
}

TEST(跟踪工作帧Test, WorkingSizeIsNeverEnlarged) {
    // 960 / 1920 halves both sides. Limits above the picture's size, and NaN, leave the size
    // alone, and no side falls below 1.
    EXPECT_EQ(工作尺寸(1920, 1080, 960), (std::pair<int64_t, int64_t>{960, 540}));
    EXPECT_EQ(工作尺寸(640, 480, 4000), (std::pair<int64_t, int64_t>{640, 480}));
    EXPECT_EQ(工作尺寸(640, 480, std::nan("")), (std::pair<int64_t, int64_t>{640, 480}));
    EXPECT_EQ(工作尺寸(1, 1, 0), (std::pair<int64_t, int64_t>{1, 1}));
}

// The extra columns make the stride longer than w * 4, so code that assumes packed rows reads
// wrong pixels. The returned view shares the reference-counted storage, which therefore outlives
// this function.
cv::Mat randomBgra(int w, int h, int padding) {
    cv::Mat storage(h, w + padding, CV_8UC4);
    cv::RNG(7).fill(storage, cv::RNG::UNIFORM, 0, 256);
    return storage(cv::Rect(0, 0, w, h));  // rows keep the padded stride
}

// The reference picture: gray first, then a lossless quarter or half turn. 九十度 means clockwise
// here, which fixes the direction that the tested code has to follow.
cv::Mat orientedGray(const cv::Mat& bgra, 视频方向 o) {
    cv::Mat gray, out;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    switch (o) {
        case 视频方向::九十度: cv::rotate(gray, out, cv::ROTATE_90_CLOCKWISE); break;
        case 视频方向::一百八十度: cv::rotate(gray, out, cv::ROTATE_180); break;
        case 视频方向::二百七十度: cv::rotate(gray, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        case 视频方向::零度: out = gray; break;
    }
    return out;
}

// absdiff throws on unequal sizes, so a mismatch returns 1e9 instead, far above the tolerances
// used here, and fails as an ordinary expectation.
double maxDifference(const 跟踪工作帧& f, const cv::Mat& reference) {
    if (reference.cols != f.宽度() || reference.rows != f.高度()) return 1e9;
    cv::Mat diff;
    cv::absdiff(f.视图(), reference, diff);
    double worst = 0;
    cv::minMaxLoc(diff, nullptr, &worst);
    return worst;
}

TEST(跟踪工作帧Test, NativeAndInApplicationConversionsAgreeAtFullSizeForEveryOrientation) {
    // Two different odd sides expose swapped axes and off-by-one turns. The limit of 4000 rules
    // out shrinking, so only conversion and rotation are compared, with one gray level left for
    // rounding.
    const cv::Mat bgra = randomBgra(37, 23, 3);
    for (视频方向 o : 全部视频方向) {
        const auto f = 跟踪工作帧::从像素缓冲区(5, bgra, o, 4000, 640, false, 0.2, 0.01);
        const auto [W, H] = 视觉尺寸(o, 37, 23);
        EXPECT_EQ(f.宽度(), static_cast<int64_t>(W));
        EXPECT_EQ(f.高度(), static_cast<int64_t>(H));
        const cv::Mat reference = orientedGray(bgra, o);
        EXPECT_LE(maxDifference(f, reference), 1.0) << 旋转角度(o);
        const auto own = 应用内灰度转换(bgra, o, f.宽度(), f.高度(), 1.0);
        const 跟踪工作帧 fallback(0, 0, f.宽度(), f.高度(), own);
        EXPECT_LE(maxDifference(fallback, reference), 1.0) << 旋转角度(o);
        EXPECT_FALSE(f.预览JPEG数据().has_value());
    }
}

// The fast shrink is OpenCV's area average to the bit: whole and fractional
// factors, one axis unchanged, enlargements (handed on), narrow strips, every
// channel count, padded rows.
TEST(面积缩小Test, EqualsOpenCvAreaResizeByteForByte) {
    struct Case {
        int w, h, dw, dh;
    };
    // For example, 1920 to 1152 is a factor of 5/3, 1920 to 960 is exactly 2, and 9 x 9 to 1 x 1
    // averages the whole picture.
    const Case cases[] = {{1920, 1080, 1152, 648}, {1280, 720, 1152, 648}, {3840, 2160, 1152, 648},
                          {1080, 1920, 648, 1152}, {1920, 1080, 960, 540},  {640, 480, 640, 241},
                          {37, 23, 36, 5},         {101, 7, 13, 7},         {9, 9, 1, 1},
                          {5, 300, 2, 299},        {40, 30, 80, 45},        {17, 13, 17, 13}};
    cv::RNG rng(11);
    for (const auto& c : cases) {
        for (int cn = 1; cn <= 4; ++cn) {
            cv::Mat storage(c.h, c.w + 3, CV_8UC(cn));
            rng.fill(storage, cv::RNG::UNIFORM, 0, 256);
            const cv::Mat source = storage(cv::Rect(0, 0, c.w, c.h));
            cv::Mat expected, actual;
            cv::resize(source, expected, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_AREA);
            面积缩小(source, actual, cv::Size(c.dw, c.dh));
            // Size and type are asserted first because cv::norm throws when they differ.
            ASSERT_EQ(actual.size(), expected.size());
            ASSERT_EQ(actual.type(), expected.type());
            // The infinity norm is the largest single difference, so 0 means that each byte is
            // equal.
            EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0)
                << c.w << "x" << c.h << " -> " << c.dw << "x" << c.dh << ", " << cn << " channels";
        }
    }
}

// The working image of a whole frame is the companion library's, to the bit,
// for every orientation and for shrinks by fractional, whole and no factors.
TEST(跟踪工作帧Test, WholeFrameGrayEqualsTheNativePreparation) {
    struct Case {
        int w, h;
        int64_t longest;
    };
    const Case cases[] = {{1920, 1080, 1152}, {1280, 720, 1152}, {1920, 1080, 960},
                          {641, 479, 320},    {640, 480, 1152},  {333, 1001, 500}};
    for (const auto& c : cases) {
        const cv::Mat bgra = randomBgra(c.w, c.h, 5);
        for (视频方向 o : 全部视频方向) {
            const auto [W, H] = 视觉尺寸(o, c.w, c.h);
            // The limit applies to the upright picture, so the target size is taken after the
            // sides have been swapped for quarter turns.
            const auto [outW, outH] = 工作尺寸(static_cast<int64_t>(W), static_cast<int64_t>(H),
                                               static_cast<double>(c.longest));
            // The buffers start with different values, so a conversion that reports success
            // without writing cannot pass as equal.
            std::vector<uint8_t> native(static_cast<size_t>(outW * outH), 1), fast(native.size(), 2);
            ASSERT_TRUE(OpenCV跟踪后端::准备灰度(bgra.data, static_cast<int64_t>(bgra.step[0]), c.w, c.h, o, outW,
                                                 outH, native.data(), static_cast<int64_t>(native.size())));
            ASSERT_TRUE(整帧灰度(bgra, o, outW, outH, fast.data()));
            EXPECT_EQ(fast, native) << c.w << "x" << c.h << " at " << c.longest << ", " << 旋转角度(o);
            // The public entry has to end up with the same bytes, whichever conversion it picks
            // inside.
            const auto f = 跟踪工作帧::从像素缓冲区(0, bgra, o, c.longest, 640, false, 0, 0);
            EXPECT_EQ(f.像素(), native);
        }
    }
    std::vector<uint8_t> out(16);
    // Three channels are refused with false; the input has to be BGRA.
    EXPECT_FALSE(整帧灰度(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)), 视频方向::零度, 4, 4, out.data()));
}

TEST(跟踪工作帧Test, BackendRefusesBadArgumentsWithoutCalling) {
    std::vector<uint8_t> bgra(16 * 16 * 4, 100), out(16 * 16);
    // A row of 16 BGRA pixels needs 64 bytes, so a stride of 63 is too short. The next call offers
    // 255 bytes for 256 output pixels.
    EXPECT_FALSE(OpenCV跟踪后端::准备灰度(bgra.data(), 4 * 16 - 1, 16, 16, 视频方向::零度, 16, 16, out.data(), 256));
    EXPECT_FALSE(OpenCV跟踪后端::准备灰度(bgra.data(), 64, 16, 16, 视频方向::零度, 16, 16, out.data(), 255));
    // 2^40 does not fit a 32-bit int, and cutting it down to one would leave 0, so the check has
    // to see the full value.
    EXPECT_FALSE(OpenCV跟踪后端::准备灰度(bgra.data(), 64, int64_t{1} << 40, 16, 视频方向::零度, 16, 16, out.data(), 256));
    // The same buffers with fitting numbers succeed, which ties the refusals above to the one
    // argument changed in each.
    EXPECT_TRUE(OpenCV跟踪后端::准备灰度(bgra.data(), 64, 16, 16, 视频方向::零度, 16, 16, out.data(), 256));
    EXPECT_FALSE(OpenCV跟踪后端::准备灰度ROI(bgra.data(), 64, 16, 16, 视频方向::零度, 8, 8, out.data(), 256,
                                            cv::Rect2d(0, 0, 1.5, 8)));
    EXPECT_FALSE(OpenCV跟踪后端::版本().empty());
    // An empty picture throws here, whereas the backend calls above report bad arguments by
    // returning false.
    EXPECT_THROW(跟踪工作帧::从像素缓冲区(0, cv::Mat(), 视频方向::零度, 640, 640, false, 0, 0), std::exception);
}

TEST(跟踪工作帧Test, RotatedFullHdClipGivesPortraitWorkingFramesAndPreviews) {
    test::ScratchDir dir;
    const auto plain = dir / "plain.mp4";
    const auto rotated = dir / "rotated.mp4";
    // The second run copies the stream and changes just the rotation tag, so the stored pictures
    // stay 1920 x 1080 and the turn has to come from the reader's transform.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 4 -c:v libx264 "
                            "-pix_fmt yuv420p " + test::shellQuote(plain.string()) +
                            " && ffmpeg -v error -y -i " + test::shellQuote(plain.string()) +
                            " -c copy -metadata:s:v:0 rotate=90 " + test::shellQuote(rotated.string()) + " && echo ok";
    ASSERT_NE(test::runCommand(cmd).find("ok"), std::string::npos);
    VideoReader reader(rotated);
    const auto& t = reader.stream().transform;
    const 视频方向 orientation = 视频方向从仿射变换(t.a, t.b, t.c, t.d, t.tx, t.ty);
    // Either quarter turn makes the clip portrait. The comparisons below use the orientation that
    // was read, so they hold for both.
    ASSERT_TRUE(orientation == 视频方向::九十度 || orientation == 视频方向::二百七十度);
    int frames = 0;
    while (auto frame = reader.next()) {
        // The limit of 1920 equals the longer side, so nothing is shrunk and the frame can be
        // compared pixel by pixel with the turned original.
        const auto f = 跟踪工作帧::从像素缓冲区(frame->index, frame->bgra, orientation, 1920,
                                               跟踪帧缓存::预览最长边, true, frame->time.seconds(),
                                               frame->decodeSeconds);
        ASSERT_EQ(f.宽度(), 1080);
        ASSERT_EQ(f.高度(), 1920);
        EXPECT_LE(maxDifference(f, orientedGray(frame->bgra, orientation)), 2.0) << frame->index;
        EXPECT_GT(f.工作图像耗时(), 0.0);
        ASSERT_TRUE(f.预览JPEG数据().has_value());
        EXPECT_EQ(f.预览JPEG数据(), f.源预览JPEG数据());
        const auto preview = f.预览图像();
        ASSERT_TRUE(preview.has_value());
        // 1080 x 1920 with a longest side of 640 is a third of the size: 360 x 640.
        EXPECT_EQ(preview->cols, 360);
        EXPECT_EQ(preview->rows, 640);
        // The preview shows the same upright picture as the working image.
        cv::Mat small, previewGray, diff;
        cv::resize(f.视图(), small, preview->size(), 0, 0, cv::INTER_AREA);
        cv::cvtColor(*preview, previewGray, cv::COLOR_BGR2GRAY);
        cv::absdiff(small, previewGray, diff);
        // JPEG losses can be large at single pixels, so the mean difference is limited here and
        // not the largest one.
        EXPECT_LT(cv::mean(diff)[0], 6.0) << frame->index;
        ++frames;
    }
    // Without this count a reader that delivers no frames would skip the loop and pass.
    EXPECT_EQ(frames, 4);
}

}  // namespace
}  // namespace velmora
