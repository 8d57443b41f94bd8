#include "ui/settings/views/快捷键录制控件.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace velmora {

快捷键录制控件::快捷键录制控件(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shortcut-recorder"));
    setFixedSize(2, 2);
    setFocusPolicy(Qt::StrongFocus);
}

bool 快捷键录制控件::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::ShortcutOverride:
            // Every key is ours first: no menu shortcut and no default button acts.
            e->accept();
            return true;
        case QEvent::KeyPress:
            // Tab and Backtab too, before focus navigation takes them.
            keyPressEvent(static_cast<QKeyEvent*>(e));
            return true;
        case QEvent::KeyRelease: e->accept(); return true;
        default: return QWidget::event(e);
    }
}

void 快捷键录制控件::keyPressEvent(QKeyEvent* e) {
    e->accept();
    const 按键输入 input{e->key(), int(e->modifiers()), e->isAutoRepeat()};
    if (input.自动重复) return;
    if (const auto b = 快捷键绑定::从按键事件(input); b && 捕获) 捕获(*b);
}

void 快捷键录制控件::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    QPointer<快捷键录制控件> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->window()) self->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace velmora
