#pragma once
// The result of every frame of a parity run, with its flat diagnostic trace,
// the recovery state machine and the timeline record of a backward chunk.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/parity/PellmarkParity几何.h"

namespace velmora {

inline constexpr double 无值 = std::numeric_limits<double>::quiet_NaN();

struct PellmarkParity分块时间线 {
    int64_t 分块ID = 0;
    double PTS起点 = 0;
    double PTS终点 = 0;
    double 解码开始 = 0;
    double 解码结束 = 0;
    double 跟踪开始 = 0;
    double 跟踪结束 = 0;
    std::optional<double> 首个显示PTS;
    std::optional<double> 最后显示PTS;
    double 释放时间 = 0;
    int64_t 内存字节数 = 0;
    bool 是否预取 = false;
    double Tracker等待耗时 = 0;
    friend bool operator==(const PellmarkParity分块时间线&, const PellmarkParity分块时间线&) = default;
};

// Default member values are those of a minimal trace; 基础Trace fills the
// frame-dependent ones.
struct PellmarkParity帧Trace {
    // Frame, model and transforms.
    double 源PTS = 0;
    std::string 方向;
    int64_t 帧编号 = 0;
    std::string 选定模型;
    std::vector<double> 增量矩阵 = PellmarkParity矩阵::单位().值;
    std::vector<double> 参考到当前 = PellmarkParity矩阵::单位().值;
    // Quadrilaterals and their measures.
    std::optional<PellmarkParity四边形> Raw四边形;
    PellmarkParity四边形 Accepted四边形;
    PellmarkParity四边形 Displayed四边形;
    double Raw中心X = 0;
    double Raw中心Y = 0;
    double Accepted中心X = 0;
    double Accepted中心Y = 0;
    double Raw面积 = 无值;
    double Accepted面积 = 0;
    double 初始面积相对值 = 无值;
    double 增量尺度 = 1.0;
    double 累积尺度 = 1.0;
    double 旋转弧度 = 0;
    double 透视强度 = 0;
    // Features and fit.
    int64_t 检测特征数 = 0;
    int64_t 跟踪输入数 = 0;
    int64_t FB有效数 = 0;
    int64_t 内点数 = 0;
    double 内点比例 = 0;
    double 覆盖率 = 0;
    double 中位重投影误差 = 无值;
    double 平均重投影误差 = 无值;
    double 置信度 = 0;
    // Zero-mean normalized correlation of the accepted box's content with the
    // target's look when it was drawn (NaN when not measured).
    double 外观相关 = std::numeric_limits<double>::quiet_NaN();
    // Reference, anchor and state.
    int64_t 参考年龄 = 0;
    bool 锚点刷新尝试 = false;
    bool 锚点刷新接受 = false;
    double 锚点角点差 = 无值;
    bool 保持上一可靠框 = false;
    // An accepted step the box follows but that does not vouch for the
    // target (mostly covered, or a size jump held by a handful of inliers):
    // it is graded as a suspected loss.
    bool 疑似丢失 = false;
    PellmarkParity结果状态 状态 = PellmarkParity结果状态::valid;
    // Feature population.
    int64_t 存活特征数 = 0;
    int64_t 丢弃特征数 = 0;
    int64_t 新增特征数 = 0;
    double 网格占用率 = 0;
    std::vector<double> 特征外接框;
    double 特征凸包面积 = 0;
    double 横向离散 = 0;
    double 纵向离散 = 0;
    // Scale evidence and the accepted-scale gate.
    double 特征对尺度中位数 = 无值;
    double 特征对尺度MAD = 无值;
    int64_t 特征对尺度支持点数 = 0;
    double 模型与特征尺度差 = 无值;
    double 四边形与特征尺度差 = 无值;
    PellmarkParity尺度门结果 Accepted尺度状态 = PellmarkParity尺度门结果::held;
    std::string Accepted尺度原因 = "无有效 Raw Candidate";
    double 尺度趋势累计对数变化 = 0;
    double 尺度趋势方向一致率 = 0;
    int64_t 尺度趋势帧数 = 0;
    bool 本帧接受新尺度 = false;
    // Timing and sampling.
    double 处理耗时 = 0;
    PellmarkParity样本类型 样本类型 = PellmarkParity样本类型::measured;
    std::optional<double> 插值起点PTS;
    std::optional<double> 插值终点PTS;
    std::optional<double> 插值比例;
    std::string 模型来源 = "本帧真实测量";
    PellmarkParity自适应采样状态 自适应采样状态 = PellmarkParity自适应采样状态::fullRate;
    bool 自适应采样启用 = false;
    PellmarkParity自适应全帧原因 自适应全帧原因 = PellmarkParity自适应全帧原因::未启用;
    // Geometry diagnostics and the affine gate.
    double 诊断尺度X = 1.0;
    double 诊断尺度Y = 1.0;
    double 诊断剪切量 = 0;
    double 最大直角偏差 = 0;
    double 对边平行误差 = 0;
    bool Affine几何证据通过 = false;
    bool Affine几何回退 = false;
    std::string Affine几何回退原因;
    double Affine各向异性证据 = 无值;
    double Affine剪切证据 = 无值;
    double Affine残差改善 = 无值;
    int64_t 连续Affine帧数 = 0;
    int64_t 连续Homography帧数 = 0;
    double 剪切变化量 = 0;
    double 累计剪切变化 = 0;
    bool 几何形变增大 = false;
    // Source frame and region of interest.
    cv::Size2d 源帧尺寸{0, 0};
    cv::Rect2d 工作ROI源坐标{0, 0, 0, 0};
    std::optional<PellmarkParity四边形> Raw源四边形;
    std::optional<PellmarkParity四边形> Accepted源四边形;
    std::optional<PellmarkParity四边形> Displayed源四边形;
    double Accepted源中心X = 无值;
    double Accepted源中心Y = 无值;
    double 工作区边缘距离 = 无值;
    double 源帧边缘距离 = 无值;
    double ROIGuardBand = 无值;
    PellmarkParityROI跟随状态 ROI跟随状态 = PellmarkParityROI跟随状态::stable;
    double ROI位移X = 0;
    double ROI位移Y = 0;
    int64_t ROI重定位次数 = 0;
    bool ROI重定位重检测 = false;
    bool 目标在工作区内 = true;
    bool 目标在源帧内 = true;
    // Recovery.
    PellmarkParityRecovery状态 Recovery状态 = PellmarkParityRecovery状态::tracking;
    std::string Recovery原因;
    bool Recovery尝试 = false;
    bool 局部Recovery尝试 = false;
    bool 扩大Recovery尝试 = false;
    bool 全源Recovery尝试 = false;
    bool Recovery成功 = false;
    double Recovery置信度 = 0;
    int64_t Recovery延迟帧数 = 0;
    std::vector<double> Recovery搜索范围;

    // The trace of a frame without an accepted measurement.
    static PellmarkParity帧Trace 基础Trace(const 跟踪工作帧& 帧, const std::string& 方向,
                                           const PellmarkParity矩阵& 参考到当前, const PellmarkParity四边形& 四边形,
                                           PellmarkParity结果状态 状态, PellmarkParity模型 模型, int64_t 参考年龄,
                                           double 处理耗时, bool 保持上一可靠框, int64_t 跟踪输入数);

    // Field by field; as for any double, a NaN field is unequal to itself.
    friend bool operator==(const PellmarkParity帧Trace&, const PellmarkParity帧Trace&) = default;
};

struct PellmarkParity帧结果 {
    int64_t 帧编号 = 0;
    double 当前时间 = 0;
    跟踪工作帧 帧{0, 0, 1, 1, {}};
    std::optional<PellmarkParity四边形> 候选四边形;
    PellmarkParity四边形 接受四边形;
    PellmarkParity四边形 显示四边形;
    PellmarkParity结果状态 状态 = PellmarkParity结果状态::valid;
    PellmarkParity模型 模型 = PellmarkParity模型::translation;
    PellmarkParity特征统计 特征;
    std::vector<PellmarkParity模型证据> 证据;
    std::optional<PellmarkParity模型证据> 选定证据;
    int64_t 参考年龄 = 0;
    bool 锚点刷新 = false;
    int64_t 锚点数量 = 0;
    int64_t 保持帧数 = 0;
    std::optional<std::string> 错误说明;
    PellmarkParity帧Trace trace;
    cv::Size2d 源帧尺寸{0, 0};
    cv::Rect2d 工作ROI源坐标{0, 0, 0, 0};
    std::optional<PellmarkParity四边形> Raw源四边形;
    std::optional<PellmarkParity四边形> Accepted源四边形;
    std::optional<PellmarkParity四边形> Displayed源四边形;
    点 Accepted源中心{无值, 无值};
    double 工作区边缘距离 = 无值;
    double 源帧边缘距离 = 无值;
    double ROIGuardBand = 无值;
    PellmarkParityROI跟随状态 ROI跟随状态 = PellmarkParityROI跟随状态::stable;
    点 ROI位移{0, 0};
    int64_t ROI重定位次数 = 0;
    bool ROI重定位重检测 = false;
    bool 目标在工作区内 = true;
    bool 目标在源帧内 = true;
    PellmarkParityRecovery状态 Recovery状态 = PellmarkParityRecovery状态::tracking;
    std::string Recovery原因;
    bool Recovery尝试 = false;
    bool 局部Recovery尝试 = false;
    bool 扩大Recovery尝试 = false;
    bool 全源Recovery尝试 = false;
    bool Recovery成功 = false;
    double Recovery置信度 = 0;
    int64_t Recovery延迟帧数 = 0;
    std::vector<double> Recovery搜索范围;

    PellmarkParity样本类型 样本类型() const { return trace.样本类型; }
    const std::string& 模型来源() const { return trace.模型来源; }

    friend bool operator==(const PellmarkParity帧结果&, const PellmarkParity帧结果&) = default;
};

class PellmarkParityRecovery状态机 {
public:
    PellmarkParityRecovery状态机(bool 启用, int64_t 最大保持帧数);

    void 记录核心结果(PellmarkParity结果状态 状态);
    void 开始局部恢复();
    void 开始扩大恢复();
    void 恢复成功();
    void 结束恢复(PellmarkParity结果状态 状态, bool 可保持);

    bool 启用() const { return 启用_; }
    int64_t 最大保持帧数() const { return 最大保持帧数_; }
    PellmarkParityRecovery状态 状态() const { return 状态_; }
    int64_t 连续失败帧数() const { return 连续失败帧数_; }

    friend bool operator==(const PellmarkParityRecovery状态机&, const PellmarkParityRecovery状态机&) = default;

private:
    bool 启用_;
    int64_t 最大保持帧数_;
    PellmarkParityRecovery状态 状态_ = PellmarkParityRecovery状态::tracking;
    int64_t 连续失败帧数_ = 0;
};

}  // namespace velmora
