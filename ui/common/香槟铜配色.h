#pragma once
// The palette of every view: neutral colours that follow the scheme in
// effect and fixed accent colours. A view passes the scheme of its own
// palette (调色板颜色方案), so a forced appearance reaches every child.

#include <QColor>
#include <QPalette>

#include "ui/common/界面外观选择.h"

class QWidget;

namespace velmora::香槟铜配色 {

QColor 主背景(颜色方案 s);
QColor 次级背景(颜色方案 s);
QColor 素材库背景(颜色方案 s);
QColor 卡片背景(颜色方案 s);
QColor 边框色(颜色方案 s);
QColor 画布背景(颜色方案 s);
QColor 主前景(颜色方案 s);
QColor 强调色(颜色方案 s);
QColor 香槟铜();
QColor 强调前景();
QColor 象牙白();

// The same colours for the scheme of a widget's palette.
颜色方案 方案(const QWidget* w);

// A complete palette of the scheme, for a window whose appearance is forced
// (the style draws standard controls from it) and for the accent.
QPalette 窗口调色板(颜色方案 s);

// Applies a stored choice to a window: a forced scheme installs its
// palette; system gives the window back the application's palette.
void 应用外观(QWidget* window, 界面外观选择 choice);

// Applies a stored choice to the whole application: menus, message boxes,
// file dialogs and every other window take their palette from here, not
// from the window that opens them. A forced scheme installs its palette;
// system returns to the platform's own palette (which then follows the
// desktop's theme), keeping only the accent.
void 应用到程序(界面外观选择 choice);

}  // namespace velmora::香槟铜配色
