/*
 * Filters the key events of the whole application and hands those that start in the watched window
 * to the pan key state. The answer of that state is the filter's result, and true keeps the event
 * from its target.
 */
#include "ui/preview/views/预览按键监视.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace velmora {

预览按键监视::预览按键监视(QWidget* 所在, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键,
                           std::function<void(bool)> 修饰键变化)
    : QObject(所在), 所在_(所在), 按键_(按键), 快捷键_(快捷键), 修饰键变化_(std::move(修饰键变化)) {
    qApp->installEventFilter(this);
}

预览按键监视::~预览按键监视() { qApp->removeEventFilter(this); }

bool 预览按键监视::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !所在_) return false;
    // A key event travels up from the focus widget; it counts once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    // Without a focus widget the event is counted at the window itself.
    if (focus ? w != focus : !w->isWindow()) return false;
    if (w->window() != 所在_->window()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const bool press = e->type() == QEvent::KeyPress;
    // Reported before the pan key is handled, whatever that returns, and also while a text field
    // has the focus.
    if (!press && k->key() == Qt::Key_Alt && 修饰键变化_) 修饰键变化_(false);
    const bool typing = qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    const 按键输入 in{k->key(), int(k->modifiers()), k->isAutoRepeat()};
    return 按键_.处理按键(快捷键_, press, in, typing);
}

}  // namespace velmora
