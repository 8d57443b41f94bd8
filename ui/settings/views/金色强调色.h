#pragma once
// The gold accent of the settings area for a colour scheme.

#include <QColor>

#include "ui/common/界面外观选择.h"

namespace velmora {

inline QColor 金色强调色(颜色方案 s) { return s == 颜色方案::dark ? QColor(224, 190, 127) : QColor(142, 105, 53); }

}  // namespace velmora
