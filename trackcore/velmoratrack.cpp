#include "trackcore/velmoratrack.h"

#include <opencv2/core/version.hpp>

extern "C" {

int vlm_opencv_backend_available(void) { return 1; }
const char* vlm_opencv_backend_version(void) { return CV_VERSION; }

int vlm_opencv_prepare_gray_from_bgra(const uint8_t*, int, int, int, int, int, int, uint8_t*) { return 0; }
int vlm_opencv_prepare_gray_roi_from_bgra(const uint8_t*, int, int, int, int, int, int, uint8_t*, double, double,
                                          double, double) {
    return 0;
}
int vlm_opencv_detect_features(const uint8_t*, int, int, int, VLMOpenCVPoint*, double, double, double, double,
                               double) {
    return 0;
}
int vlm_opencv_track_points(const uint8_t*, const uint8_t*, int, int, const VLMOpenCVPoint*, int, int, int, float,
                            int, VLMOpenCVPoint*, uint8_t*, float*) {
    return 0;
}

}  // extern "C"
