#pragma once
// The per-frame transforms of a whole-frame export: the render plan's frame
// at exactly the source frame's presentation time, over the plan's own
// display size (so no scaling is involved), with the job's frozen framing.

#include <memory>

#include "export/导出帧变换提供器.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

class WholeFrame正式导出变换提供器 final : public 导出帧变换提供器 {
public:
    WholeFrame正式导出变换提供器(std::shared_ptr<const WholeFrameRenderPlan> plan, 目标稳定构图偏移 构图偏移);

    // The rule alone: the identity when the plan gives no transform at `PTS`.
    static 目标稳定仿射变换 变换(const WholeFrameRenderPlan& plan, const MediaTime& PTS, const 目标稳定构图偏移& 构图偏移);

    // A decoded frame must have a plan frame at exactly its time: a frame the
    // plan does not know means the plan was made for other samples, and
    // throws 导出异常(身份不匹配). A known frame whose transform cannot be
    // formed is written uncorrected (the identity).
    目标稳定仿射变换 变换(const MediaTime& PTS) const override;

private:
    std::shared_ptr<const WholeFrameRenderPlan> plan_;
    目标稳定构图偏移 构图偏移_;
};

}  // namespace velmora
