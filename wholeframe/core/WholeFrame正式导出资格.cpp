/*
 * Combines all conditions in one expression; the plan's presence is tested before its fields, so
 * an empty optional gives false.
 */
#include "wholeframe/core/WholeFrame正式导出资格.h"

namespace velmora::WholeFrame正式导出资格 {

bool 是否合格(稳定模式 模式, const Uuid& 素材ID, const std::optional<WholeFrameRenderPlan>& plan) {
    return 模式 == 稳定模式::global && plan && plan->identity.mediaID == 素材ID && !plan->frames.empty() &&
           plan->displaySize.width > 1 && plan->displaySize.height > 1;
}

}  // namespace velmora::WholeFrame正式导出资格
