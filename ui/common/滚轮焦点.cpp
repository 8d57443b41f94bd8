#include "ui/common/滚轮焦点.h"

#include <QEvent>
#include <QWidget>

namespace velmora {

namespace {

class 滚轮焦点过滤器 final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        // Ignored and filtered: the control never sees it, and Qt hands the
        // wheel on to the parents (the scroll area).
        e->ignore();
        return true;
    }
};

}  // namespace

void 仅聚焦时响应滚轮(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new 滚轮焦点过滤器(control));
}

}  // namespace velmora
