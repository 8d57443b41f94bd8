#pragma once
// Decoded frames to 8-bit BGRA, in horizontal bands converted in parallel.
// Private to platform/media.
//
// For the common planar formats the band split depends only on the picture
// height, never on the number of threads, and every band is converted
// without looking at its neighbours (nearest chroma sample, no filtering
// across rows), so the result is the same as one whole-picture conversion
// whatever the machine. Other formats use swscale's own slice threads.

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
    // Converts into `out` (reallocated unless it is CV_8UC4 of the frame's
    // size; its pixels are overwritten, also where it is shared). `parallel` false converts on the calling thread.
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

// A BGRA matrix from a small pool: reuses a buffer that no caller holds any
// more, so 1080p reads do not fault in fresh pages for every frame.
class MatPool {
public:
    cv::Mat take(int rows, int cols, int type);

private:
    std::vector<cv::Mat> mats_;
};

}  // namespace velmora::media_detail
