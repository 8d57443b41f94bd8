/*
 * Looks up the plan frame for a presentation time and turns it into a transform in display-size
 * pixels. The two lookups differ in how they treat a time the plan has no frame for.
 */
#include "export/WholeFrame正式导出变换提供器.h"

#include "export/导出错误.h"
#include "wholeframe/render/整画面渲染计划变换.h"

namespace velmora {

namespace {

目标稳定仿射变换 计划帧变换(const WholeFrameRenderPlan& plan, const WholeFrameCropFramePlan& frame,
                            const 目标稳定构图偏移& 构图偏移) {
    const auto w = static_cast<double>(plan.displaySize.width), h = static_cast<double>(plan.displaySize.height);
    return 整画面帧计划变换(frame, w, h, w, h, 构图偏移).value_or(目标稳定仿射变换::单位);
}

}  // namespace

WholeFrame正式导出变换提供器::WholeFrame正式导出变换提供器(std::shared_ptr<const WholeFrameRenderPlan> plan,
                                                         目标稳定构图偏移 构图偏移)
    : plan_(std::move(plan)), 构图偏移_(构图偏移) {}

目标稳定仿射变换 WholeFrame正式导出变换提供器::变换(const WholeFrameRenderPlan& plan, const MediaTime& PTS,
                                                   const 目标稳定构图偏移& 构图偏移) {
    const auto frame = plan.frameForPresentationTime(PTS);
    // An unmatched time yields the identity here, so the caller gets no sign of the miss.
    return frame ? 计划帧变换(plan, *frame, 构图偏移) : 目标稳定仿射变换::单位;
}

目标稳定仿射变换 WholeFrame正式导出变换提供器::变换(const MediaTime& PTS) const {
    const auto frame = plan_->frameForPresentationTime(PTS);
    // An export stops here instead of writing a frame without its planned transform.
    if (!frame) 抛出导出错误(导出错误::身份不匹配);
    return 计划帧变换(*plan_, *frame, 构图偏移_);
}

}  // namespace velmora
