/*
 * Turns preview modes into names and settles two decisions from the mode and the caller's
 * conditions, keeping no state.
 */
#include "stabilization/values/目标稳定预览模式.h"

namespace velmora {

std::optional<目标稳定预览模式> 目标稳定预览模式从原始值(std::string_view raw) {
    return enumFromRaw<目标稳定预览模式>(raw);
}

std::string_view 显示名称(目标稳定预览模式 m) { return m == 目标稳定预览模式::原视频 ? "原视频" : "稳定后"; }

bool 稳定后预览渲染门控::应渲染稳定画面(目标稳定预览模式 模式, bool 条件) {
    return 模式 == 目标稳定预览模式::稳定后 && 条件;
}

稳定预览完成自动切换 判定稳定预览完成自动切换(目标稳定预览模式 当前模式, bool 条件甲, bool 条件乙) {
    // && binds tighter than ?:, so all three tests together form the condition.
    return 当前模式 != 目标稳定预览模式::稳定后 && 条件甲 && 条件乙 ? 稳定预览完成自动切换::切换至稳定后
                                                                   : 稳定预览完成自动切换::保持当前;
}

}  // namespace velmora
