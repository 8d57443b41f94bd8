#pragma once
// Every setting of one parity tracking run, in one plain value that each
// component of the run copies and nobody changes during the run.

#include <cstdint>
#include <string>

#include "tracking/parity/PellmarkParity枚举.h"

namespace velmora {

struct PellmarkParity动态ROI配置 {
    double GuardBand比例 = 0.2;
    double Hysteresis比例 = 0.06;
    double 最小移动像素 = 2.0;

    static const PellmarkParity动态ROI配置 默认;
    friend bool operator==(const PellmarkParity动态ROI配置&, const PellmarkParity动态ROI配置&) = default;
};

// An aggregate: `PellmarkParity配置{}` gives the defaults, aggregate
// initialization with all 91 values in order is the memberwise constructor.
struct PellmarkParity配置 {
    // Feature detection.
    int64_t 最大特征点数 = 300;
    double 角点质量阈值 = 0.01;
    double 最小特征距离 = 8.0;
    double 边界边距 = 5.0;
    int64_t 网格行数 = 4;
    int64_t 网格列数 = 4;
    int64_t 亚像素半径 = 5;
    int64_t 亚像素最大迭代 = 30;
    double 亚像素误差 = 0.01;
    // Pyramidal optical flow. 金字塔层数 is the highest level (0 = no pyramid).
    int64_t LK窗口半径 = 10;
    int64_t LK金字塔层数 = 3;
    int64_t LK最大迭代 = 30;
    double LK误差 = 0.01;
    double LK最小特征值 = 0.0001;
    double 前后向阈值 = 1.0;
    double 最大LK误差 = 30.0;
    // Robust model fit.
    double RANSAC重投影阈值 = 1.0;
    int64_t RANSAC最大迭代 = 2000;
    double RANSAC置信度 = 0.995;
    int64_t RANSAC细化迭代 = 10;
    double Homography阈值倍率 = 1.25;
    // Acceptance, anchors, holding and model choice.
    int64_t 最小特征数 = 8;
    int64_t 最小内点数 = 6;
    double 最小内点比例 = 0.5;
    double 最小覆盖率 = 0.35;
    double 运动有效覆盖率 = 0.5;
    double 最小整体置信度 = 0.6;
    int64_t 锚点间隔帧数 = 15;
    int64_t 锚点重试间隔帧数 = 5;
    double 最大锚点角点差 = 3.0;
    int64_t 最大保持帧数 = 15;
    double 模型升级相对改善 = 0.12;
    double 模型升级绝对改善 = 0.05;
    // Affine geometry evidence of the geometry-stable modes.
    double Stage44B最小Affine剪切证据 = 0.035;
    double Stage44B最小Affine各向异性证据 = 0.04;
    int64_t Stage44B最小Affine内点数 = 12;
    double Stage44B最小Affine内点比例 = 0.75;
    double Stage44B最小Affine覆盖率 = 0.6;
    double Stage44B最小Affine置信度 = 0.7;
    // Adaptive sampling.
    PellmarkParity采样模式 自适应采样模式 = PellmarkParity采样模式::自适应;
    double 自适应采样最低源帧率 = 50.0;
    double 自适应采样最高源帧率 = 70.0;
    double 自适应目标测量间隔 = 1.0 / 30.0;
    int64_t 自适应启动全帧样本数 = 8;
    int64_t 自适应健康连续测量数 = 4;
    int64_t 自适应恢复冷却全帧数 = 8;
    int64_t C2低风险恢复全帧数 = 3;
    int64_t 自适应最小特征数 = 24;
    double 自适应最小置信度 = 0.75;
    double 自适应最小覆盖率 = 0.6;
    double 自适应最大FB误差 = 0.6;
    double 自适应最大LK误差 = 18.0;
    double 自适应最大尺度变化 = 0.02;
    double 自适应最大旋转变化 = 0.015;
    double 自适应最大剪切量 = 0.02;
    double 自适应最大透视强度 = 0.0005;
    double 自适应最大中心位移倍数 = 0.45;
    int64_t 自适应恢复后保护帧数 = 8;
    // Accepted-scale gate.
    bool 启用Accepted尺度门 = false;
    PellmarkParity尺度门模式 Accepted尺度门模式 = PellmarkParity尺度门模式::关闭;
    int64_t Accepted尺度连续证据帧数 = 3;
    double Accepted尺度MAD上限 = 0.08;
    double Accepted尺度模型一致性对数阈值 = 0.12;
    double Accepted尺度弱证据对数阈值 = 0.003;
    int64_t Accepted尺度趋势窗口帧数 = 8;
    int64_t Accepted尺度趋势最小帧数 = 4;
    double Accepted尺度趋势最小累计对数变化 = 0.005;
    double Accepted尺度趋势最小单帧对数变化 = 0.0005;
    double Accepted尺度趋势最小方向一致率 = 0.8;
    // Run model, working image and region of interest.
    PellmarkParity运行模型 运行模型 = PellmarkParity运行模型::auto_;
    int64_t 最大工作边长 = 1152;
    bool 启用动态ROI = true;
    bool 使用扩展跟踪上下文 = true;
    PellmarkParity动态ROI配置 动态ROI配置{};
    // Recovery.
    bool 启用Recovery = false;
    int64_t Recovery短暂保持帧数 = 15;
    int64_t Recovery局部LK窗口半径 = 14;
    int64_t Recovery局部金字塔层数 = 4;
    int64_t Recovery扩大LK窗口半径 = 20;
    int64_t Recovery扩大金字塔层数 = 4;
    int64_t Recovery最小内点数 = 6;
    double Recovery最小内点比例 = 0.55;
    double Recovery最小覆盖率 = 0.35;
    double Recovery最小置信度 = 0.65;
    double Recovery最大残差 = 3.0;
    double Recovery最大尺度跳变 = 0.35;
    double Recovery局部最大中心跳变倍数 = 1.5;
    double Recovery扩大最大中心跳变倍数 = 3.0;
    int64_t Recovery全源恢复间隔帧数 = 30;
    int64_t Recovery参考缓存上限 = 3;
    // Mode.
    PellmarkParity性能实现模式 性能实现模式 = PellmarkParity性能实现模式::stage44Gold;

    // A copy of the defaults, made once.
    static PellmarkParity配置 默认();
    // The production tracker's configuration: the defaults with sampling off
    // and recovery on.
    static PellmarkParity配置 正式配置();
    static bool OpenCV可用();

    int64_t 网格单元数() const;
    int64_t 每格特征上限() const;
    PellmarkParity尺度门模式 生效尺度门模式() const;
    std::string 参数摘要() const;

    friend bool operator==(const PellmarkParity配置&, const PellmarkParity配置&) = default;
};

}  // namespace velmora
