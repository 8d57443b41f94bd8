/*
 * Holds the colour table and turns it into Qt palettes. A colour that depends on the scheme goes
 * through pick with its light and dark values, and 窗口调色板 assembles these into a full palette. 应用外观
 * installs that palette on one window and 应用到程序 on the application when the choice forces a
 * scheme; otherwise both lay only the accent over an inherited palette. 方案 reads the scheme back
 * from a palette's colours, so window must stay darker than text in the dark set and lighter in
 * the light one.
 */
#include "ui/common/香槟铜配色.h"

#include <QApplication>
#include <QWidget>

namespace velmora::香槟铜配色 {

namespace {
// fromRgb ignores the alpha byte, so these values without one still give opaque colours.
QColor pick(颜色方案 s, QRgb light, QRgb dark) { return QColor::fromRgb(s == 颜色方案::dark ? dark : light); }
}  // namespace

QColor 主背景(颜色方案 s) { return pick(s, 0xF5F3EF, 0x202020); }
QColor 次级背景(颜色方案 s) { return pick(s, 0xE8E4DE, 0x292826); }
QColor 素材库背景(颜色方案 s) { return pick(s, 0xE8E4DE, 0x252422); }
QColor 卡片背景(颜色方案 s) { return pick(s, 0xF5F3EF, 0x33312E); }
QColor 边框色(颜色方案 s) { return pick(s, 0xC7C1B8, 0x48443F); }
QColor 画布背景(颜色方案 s) { return pick(s, 0x1A1A1A, 0x141414); }
QColor 主前景(颜色方案 s) { return pick(s, 0x1A1A1A, 0xF1EEE9); }
QColor 强调色(颜色方案 s) { return pick(s, 0xD4B08A, 0xE0BC96); }
QColor 香槟铜() { return QColor::fromRgb(0xD4B08A); }
QColor 强调前景() { return QColor::fromRgb(0x1A1A1A); }
QColor 象牙白() { return QColor::fromRgb(0xF5F3EF); }

// Without a widget, the application's palette decides.
颜色方案 方案(const QWidget* w) { return 调色板颜色方案(w ? w->palette() : QApplication::palette()); }

QPalette 窗口调色板(颜色方案 s) {
    const bool dark = s == 颜色方案::dark;
    QPalette p;
    const QColor window = 主背景(s);
    const QColor text = 主前景(s);
    const QColor base = dark ? QColor::fromRgb(0x2A2927) : QColor::fromRgb(0xFFFFFF);
    const QColor button = dark ? QColor::fromRgb(0x3A3834) : QColor::fromRgb(0xEFECE7);
    const QColor disabledText = dark ? QColor::fromRgb(0x7A766F) : QColor::fromRgb(0x9A958D);
    // The groups are filled one by one because the disabled one takes dimmed text, while its
    // backgrounds and accent match the others.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, off ? disabledText : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, 次级背景(s));
        p.setColor(group, QPalette::Text, off ? disabledText : text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, off ? disabledText : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, disabledText);
        p.setColor(group, QPalette::Highlight, 香槟铜());
        p.setColor(group, QPalette::HighlightedText, 强调前景());
        // Dark links can use the accent itself; on the white light base that pale tone would be
        // hard to read, so a deeper brown replaces it.
        const QColor link = dark ? 强调色(s) : QColor::fromRgb(0x8A6A48);
        p.setColor(group, QPalette::Link, link);
        p.setColor(group, QPalette::LinkVisited, link);
        p.setColor(group, QPalette::Light, dark ? QColor::fromRgb(0x4A4741) : QColor::fromRgb(0xFFFFFF));
        p.setColor(group, QPalette::Midlight, dark ? QColor::fromRgb(0x403D38) : QColor::fromRgb(0xE2DED8));
        p.setColor(group, QPalette::Mid, 边框色(s));
        p.setColor(group, QPalette::Dark, dark ? QColor::fromRgb(0x1A1918) : QColor::fromRgb(0xA8A297));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

namespace {
// setColor without a group writes the role for active, inactive and disabled at once, matching
// what 窗口调色板 does for these two roles.
void 加强调色(QPalette& p) {
    p.setColor(QPalette::Highlight, 香槟铜());
    p.setColor(QPalette::HighlightedText, 强调前景());
}
}  // namespace

void 应用外观(QWidget* window, 界面外观选择 choice) {
    if (!window) return;
    if (const auto forced = 强制颜色方案(choice)) {
        window->setPalette(窗口调色板(*forced));
    } else {
        // Inherit the application's palette again, with the accent kept.
        QPalette p = QApplication::palette();
        // Changes a copy, so the application's own palette is not affected.
        加强调色(p);
        window->setPalette(p);
    }
}

void 应用到程序(界面外观选择 choice) {
    if (const auto forced = 强制颜色方案(choice)) {
        QApplication::setPalette(窗口调色板(*forced));
    } else {
        // Only the accent's roles are set: Qt fills the others from the
        // platform's palette and keeps them following it.
        QPalette p;
        加强调色(p);
        QApplication::setPalette(p);
    }
}

}  // namespace velmora::香槟铜配色
