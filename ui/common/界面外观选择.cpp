/*
 * Maps the appearance choice to its stored word, display name and forced colour scheme, and reads
 * and writes it in the settings. The system choice forces no scheme, so the caller's system scheme
 * applies; it is also the result for a missing, foreign or unknown stored value.
 */
#include "ui/common/界面外观选择.h"

#include <QPalette>
#include <QSettings>
#include <QString>

namespace velmora {

std::string_view 原始值(界面外观选择 v) {
    switch (v) {
        case 界面外观选择::light: return "light";
        case 界面外观选择::dark: return "dark";
        case 界面外观选择::system: break;
    }
    return "system";
}

// Searches the list of options through 原始值, so the words are spelled in one place; matching is
// exact, and "Light" with a capital finds nothing.
std::optional<界面外观选择> 界面外观选择从原始值(std::string_view raw) {
    for (auto v : 界面外观选择全部选项)
        if (原始值(v) == raw) return v;
    return std::nullopt;
}

std::string_view 显示名称(界面外观选择 v) {
    switch (v) {
        case 界面外观选择::light: return "浅色";
        case 界面外观选择::dark: return "深色";
        case 界面外观选择::system: break;
    }
    return "跟随系统";
}

std::optional<颜色方案> 强制颜色方案(界面外观选择 v) {
    switch (v) {
        case 界面外观选择::light: return 颜色方案::light;
        case 界面外观选择::dark: return 颜色方案::dark;
        case 界面外观选择::system: break;
    }
    return std::nullopt;
}

颜色方案 有效颜色方案(界面外观选择 v, 颜色方案 系统方案) { return 强制颜色方案(v).value_or(系统方案); }

界面外观选择 读取界面外观(const QSettings& settings) {
    const QVariant stored = settings.value(QString::fromUtf8(界面外观选择存储键.data(), 界面外观选择存储键.size()));
    // One of three short words is stored; a value of any other type or length
    // is not ours and is not converted at all.
    constexpr qsizetype 最大长度 = 16;
    // A missing key gives an invalid QVariant, which also ends here.
    if (stored.typeId() != QMetaType::QString) return 界面外观选择::system;
    const QString word = stored.toString();
    if (word.size() > 最大长度) return 界面外观选择::system;
    const QByteArray text = word.toUtf8();
    return 界面外观选择从原始值(std::string_view(text.constData(), size_t(text.size()))).value_or(界面外观选择::system);
}

void 保存界面外观(QSettings& settings, 界面外观选择 v) {
    const auto raw = 原始值(v);
    settings.setValue(QString::fromUtf8(界面外观选择存储键.data(), 界面外观选择存储键.size()),
                      QString::fromUtf8(raw.data(), raw.size()));
}

// Compares the two lightness values instead of using a fixed limit: window 40 with text 220 is
// dark, and equal values count as light.
颜色方案 调色板颜色方案(const QPalette& palette) {
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? 颜色方案::dark : 颜色方案::light;
}

}  // namespace velmora
