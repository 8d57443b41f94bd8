#include "ui/common/省略标签.h"

#include <QResizeEvent>

#include "ui/common/提示框.h"

namespace velmora {

省略标签::省略标签(Qt::TextElideMode 省略方式, QWidget* parent) : QLabel(parent), mode_(省略方式) {
    setTextFormat(Qt::PlainText);
}

void 省略标签::设置全文(const QString& 文本) {
    full_ = 文本;
    setToolTip(纯文本提示(文本));
    elide();
}

void 省略标签::设置省略方式(Qt::TextElideMode 省略方式) {
    if (省略方式 == mode_) return;
    mode_ = 省略方式;
    elide();
}

void 省略标签::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    elide();
}

void 省略标签::elide() {
    const int w = width();
    if (w <= 0 || full_.isEmpty()) setText(full_);
    else setText(fontMetrics().elidedText(full_, mode_, w));
}

}  // namespace velmora
