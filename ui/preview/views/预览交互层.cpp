/*
 * Translates Qt mouse and wheel events into calls on the preview's controller, which decides what
 * they do. The cursor is read back after each mouse event and whenever the preview state changes.
 */
#include "ui/preview/views/预览交互层.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace velmora {

namespace {
预览点 点(const QPointF& p) { return {p.x(), p.y()}; }

constexpr double 每格角度 = 120;
constexpr double 每行点数 = 10;
}  // namespace

// Prefers the pixel delta where the device reports one. Otherwise a wheel notch of 120 counts as
// 10 points, and a half notch of 60 as 5.
double 滚轮缩放步长(const QWheelEvent& e) {
    if (e.pixelDelta().y() != 0) return 预览交互控制器::滚轮增量(e.pixelDelta().y(), true);
    return 预览交互控制器::滚轮增量(e.angleDelta().y() / 每格角度 * 每行点数, false);
}

Qt::CursorShape Qt光标(预览光标 c) {
    switch (c) {
        case 预览光标::箭头: return Qt::ArrowCursor;
        case 预览光标::十字: return Qt::CrossCursor;
        case 预览光标::张开手: return Qt::OpenHandCursor;
        case 预览光标::握紧手: return Qt::ClosedHandCursor;
    }
    return Qt::ArrowCursor;
}

预览交互层::预览交互层(预览变换状态& 预览, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键, QWidget* parent)
    : QWidget(parent), 控制器_(预览, 按键, 快捷键) {
    setObjectName(QStringLiteral("preview-interaction"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QObject::connect(&预览.notifier(), &Notifier::changed, this, [this](int) { 更新光标(); });
    更新光标();
}

void 预览交互层::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    控制器_.按下(点(e->position()), 1, e->modifiers() & Qt::AltModifier);
    更新光标();
}

void 预览交互层::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Qt sends this event in place of the second press, hence the click count of 2.
    控制器_.按下(点(e->position()), 2, e->modifiers() & Qt::AltModifier);
    更新光标();
}

void 预览交互层::mouseMoveEvent(QMouseEvent* e) {
    // Alt may have changed while another widget had the keyboard, so each move, tracked even
    // without a button, reports it first.
    控制器_.修饰键变化(e->modifiers() & Qt::AltModifier);
    if (e->buttons() & Qt::LeftButton) 控制器_.拖动(点(e->position()));
    更新光标();
}

void 预览交互层::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    控制器_.抬起();
    更新光标();
}

void 预览交互层::wheelEvent(QWheelEvent* e) {
    控制器_.滚轮(滚轮缩放步长(*e), 点(e->position()));
    e->accept();
}

void 预览交互层::更新光标() { setCursor(Qt光标(控制器_.光标())); }

}  // namespace velmora
