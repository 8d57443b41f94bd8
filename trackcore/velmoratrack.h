#ifndef VELMORA_TRACKCORE_VELMORATRACK_H
#define VELMORA_TRACKCORE_VELMORATRACK_H
/*
 * libvelmoratrack: gray-frame preparation, feature detection and point
 * tracking over caller-owned buffers. Plain C, stateless, reentrant.
 * Every processing entry returns 0 on failure and never lets an exception out.
 */
#include <stdint.h>

#if defined(__GNUC__)
#define VLM_TRACK_EXPORT __attribute__((visibility("default")))
#else
#define VLM_TRACK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLMOpenCVPoint {
    float x;
    float y;
} VLMOpenCVPoint;

VLM_TRACK_EXPORT int vlm_opencv_backend_available(void);
/* Version of the OpenCV the library was built against; never null. */
VLM_TRACK_EXPORT const char* vlm_opencv_backend_version(void);

VLM_TRACK_EXPORT int vlm_opencv_prepare_gray_from_bgra(const uint8_t* bgra, int width, int height, int bytes_per_row,
                                                       int rotation_degrees, int output_width, int output_height,
                                                       uint8_t* output);

VLM_TRACK_EXPORT int vlm_opencv_prepare_gray_roi_from_bgra(const uint8_t* bgra, int width, int height,
                                                           int bytes_per_row, int rotation_degrees, int output_width,
                                                           int output_height, uint8_t* output, double region_x,
                                                           double region_y, double region_width, double region_height);

VLM_TRACK_EXPORT int vlm_opencv_detect_features(const uint8_t* gray, int width, int height, int max_count,
                                                VLMOpenCVPoint* output, double region_x, double region_y,
                                                double region_width, double region_height, double min_distance);

VLM_TRACK_EXPORT int vlm_opencv_track_points(const uint8_t* previous_gray, const uint8_t* current_gray, int width,
                                             int height, const VLMOpenCVPoint* points, int count, int window_radius,
                                             int pyramid_levels, float forward_backward_threshold, int iterations,
                                             VLMOpenCVPoint* tracked, uint8_t* status, float* forward_backward_error);

#ifdef __cplusplus
}
#endif
#endif
