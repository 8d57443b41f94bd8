#include "ui/common/省略标签.h"

#include <algorithm>

#include <QFontMetrics>
#include <QResizeEvent>

#include "ui/common/提示框.h"

namespace velmora {

QString 省略文件名(const QString& name, const QFontMetrics& fm, int width) {
    if (fm.horizontalAdvance(name) <= width) return name;
    // An extension is a last dot after the first character with one to
    // seven characters after it.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot >= 2 && name.size() - dot <= 8) {
        const QString ext = name.mid(dot);
        const QString stem = fm.elidedText(name.left(dot), Qt::ElideRight, width - fm.horizontalAdvance(ext));
        // Keep the extension only while some of the stem still shows.
        if (stem.size() >= 2) return stem + ext;
    }
    return fm.elidedText(name, Qt::ElideMiddle, width);
}

省略标签::省略标签(Qt::TextElideMode 省略方式, QWidget* parent) : QLabel(parent), mode_(省略方式) {
    setTextFormat(Qt::PlainText);
}

void 省略标签::按文件名省略() {
    fileName_ = true;
    elide();
}

void 省略标签::设置全文(const QString& 文本) { 设置全文(文本, 0); }

void 省略标签::设置全文(const QString& 文本, qsizetype 保留尾部长度) {
    full_ = 文本;
    tail_ = std::clamp<qsizetype>(保留尾部长度, 0, 文本.size());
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
    const QFontMetrics fm = fontMetrics();
    if (w <= 0 || full_.isEmpty() || fm.horizontalAdvance(full_) <= w) {
        setText(full_);
    } else if (tail_ > 0) {
        const QString tail = full_.right(tail_);
        const int room = w - fm.horizontalAdvance(tail);
        setText((room > 0 ? fm.elidedText(full_.left(full_.size() - tail_), mode_, room) : QString()) + tail);
    } else if (fileName_) {
        setText(省略文件名(full_, fm, w));
    } else {
        setText(fm.elidedText(full_, mode_, w));
    }
}

}  // namespace velmora
