#pragma once
// The decisions of the GPU stabilized preview that need no OpenGL: which
// renderer draws the picture, the resampling modes, the values its shader
// reads for one frame, and the count of the frames it draws. Pure values, so
// the OpenGL widget only uploads and draws what these answer.

#include <array>
#include <cstdint>
#include <optional>

#include "model/稳定模式.h"
#include "model/视频方向.h"
#include "platform/core/media_time.h"
#include "stabilization/core/目标稳定仿射变换.h"
#include "ui/preview/state/视频预览区状态.h"

namespace velmora {

// How the GPU preview resamples the frame; the raw value is the shader's sampler mode.
enum class 专业GPU重采样方式 : int { 双线性 = 0, 双三次 = 1, Lanczos2 = 2 };
std::optional<专业GPU重采样方式> 专业GPU重采样方式从原始值(int64_t 原始值);

namespace 专业GPU预览规则 {

// Whether the GPU preview draws the picture instead of the standard one: a
// stabilized picture of a whole-frame material always when OpenGL works, of
// a target material when the user chose the GPU render quality; never the
// source picture or a live tracking picture.
bool 由GPU绘制(稳定模式 模式, bool 显示稳定, bool 正在显示跟踪预览, 稳定预览渲染质量 质量, bool GPU可用);

// 0, 1, 2, 3: the quarter turns of the orientation.
int 方向序号(视频方向 方向);

// What the shader reads for one draw.
struct 着色参数 {
    // Rows of the inverse of the forward transform (fourth component 0):
    // from an output point to the upright source point.
    std::array<std::array<float, 4>, 3> 逆矩阵行{};
    // Content width and height, encoded (buffer) width and height.
    std::array<float, 4> 尺寸{};
    // Orientation index, sampler mode, backing scale factor, 0.
    std::array<float, 4> 选项{};
    // The size of the drawable in the forward transform's output units.
    std::array<float, 2> 输出尺寸{};
};
struct 着色输入 {
    // Upright source point (content units) to output point.
    目标稳定仿射变换 正向变换;
    double 内容宽 = 1, 内容高 = 1;
    int 编码宽 = 1, 编码高 = 1;
    视频方向 方向 = 视频方向::零度;
    专业GPU重采样方式 重采样 = 专业GPU重采样方式::双三次;
    double 缩放因子 = 1;
    double 输出宽 = 1, 输出高 = 1;
};
// None when the transform has no inverse (the draw then shows nothing).
// Sizes below 1 (or not numbers) count as 1.
std::optional<着色参数> 计算着色参数(const 着色输入& 输入);

}  // namespace 专业GPU预览规则

// The frames the GPU preview has drawn: new frames taken, draws that repeat
// the last frame, and gaps of more than 0.2 s between successive new frames
// while playing on. A move of more than 0.25 s from the previous frame (a
// seek) starts afresh and counts no gap; the new-frame count keeps counting.
class 专业GPU帧计数 {
public:
    void 新帧(const MediaTime& 时间);
    void 重复();
    void 重置帧状态();

    int64_t 帧序号() const { return 帧序号_; }
    int64_t 重复帧数量() const { return 重复_; }
    int64_t 丢帧数量() const { return 丢帧_; }

private:
    std::optional<double> 上一帧秒_;
    int64_t 帧序号_ = 0;
    int64_t 重复_ = 0;
    int64_t 丢帧_ = 0;
};

}  // namespace velmora
