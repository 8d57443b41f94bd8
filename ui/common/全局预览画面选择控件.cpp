/*
 * Fixes the segmented control to two choices, index 0 for the original and 1 for the stabilized
 * picture, and turns a press into a mode for the owner without selecting it.
 */
#include "ui/common/全局预览画面选择控件.h"

namespace velmora {

全局预览画面选择控件::全局预览画面选择控件(QWidget* parent) : 分段按钮组(parent) {
    setObjectName(QStringLiteral("preview-display-mode-selector"));
    setAccessibleName(QStringLiteral("画面"));
    设置等宽(true);
    设置分段({{QStringLiteral("原视频"), {}, QStringLiteral("global-preview-original")},
              {QStringLiteral("稳定后"), {}, QStringLiteral("global-preview-stabilized")}});
    setFixedWidth(124);
    按下 = [this](int i) {
        if (选择变更) 选择变更(i == 0 ? 目标稳定预览模式::原视频 : 目标稳定预览模式::稳定后);
    };
}

void 全局预览画面选择控件::设置选择(目标稳定预览模式 mode) { 设置选中(mode == 目标稳定预览模式::原视频 ? 0 : 1); }

}  // namespace velmora
