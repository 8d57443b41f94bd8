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

/* ---- Planar tracking entries ----------------------------------------------
 * These call OpenCV only through libvelmoratrack's detection and tracking
 * exports. A homography is nine doubles, row-major, mapping reference pixels
 * to current pixels; a quadrilateral is eight floats, the top-left, top-right,
 * bottom-right and bottom-left corners of the region, x before y. */

typedef struct VLMOpenCVPlanarDiagnostics {
    int32_t detected_feature_count;
    int32_t tracked_count;
    int32_t fb_valid_count;
    int32_t homography_pairs;
    int32_t inlier_count;
    float inlier_ratio;
    float reprojection_error;
    int32_t failure_code; /* 0 success, 1 input, 2 features, 3 pairs, 4 inliers, 5 non-finite, 6 quad, 10 backend */
} VLMOpenCVPlanarDiagnostics;

/* One homography between a reference and a current gray frame for a region of
 * the reference. 1 on success; on failure 0 and nothing is written to the
 * homography or the quadrilateral. Deterministic for equal inputs. */
int vlm_opencv_planar_single_step(const uint8_t* reference_gray, const uint8_t* current_gray, int width, int height,
                                  int max_features, int per_cell_max, int grid_rows, int grid_columns,
                                  double region_x, double region_y, double region_width, double region_height,
                                  double min_distance, float forward_backward_threshold, float ransac_threshold,
                                  float min_area, int window_radius, int pyramid_levels, int iterations,
                                  int min_inliers, double* homography, float* quad,
                                  VLMOpenCVPlanarDiagnostics* diagnostics);

/* A reference-plane session: follows one planar region of a reference frame
 * through later frames of the same size. Switches are 0/1; motion models are
 * 0 translation, 1 similarity, 2 affine, 3 homography. */
typedef struct VLMOpenCVReferencePlanarConfig {
    int32_t max_features;
    int32_t max_features_per_cell;
    int32_t grid_rows;
    int32_t grid_cols;
    int32_t flow_window_radius;
    int32_t pyramid_levels;
    int32_t flow_iterations;
    float forward_backward_threshold;
    float ransac_threshold;
    int32_t min_inliers;
    float min_spatial_coverage;
    float min_projected_area;
    int32_t enable_direct_alignment;
    int32_t direct_alignment_iterations;
    float direct_alignment_huber;
    int32_t max_keyframes;
    int32_t enable_evidence_model_ladder;
    int32_t enable_small_target_texture_coverage;
    float model_complexity_penalty;
    float model_switch_hysteresis;
    int32_t small_target_mode;
    int32_t enable_subpixel_lock;
    int32_t enable_edge_lock;
    int32_t enable_stable_texture_mask;
    float edge_search_radius;
    float edge_weight;
    float gradient_weight;
    float parameter_regularization;
    int32_t enable_feature_replenishment;
    int32_t enable_keyframe_creation;
    int32_t max_motion_model;
    float replenish_cycle_error_threshold;
    float replenish_temporal_error_threshold;
    int32_t enable_r32a_lifecycle_protection;
} VLMOpenCVReferencePlanarConfig;

/* Upper bounds applied when a configuration is copied into a session: every
 * track and every keyframe (a whole frame each) costs memory. */
#define VLM_REFERENCE_PLANAR_MAX_FEATURES 1024
#define VLM_REFERENCE_PLANAR_MAX_KEYFRAMES 32

typedef struct VLMOpenCVReferencePlanarDiagnostics {
    int32_t success;
    int32_t frame_index;
    int32_t feature_count;
    int32_t tracked_count;
    int32_t fb_valid_count;
    int32_t homography_pairs;
    int32_t inlier_count;
    int32_t active_feature_count;
    int32_t new_feature_count;
    int32_t lost_feature_count;
    int32_t keyframe_count;
    int32_t current_keyframe_id;
    int32_t direct_alignment_iterations;
    float inlier_ratio;
    float spatial_coverage;
    float reprojection_error;
    float photometric_error;
    float photometric_improvement;
    float photometric_gain;
    float photometric_bias;
    float area;
    float area_ratio;
    float frame_area_ratio;
    float center_x;
    float center_y;
    float scale_confidence;
    float processing_seconds;
    int32_t failure_code;
    int32_t motion_model;
    float model_score;
    float scale_evidence;
    float texture_coverage;
    float geometric_span;
    float translation_confidence;
    float rotation_confidence;
    float affine_confidence;
    float perspective_confidence;
    float gradient_residual;
    float edge_residual;
    float joint_objective;
    float feature_center_x;
    float feature_center_y;
    float direct_center_x;
    float direct_center_y;
    float edge_center_x;
    float edge_center_y;
    float center_delta_x;
    float center_delta_y;
    float scale_delta;
    float rotation_delta;
    float affine_delta;
    float perspective_delta;
    float stable_texture_support;
    int32_t edge_anchor_count;
    int32_t edge_accepted_count;
    int32_t subpixel_iterations;
    int32_t refinement_fallback;
    int32_t original_feature_count;
    int32_t replenish_candidates;
    int32_t replenish_cycle_rejects;
    int32_t replenish_temporal_rejects;
    int32_t keyframe_created;
    int32_t direct_alignment_accepted;
    float coarse_area;
    float direct_area;
    float edge_area;
    float local_scale_x;
    float local_scale_y;
    float local_area_scale;
    float local_determinant;
    float visual_edge_scale_evidence;
    float visual_edge_area_scale_evidence;
    float keyframe_scale_bias;
} VLMOpenCVReferencePlanarDiagnostics;

typedef struct VLMOpenCVReferencePlanarFeature {
    int64_t track_id;
    float reference_x;
    float reference_y;
    float previous_x;
    float previous_y;
    float current_x;
    float current_y;
    float forward_backward_error;
    float tracking_error;
    float quality;
    int32_t age;
    int32_t is_original_reference_feature;
    int32_t is_active;
} VLMOpenCVReferencePlanarFeature;

typedef struct VLMOpenCVReferencePlanarSession VLMOpenCVReferencePlanarSession;

/* The session for a region of a reference frame (width x height, packed); a
 * null config takes the defaults. NULL on failure, with diagnostics' failure
 * code set (1 input, 2 too few features, 10 backend unavailable). */
VLMOpenCVReferencePlanarSession* vlm_opencv_reference_planar_create(const uint8_t* reference_gray, int width,
                                                                    int height,
                                                                    const VLMOpenCVReferencePlanarConfig* config,
                                                                    VLMOpenCVReferencePlanarDiagnostics* diagnostics,
                                                                    double roi_x, double roi_y, double roi_width,
                                                                    double roi_height);

/* Tracks one later frame of the session's size. 1 on success; on failure 0 and
 * the homography, quad and feature outputs are left untouched. Up to
 * feature_capacity feature records are written (features may be NULL when the
 * capacity is below 1). One thread at a time per session. */
int vlm_opencv_reference_planar_step(VLMOpenCVReferencePlanarSession* session, const uint8_t* current_gray,
                                     int frame_index, double* homography, float* quad,
                                     VLMOpenCVReferencePlanarDiagnostics* diagnostics,
                                     VLMOpenCVReferencePlanarFeature* features, int feature_capacity);

/* Frees a session; NULL is ignored. */
void vlm_opencv_reference_planar_destroy(VLMOpenCVReferencePlanarSession* session);

#ifdef __cplusplus
}
#endif
#endif
