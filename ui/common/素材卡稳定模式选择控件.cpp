/*
 * Fills a segmented button group from 稳定模式可选模式 and translates between segment index and mode both
 * ways, so the array's order is the only link between them.
 */
#include "ui/common/素材卡稳定模式选择控件.h"

namespace velmora {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

素材卡稳定模式选择控件::素材卡稳定模式选择控件(QWidget* parent) : 分段按钮组(parent) {
    std::vector<分段> segments;
    for (auto mode : 稳定模式可选模式) {
        segments.push_back({q(标题(mode)), QStringLiteral("稳定模式：") + q(标题(mode)),
                            QStringLiteral("material-stability-mode-") + q(enumRawValue(mode))});
    }
    设置分段(segments);
    按下 = [this](int i) {
        if (选择动作) 选择动作(稳定模式可选模式[size_t(i)]);
    };
}

void 素材卡稳定模式选择控件::设置当前模式(稳定模式 mode) {
    // Stays empty when the mode is not among those offered, so that no segment is selected.
    std::optional<int> index;
    for (size_t i = 0; i < 稳定模式可选模式.size(); ++i)
        if (稳定模式可选模式[i] == mode) index = int(i);
    设置选中(index);
}

}  // namespace velmora
