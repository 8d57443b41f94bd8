/*
 * Derives view fonts from a font passed by value, changing its size or its families, so the
 * caller's font stays as it was.
 */
#include "ui/common/界面字体.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velmora::界面字体 {

QFont 缩放(QFont base, double factor) {
    // Qt reports -1 for the unit a font was not sized in; a result below 1 is raised to 1.
    if (base.pointSizeF() > 0) base.setPointSizeF(std::max(1.0, base.pointSizeF() * factor));
    else if (base.pixelSize() > 0) base.setPixelSize(std::max(1, int(std::lround(base.pixelSize() * factor))));
    return base;
}

QFont 等宽数字(QFont base) {
    base.setFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"), QStringLiteral("monospace")});
    base.setStyleHint(QFont::Monospace);
    return base;
}

}  // namespace velmora::界面字体
