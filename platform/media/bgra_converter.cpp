/*
 * Converts decoded frames to BGRA and BGRA to an encoder's YUV through swscale, and hands out the
 * padded pictures the first of these writes into. BgraConverter::convert first calls prepare,
 * which keeps the swscale contexts until the frame's size, format, matrix or range changes, then
 * fills the picture either band by band or in one call on swscale's threads. A conversion can
 * rebuild those contexts, so one BgraConverter must not run two conversions at once. MatPool
 * recycles pictures whose other holders have let go.
 */
#include "platform/media/bgra_converter.h"

#include <algorithm>

#include "platform/core/parallel_for.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::media_detail {

namespace {

constexpr int kMinBandRows = 128;
constexpr int kMaxBands = 16;

// These formats say full range by themselves, so prepare treats them as full whatever range the
// frame or stream states.
bool isFullRangeFormat(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// Swscale warns about the deprecated full-range formats; their range is
// passed explicitly instead.
AVPixelFormat withoutJpegAlias(AVPixelFormat f) {
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return f;
    }
}

// Formats whose conversion to BGRA takes each pair of rows on its own, so
// that bands converted separately equal one whole-picture conversion.
bool convertsRowPairsAlone(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUV420P || f == AV_PIX_FMT_YUV422P || f == AV_PIX_FMT_YUV444P;
}

int swsColorspace(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

// One thread or band per 128 rows, within 1 to 16: 100 rows give 1, 1080 give 8, 2160 give 16.
int sliceThreadsFor(int height) { return std::clamp(height / kMinBandRows, 1, kMaxBands); }

// A context that runs on swscale's own slice threads when `threads` > 1 (in
// sws_scale_frame only). Null when swscale refuses the conversion.
SwsContext* createSlicedContext(int width, int height, AVPixelFormat src, AVPixelFormat dst, int flags, int threads) {
    SwsContext* sws = sws_alloc_context();
    if (!sws) fail(MediaErrorCode::internal, "out of memory");
    // sws_getContext has no parameter for threads, so everything is set as an option, which must
    // happen before the context is initialized.
    av_opt_set_int(sws, "srcw", width, 0);
    av_opt_set_int(sws, "srch", height, 0);
    av_opt_set_int(sws, "src_format", src, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", dst, 0);
    av_opt_set_int(sws, "sws_flags", flags, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

// A frame over a matrix's pixels, without copying them: swscale's frame API
// copies any frame that holds no buffer reference. The matrix must outlive
// the frame.
FramePtr frameOverMat(const cv::Mat& m, AVPixelFormat format) {
    FramePtr f = makeFrame();
    f->format = format;
    f->width = m.cols;
    f->height = m.rows;
    f->data[0] = const_cast<uint8_t*>(m.data);
    f->linesize[0] = static_cast<int>(m.step[0]);
    f->buf[0] =
        av_buffer_create(f->data[0], static_cast<size_t>(m.step[0] * m.rows), [](void*, uint8_t*) {}, nullptr, 0);
    if (!f->buf[0]) fail(MediaErrorCode::internal, "out of memory");
    return f;
}

}  // namespace

BgraConverter::~BgraConverter() {
    for (Band& b : bands_) sws_freeContext(b.sws);
}

void BgraConverter::setStreamColour(AVColorSpace fallbackMatrix, AVColorRange fallbackRange) {
    streamMatrix_ = fallbackMatrix;
    streamRange_ = fallbackRange;
}

AVColorSpace BgraConverter::effectiveMatrix(AVColorSpace frame, AVColorSpace stream, int width, int height) {
    // RESERVED counts as unstated, like UNSPECIFIED. With neither source stating a matrix,
    // 1280x720 and 1024x600 get BT.709 and 720x576 gets SMPTE 170M.
    if (frame != AVCOL_SPC_UNSPECIFIED && frame != AVCOL_SPC_RESERVED) return frame;
    if (stream != AVCOL_SPC_UNSPECIFIED && stream != AVCOL_SPC_RESERVED) return stream;
    return (width >= 1280 || height > 576) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

void BgraConverter::prepare(const AVFrame* frame) {
    const AVColorSpace matrix = effectiveMatrix(frame->colorspace, streamMatrix_, frame->width, frame->height);
    const AVColorRange range = frame->color_range != AVCOL_RANGE_UNSPECIFIED ? frame->color_range : streamRange_;
    const bool fullRange = range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame->format);
    // Contexts are costly to build, so they are kept while all five values match. Empty bands_
    // marks them as missing: a failure below leaves it empty, and the next call builds again
    // although the fields already hold the new values.
    if (!bands_.empty() && width_ == frame->width && height_ == frame->height && format_ == frame->format &&
        matrix_ == matrix && fullRange_ == fullRange)
        return;
    for (Band& b : bands_) sws_freeContext(b.sws);
    bands_.clear();
    width_ = frame->width;
    height_ = frame->height;
    format_ = frame->format;
    matrix_ = matrix;
    fullRange_ = fullRange;

    const auto srcFormat = withoutJpegAlias(static_cast<AVPixelFormat>(frame->format));
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(srcFormat);
    if (!desc) fail(MediaErrorCode::decodeFailed, "decoded frame has an unknown pixel format");
    const int* coefficients = sws_getCoefficients(swsColorspace(matrix));
    if (!convertsRowPairsAlone(srcFormat)) {
        // Other formats interpolate chroma across rows: swscale's own slice
        // threads see the whole picture and give the single-thread result.
        SwsContext* sws =
            createSlicedContext(width_, height_, srcFormat, AV_PIX_FMT_BGRA, SWS_POINT, sliceThreadsFor(height_));
        if (!sws)
            fail(MediaErrorCode::decodeFailed,
                 std::string("cannot convert pixel format ") + (desc->name ? desc->name : "?") + " to BGRA");
        // Source matrix and range as found, output in full range since BGRA uses 0 to 255.
        // Brightness 0 with contrast and saturation of 1.0 in 16.16 fixed point leaves the picture
        // unadjusted.
        sws_setColorspaceDetails(sws, coefficients, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        bands_.push_back(Band{sws, 0, height_});
        threadedByFfmpeg_ = true;
        return;
    }
    threadedByFfmpeg_ = false;
    // Bands start on rows that are whole chroma rows (and a multiple of 16
    // for tidy memory access); the last band takes the rest.
    const int align = std::max(16, 1 << desc->log2_chroma_h);
    int count = sliceThreadsFor(height_);
    // Rounded up twice, so fewer bands than `count` may result: 1080 rows give 8 bands of 135,
    // rounded to 144, the last with 72 rows; 2160 rows also give 144 each and so 15 bands rather
    // than 16.
    int rows = (height_ + count - 1) / count;
    rows = (rows + align - 1) / align * align;
    for (int y = 0; y < height_; y += rows) {
        Band b;
        b.y0 = y;
        b.height = std::min(rows, height_ - y);
        // Each context takes its band for a whole picture of b.height rows, so bands share no
        // context and can run at the same time.
        b.sws = sws_getContext(width_, b.height, srcFormat, width_, b.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                               nullptr, nullptr);
        // A partial set must not survive: prepare would take it for complete at the next frame.
        if (!b.sws) {
            for (Band& o : bands_) sws_freeContext(o.sws);
            bands_.clear();
            fail(MediaErrorCode::decodeFailed,
                 std::string("cannot convert pixel format ") + (desc->name ? desc->name : "?") + " to BGRA");
        }
        sws_setColorspaceDetails(b.sws, coefficients, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        bands_.push_back(b);
    }
}

void BgraConverter::convert(const AVFrame* frame, cv::Mat& out, bool parallel) {
    prepare(frame);
    if (!isPaddedBgra(out, frame->height, frame->width)) out = allocatePaddedBgra(frame->height, frame->width);
    if (threadedByFfmpeg_) {
        // The frame API runs swscale's slice threads.
        FramePtr dst = frameOverMat(out, AV_PIX_FMT_BGRA);
        // A second reference to the same pixels, so that its format can be renamed to match the
        // context without touching the caller's frame.
        FramePtr src = makeFrame();
        int r = av_frame_ref(src.get(), frame);
        if (r < 0) fail(MediaErrorCode::internal, "cannot reference a decoded frame", r);
        src->format = withoutJpegAlias(static_cast<AVPixelFormat>(frame->format));
        r = sws_scale_frame(bands_[0].sws, dst.get(), src.get());
        if (r < 0) fail(MediaErrorCode::decodeFailed, "pixel conversion to BGRA failed", r);
        return;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    auto convertBand = [&](const Band& b) {
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        for (int p = 0; p < 4 && frame->data[p]; ++p) {
            // Planes 1 and 2 of YUV may have fewer rows than the picture: a band from row 144
            // starts at chroma row 72 in 4:2:0 and at 144 in 4:2:2.
            const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
            const int row = chroma ? (b.y0 >> desc->log2_chroma_h) : b.y0;
            // Palette formats keep their palette in plane 1: never offset it.
            const bool palette = (desc->flags & AV_PIX_FMT_FLAG_PAL) && p == 1;
            src[p] = frame->data[p] + (palette ? 0 : static_cast<ptrdiff_t>(row) * frame->linesize[p]);
            srcStride[p] = frame->linesize[p];
        }
        uint8_t* dst[4] = {out.ptr<uint8_t>(b.y0), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(out.step[0]), 0, 0, 0};
        sws_scale(b.sws, src, srcStride, 0, b.height, dst, dstStride);
    };
    if (parallel && bands_.size() > 1) {
        // The bands go to our own pool rather than OpenCV's: its hand-over of
        // the frame and the contexts is one the thread sanitizer can follow,
        // and a reader freed on another thread is then ordered after it.
        parallelFor(static_cast<int64_t>(bands_.size()),
                    [&](int64_t i) { convertBand(bands_[static_cast<size_t>(i)]); });
    } else {
        for (const Band& b : bands_) convertBand(b);
    }
}

// Stricter than swsColorspace, which gives BT.601 for a matrix it has no case for. BT2020_CL is
// refused although it is mapped there, as no plain matrix expresses constant luminance.
bool YuvFromBgraConverter::supportsMatrix(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return true;
    default: return false;
    }
}

YuvFromBgraConverter::YuvFromBgraConverter(int width, int height, AVPixelFormat format, AVColorSpace matrix,
                                           int threads, bool fullRange)
    : width_(width), height_(height), threads_(threads > 0 ? threads : sliceThreadsFor(height)) {
    sws_ = createSlicedContext(width, height, AV_PIX_FMT_BGRA, format, SWS_BILINEAR, threads_);
    if (!sws_) fail(MediaErrorCode::internal, "cannot set up the colour conversion for the encoder");
    sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(swsColorspace(matrix)),
                             fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
}

YuvFromBgraConverter::~YuvFromBgraConverter() { sws_freeContext(sws_); }

void YuvFromBgraConverter::convert(const cv::Mat& bgra, AVFrame* out) {
    if (bgra.type() != CV_8UC4 || bgra.cols != width_ || bgra.rows != height_)
        fail(MediaErrorCode::invalidArgument, "the frame is not BGRA of the configured size");
    // The matrix's own row step goes along, so a view into a larger picture works without a copy.
    FramePtr src = frameOverMat(bgra, AV_PIX_FMT_BGRA);
    const int r = sws_scale_frame(sws_, out, src.get());
    if (r < 0) fail(MediaErrorCode::internal, "the colour conversion for the encoder failed", r);
}

cv::Mat allocatePaddedBgra(int rows, int cols) {
    if (rows <= 0 || cols <= 0) fail(MediaErrorCode::invalidArgument, "a picture needs a positive size");
    // For 10 columns, 40 bytes round up to a stride of 64, and the 128 bytes of padding and canary
    // take 2 extra rows; 100 columns give 448 and 1 extra row. The stride being a multiple of 4
    // lets the block be allocated as whole pixels.
    const size_t stride = (static_cast<size_t>(cols) * 4 + kBgraRowAlignment - 1) / kBgraRowAlignment * kBgraRowAlignment;
    const size_t extraRows = (kBgraTailPadding + kBgraCanaryBytes + stride - 1) / stride;
    cv::Mat block(rows + static_cast<int>(extraRows), static_cast<int>(stride / 4), CV_8UC4);
    // The canary is the very end of the block, not the end of the picture, which is where
    // paddedBgraCanaryIntact looks.
    uint8_t* end = block.data + block.step[0] * static_cast<size_t>(block.rows);
    std::fill(end - kBgraCanaryBytes, end, kBgraCanaryByte);
    // The returned view holds a reference to the block, so the rows after it stay allocated.
    return block(cv::Rect(0, 0, cols, rows));
}

bool isPaddedBgra(const cv::Mat& m, int rows, int cols) {
    // m.u is null for a matrix over memory OpenCV does not own. A differing data pointer means a
    // view that starts inside a block, for which the size test below would not hold.
    if (m.rows != rows || m.cols != cols || m.type() != CV_8UC4 || !m.u || m.data != m.u->data) return false;
    const size_t stride = m.step[0];
    return stride % kBgraRowAlignment == 0 && stride >= static_cast<size_t>(cols) * 4 &&
           m.u->size >= stride * static_cast<size_t>(rows) + kBgraTailPadding + kBgraCanaryBytes;
}

bool paddedBgraCanaryIntact(const cv::Mat& picture) {
    if (!picture.u || !picture.u->data || picture.u->size < kBgraCanaryBytes) return false;
    const uint8_t* end = picture.u->data + picture.u->size;
    return std::all_of(end - kBgraCanaryBytes, end, [](uint8_t b) { return b == kBgraCanaryByte; });
}

cv::Mat MatPool::take(int rows, int cols) {
    for (cv::Mat& m : mats_) {
        // A count of 1 means the pool is the last holder; returning copies the header and raises
        // it to 2, which keeps the buffer from being handed out again meanwhile. Its old pixels
        // are not cleared.
        if (m.rows == rows && m.cols == cols && m.u && m.u->refcount == 1) return m;
    }
    cv::Mat fresh = allocatePaddedBgra(rows, cols);
    // At six pictures the oldest entry goes, even when in use: its holder keeps the pixels alive,
    // and they are just no longer recycled.
    if (mats_.size() >= 6) mats_.erase(mats_.begin());
    mats_.push_back(fresh);
    return fresh;
}

}  // namespace velmora::media_detail
