#pragma once
// The one rule that turns a whole-frame render plan into the transform of one
// frame, shared by the formal export and the stabilized preview so that both
// place every frame identically.
//
// The plan's matrices act on display pixels of the plan addressed by their
// centres (0 ... width - 1, frame centre at ((width - 1) / 2, (height - 1) / 2));
// every other stabilizing transform here, the framing and the renderer's
// included, addresses the content by pixel corners (0 ... width). The plan's
// matrix is therefore moved by half a pixel into corner coordinates before it
// is scaled to the content size, so the renderer samples each output pixel
// exactly where the plan's coverage proof says it may.

#include <optional>

#include "platform/core/media_time.h"
#include "stabilization/core/目标稳定仿射变换.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

// The transform of the plan frame at exactly `PTS` (no interpolation) over
// content of W x H pixels, framing applied: the plan's forward transform in
// corner coordinates, scaled from the plan's display size to the content, then
// the framing (zoom about the content centre, then the shift). Nothing for a
// time the plan has no frame at, a content size that is not finite and
// positive, a plan display side below 2, or a result that is not finite.
std::optional<目标稳定仿射变换> 整画面渲染计划变换(const WholeFrameRenderPlan& plan, const MediaTime& PTS, double W,
                                                  double H, const 目标稳定构图偏移& 构图偏移);

// The same for one frame plan already found, over a plan display of Dw x Dh.
std::optional<目标稳定仿射变换> 整画面帧计划变换(const WholeFrameCropFramePlan& frame, double Dw, double Dh, double W,
                                                double H, const 目标稳定构图偏移& 构图偏移);

}  // namespace velmora
