#pragma once
// The frame pass of one export job: decode the source window, give every
// frame its stabilization matrix, render and scale it, and append it to the
// writer (on the YUV road as planes, without BGRA or scaling). Decoding, rendering and encoding run on three threads with bounded
// queues between them; frames, failures and the end travel through the
// queues in order, so the outcome (frames written, times, counters, which
// error ends the pass) is the same as handling one frame after the other.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "export/导出固定帧率转换器.h"
#include "export/导出帧变换提供器.h"
#include "export/导出视频帧读取器.h"
#include "export/导出最终画面缩放器.h"
#include "export/离线稳定渲染器.h"
#include "export/稳定视频流式写入会话.h"
#include "platform/core/cancel_token.h"

namespace velmora {

// How a job's pictures travel from the decoder to the encoder: as the
// source's own 4:2:0 planes, warped plane by plane (no BGRA picture, no
// colour conversion), or through BGRA (oriented, warped, scaled, converted
// to the encoder's YUV by the writer).
enum class 导出像素通路 { BGRA, YUV };
const char* 导出像素通路名(导出像素通路 通路);   // "bgra", "yuv"

// The road for a job, decided once from its source and settings: YUV when
// the source's frames are 8-bit planar 4:2:0 that the writer takes as they
// stand (same matrix and range; see writesYuvUnconverted) and the output
// is the render size; BGRA otherwise (HDR and 10-bit sources, colour
// conversions, scaling).
导出像素通路 选择导出像素通路(const VideoStreamInfo& 源轨道, const VideoColour& 输出色彩, bool 需要缩放);

struct 导出帧流水线参数 {
    导出视频帧读取器* 读取器 = nullptr;
    const 导出帧变换提供器* 提供器 = nullptr;
    离线稳定渲染器* 渲染器 = nullptr;
    导出最终画面缩放器* 缩放器 = nullptr;   // none when the output is the render size
    稳定视频流式写入会话* 写入会话 = nullptr;
    PreferredTransform 方向;
    // YUV: frames the decoder gives as 4:2:0 go through 渲染YUV (no scaler
    // allowed); any other frame still takes the BGRA road.
    导出像素通路 通路 = 导出像素通路::BGRA;
    // With a plan, source frame k is written once per planned frame with
    // 源序号 k, at its planned time; without one at its own time (the
    // writer subtracts its origin).
    const std::vector<导出固定帧率样本>* 计划 = nullptr;
    // Reported after each written source frame, at most every 0.1 s (the first always).
    std::function<void(int64_t 已处理帧数, const MediaTime& 当前PTS)> 报告进度;
    CancelToken 取消;
};

struct 导出帧流水线结果 {
    导出视频帧读取器::统计 读取统计;
    int64_t 计划位置 = 0;
    int64_t 稳定矩阵查询数 = 0;
    int64_t Warp输出帧数 = 0;
    int64_t YUV帧数 = 0;   // of those, rendered on the YUV road
    std::optional<std::pair<double, 目标稳定仿射变换>> 首个非单位矩阵;
    // Seconds each stage worked, waits on its neighbours left out: decoding
    // (with the pixel conversion), matrices with rendering and scaling, and
    // handing frames to the writer. The busiest one sets the pace.
    double 解码秒 = 0;
    double 渲染秒 = 0;
    double 写入秒 = 0;
};

// A matrix within 1e-9 of the identity in its six affine terms and within
// 1e-12 in its two perspective terms (m33 is not examined).
bool 导出矩阵近似单位(const 目标稳定仿射变换& m);

// Runs the pass; throws the error of the first frame (in delivery order)
// that fails, 导出异常(用户取消) once cancelled.
导出帧流水线结果 运行导出帧流水线(const 导出帧流水线参数& 参数);

}  // namespace velmora
