#ifndef VELMORA_TRACKCORE_VELMORATRACK_H
#define VELMORA_TRACKCORE_VELMORATRACK_H
/*
 * libvelmoratrack: gray-frame preparation, feature detection and point
 * tracking over caller-owned buffers. Plain C, stateless, reentrant: any thread
 * may call any entry at any time, as long as the buffers passed stay unchanged
 * during the call. Inputs are only read, outputs are allocated by the caller.
 * Every processing entry returns 0 on failure (bad arguments or an OpenCV
 * error) and never lets an exception out. Gray images are 8-bit, one byte per
 * pixel, rows packed without padding.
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

/* Gray image of exactly output_width x output_height from a BGRA frame turned
 * clockwise by rotation_degrees (0, 90, 180 or 270); the frame is scaled down
 * with its aspect kept before it is turned, and stretched to the output only if
 * the sizes still differ. 1 on success; on failure the output is not written. */
VLM_TRACK_EXPORT int vlm_opencv_prepare_gray_from_bgra(const uint8_t* bgra, int width, int height, int bytes_per_row,
                                                       int rotation_degrees, int output_width, int output_height,
                                                       uint8_t* output);

/* Gray image of a region (pixels of the turned frame, at least 2 x 2, finite),
 * clipped into the frame and resized to the output. 1 on success; on failure the
 * output is not written. */
VLM_TRACK_EXPORT int vlm_opencv_prepare_gray_roi_from_bgra(const uint8_t* bgra, int width, int height,
                                                           int bytes_per_row, int rotation_degrees, int output_width,
                                                           int output_height, uint8_t* output, double region_x,
                                                           double region_y, double region_width, double region_height);

/* Shi-Tomasi corners, strongest first, in the region clipped into the image
 * (never empty; a NaN origin fails), at least min_distance (and 1) apart. Returns
 * how many were written; 0 also for a failure, which writes nothing. */
VLM_TRACK_EXPORT int vlm_opencv_detect_features(const uint8_t* gray, int width, int height, int max_count,
                                                VLMOpenCVPoint* output, double region_x, double region_y,
                                                double region_width, double region_height, double min_distance);

/* Pyramidal Lucas-Kanade from previous to current and back. Once the arguments
 * are valid, every output is first set to: tracked = the input point, status 0,
 * error +infinity; a failure later on leaves them so. A point is kept (status 1)
 * when both passes found it, it landed on finite coordinates and it came back to
 * within the threshold of where it started (a NaN threshold keeps none); no
 * image-bounds test is added. The window side is 2 * max(window_radius, 3) + 1.
 * Returns the number of kept points. */
VLM_TRACK_EXPORT int vlm_opencv_track_points(const uint8_t* previous_gray, const uint8_t* current_gray, int width,
                                             int height, const VLMOpenCVPoint* points, int count, int window_radius,
                                             int pyramid_levels, float forward_backward_threshold, int iterations,
                                             VLMOpenCVPoint* tracked, uint8_t* status, float* forward_backward_error);

#ifdef __cplusplus
}
#endif
#endif
