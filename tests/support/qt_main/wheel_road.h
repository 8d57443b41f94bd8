#pragma once
// A wheel turn as the window system delivers it: to the window, then to the
// widget under the pointer and, while that one ignores it, on to its
// parents. A wheel event sent straight to a widget is not passed on, so it
// cannot show what a scroll area beneath makes of it. Targets that include
// this link Qt6::GuiPrivate.

#include <QWidget>
#include <QWindow>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtGui/qpa/qwindowsysteminterface.h>

namespace velmora::test {

// One event at `at` (the widget's points): angleDelta 120 is one notch of a
// mouse wheel; a touchpad gives pixelDelta. False when `w` has no window yet.
inline bool turnWheel(QWidget* w, QPointF at, QPoint angleDelta, QPoint pixelDelta = {}) {
    QWidget* top = w->window();
    QWindow* win = top->windowHandle();
    if (!win) return false;
    const QPointF local = QHighDpi::toNativeLocalPosition(w->mapTo(top, at), win);
    const QPointF global = QHighDpi::toNativeGlobalPosition(w->mapToGlobal(at), win);
    QWindowSystemInterface::handleWheelEvent(win, local, global, pixelDelta, angleDelta);
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}

}  // namespace velmora::test
