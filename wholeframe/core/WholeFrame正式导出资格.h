#pragma once
// Whether a whole-frame render plan may drive a formal export of a material.
// One rule for the session, the export and the preview.

#include <optional>

#include "model/稳定模式.h"
#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora::WholeFrame正式导出资格 {

// True exactly when the mode is global and the plan belongs to the material,
// has at least one frame, and is more than one pixel wide and high.
bool 是否合格(稳定模式 模式, const Uuid& 素材ID, const std::optional<WholeFrameRenderPlan>& plan);

}  // namespace velmora::WholeFrame正式导出资格
