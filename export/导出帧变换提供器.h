#pragma once
// Where an export gets each source frame's final stabilization matrix. One
// provider per job; the engine asks it once per processed source frame (never
// for frames a fixed-rate plan drops) with that frame's exact presentation
// time. Target stabilization answers from its trajectory query service; the
// whole-frame road plugs in its render plan the same way.

#include <memory>

#include "platform/core/media_time.h"
#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/core/正式稳定轨迹查询服务.h"

namespace velmora {

class 导出任务;

class 导出帧变换提供器 {
public:
    virtual ~导出帧变换提供器() = default;
    // The matrix in display-oriented source pixels, framing included. Called
    // from the engine's render thread, one frame after the other. Throws 导出异常.
    virtual 目标稳定仿射变换 变换(const MediaTime& PTS) const = 0;
};

class 目标稳定导出变换提供器 final : public 导出帧变换提供器 {
public:
    目标稳定导出变换提供器(正式稳定轨迹查询服务 服务, 目标稳定构图偏移 构图偏移);

    // A target job's provider over the content size (the oriented picture):
    // its results, switches, preset (the default preset when the job's text
    // names none) and the centre anchor. Throws 导出异常(稳定缓存无有效样本)
    // when the stabilized trajectory holds no sample.
    static std::unique_ptr<目标稳定导出变换提供器> 从任务创建(const 导出任务& 任务, double 内容宽, double 内容高);

    // The query's final matrix at the frame's time in seconds, then the framing.
    目标稳定仿射变换 变换(const MediaTime& PTS) const override;

    const 正式稳定轨迹查询服务& 查询服务() const { return 服务_; }

private:
    正式稳定轨迹查询服务 服务_;
    目标稳定构图偏移 构图偏移_;
};

}  // namespace velmora
