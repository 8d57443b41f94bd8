#pragma once
// Pixel conversions between decoded or encoder frames and 8-bit BGRA, spread
// over several threads without changing a single byte of the result.
// Private to platform/media.
//
// Two mechanisms, both equal to one whole-picture conversion on one thread:
// - Bands (decoded 4:2:0, 4:2:2 and 4:4:4 to BGRA): the split depends only
//   on the picture height, never on the number of threads, and every band is
//   converted without looking at its neighbours (nearest chroma sample, no
//   filtering across rows).
// - Swscale's own slice threads (every other conversion, and BGRA to the
//   encoder's YUV): each thread computes a range of output rows from the
//   whole input picture with the same filters, so filters that reach across
//   rows (the encoder's chroma downsampling) see exactly what one pass sees.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/media/ffmpeg_support.h"

namespace velmora::media_detail {

class BgraConverter {
public:
    BgraConverter() = default;
    ~BgraConverter();
    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // `fallbackMatrix` and `fallbackRange` come from the stream and apply
    // when the frame does not state its own.
    void setStreamColour(AVColorSpace fallbackMatrix, AVColorRange fallbackRange);
    // Converts into `out`, reallocated by allocatePaddedBgra unless it is
    // such a picture of the frame's size (its pixels are then overwritten,
    // also where it is shared). `parallel` false converts on the calling
    // thread.
    void convert(const AVFrame* frame, cv::Mat& out, bool parallel = true);

    // The matrix used for a frame: its own, the stream's, else BT.709 for
    // HD sizes and BT.601 below.
    static AVColorSpace effectiveMatrix(AVColorSpace frame, AVColorSpace stream, int width, int height);

private:
    struct Band {
        SwsContext* sws = nullptr;
        int y0 = 0;
        int height = 0;
    };
    void prepare(const AVFrame* frame);

    std::vector<Band> bands_;
    int width_ = 0, height_ = 0, format_ = -1;
    AVColorSpace matrix_ = AVCOL_SPC_UNSPECIFIED;
    bool fullRange_ = false;
    bool threadedByFfmpeg_ = false;
    AVColorSpace streamMatrix_ = AVCOL_SPC_UNSPECIFIED;
    AVColorRange streamRange_ = AVCOL_RANGE_UNSPECIFIED;
};

// 8-bit BGRA to the planar YUV an encoder takes, on swscale's slice threads.
// With the given matrix and range (limited unless `fullRange`), chroma
// downsampled with a bilinear filter; the bytes do not depend on the thread
// count.
class YuvFromBgraConverter {
public:
    // `threads` 0 picks from the picture height (one thread per band of
    // rows, as for decoding); 1 converts on the calling thread. Throws
    // MediaError internal when swscale refuses the conversion.
    YuvFromBgraConverter(int width, int height, AVPixelFormat format, AVColorSpace matrix, int threads = 0,
                         bool fullRange = false);
    // Whether swscale has coefficients for converting with this matrix.
    static bool supportsMatrix(AVColorSpace matrix);
    ~YuvFromBgraConverter();
    YuvFromBgraConverter(const YuvFromBgraConverter&) = delete;
    YuvFromBgraConverter& operator=(const YuvFromBgraConverter&) = delete;

    // Converts CV_8UC4 of the configured size (any row stride) into `out`,
    // a writable frame of the configured size and format.
    void convert(const cv::Mat& bgra, AVFrame* out);
    int threads() const { return threads_; }

private:
    SwsContext* sws_ = nullptr;
    int width_ = 0, height_ = 0, threads_ = 1;
};

// Destination pictures for the scaler. Swscale's vector code writes whole
// groups of pixels per row (up to 16 BGRA pixels past the last one on this
// machine), so a tightly packed picture of a narrow frame is overrun: rows
// start 64 bytes apart and a tail follows the last row, and callers get a
// view of the picture inside that block. The block ends in a canary that
// no conversion may reach.
constexpr size_t kBgraRowAlignment = 64;
constexpr size_t kBgraTailPadding = 64;
constexpr size_t kBgraCanaryBytes = 64;
constexpr uint8_t kBgraCanaryByte = 0xA5;
cv::Mat allocatePaddedBgra(int rows, int cols);
// True when `m` is a picture from allocatePaddedBgra of this size.
bool isPaddedBgra(const cv::Mat& m, int rows, int cols);
// True when the canary after the block of a picture from allocatePaddedBgra
// (or a view into it) is untouched.
bool paddedBgraCanaryIntact(const cv::Mat& picture);

// Padded BGRA pictures from a small pool: reuses a buffer that no caller
// holds any more, so 1080p reads do not fault in fresh pages for every frame.
class MatPool {
public:
    cv::Mat take(int rows, int cols);

private:
    std::vector<cv::Mat> mats_;
};

}  // namespace velmora::media_detail
