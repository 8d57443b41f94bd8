/*
 * Plain value types that hold what a tracking run yields and can be compared and written out.
 * Diagnostics sit inside both the step result and the trace record, and the run statistics keep a
 * list of step results. The serialised records name their fields through eachField, and the codec
 * macros at the end list those same records. Equality is member by member, so a record holding a
 * NaN is not equal even to itself.
 */
#pragma once
// Records of the continuous reference-plane tracker of the planar test bench: one tracked feature,
// a key frame, the step's state and failure reason, the tracker's 34 settings, the per-step
// diagnostics and result, the trace line with its JSON form, and statistics over a run.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/json.h"
#include "tracking/planar/平面几何.h"

namespace velmora {

struct 参考平面特征轨迹 {
    uint64_t trackID = 0;
    平面像素点 参考点;
    平面像素点 前一帧点;
    平面像素点 当前点;
    int64_t 年龄 = 0;
    double 前后向误差 = 0;
    double 跟踪误差 = 0;
    bool 是否原始参考特征 = false;
    double 质量 = 0;

    friend bool operator==(const 参考平面特征轨迹&, const 参考平面特征轨迹&) = default;
    // S is deduced, so one list serves a const record being read as well as a mutable one being
    // filled. A member missing from the list would still count in operator== but would not be
    // visited by f.
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("trackID", r.trackID);
        f("参考点", r.参考点);
        f("前一帧点", r.前一帧点);
        f("当前点", r.当前点);
        f("年龄", r.年龄);
        f("前后向误差", r.前后向误差);
        f("跟踪误差", r.跟踪误差);
        f("是否原始参考特征", r.是否原始参考特征);
        f("质量", r.质量);
    }
};

struct 参考平面关键帧 {
    int64_t ID = 0;
    // Starts empty, and the type itself enforces no length, so check the size before indexing it
    // as a matrix.
    std::vector<double> 参考到关键帧矩阵;
    平面四边形 四边形;

    friend bool operator==(const 参考平面关键帧&, const 参考平面关键帧&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("ID", r.ID);
        f("参考到关键帧矩阵", r.参考到关键帧矩阵);
        f("四边形", r.四边形);
    }
};

enum class 参考平面连续跟踪状态 { success, degraded, failure };

// The array takes its size from the entries, so a new enumerator without a pair here raises no
// error at this point; extend both lists together.
template <>
struct EnumRaw<参考平面连续跟踪状态> {
    static constexpr std::array table{
        std::pair{参考平面连续跟踪状态::success, std::string_view("success")},
        std::pair{参考平面连续跟踪状态::degraded, std::string_view("degraded")},
        std::pair{参考平面连续跟踪状态::failure, std::string_view("failure")},
    };
};

// There is no member for the absence of a failure, which is why the diagnostics hold this in an
// optional.
enum class 参考平面连续跟踪失败原因 {
    insufficientFeatures,
    poorSpatialCoverage,
    opticalFlowFailure,
    homographyFailure,
    insufficientInliers,
    highReprojectionError,
    invalidGeometry,
    directAlignmentDiverged,
    photometricMismatch,
    numericFailure,
    OpenCV核心不可用,
    输入无效,
};

// Twelve enumerators and twelve pairs. The text is written out separately from the enumerator, so
// renaming one leaves the text as it was until the pair is edited too.
template <>
struct EnumRaw<参考平面连续跟踪失败原因> {
    using E = 参考平面连续跟踪失败原因;
    static constexpr std::array table{
        std::pair{E::insufficientFeatures, std::string_view("insufficientFeatures")},
        std::pair{E::poorSpatialCoverage, std::string_view("poorSpatialCoverage")},
        std::pair{E::opticalFlowFailure, std::string_view("opticalFlowFailure")},
        std::pair{E::homographyFailure, std::string_view("homographyFailure")},
        std::pair{E::insufficientInliers, std::string_view("insufficientInliers")},
        std::pair{E::highReprojectionError, std::string_view("highReprojectionError")},
        std::pair{E::invalidGeometry, std::string_view("invalidGeometry")},
        std::pair{E::directAlignmentDiverged, std::string_view("directAlignmentDiverged")},
        std::pair{E::photometricMismatch, std::string_view("photometricMismatch")},
        std::pair{E::numericFailure, std::string_view("numericFailure")},
        std::pair{E::OpenCV核心不可用, std::string_view("OpenCV核心不可用")},
        std::pair{E::输入无效, std::string_view("输入无效")},
    };
};

// The tracker's settings, carried as given; the limits apply where they cross to the native tracker.
struct 参考平面连续跟踪配置 {
    // These are starting values only: nothing in this struct checks a range, so zero, negative or
    // NaN settings are kept and compared like others.
    int64_t 最大特征点数 = 96;
    int64_t 每格最大特征点数 = 8;
    int64_t 网格行数 = 5;
    int64_t 网格列数 = 5;
    int64_t 光流窗口半径 = 5;
    int64_t 金字塔层数 = 3;
    int64_t 光流迭代次数 = 10;
    double 前后向误差阈值 = 1.75;
    double RANSAC残差阈值 = 3.5;
    int64_t 最小内点数 = 6;
    double 最小空间覆盖 = 0.35;
    double 最小投影面积 = 16.0;
    bool 启用直接对齐 = true;
    int64_t 直接对齐每层迭代次数 = 5;
    double 直接对齐Huber阈值 = 8.0;
    int64_t 最大关键帧数 = 5;
    bool 启用证据模型阶梯 = false;
    bool 启用小目标纹理覆盖 = false;
    double 模型复杂度惩罚 = 0.035;
    double 模型切换迟滞 = 0.025;
    bool 小目标模式 = false;
    bool 启用亚像素锁定 = false;
    bool 启用边缘锁定 = false;
    bool 启用稳定纹理掩码 = false;
    double 边缘搜索半径 = 2.0;
    double 边缘权重 = 0.35;
    double 梯度权重 = 0.35;
    double 参数正则化 = 0.02;
    bool 启用特征补充 = true;
    bool 启用关键帧创建 = true;
    int64_t 最高运动模型 = 3;
    double 特征补充循环误差阈值 = 0.75;
    double 特征补充时序误差阈值 = 1.5;
    bool 启用R32A生命周期保护 = false;

    // The shared default settings, made once.
    static const 参考平面连续跟踪配置& 默认();
    // Returns a copy, so a caller can adjust its settings without touching the shared defaults.
    static 参考平面连续跟踪配置 init() { return 默认(); }
    friend bool operator==(const 参考平面连续跟踪配置&, const 参考平面连续跟踪配置&) = default;
};

struct 参考平面连续跟踪诊断 {
    // Value-initialised to the first enumerator, so fresh diagnostics read as success until a
    // state is assigned. Code that gives up early has to set this field itself.
    参考平面连续跟踪状态 状态{};
    int64_t 帧编号{};
    int64_t 特征数{};
    int64_t 跟踪数{};
    int64_t 前后向有效数{};
    int64_t 单应性对应数{};
    int64_t 内点数{};
    int64_t 活跃特征数{};
    int64_t 新增特征数{};
    int64_t 失效特征数{};
    int64_t 关键帧数{};
    int64_t 当前关键帧ID{};
    int64_t 直接对齐迭代数{};
    double 内点率{};
    double 空间覆盖{};
    double 重投影误差{};
    double 光度误差{};
    double 光度改善{};
    double 光度增益{};
    double 光度偏置{};
    double 面积{};
    double 面积比{};
    double 帧间面积比{};
    平面像素点 中心{};
    double 尺度置信度{};
    double 处理耗时{};
    // Empty means no reason was recorded. A bare enum would start as insufficientFeatures and look
    // like a real failure.
    std::optional<参考平面连续跟踪失败原因> 失败原因{};
    std::string 选定运动模型 = "homography";
    // Starts at infinity, so that an unset score cannot pass for a very small one. While it stays
    // infinite, a trace record holding these diagnostics gives no text from JSON文本 and is left out
    // of the joined lines.
    double 模型评分 = std::numeric_limits<double>::infinity();
    double 尺度证据 = 0;
    double 纹理覆盖 = 0;
    double 几何跨度 = 0;
    double 平移置信度 = 0;
    double 旋转置信度 = 0;
    double 仿射置信度 = 0;
    double 透视置信度 = 0;
    double 梯度残差 = 0;
    double 边缘残差 = 0;
    double 联合目标 = 0;
    double 特征中心X = 0;
    double 特征中心Y = 0;
    double 直接精修中心X = 0;
    double 直接精修中心Y = 0;
    double 边缘精修中心X = 0;
    double 边缘精修中心Y = 0;
    double 中心增量X = 0;
    double 中心增量Y = 0;
    double 尺度增量 = 0;
    double 旋转增量 = 0;
    double 仿射增量 = 0;
    double 透视增量 = 0;
    double 稳定纹理支持 = 0;
    int64_t 边缘锚点数 = 0;
    int64_t 边缘接受数 = 0;
    int64_t 亚像素迭代数 = 0;
    bool 精修回退 = false;
    int64_t 原始特征数 = 0;
    int64_t 补充候选数 = 0;
    int64_t 补充循环拒绝数 = 0;
    int64_t 补充时序拒绝数 = 0;
    bool 创建关键帧 = false;
    bool 直接对齐接受 = false;
    double 粗估计面积 = 0;
    double 直接对齐面积 = 0;
    double 边缘精修面积 = 0;
    // The local scales and the determinant start at 1, the neutral value for a factor, where the
    // increments above start at 0, the neutral value for a sum.
    double 局部尺度X = 1;
    double 局部尺度Y = 1;
    double 局部面积尺度 = 1;
    double 局部行列式 = 1;
    double 视觉边缘尺度证据 = 0;
    double 视觉边缘面积尺度证据 = 0;
    double 关键帧尺度偏置 = 0;

    friend bool operator==(const 参考平面连续跟踪诊断&, const 参考平面连续跟踪诊断&) = default;
    // Visits the fields in the order of their declaration. The strings are independent of the
    // member names, so renaming a member does not change the name handed to f, while editing a
    // string does.
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("状态", r.状态);
        f("帧编号", r.帧编号);
        f("特征数", r.特征数);
        f("跟踪数", r.跟踪数);
        f("前后向有效数", r.前后向有效数);
        f("单应性对应数", r.单应性对应数);
        f("内点数", r.内点数);
        f("活跃特征数", r.活跃特征数);
        f("新增特征数", r.新增特征数);
        f("失效特征数", r.失效特征数);
        f("关键帧数", r.关键帧数);
        f("当前关键帧ID", r.当前关键帧ID);
        f("直接对齐迭代数", r.直接对齐迭代数);
        f("内点率", r.内点率);
        f("空间覆盖", r.空间覆盖);
        f("重投影误差", r.重投影误差);
        f("光度误差", r.光度误差);
        f("光度改善", r.光度改善);
        f("光度增益", r.光度增益);
        f("光度偏置", r.光度偏置);
        f("面积", r.面积);
        f("面积比", r.面积比);
        f("帧间面积比", r.帧间面积比);
        f("中心", r.中心);
        f("尺度置信度", r.尺度置信度);
        f("处理耗时", r.处理耗时);
        f("失败原因", r.失败原因);
        f("选定运动模型", r.选定运动模型);
        f("模型评分", r.模型评分);
        f("尺度证据", r.尺度证据);
        f("纹理覆盖", r.纹理覆盖);
        f("几何跨度", r.几何跨度);
        f("平移置信度", r.平移置信度);
        f("旋转置信度", r.旋转置信度);
        f("仿射置信度", r.仿射置信度);
        f("透视置信度", r.透视置信度);
        f("梯度残差", r.梯度残差);
        f("边缘残差", r.边缘残差);
        f("联合目标", r.联合目标);
        f("特征中心X", r.特征中心X);
        f("特征中心Y", r.特征中心Y);
        f("直接精修中心X", r.直接精修中心X);
        f("直接精修中心Y", r.直接精修中心Y);
        f("边缘精修中心X", r.边缘精修中心X);
        f("边缘精修中心Y", r.边缘精修中心Y);
        f("中心增量X", r.中心增量X);
        f("中心增量Y", r.中心增量Y);
        f("尺度增量", r.尺度增量);
        f("旋转增量", r.旋转增量);
        f("仿射增量", r.仿射增量);
        f("透视增量", r.透视增量);
        f("稳定纹理支持", r.稳定纹理支持);
        f("边缘锚点数", r.边缘锚点数);
        f("边缘接受数", r.边缘接受数);
        f("亚像素迭代数", r.亚像素迭代数);
        f("精修回退", r.精修回退);
        f("原始特征数", r.原始特征数);
        f("补充候选数", r.补充候选数);
        f("补充循环拒绝数", r.补充循环拒绝数);
        f("补充时序拒绝数", r.补充时序拒绝数);
        f("创建关键帧", r.创建关键帧);
        f("直接对齐接受", r.直接对齐接受);
        f("粗估计面积", r.粗估计面积);
        f("直接对齐面积", r.直接对齐面积);
        f("边缘精修面积", r.边缘精修面积);
        f("局部尺度X", r.局部尺度X);
        f("局部尺度Y", r.局部尺度Y);
        f("局部面积尺度", r.局部面积尺度);
        f("局部行列式", r.局部行列式);
        f("视觉边缘尺度证据", r.视觉边缘尺度证据);
        f("视觉边缘面积尺度证据", r.视觉边缘面积尺度证据);
        f("关键帧尺度偏置", r.关键帧尺度偏置);
    }
};

struct 参考平面连续跟踪结果 {
    参考平面连续跟踪诊断 诊断;
    // Nine numbers in row order once filled, but empty in a fresh result, so look at the size
    // before reading an element.
    std::vector<double> 单应性矩阵行优先;
    平面四边形 参考四边形;
    // Optional, unlike the reference quadrilateral, so that a step without a current outline
    // differs from one whose corners all lie at the origin.
    std::optional<平面四边形> 当前四边形;
    std::vector<参考平面特征轨迹> 特征轨迹;

    friend bool operator==(const 参考平面连续跟踪结果&, const 参考平面连续跟踪结果&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("诊断", r.诊断);
        f("单应性矩阵行优先", r.单应性矩阵行优先);
        f("参考四边形", r.参考四边形);
        f("当前四边形", r.当前四边形);
        f("特征轨迹", r.特征轨迹);
    }
};

struct 参考平面连续跟踪Trace记录 {
    // The nested diagnostics carry a frame number of their own, and nothing in this type keeps the
    // two equal; whoever fills the record must set both.
    int64_t 帧编号 = 0;
    double 时间 = 0;
    int64_t 参考关键帧ID = 0;
    std::optional<平面四边形> 四边形;
    参考平面连续跟踪诊断 诊断;

    // One line of compact JSON; none when the record holds an infinity or a NaN, which JSON cannot carry.
    std::optional<std::string> JSON文本() const;

    friend bool operator==(const 参考平面连续跟踪Trace记录&, const 参考平面连续跟踪Trace记录&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("帧编号", r.帧编号);
        f("时间", r.时间);
        f("参考关键帧ID", r.参考关键帧ID);
        f("四边形", r.四边形);
        f("诊断", r.诊断);
    }
};

// The JSON lines of a trace: each record's line, those without one left out, joined by line feeds.
std::string 参考平面TraceJSON行(const std::vector<参考平面连续跟踪Trace记录>& 记录);

// True when a JSON value holds a number that is not finite anywhere inside it.
bool JSON含非有限数(const Json& j);

// Works on results held by value, in the order they were appended, which matters for the change
// between neighbours. The drift is measured from 参考中心, so set it before asking for that series;
// left at its default, the distances are taken from the origin.
struct 参考平面连续跟踪序列统计 {
    double 参考面积 = 0;
    平面像素点 参考中心;
    std::vector<参考平面连续跟踪结果> 结果数组;

    // One entry per result, copied from the ratio stored in its diagnostics and not recomputed
    // from areas.
    std::vector<double> 面积比序列() const;
    // Straight-line distance per result: a reference centre of (10, 10) and a current one of (13,
    // 14) give 5.
    std::vector<double> 中心漂移序列() const;
    // Gives 1, an unchanged area, for a run without results.
    double 最大面积比() const;
    // Gives 0 for fewer than two results, as there is no pair to compare.
    double 最大相邻面积比变化() const;

    friend bool operator==(const 参考平面连续跟踪序列统计&, const 参考平面连续跟踪序列统计&) = default;
};

// The settings and the run statistics have no line here, and neither declares eachField. A new
// serialised record needs both the field list and its macro line.
VELMORA_RECORD_CODEC(参考平面特征轨迹);
VELMORA_RECORD_CODEC(参考平面关键帧);
VELMORA_RECORD_CODEC(参考平面连续跟踪诊断);
VELMORA_RECORD_CODEC(参考平面连续跟踪结果);
VELMORA_RECORD_CODEC(参考平面连续跟踪Trace记录);

}  // namespace velmora
