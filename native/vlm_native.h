#ifndef VELMORA_NATIVE_VLM_NATIVE_H
#define VELMORA_NATIVE_VLM_NATIVE_H
/*
 * The application's flat C interface over OpenCV.
 *
 * Gray images are 8-bit, one channel, rows packed (stride = width); BGRA
 * frames carry their own bytes-per-row. Every output array is allocated by
 * the caller. No exception leaves an entry: failures come back as -1, 0 or 0.0.
 * No entry keeps state between calls; all may run concurrently on any thread.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Whole-frame entries ------------------------------------------------ */

typedef struct WFPoint {
    float x;
    float y;
    float response; /* minimum eigenvalue at the rounded position; ignored on input */
} WFPoint;

typedef struct WFFlow {
    float x;       /* tracked column in the next frame; 0 when status is 0 */
    float y;       /* tracked row; 0 when status is 0 */
    float error;   /* Lucas-Kanade error; 0 when status is 0 */
    int32_t status;/* 1 tracked and valid, else 0 */
} WFFlow;

double wf_process_cpu_seconds(void);

int wf_detect_grid_corners(const uint8_t* gray, int width, int height,
                           int grid_columns, int grid_rows, int per_cell_quota,
                           const WFPoint* existing, int existing_count,
                           double quality_level, double min_distance, double min_response,
                           WFPoint* output, int output_capacity);

int wf_track_points(const uint8_t* previous_gray, const uint8_t* next_gray, int width, int height,
                    const WFPoint* points, int count, WFFlow* output);

int wf_estimate_similarity(const WFPoint* source, const WFPoint* destination, int count,
                           double* matrix9, uint8_t* inlier_mask, double reprojection_threshold);

double wf_hull_coverage(const WFPoint* points, int count, int width, int height);

/*
 * A prepared frame: what the entries above derive from one gray frame alone,
 * made once and ahead of need (the optical-flow pyramid with its derivatives,
 * and the corner responses of the frame and of each grid cell). The caller
 * owns it and releases it; it holds its own copy of the pixels and is only
 * read once made, so any number of calls on any threads may read it at once.
 * The prepared entries give exactly the results of the plain ones on the same
 * pixels.
 */
typedef struct WFPreparedFrame WFPreparedFrame;

/* Arguments as for wf_detect_grid_corners; NULL on invalid arguments or failure. */
WFPreparedFrame* wf_prepare_frame(const uint8_t* gray, int width, int height, int grid_columns, int grid_rows);
/* Between a begin and its end (a pass over a clip), a released frame's buffers are kept for the next
 * frame of its size, a few frames at most; the last end frees them. Passes may overlap. */
void wf_release_prepared_frame(WFPreparedFrame* frame);
void wf_begin_prepared_frame_reuse(void);
void wf_end_prepared_frame_reuse(void);

/* wf_track_points between two prepared frames of one size. */
int wf_track_prepared_points(const WFPreparedFrame* previous, const WFPreparedFrame* next,
                             const WFPoint* points, int count, WFFlow* output);

/* Told after each row of grid cells of the corners accepted so far, accepted[0 .. count). Rows are
 * searched from the top, so these corners are final: later rows only append. Must not throw. */
typedef void (*WFRowDone)(void* context, const WFPoint* accepted, int count);

/* wf_detect_grid_corners on a prepared frame; the corners are the same. With row_done, the caller
 * hears of the corners row by row while the rest of the frame is searched. */
int wf_detect_prepared_grid_corners(const WFPreparedFrame* frame, int grid_columns, int grid_rows,
                                    int per_cell_quota, const WFPoint* existing, int existing_count,
                                    double quality_level, double min_distance, double min_response,
                                    WFPoint* output, int output_capacity, WFRowDone row_done,
                                    void* row_context);

/* ---- Gray region sampling ----------------------------------------------- */

int vlm_opencv_sample_gray_roi_from_bgra(const uint8_t* bgra, int width, int height, int bytes_per_row,
                                         int rotation_degrees, int output_width, int output_height,
                                         uint8_t* output, double region_x, double region_y,
                                         double region_width, double region_height);

/* ---- Parity tracker entries ---------------------------------------------- */

typedef struct VLMParityPoint {
    float x;
    float y;
} VLMParityPoint;

typedef struct VLMParityModelResult {
    double matrix[9];
    double reprojection_error;
    double inlier_ratio;
    int32_t inlier_count;
    int32_t point_count;
    int32_t valid;
} VLMParityModelResult;

int vlm_parity_backend_available(void);
/* Version of the OpenCV this bridge was built against. */
const char* vlm_parity_backend_version(void);

int vlm_parity_detect_features(const uint8_t* gray, int width, int height, int max_features,
                               int grid_rows, int grid_columns, int subpixel_radius, int subpixel_iterations,
                               double region_x, double region_y, double region_width, double region_height,
                               double quality_level, double min_distance, double border_margin,
                               double subpixel_epsilon, VLMParityPoint* output,
                               int* detected_count, int* after_grid_count, int* after_subpixel_count);

int vlm_parity_track_points(const uint8_t* previous_gray, const uint8_t* current_gray, int width, int height,
                            const VLMParityPoint* points, int count, int window_radius, int max_pyramid_level,
                            double epsilon, double min_eigen_threshold, double forward_backward_threshold,
                            double max_lk_error, int iterations, VLMParityPoint* tracked, uint8_t* status,
                            float* forward_backward_error, float* forward_error, float* backward_error);

/* A frame prepared once for vlm_parity_track_prepared_points: a copy of its
 * gray image with the image pyramid and derivatives that the tracker would
 * otherwise build on every call, for one window radius and pyramid depth.
 * Tracking between two prepared frames gives exactly the results of
 * vlm_parity_track_points on their images with the same settings. NULL when
 * the image or the settings are refused. */
typedef struct VLMParityPreparedFrame VLMParityPreparedFrame;
VLMParityPreparedFrame* vlm_parity_prepare_frame(const uint8_t* gray, int width, int height, int window_radius,
                                                 int max_pyramid_level);
void vlm_parity_release_prepared_frame(VLMParityPreparedFrame* frame);

/* As vlm_parity_track_points; the window radius and pyramid depth are those
 * both frames were prepared with (0 is returned when they differ, or when the
 * frames differ in size). */
int vlm_parity_track_prepared_points(const VLMParityPreparedFrame* previous, const VLMParityPreparedFrame* current,
                                     const VLMParityPoint* points, int count, double epsilon,
                                     double min_eigen_threshold, double forward_backward_threshold,
                                     double max_lk_error, int iterations, VLMParityPoint* tracked, uint8_t* status,
                                     float* forward_backward_error, float* forward_error, float* backward_error);

/* Model kinds: 0 translation, 1 similarity, 2 affine, 3 homography. */
int vlm_parity_estimate_model(int model_kind, const VLMParityPoint* source, const VLMParityPoint* destination,
                              int count, int max_iterations, int refine_iterations, VLMParityModelResult* result,
                              uint8_t* inlier_mask, double reprojection_threshold, double confidence);

#ifdef __cplusplus
}
#endif
#endif
