/*
 * Wraps a native planar tracking session whose frame size, target and feature capacity are fixed
 * at construction. The constructor validates its input, clamps the settings and creates the native
 * handle; 跟踪帧 then passes each frame to that handle and turns the raw outputs into a result.
 * Helper functions translate native codes, flags and quality numbers into the program's own types.
 * Each step also adds to Trace数组, which grows for the life of the session unless its owner empties
 * it.
 */
#include "tracking/planar/OpenCV参考平面连续会话.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tracking/frames/OpenCV跟踪后端.h"
#include "tracking/planar/平面跟踪单步.h"

namespace velmora {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// This text becomes the exception's what() string, while the 错误 field keeps the enum value for
// callers that branch on it.
const char* errorText(OpenCV参考平面连续桥错误 e) {
    switch (e) {
        case OpenCV参考平面连续桥错误::OpenCV不可用: return "OpenCV参考平面连续桥错误.OpenCV不可用";
        case OpenCV参考平面连续桥错误::参考帧无效: return "OpenCV参考平面连续桥错误.参考帧无效";
        case OpenCV参考平面连续桥错误::目标区域无效: return "OpenCV参考平面连续桥错误.目标区域无效";
    }
    return "OpenCV参考平面连续桥错误";
}

// Clamps in 64 bits before narrowing, so a huge setting becomes the int32 maximum instead of
// wrapping to a negative number. With minimum 4, an input of -7 gives 4.
int32_t intAtLeast(int64_t v, int32_t minimum) {
    return static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(v, minimum), std::numeric_limits<int32_t>::max()));
}

// At least `minimum`, so a NaN setting becomes the minimum.
float realAtLeast(double v, double minimum) { return static_cast<float>(v >= minimum ? v : minimum); }

int32_t flag(bool b) { return b ? 1 : 0; }

// The native calls receive only a pointer to the pixels and no length, so the buffer must hold
// exactly width times height bytes before it is handed over.
bool pixelsConsistent(const 跟踪工作帧& f) {
    return static_cast<int64_t>(f.像素().size()) == f.宽度() * f.高度();
}

// The state comes from the caller because the native struct has no such field in this mapping.
// Integer flags become bools, and the failure and model codes go through the two lookup functions
// below; other values are carried over as they are.
参考平面连续跟踪诊断 convertDiagnostics(const VLMOpenCVReferencePlanarDiagnostics& n, 参考平面连续跟踪状态 state) {
    参考平面连续跟踪诊断 d;
    d.状态 = state;
    d.帧编号 = n.frame_index;
    d.特征数 = n.feature_count;
    d.跟踪数 = n.tracked_count;
    d.前后向有效数 = n.fb_valid_count;
    d.单应性对应数 = n.homography_pairs;
    d.内点数 = n.inlier_count;
    d.活跃特征数 = n.active_feature_count;
    d.新增特征数 = n.new_feature_count;
    d.失效特征数 = n.lost_feature_count;
    d.关键帧数 = n.keyframe_count;
    d.当前关键帧ID = n.current_keyframe_id;
    d.直接对齐迭代数 = n.direct_alignment_iterations;
    d.内点率 = n.inlier_ratio;
    d.空间覆盖 = n.spatial_coverage;
    d.重投影误差 = n.reprojection_error;
    d.光度误差 = n.photometric_error;
    d.光度改善 = n.photometric_improvement;
    d.光度增益 = n.photometric_gain;
    d.光度偏置 = n.photometric_bias;
    d.面积 = n.area;
    d.面积比 = n.area_ratio;
    d.帧间面积比 = n.frame_area_ratio;
    d.中心 = {n.center_x, n.center_y};
    d.尺度置信度 = n.scale_confidence;
    d.处理耗时 = n.processing_seconds;
    d.失败原因 = 参考平面失败原因(n.failure_code);
    d.选定运动模型 = 参考平面运动模型名(n.motion_model);
    d.模型评分 = n.model_score;
    d.尺度证据 = n.scale_evidence;
    d.纹理覆盖 = n.texture_coverage;
    d.几何跨度 = n.geometric_span;
    d.平移置信度 = n.translation_confidence;
    d.旋转置信度 = n.rotation_confidence;
    d.仿射置信度 = n.affine_confidence;
    d.透视置信度 = n.perspective_confidence;
    d.梯度残差 = n.gradient_residual;
    d.边缘残差 = n.edge_residual;
    d.联合目标 = n.joint_objective;
    d.特征中心X = n.feature_center_x;
    d.特征中心Y = n.feature_center_y;
    d.直接精修中心X = n.direct_center_x;
    d.直接精修中心Y = n.direct_center_y;
    d.边缘精修中心X = n.edge_center_x;
    d.边缘精修中心Y = n.edge_center_y;
    d.中心增量X = n.center_delta_x;
    d.中心增量Y = n.center_delta_y;
    d.尺度增量 = n.scale_delta;
    d.旋转增量 = n.rotation_delta;
    d.仿射增量 = n.affine_delta;
    d.透视增量 = n.perspective_delta;
    d.稳定纹理支持 = n.stable_texture_support;
    d.边缘锚点数 = n.edge_anchor_count;
    d.边缘接受数 = n.edge_accepted_count;
    d.亚像素迭代数 = n.subpixel_iterations;
    d.精修回退 = n.refinement_fallback != 0;
    d.原始特征数 = n.original_feature_count;
    d.补充候选数 = n.replenish_candidates;
    d.补充循环拒绝数 = n.replenish_cycle_rejects;
    d.补充时序拒绝数 = n.replenish_temporal_rejects;
    d.创建关键帧 = n.keyframe_created != 0;
    d.直接对齐接受 = n.direct_alignment_accepted != 0;
    d.粗估计面积 = n.coarse_area;
    d.直接对齐面积 = n.direct_area;
    d.边缘精修面积 = n.edge_area;
    d.局部尺度X = n.local_scale_x;
    d.局部尺度Y = n.local_scale_y;
    d.局部面积尺度 = n.local_area_scale;
    d.局部行列式 = n.local_determinant;
    d.视觉边缘尺度证据 = n.visual_edge_scale_evidence;
    d.视觉边缘面积尺度证据 = n.visual_edge_area_scale_evidence;
    d.关键帧尺度偏置 = n.keyframe_scale_bias;
    return d;
}

}  // namespace

OpenCV参考平面连续桥异常::OpenCV参考平面连续桥异常(OpenCV参考平面连续桥错误 e)
    : std::runtime_error(errorText(e)), 错误(e) {}

VLMOpenCVReferencePlanarConfig 参考平面原生配置(const 参考平面连续跟踪配置& c) {
    // Value initialisation zeroes the struct, so a field without an assignment below reaches the
    // native side as 0 rather than as garbage.
    VLMOpenCVReferencePlanarConfig n{};
    // A homography needs at least four point pairs, which is also the floor for min_inliers. The
    // clamped value doubles as the size of the feature buffer in 跟踪帧.
    n.max_features = intAtLeast(c.最大特征点数, 4);
    n.max_features_per_cell = intAtLeast(c.每格最大特征点数, 1);
    n.grid_rows = intAtLeast(c.网格行数, 1);
    n.grid_cols = intAtLeast(c.网格列数, 1);
    n.flow_window_radius = intAtLeast(c.光流窗口半径, 3);
    n.pyramid_levels = intAtLeast(c.金字塔层数, 1);
    n.flow_iterations = intAtLeast(c.光流迭代次数, 1);
    n.forward_backward_threshold = static_cast<float>(c.前后向误差阈值);
    n.ransac_threshold = static_cast<float>(c.RANSAC残差阈值);
    n.min_inliers = intAtLeast(c.最小内点数, 4);
    n.min_spatial_coverage = static_cast<float>(c.最小空间覆盖);
    n.min_projected_area = static_cast<float>(c.最小投影面积);
    n.enable_direct_alignment = flag(c.启用直接对齐);
    n.direct_alignment_iterations = intAtLeast(c.直接对齐每层迭代次数, 1);
    n.direct_alignment_huber = realAtLeast(c.直接对齐Huber阈值, 1.0);
    n.max_keyframes = intAtLeast(c.最大关键帧数, 1);
    n.enable_evidence_model_ladder = flag(c.启用证据模型阶梯);
    n.enable_small_target_texture_coverage = flag(c.启用小目标纹理覆盖);
    n.model_complexity_penalty = realAtLeast(c.模型复杂度惩罚, 0.0);
    n.model_switch_hysteresis = realAtLeast(c.模型切换迟滞, 0.0);
    n.small_target_mode = flag(c.小目标模式);
    n.enable_subpixel_lock = flag(c.启用亚像素锁定);
    n.enable_edge_lock = flag(c.启用边缘锁定);
    n.enable_stable_texture_mask = flag(c.启用稳定纹理掩码);
    n.edge_search_radius = realAtLeast(c.边缘搜索半径, 0.5);
    n.edge_weight = realAtLeast(c.边缘权重, 0.0);
    n.gradient_weight = realAtLeast(c.梯度权重, 0.0);
    n.parameter_regularization = realAtLeast(c.参数正则化, 0.0);
    n.enable_feature_replenishment = flag(c.启用特征补充);
    n.enable_keyframe_creation = flag(c.启用关键帧创建);
    // The range 0 to 3 matches the codes that 参考平面运动模型名 can name, from translation to homography.
    n.max_motion_model = static_cast<int32_t>(std::clamp<int64_t>(c.最高运动模型, 0, 3));
    n.replenish_cycle_error_threshold = realAtLeast(c.特征补充循环误差阈值, 0.1);
    n.replenish_temporal_error_threshold = realAtLeast(c.特征补充时序误差阈值, 0.25);
    n.enable_r32a_lifecycle_protection = flag(c.启用R32A生命周期保护);
    return n;
}

参考平面连续跟踪状态 参考平面步骤状态(bool 失败, float 重投影误差, float 空间覆盖, float 内点率) {
    if (失败) return 参考平面连续跟踪状态::failure;
    // One weak measure is enough to degrade a step, and the limits themselves still pass: error
    // 2.5, coverage 0.55 and inlier ratio 0.65 together give success, while error 2.6 with perfect
    // coverage gives degraded.
    if (重投影误差 > 2.5f || 空间覆盖 < 0.55f || 内点率 < 0.65f) return 参考平面连续跟踪状态::degraded;
    return 参考平面连续跟踪状态::success;
}

std::optional<参考平面连续跟踪失败原因> 参考平面失败原因(int32_t code) {
    using E = 参考平面连续跟踪失败原因;
    switch (code) {
        case 1: return E::输入无效;
        case 2: return E::insufficientFeatures;
        case 3: return E::opticalFlowFailure;
        case 4: return E::homographyFailure;
        case 5: return E::insufficientInliers;
        case 6: return E::poorSpatialCoverage;
        case 7: return E::highReprojectionError;
        case 8: return E::invalidGeometry;
        case 9: return E::directAlignmentDiverged;
        case 10: return E::OpenCV核心不可用;
        // Code 0, which a zeroed diagnostics struct holds, therefore reads as no stated reason. A
        // new native code needs a case here or it is lost the same way.
        default: return std::nullopt;
    }
}

std::string 参考平面运动模型名(int32_t model) {
    switch (model) {
        case 0: return "translation";
        case 1: return "similarity";
        case 2: return "affine";
        case 3: return "homography";
        default: return "unknown";
    }
}

OpenCV参考平面连续会话::OpenCV参考平面连续会话(const 跟踪工作帧& 参考帧, const 参考平面连续跟踪配置& 配置,
                                                   const cv::Rect2d& 目标矩形) {
    if (!OpenCV跟踪后端::是否可用()) throw OpenCV参考平面连续桥异常(OpenCV参考平面连续桥错误::OpenCV不可用);
    // The upper limits keep the casts to int in the create call from truncating the size.
    if (参考帧.宽度() < 32 || 参考帧.高度() < 32 || !pixelsConsistent(参考帧) ||
        参考帧.宽度() > std::numeric_limits<int32_t>::max() || 参考帧.高度() > std::numeric_limits<int32_t>::max()) {
        throw OpenCV参考平面连续桥异常(OpenCV参考平面连续桥错误::参考帧无效);
    }
    // The bounds check, the stored target, the reference quadrilateral and the native call all use
    // this rectangle, so they agree with each other.
    const cv::Rect2d target = 标准化矩形(目标矩形);
    const bool contained = target.x >= 0 && target.y >= 0 && target.x + target.width <= 参考帧.宽度() &&
                           target.y + target.height <= 参考帧.高度();
    // The negated comparisons also reject a NaN width or height, which a plain "less than 8" test
    // would let through.
    if (!(target.width >= 8) || !(target.height >= 8) || !contained) {
        throw OpenCV参考平面连续桥异常(OpenCV参考平面连续桥错误::目标区域无效);
    }
    宽度_ = 参考帧.宽度();
    高度_ = 参考帧.高度();
    初始目标_ = target;
    参考四边形_ = 平面四边形::从矩形(target.x, target.y, target.width, target.height);
    const VLMOpenCVReferencePlanarConfig native = 参考平面原生配置(配置);
    // Taken from the clamped settings and not from the caller's: a request for 2 features yields a
    // capacity of 4, the same limit the native session is given.
    特征容量_ = native.max_features;
    VLMOpenCVReferencePlanarDiagnostics d{};
    指针_ = vlm_opencv_reference_planar_create(参考帧.像素().data(), static_cast<int>(宽度_), static_cast<int>(高度_),
                                              &native, &d, target.x, target.y, target.width, target.height);
    if (指针_ == nullptr) {
        // Code 10 is the one 参考平面失败原因 maps to an unavailable core; any other creation failure is
        // reported as a bad reference frame.
        throw OpenCV参考平面连续桥异常(d.failure_code == 10 ? OpenCV参考平面连续桥错误::OpenCV不可用
                                                            : OpenCV参考平面连续桥错误::参考帧无效);
    }
}

OpenCV参考平面连续会话::~OpenCV参考平面连续会话() {
    // Copying is deleted in the class, so one object owns the handle and it is released once.
    if (指针_ != nullptr) vlm_opencv_reference_planar_destroy(指针_);
}

参考平面连续跟踪结果 OpenCV参考平面连续会话::跟踪帧(const 跟踪工作帧& 帧) {
    // Matrix and corners start as NaN, so a step that never reaches the native call cannot be
    // mistaken for a valid pose.
    std::vector<double> homography(9, kNaN);
    float corners[8];
    std::fill(corners, corners + 8, std::numeric_limits<float>::quiet_NaN());
    VLMOpenCVReferencePlanarDiagnostics n{};
    std::vector<VLMOpenCVReferencePlanarFeature> features(static_cast<size_t>(特征容量_));
    bool failed = true;
    // A mismatched frame skips the native call and leaves the native session untouched. The result
    // is then a failure with zeroed diagnostics, no failure reason and no tracks, and a later
    // frame of the right size can still be tracked.
    if (指针_ != nullptr && 帧.宽度() == 宽度_ && 帧.高度() == 高度_ && pixelsConsistent(帧)) {
        const int ok = vlm_opencv_reference_planar_step(指针_, 帧.像素().data(), static_cast<int>(帧.帧编号),
                                                        homography.data(), corners, &n, features.data(),
                                                        static_cast<int>(特征容量_));
        failed = ok == 0;
    }
    std::optional<平面四边形> current;
    // A reported success with even one non-finite corner gives no current quadrilateral, although
    // the state is still derived from the success flag and the quality measures.
    if (!failed && std::all_of(corners, corners + 8, [](float v) { return std::isfinite(v); })) {
        current = 平面四边形{{corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]},
                            {corners[6], corners[7]}};
    }
    参考平面连续跟踪结果 result;
    result.诊断 = convertDiagnostics(n, 参考平面步骤状态(failed, n.reprojection_error, n.spatial_coverage, n.inlier_ratio));
    result.单应性矩阵行优先 = std::move(homography);
    result.参考四边形 = 参考四边形_;
    result.当前四边形 = current;
    // Bounds the loop by the buffer size whatever count the native side reports: with capacity
    // 300, a count of 320 reads 300 entries and a negative count reads none.
    const int64_t count = std::clamp<int64_t>(n.active_feature_count, 0, 特征容量_);
    result.特征轨迹.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const VLMOpenCVReferencePlanarFeature& f = features[static_cast<size_t>(i)];
        参考平面特征轨迹 t;
        t.trackID = static_cast<uint64_t>(f.track_id);
        t.参考点 = {f.reference_x, f.reference_y};
        t.前一帧点 = {f.previous_x, f.previous_y};
        t.当前点 = {f.current_x, f.current_y};
        t.年龄 = f.age;
        t.前后向误差 = f.forward_backward_error;
        t.跟踪误差 = f.tracking_error;
        t.是否原始参考特征 = f.is_original_reference_feature != 0;
        t.质量 = f.quality;
        result.特征轨迹.push_back(t);
    }
    // Failed steps are recorded too. The record takes its frame number and time from the input
    // frame, because the frame number inside the diagnostics stays 0 when the native call was
    // skipped.
    Trace数组.push_back({帧.帧编号, 帧.当前时间, result.诊断.当前关键帧ID, result.当前四边形, result.诊断});
    return result;
}

}  // namespace velmora
