#include <gtest/gtest.h>

#include "platform/media/bgra_converter.h"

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

TEST(BgraConverter, UsesTheStreamMatrixThenASizeBasedDefault) {
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_BT2020_NCL, AVCOL_SPC_BT709, 640, 480), AVCOL_SPC_BT2020_NCL);
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_BT709, 640, 480), AVCOL_SPC_BT709);
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 1920, 1080), AVCOL_SPC_BT709);
    EXPECT_EQ(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 640, 480), AVCOL_SPC_SMPTE170M);
}

}  // namespace
}  // namespace velmora::media_detail
