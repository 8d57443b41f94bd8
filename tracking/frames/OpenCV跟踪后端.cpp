/*
 * Checks frame geometry and buffer sizes as 64-bit values, then narrows them to int for the native
 * C interface and turns its integer answer into a bool. Both preparation functions ask for
 * availability first and then run one shared argument check, so the casts that follow cannot lose
 * bits. No state is kept between calls.
 */
#include "tracking/frames/OpenCV跟踪后端.h"

#include <limits>

#include "native/vlm_native.h"
#include "trackcore/velmoratrack.h"

namespace velmora::OpenCV跟踪后端 {

namespace {

bool fitsInt(int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

bool argumentsValid(const uint8_t* base, int64_t bytesPerRow, int64_t width, int64_t height, int64_t outWidth,
                    int64_t outHeight, const uint8_t* out, int64_t outBytes) {
    if (!base || !out) return false;
    if (width < 1 || height < 1 || outWidth < 1 || outHeight < 1) return false;
    if (!fitsInt(width) || !fitsInt(height) || !fitsInt(bytesPerRow) || !fitsInt(outWidth) || !fitsInt(outHeight))
        return false;
    // The width has already passed the int check, so 4 * width cannot overflow. A 1920-pixel row
    // needs at least 7680 bytes; a larger stride is accepted as row padding, and a negative one is
    // refused here.
    if (bytesPerRow < 4 * width) return false;
    // outWidth and outHeight fit 32 bits, so their product fits 64.
    return outBytes >= outWidth * outHeight;
}

}  // namespace

bool 是否可用() { return vlm_opencv_backend_available() != 0; }

std::string 版本() {
    const char* v = vlm_opencv_backend_version();
    // Building a std::string from a null pointer is undefined, so null is replaced first.
    return v ? std::string(v) : std::string("unknown");
}

bool 准备灰度(const uint8_t* BGRA基址, int64_t 每行字节数, int64_t 宽度, int64_t 高度, 视频方向 方向,
              int64_t 输出宽度, int64_t 输出高度, uint8_t* 像素, int64_t 像素字节数) {
    if (!是否可用()) return false;
    if (!argumentsValid(BGRA基址, 每行字节数, 宽度, 高度, 输出宽度, 输出高度, 像素, 像素字节数)) return false;
    return vlm_opencv_prepare_gray_from_bgra(BGRA基址, static_cast<int>(宽度), static_cast<int>(高度),
                                             static_cast<int>(每行字节数), 旋转角度(方向),
                                             static_cast<int>(输出宽度), static_cast<int>(输出高度), 像素) != 0;
}

bool 准备灰度ROI(const uint8_t* BGRA基址, int64_t 每行字节数, int64_t 宽度, int64_t 高度, 视频方向 方向,
                 int64_t 输出宽度, int64_t 输出高度, uint8_t* 像素, int64_t 像素字节数, const cv::Rect2d& 区域) {
    if (!是否可用()) return false;
    if (!argumentsValid(BGRA基址, 每行字节数, 宽度, 高度, 输出宽度, 输出高度, 像素, 像素字节数)) return false;
    // Written as negated comparisons so that a NaN width or height is refused too.
    if (!(区域.width >= 2) || !(区域.height >= 2)) return false;
    return vlm_opencv_sample_gray_roi_from_bgra(BGRA基址, static_cast<int>(宽度), static_cast<int>(高度),
                                                static_cast<int>(每行字节数), 旋转角度(方向),
                                                static_cast<int>(输出宽度), static_cast<int>(输出高度), 像素,
                                                区域.x, 区域.y, 区域.width, 区域.height) != 0;
}

}  // namespace velmora::OpenCV跟踪后端
