/*
 * Decides between the original and the stabilized picture: the binding honours the stored
 * preference only once formal export is available, the whole-frame functions only while a valid
 * plan exists.
 */
#include "ui/preview/state/素材预览显示绑定.h"

namespace velmora {

素材预览显示绑定::素材预览显示绑定(const 素材模型* 素材) {
    if (!素材) return;
    素材ID = 素材->id;
    稳定预览配置 = 素材->稳定预览配置;
    显示模式 = 素材->正式导出可用() ? 素材->预览显示偏好.value_or(目标稳定预览模式::稳定后) : 目标稳定预览模式::原视频;
}

namespace 整画面预览显示偏好服务 {

目标稳定预览模式 有效显示模式(const 素材模型& 素材, bool 存在有效计划) {
    if (素材.稳定模式 == 稳定模式::global && 存在有效计划)
        return 素材.整画面预览显示偏好.value_or(目标稳定预览模式::稳定后);
    return 目标稳定预览模式::原视频;
}

bool 设置显示模式(目标稳定预览模式 模式, 素材模型& 素材, bool 存在有效计划) {
    if (素材.稳定模式 != 稳定模式::global) return false;
    // Without a plan the original is already showing, so asking for it succeeds and stores
    // nothing.
    if (!存在有效计划) return 模式 == 目标稳定预览模式::原视频;
    素材.整画面预览显示偏好 = 模式;
    return true;
}

bool 切换到稳定后(素材模型& 素材, bool 存在有效计划) {
    if (!存在有效计划) return false;
    素材.整画面预览显示偏好 = 目标稳定预览模式::稳定后;
    return true;
}

}  // namespace 整画面预览显示偏好服务

}  // namespace velmora
