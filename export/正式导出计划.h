#pragma once
// What a formal export will do, decided before a frame is decoded or a byte
// written: the job's own checks, the export's time frame, the picture sizes,
// the per-frame output timing, audio and the writer's settings. Planning is
// pure: it reads a description of the source and the job and either answers
// the plan or refuses the job with the export error a user sees.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/导出任务.h"
#include "export/导出固定帧率转换器.h"
#include "export/导出真实Sample范围.h"
#include "export/导出视频帧读取器.h"
#include "export/导出视频方向信息.h"
#include "export/导出输出尺寸解析器.h"
#include "export/稳定视频流式写入会话.h"
#include "model/视频时间范围.h"
#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"

namespace velmora {

// What planning needs to know of the source, as its reader found it.
struct 正式导出源信息 {
    MediaTime 资源时长;
    ClipTimeLine 时间线;   // where the clip's pictures lie in the stored times
    std::optional<导出真实Sample范围> 真实Sample范围;   // the resolved window, when the job has one
    导出视频帧读取器::首帧 首帧;
    导出视频方向信息 方向;
    MediaTime 轨道结束时间;
    int64_t 轨道Sample数 = 0;   // frames a full pass of the whole track delivers
    // The sample times inside the window; read only when a fixed output
    // rate or a whole-frame plan needs them.
    std::optional<std::vector<MediaTime>> 范围内SamplePTS;
    std::optional<AudioStreamInfo> 音频;   // the first audio track
    VideoColour 色彩;

    // Everything above from an open reader of the job's source (decodes
    // the track's times once, converts no picture).
    static 正式导出源信息 读取(导出视频帧读取器& reader, const 导出任务& 任务);
};

// The window and time frame progress is measured against: S and D in seconds.
struct 正式导出时间框 {
    double 起点秒 = 0;
    double 时长秒 = 0;
    MediaTime 开始时间 = MediaTime::zero();
};

struct 正式导出计划 {
    std::optional<视频时间范围> 窗口;   // a target job's bound window
    正式导出时间框 时间框;
    MediaTime 结束时间;                  // when the exported window stops being shown
    int64_t 总帧数 = 0;                  // the resolved window's samples; 0 without a window
    // The source frames the export covers: the resolved window's samples,
    // else the whole track's (the frame pass delivers exactly these).
    int64_t 源帧数 = 0;

    // Sizes: the picture rendered (even, at least 2), the file's, and the
    // content the target trajectory is mapped onto.
    double 渲染宽 = 0, 渲染高 = 0;
    导出尺寸 输出;
    double 内容宽 = 1, 内容高 = 1;
    bool 需要缩放() const { return 输出.宽 != 渲染宽 || 输出.高 != 渲染高; }
    // A whole-frame plan is made on square pixels; for a picture whose pixels
    // are stretched, its matrices are moved into the stretched picture by (sx, sy).
    std::optional<std::pair<double, double>> 全局像素拉伸;

    // One entry per output frame at a fixed output rate; none keeps the source's times.
    std::optional<std::vector<导出固定帧率样本>> 帧率计划;

    std::optional<导出音频源> 音频;
    std::string 音频提示;

    // The writer: output time = source time - 时间原点 (the planned time with a
    // fixed rate), on this time scale; how long the last frame is shown.
    int32_t 时间刻度 = 600;
    MediaTime 时间原点 = MediaTime::zero();
    std::optional<MediaTime> 末帧时长;
    std::optional<int64_t> 平均码率;
    导出视频编码 编码 = 导出视频编码::HEVC;
    导出容器 容器 = 导出容器::MP4;

    // The frames the finished file must hold: one per planned output frame
    // at a fixed rate, else one per source frame.
    int64_t 输出帧数() const { return 帧率计划 ? static_cast<int64_t>(帧率计划->size()) : 源帧数; }
};

// The options, the target's extension, the target itself and the job's
// consistency, before the source is opened: the window a target job's binding
// names (none for an unbound job or a whole-frame job), or the refusal. A
// tracked corner or a plan's sampled corner that is not finite or lies more
// than ten picture sizes outside the picture is refused too (缺少轨迹 for
// tracking results, 身份不匹配 for a whole-frame plan).
std::optional<视频时间范围> 检查正式导出任务(const 导出任务& 任务);

// The time frame of the job over its source; refuses a window that does not
// lie within the source (范围无效).
正式导出时间框 规划正式导出时间框(const 导出任务& 任务, const std::optional<视频时间范围>& 窗口,
                                  const ClipTimeLine& 时间线, const std::optional<导出真实Sample范围>& 真实范围);

// The whole plan for a job that passed 检查正式导出任务 with `窗口`. Refuses
// a window outside the source (范围无效), a picture too large to encode
// (编码尺寸不支持), and a whole-frame plan that does not describe this
// source's size or samples (身份不匹配).
正式导出计划 规划正式导出(const 导出任务& 任务, const std::optional<视频时间范围>& 窗口,
                          const 正式导出源信息& 源);

// Custom bit rates in bits per second (megabits x 1000000, truncated); none for automatic.
std::optional<int64_t> 正式导出平均码率(const 导出配置& 配置);

inline constexpr const char* 导出完成含音频 = "导出完成（含音频）";
inline constexpr const char* 导出完成无音频 = "导出完成（无音频）";
inline constexpr const char* 导出完成源素材无音频 = "导出完成（源素材无音频）";

}  // namespace velmora
