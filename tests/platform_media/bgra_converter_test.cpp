#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "media_test_support.h"
#include "platform/media/bgra_converter.h"
#include "platform/media/video_reader.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace velmora::media_detail {
namespace {

FramePtr syntheticFrame(AVPixelFormat format, int width, int height) {
    FramePtr f = makeFrame();
    f->format = format;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 4 && f->data[p]; ++p)
        for (int y = 0; y < (p == 1 || p == 2 ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height); ++y)
            for (int x = 0; x < f->linesize[p]; ++x) {
                // Ten-bit samples are little-endian 16-bit words: keep the high byte within range.
                const bool high = desc->comp[0].depth > 8 && (x & 1);
                f->data[p][y * f->linesize[p] + x] = high ? uint8_t(x & 3) : uint8_t((x * 7 + y * 13 + p * 51) ^ (y >> 3));
            }
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    return f;
}

// The parallel bands give the same picture as one conversion of the whole
// frame on one thread.
TEST(BgraConverter, BandsInParallelMatchOneWholePictureConversion) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P10LE,
                                     AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12};
    for (AVPixelFormat format : formats) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        FramePtr frame = syntheticFrame(format, 1920, 1080);
        BgraConverter converter;
        cv::Mat parallel, serial;
        converter.convert(frame.get(), parallel, true);
        converter.convert(frame.get(), serial, false);
        EXPECT_EQ(cv::norm(parallel, serial, cv::NORM_INF), 0.0);

        SwsContext* whole = sws_getContext(1920, 1080, format, 1920, 1080, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        ASSERT_NE(whole, nullptr);
        const int fullRange = format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
        sws_setColorspaceDetails(whole, sws_getCoefficients(SWS_CS_ITU709), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        cv::Mat reference(1080, 1920, CV_8UC4);
        uint8_t* dst[4] = {reference.data, nullptr, nullptr, nullptr};
        int dstStride[4] = {int(reference.step[0]), 0, 0, 0};
        sws_scale(whole, frame->data, frame->linesize, 0, 1080, dst, dstStride);
        sws_freeContext(whole);
        cv::Mat diff;
        cv::absdiff(parallel, reference, diff);
        for (int y = 0; y < 1080; ++y) {
            const double d = cv::norm(diff.row(y), cv::NORM_INF);
            if (d) ADD_FAILURE() << "row " << y << " differs by " << d;
        }
    }
}

// The bands are converted on helper threads, and a reader (with its
// converter) is often closed by another thread than the one that read with
// it. Under the thread sanitizer this checks that every helper's work is
// seen to end before the free.
TEST(BgraConverter, AConverterUsedInParallelMayBeFreedOnAnotherThread) {
    FramePtr frame = syntheticFrame(AV_PIX_FMT_YUV420P, 1920, 1080);
    for (int round = 0; round < 20; ++round) {
        auto converter = std::make_unique<BgraConverter>();
        cv::Mat out;
        std::thread([&] { converter->convert(frame.get(), out, true); }).join();
        std::thread([&] { converter.reset(); }).join();
        ASSERT_EQ(out.rows, 1080);
    }
}

TEST(BgraConverter, UsesTheStreamMatrixThenASizeBasedDefault) {
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_BT2020_NCL, AVCOL_SPC_BT709, 640, 480), AVCOL_SPC_BT2020_NCL);
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_BT709, 640, 480), AVCOL_SPC_BT709);
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 1920, 1080), AVCOL_SPC_BT709);
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 640, 480), AVCOL_SPC_SMPTE170M);
}

// Swscale's vector code writes whole groups of pixels per row, past the
// right edge of a narrow picture: every picture the reader hands out has
// rows and a tail that absorb it, and the canary after them stays intact.
// The pixels are those ffmpeg itself converts (same scaler, nearest chroma).
TEST(BgraConverter, NarrowFramesReadThroughTheReaderStayInsideTheirBuffer) {
    const cv::Size sizes[] = {{2, 2}, {4, 64}, {6, 64}, {8, 8}, {2, 64}, {64, 2}};
    test::ScratchDir dir;
    for (const cv::Size size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        const auto clip = dir / (name + ".mp4");
        ASSERT_FALSE(test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + name +
                                      ":rate=30 -t 0.3 -c:v libx264 -pix_fmt yuv420p " + test::shellQuote(clip.string()) +
                                      " && echo ok")
                         .empty());
        const std::string reference = test::runCommand("ffmpeg -v error -i " + test::shellQuote(clip.string()) +
                                                       " -sws_flags neighbor -f rawvideo -pix_fmt bgra -");
        const size_t frameBytes = size_t(size.area()) * 4;
        ASSERT_GT(reference.size(), 0u);

        VideoReader reader(clip);
        int frames = 0;
        while (auto f = reader.next()) {
            ASSERT_EQ(f->bgra.size(), size);
            EXPECT_EQ(f->bgra.step[0] % kBgraRowAlignment, 0u);
            EXPECT_TRUE(paddedBgraCanaryIntact(f->bgra)) << "frame " << frames;
            ASSERT_GE(reference.size(), (frames + 1) * frameBytes);
            const cv::Mat expected(size, CV_8UC4, const_cast<char*>(reference.data()) + frames * frameBytes);
            EXPECT_LE(cv::norm(f->bgra, expected, cv::NORM_INF), 2.0) << "frame " << frames;
            ++frames;
        }
        EXPECT_EQ(frames * frameBytes, reference.size());
    }
}

// A destination that is not a padded picture is replaced, never written
// past: a tight 2 x 2 matrix would be overrun by 56 bytes.
TEST(BgraConverter, ReplacesADestinationWithoutPadding) {
    FramePtr frame = syntheticFrame(AV_PIX_FMT_YUV420P, 2, 2);
    cv::Mat tight(2, 2, CV_8UC4, cv::Scalar::all(0));
    const uchar* tightData = tight.data;
    BgraConverter converter;
    cv::Mat out = tight;
    converter.convert(frame.get(), out);
    EXPECT_NE(out.data, tightData);
    EXPECT_TRUE(isPaddedBgra(out, 2, 2));
    EXPECT_TRUE(paddedBgraCanaryIntact(out));
    const uchar* padded = out.data;
    converter.convert(frame.get(), out);
    EXPECT_EQ(out.data, padded) << "a padded picture of the right size is reused";
}

}  // namespace
}  // namespace velmora::media_detail
