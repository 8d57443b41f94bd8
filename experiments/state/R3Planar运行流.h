#pragma once
// The long-term planar bench's producer run: reads the frames of one clip range as gray working
// frames, makes the first frame in tracking order the reference of a long-term tracker, tracks
// every later frame and reports each step as an event.
//
// Frames stream through the tracker: a forward run tracks each frame as it is decoded; a backward
// run reads the range once for its frame times and then decodes it in chunks of at most
// 倒序块帧数 frames from the end, tracking each chunk newest first. The tracker keeps no per-frame
// history (its summary is counted as it goes), so a run holds at most one chunk of frames, the
// events in flight and the key-frame library, whatever the length of the range.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <opencv2/core/types.hpp>

#include "experiments/state/实验运行器.h"
#include "model/素材模型.h"
#include "platform/core/cancel_token.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/R3Planar记录.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

namespace velmora {

struct R3Planar准备事件 {
    跟踪工作帧 帧;
    cv::Rect2d 参考目标;
    R3Planar方向 方向 = R3Planar方向::forward;
    int64_t 预计总帧数 = 0;
    // The region-of-interest plan of a small-target run.
    std::optional<小目标PlanarROI规划> 规划;
};

struct R3Planar结果事件 {
    R3Planar帧结果 结果;
    int64_t 当前序号 = 0;
    int64_t 预计总帧数 = 0;
};

struct R3Planar完成事件 {
    R3Planar运行摘要 摘要;
};

struct R3Planar失败事件 {
    std::string 文本;
};

using R3Planar运行事件 = std::variant<R3Planar准备事件, R3Planar结果事件, R3Planar完成事件, R3Planar失败事件>;

using R3Planar事件出口 = 实验事件出口<R3Planar运行事件>;

namespace R3Planar运行流 {

inline constexpr int64_t 倒序块帧数 = 32;

struct 参数 {
    素材模型 素材;
    R3Planar方向 方向 = R3Planar方向::forward;
    R3Planar配置 配置 = R3Planar配置::默认();
    int64_t 预计总帧数 = 0;
    double 开始时间 = 0;
    double 结束时间 = 0;
    cv::Rect2d 归一化目标;
    // A small-target run: the source region of interest is planned once from the first reader's
    // picture size; on the precision path every frame is that region resampled to the plan's
    // working size, else the whole frame; no previews; targets below 8 x 8 working pixels fail.
    bool 小目标 = false;
};

// Runs on the calling thread. Yields at most one 准备, then 结果 events, then one 完成 or 失败;
// once `取消` is cancelled it yields nothing more. Always ends with `出口.结束`.
void 执行(const 参数& 参数, const R3Planar事件出口& 出口, const CancelToken& 取消);
// 执行 with the expected frame count worked out first from the file's probed rate (else the
// material's, else 30 per second); a rate that gives no count fails the run.
void 估算并执行(参数 参数, const R3Planar事件出口& 出口, const CancelToken& 取消);

}  // namespace R3Planar运行流

}  // namespace velmora
