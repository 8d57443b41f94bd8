#include "ui/common/省略标签.h"

#include <algorithm>

#include <optional>
#include <vector>

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QResizeEvent>

#include "ui/common/提示框.h"

namespace velmora {

namespace {

// Where the user-perceived characters of `s` begin, and its end.
std::vector<qsizetype> 字符边界(const QString& s) {
    std::vector<qsizetype> at;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    for (qsizetype p = 0; p >= 0 && p <= s.size(); p = f.toNextBoundary()) at.push_back(p);
    if (at.empty() || at.back() != s.size()) at.push_back(s.size());
    return at;
}

// `text` with its middle cut to fit `width`, followed by `suffix`; the most
// characters that fit, at least one at each end; none when even that is too wide.
std::optional<QString> 中间截短(const QString& text, const QString& suffix, int width,
                                const std::function<int(const QString&)>& 宽度) {
    const QString ellipsis(QChar(0x2026));
    const auto at = 字符边界(text);
    const qsizetype n = qsizetype(at.size()) - 1;
    for (qsizetype kept = n - 1; kept >= 2; --kept) {
        // The end keeps about a quarter: enough to tell "_01" from "_02".
        const qsizetype tail = std::max<qsizetype>(1, (kept + 1) / 4);
        const qsizetype head = kept - tail;
        const QString cut = text.left(at[size_t(head)]) + ellipsis + text.mid(at[size_t(n - tail)]) + suffix;
        if (宽度(cut) <= width) return cut;
    }
    return std::nullopt;
}

}  // namespace

QString 省略文件名(const QString& name, int width, const std::function<int(const QString&)>& 宽度) {
    if (宽度(name) <= width) return name;
    // An extension is a last dot after the first character with one to
    // seven characters after it.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot >= 2 && name.size() - dot <= 8)
        if (auto cut = 中间截短(name.left(dot), name.mid(dot), width, 宽度)) return *cut;
    if (auto cut = 中间截短(name, QString(), width, 宽度)) return *cut;
    const QString ellipsis(QChar(0x2026));
    return 宽度(ellipsis) <= width ? ellipsis : QString();
}

QString 省略文件名(const QString& name, const QFontMetrics& fm, int width) {
    return 省略文件名(name, width, [&fm](const QString& s) { return fm.horizontalAdvance(s); });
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

void 省略标签::设置换行(bool 换行) {
    if (换行 == wrap_) return;
    wrap_ = 换行;
    setWordWrap(换行);
    elide();
}

void 省略标签::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    elide();
}

void 省略标签::elide() {
    const int w = width();
    const QFontMetrics fm = fontMetrics();
    if (wrap_ || w <= 0 || full_.isEmpty() || fm.horizontalAdvance(full_) <= w) {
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
