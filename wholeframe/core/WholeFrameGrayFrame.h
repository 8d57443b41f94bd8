#pragma once
// An 8-bit luma analysis picture with the identity of its frame.

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "wholeframe/core/WholeFrameAnalysisFrame.h"

struct WFPreparedFrame;

namespace velmora {

struct WholeFrameGrayFrame {
    WholeFrameAnalysisFrame frame;
    // Row-major, analysisSize.width x analysisSize.height, stride = width.
    std::vector<uint8_t> pixels;

    int width() const { return static_cast<int>(frame.geometry.analysisSize.width); }
    int height() const { return static_cast<int>(frame.geometry.analysisSize.height); }

    // Resamples a decoded BGRA picture (CV_8UC4, any row stride) into the
    // frame's analysis geometry, bilinearly, luma = 0.114 B + 0.587 G + 0.299 R.
    // Throws sourceChanged when the picture is not BGRA or not the frame's
    // encoded size, readerFailure("像素地址为空") for a picture without data,
    // invalidMatrix when the geometry cannot be inverted.
    // `onThisThread` keeps the work on the calling thread (for callers that
    // already run many frames at once); the pixels are the same either way.
    static WholeFrameGrayFrame make(const cv::Mat& bgra, const WholeFrameAnalysisFrame& frame,
                                    bool onThisThread = false);

    // What the native layer derives from the pixels alone (flow pyramid,
    // corner responses), made ahead by prepare() so that the estimator only
    // does the work that depends on the points it tracks. The estimator's
    // results are the same with or without it. Throws
    // readerFailure("整画面分析帧准备失败") when the native layer refuses.
    std::shared_ptr<const WFPreparedFrame> prepared;
    void prepare();
};

}  // namespace velmora
