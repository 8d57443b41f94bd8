#pragma once
// A key press as the window system delivers it: to the widget's window, then
// shortcut override, the shortcut map (menu keys, QShortcut) and only then
// the focus widget. The road Qt's own test library drives; sending a key
// event straight to a widget would skip the shortcuts that compete for it.

#include <QString>
#include <QWidget>
#include <QWindow>

Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace velmora::test {

// False when `w` has no window yet.
inline bool pressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QWindow* win = w->window()->windowHandle();
    if (!win) return false;
    qt_handleKeyEvent(win, QEvent::KeyPress, key, mods, text);
    qt_handleKeyEvent(win, QEvent::KeyRelease, key, mods, text);
    return true;
}

}  // namespace velmora::test
