/*
 * Builds one equal-width segment per 目标稳定预览模式 case and reports a press as the case at that index.
 */
#include "ui/common/预览画面选择控件.h"

namespace velmora {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

预览画面选择控件::预览画面选择控件(QWidget* parent) : 分段按钮组(parent) {
    setObjectName(QStringLiteral("preview-display-mode-selector"));
    setAccessibleName(QStringLiteral("画面"));
    设置等宽(true);
    std::vector<分段> segments;
    for (auto mode : enumAllCases<目标稳定预览模式>()) segments.push_back({q(显示名称(mode)), {}, {}});
    设置分段(segments);
    setFixedWidth(124);
    按下 = [this](int i) {
        if (选择变更) 选择变更(enumAllCases<目标稳定预览模式>()[size_t(i)]);
    };
}

// Relies on 原视频 being the first case and the other mode the second; the press handler follows
// enumAllCases instead.
void 预览画面选择控件::设置选择(目标稳定预览模式 mode) { 设置选中(mode == 目标稳定预览模式::原视频 ? 0 : 1); }

}  // namespace velmora
