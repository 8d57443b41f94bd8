/*
 * Carries a planar tracking run from settings to report. The settings steer a session, which
 * gathers quality evidence for a frame, has a state machine turn it into a quality state, and
 * stores good views as key frames. During a recovery, a key frame that is tried leaves a candidate
 * record. The outcome goes into a frame result with its trace row, and the run's totals go into a
 * summary or a comparison of two runs. The enums pair with fixed texts, and two records list their
 * fields by name for generic walking.
 */
#pragma once
// The long-term planar tracker's vocabulary: its direction, quality state, recovery mode and run
// length, its settings, and the records its session, run, bench state and sheets exchange. Plain
// values; coordinates are working-image pixels, times seconds, matrices 9 doubles row-major.

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/参考平面连续跟踪记录.h"
#include "tracking/planar/平面几何.h"

namespace velmora {

enum class R3Planar方向 { forward, backward };
enum class R3Planar状态 { stable, degraded, recovering, lost };
// none means no search ran on the frame. local is a search from the current anchor, wider one from
// another key frame, and global a wider hit strong enough to need no distance limit.
enum class R3Planar恢复模式 { none, local, wider, global };
enum class R3Planar运行长度 { fiveSeconds, tenSeconds, fullVisibleRange };

template <>
struct EnumRaw<R3Planar方向> {
    static constexpr std::array table{
        std::pair{R3Planar方向::forward, std::string_view("forward")},
        std::pair{R3Planar方向::backward, std::string_view("backward")},
    };
};
template <>
struct EnumRaw<R3Planar状态> {
    static constexpr std::array table{
        std::pair{R3Planar状态::stable, std::string_view("stable")},
        std::pair{R3Planar状态::degraded, std::string_view("degraded")},
        std::pair{R3Planar状态::recovering, std::string_view("recovering")},
        std::pair{R3Planar状态::lost, std::string_view("lost")},
    };
};
template <>
struct EnumRaw<R3Planar恢复模式> {
    static constexpr std::array table{
        std::pair{R3Planar恢复模式::none, std::string_view("none")},
        std::pair{R3Planar恢复模式::local, std::string_view("local")},
        std::pair{R3Planar恢复模式::wider, std::string_view("wider")},
        std::pair{R3Planar恢复模式::global, std::string_view("global")},
    };
};
template <>
struct EnumRaw<R3Planar运行长度> {
    static constexpr std::array table{
        std::pair{R3Planar运行长度::fiveSeconds, std::string_view("fiveSeconds")},
        std::pair{R3Planar运行长度::tenSeconds, std::string_view("tenSeconds")},
        std::pair{R3Planar运行长度::fullVisibleRange, std::string_view("fullVisibleRange")},
    };
};

inline constexpr std::array<R3Planar方向, 2> R3Planar所有方向{R3Planar方向::forward, R3Planar方向::backward};
inline constexpr std::array<R3Planar运行长度, 3> R3Planar所有运行长度{
    R3Planar运行长度::fiveSeconds, R3Planar运行长度::tenSeconds, R3Planar运行长度::fullVisibleRange};

// "向前" / "向后".
std::string R3Planar方向显示名称(R3Planar方向 d);
// "towardLaterTime" / "towardEarlierTime".
std::string R3Planar时间方向标签(R3Planar方向 d);
// "Stable", "Degraded", "Recovering", "Lost".
std::string R3Planar状态显示名称(R3Planar状态 s);
// "5 秒", "10 秒", "完整范围".
std::string R3Planar运行长度显示名称(R3Planar运行长度 l);
// 5 or 10 seconds; nothing for the full range.
std::optional<double> R3Planar运行长度秒数(R3Planar运行长度 l);

struct R3Planar配置 {
    // Includes the original reference. The library treats values under 2 as 2, so there is room
    // for at least one later view.
    int64_t 最大关键帧数 = 8;
    // Also becomes the step's minimum inlier count, raised to at least 4. 满足稳定条件 has its own fixed
    // limits, so changing this does not move the state machine's judgement.
    int64_t 稳定最少特征数 = 8;
    double 稳定最小内点率 = 0.65;
    double 稳定最小覆盖 = 0.45;
    double 稳定最大重投影误差 = 3.0;
    // Relative to the stored quad's diagonal: at 0.12 and a 200-pixel diagonal, some corner has to
    // move at least 24 pixels.
    double 关键帧最小视角差异 = 0.12;
    int64_t 进入Recovering连续失败帧数 = 3;
    // With the defaults, the first two failures give degraded, the third starts searching, and the
    // fifth failed search, on the seventh failed frame in a row, gives lost.
    int64_t 进入Lost连续恢复失败帧数 = 5;
    int64_t 恢复后稳定所需好帧数 = 2;
    // In diagonals of the last trusted quad: a 100-pixel diagonal allows the centre to lie 150
    // pixels away.
    double 局部恢复最大中心距离倍数 = 1.5;
    double 更大范围恢复最大中心距离倍数 = 3.0;
    double 全局恢复最小内点率 = 0.72;
    int64_t 最大工作边长 = 720;
    bool 启用小目标精度路径 = false;
    bool 启用证据模型阶梯 = false;
    bool 启用纹理感知覆盖 = false;
    bool 启用直接对齐 = true;
    double 模型复杂度惩罚 = 0.08;
    double 模型切换迟滞 = 0.025;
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

    static R3Planar配置 默认();
    friend bool operator==(const R3Planar配置&, const R3Planar配置&) = default;
};

struct R3Planar质量证据 {
    bool 结果有效 = false;
    int64_t 特征数 = 0;
    double 内点率 = 0;
    double 空间覆盖 = 0;
    double 可见覆盖 = 0;
    double 重投影误差 = 0;
    bool 几何有效 = false;
    bool 直接对齐收敛 = false;
    double 模糊指标 = 0;
    bool 部分出画 = false;

    // Fixed thresholds 8, 0.65, 0.45 and 3.0, then the direct alignment's convergence.
    bool 满足稳定条件() const;
    // Fixed thresholds 4, 0.35, 0.25 and 6.0.
    bool 满足可用条件() const;
    friend bool operator==(const R3Planar质量证据&, const R3Planar质量证据&) = default;
};

struct R3Planar参考特征映射 {
    uint64_t trackID = 0;
    平面像素点 原始点;
    平面像素点 关键帧点;
    int64_t 年龄 = 0;
    friend bool operator==(const R3Planar参考特征映射&, const R3Planar参考特征映射&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("trackID", r.trackID);
        f("原始点", r.原始点);
        f("关键帧点", r.关键帧点);
        f("年龄", r.年龄);
    }
};
VELMORA_RECORD_CODEC(R3Planar参考特征映射);

// Holds its own pixels and geometry, so a recovery can open a new step from it long after the
// frame has passed.
struct R3Planar关键帧 {
    // 0 belongs to the original reference; the library refuses a candidate with id 0, and later
    // key frames count up from 1.
    int64_t id = 0;
    int64_t 帧编号 = 0;
    double 时间 = 0;
    std::vector<uint8_t> 图像像素;
    std::vector<uint8_t> 有效掩码;
    // A single flat grid of gradient magnitudes rather than several levels.
    std::vector<uint8_t> 梯度金字塔;
    int64_t 宽度 = 0;
    int64_t 高度 = 0;
    平面四边形 四边形;
    // Maps original reference pixels to this key frame. A step's homography multiplied on its left
    // extends the mapping to the current frame.
    std::vector<double> 原始到关键帧矩阵;
    std::vector<R3Planar参考特征映射> 参考特征映射;
    double 质量分数 = 0;
    double 面积比 = 0;
    double 空间覆盖 = 0;

    // The stored image as a working frame, without previews and with zero timings.
    跟踪工作帧 工作帧() const;
    friend bool operator==(const R3Planar关键帧&, const R3Planar关键帧&) = default;
};

struct R3Planar恢复候选 {
    int64_t 关键帧ID = 0;
    R3Planar恢复模式 模式 = R3Planar恢复模式::none;
    // Stays 0 when the key frame's region was unusable or no quad could be mapped; otherwise a
    // weighted score of coverage, inliers and error.
    double 匹配分数 = 0;
    int64_t 内点数 = 0;
    double 空间覆盖 = 0;
    double 重投影误差 = 0;
    bool 几何有效 = false;
    bool 接受 = false;
    std::string 原因;
    friend bool operator==(const R3Planar恢复候选&, const R3Planar恢复候选&) = default;
};

struct R3PlanarTrace记录 {
    int64_t 帧编号{};
    double 时间{};
    R3Planar方向 方向 = R3Planar方向::forward;
    R3Planar状态 状态 = R3Planar状态::stable;
    std::string 方向标签;
    // This and the centre, area and area ratio are empty when the frame reported no quad.
    std::optional<平面四边形> 四边形;
    std::optional<平面像素点> 中心;
    std::optional<double> 面积;
    std::optional<double> 面积比;
    int64_t 特征数{};
    int64_t 原始特征数{};
    int64_t 新增特征数{};
    int64_t 内点数{};
    double 内点率{};
    double 空间覆盖{};
    double 可见覆盖{};
    double 重投影误差{};
    // Rebuilt as the error after alignment plus the improvement: 4.0 and 1.5 give 5.5. It is
    // infinite when the error after is not finite, and it describes the current step even on a
    // frame where recovery replaced that step.
    double 直接对齐前误差{};
    double 直接对齐后误差{};
    // Worked out by the session; 直接对齐接受 further down is copied from the step's diagnostics.
    bool 直接对齐是否接受 = false;
    double 模糊指标{};
    int64_t 关键帧ID{};
    R3Planar恢复模式 恢复模式 = R3Planar恢复模式::none;
    int64_t 恢复候选数{};
    bool 恢复是否接受 = false;
    std::optional<std::string> 失败原因;
    double 处理耗时{};
    std::string 选定运动模型;
    double 模型评分{};
    double 尺度置信度{};
    double 尺度证据{};
    double 纹理覆盖{};
    double 几何跨度{};
    double 平移置信度{};
    double 旋转置信度{};
    double 仿射置信度{};
    double 透视置信度{};
    double 梯度残差{};
    double 边缘残差{};
    double 联合目标{};
    double 特征中心X{};
    double 特征中心Y{};
    double 直接精修中心X{};
    double 直接精修中心Y{};
    double 边缘精修中心X{};
    double 边缘精修中心Y{};
    double 中心增量X{};
    double 中心增量Y{};
    double 尺度增量{};
    double 旋转增量{};
    double 仿射增量{};
    double 透视增量{};
    double 稳定纹理支持{};
    int64_t 边缘锚点数{};
    int64_t 边缘接受数{};
    int64_t 亚像素迭代数{};
    bool 精修回退 = false;
    int64_t 补充候选数{};
    int64_t 补充循环拒绝数{};
    int64_t 补充时序拒绝数{};
    bool 创建关键帧 = false;
    bool 直接对齐接受 = false;
    double 粗估计面积{};
    double 直接对齐面积{};
    double 边缘精修面积{};
    double 局部尺度X{};
    double 局部尺度Y{};
    double 局部面积尺度{};
    double 局部行列式{};
    double 视觉边缘尺度证据{};
    double 视觉边缘面积尺度证据{};
    double 关键帧尺度偏置{};

    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("帧编号", r.帧编号);
        f("时间", r.时间);
        f("方向", r.方向);
        f("状态", r.状态);
        f("方向标签", r.方向标签);
        f("四边形", r.四边形);
        f("中心", r.中心);
        f("面积", r.面积);
        f("面积比", r.面积比);
        f("特征数", r.特征数);
        f("原始特征数", r.原始特征数);
        f("新增特征数", r.新增特征数);
        f("内点数", r.内点数);
        f("内点率", r.内点率);
        f("空间覆盖", r.空间覆盖);
        f("可见覆盖", r.可见覆盖);
        f("重投影误差", r.重投影误差);
        f("直接对齐前误差", r.直接对齐前误差);
        f("直接对齐后误差", r.直接对齐后误差);
        f("直接对齐是否接受", r.直接对齐是否接受);
        f("模糊指标", r.模糊指标);
        f("关键帧ID", r.关键帧ID);
        f("恢复模式", r.恢复模式);
        f("恢复候选数", r.恢复候选数);
        f("恢复是否接受", r.恢复是否接受);
        f("失败原因", r.失败原因);
        f("处理耗时", r.处理耗时);
        f("选定运动模型", r.选定运动模型);
        f("模型评分", r.模型评分);
        f("尺度置信度", r.尺度置信度);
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

    friend bool operator==(const R3PlanarTrace记录&, const R3PlanarTrace记录&) = default;
};
VELMORA_RECORD_CODEC(R3PlanarTrace记录);

// Fields 28 to 72 of the trace, copied by name from a step's diagnostics.
void R3Planar复制步骤诊断(const 参考平面连续跟踪诊断& d, R3PlanarTrace记录& t);

struct R3Planar帧结果 {
    跟踪工作帧 帧{0, 0, 1, 1, {}};
    std::optional<参考平面连续跟踪结果> 原始结果;
    // Can be set on a failed frame while the state is degraded; after a failed search it is empty.
    std::optional<平面四边形> 当前四边形;
    R3Planar状态 状态 = R3Planar状态::stable;
    R3PlanarTrace记录 Trace;
};

struct R3Planar运行摘要 {
    R3Planar方向 方向 = R3Planar方向::forward;
    int64_t 总帧数 = 0;
    int64_t 有效帧数 = 0;
    int64_t 无效帧数 = 0;
    int64_t 关键帧数 = 0;
    // Counts searches, won or not. A win in wider mode adds to neither of the two success
    // counters.
    int64_t 恢复次数 = 0;
    int64_t 局部恢复成功次数 = 0;
    int64_t 全局恢复成功次数 = 0;
    int64_t 错误恢复次数 = 0;
    bool 原始引用未改变 = false;
    double 平均处理耗时 = 0;
    double 最大处理耗时 = 0;
    friend bool operator==(const R3Planar运行摘要&, const R3Planar运行摘要&) = default;
};

struct R3Planar双向一致性结果 {
    int64_t 共同帧数 = 0;
    double 平均角点误差 = 0;
    double 最大角点误差 = 0;
    // Keyed by frame number, holding only frames where both runs have a quad.
    std::map<int64_t, double> 帧误差;
    friend bool operator==(const R3Planar双向一致性结果&, const R3Planar双向一致性结果&) = default;
};

}  // namespace velmora
