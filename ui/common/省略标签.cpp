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
// characters that fit, at least one at each end; none when even that is too
// wide. The end keeps about a quarter, enough to tell "_01" from "_02";
// where that cut could read like one of `其他` (another name that starts
// with the kept head and ends with the kept tail), the same characters are
// split elsewhere, nearest to that quarter first, so the part where the names
// differ stays in view; where no split can, the quarter stays.
std::optional<QString> 中间截短(const QString& text, const QString& suffix, int width,
                                const std::function<int(const QString&)>& 宽度, const QStringList& 其他) {
    const QString ellipsis(QChar(0x2026));
    const auto at = 字符边界(text);
    const qsizetype n = qsizetype(at.size()) - 1;
    const auto cutAt = [&](qsizetype head, qsizetype tail) {
        return text.left(at[size_t(head)]) + ellipsis + text.mid(at[size_t(n - tail)]) + suffix;
    };
    const auto alike = [&](qsizetype head, qsizetype tail) {
        const QString start = text.left(at[size_t(head)]), end = text.mid(at[size_t(n - tail)]) + suffix;
        return std::any_of(其他.begin(), 其他.end(), [&](const QString& o) {
            return o.size() >= start.size() + end.size() && o.startsWith(start) && o.endsWith(end);
        });
    };
    std::optional<QString> first;
    for (qsizetype kept = n - 1; kept >= 2; --kept) {
        const qsizetype quarter = std::max<qsizetype>(1, (kept + 1) / 4);
        if (!first) {
            // The largest quarter cut that fits, as long as it reads like no other.
            const QString cut = cutAt(kept - quarter, quarter);
            if (宽度(cut) > width) continue;
            if (!alike(kept - quarter, quarter)) return cut;
            first = cut;
        }
        // Then every split of these characters, nearest to the quarter first.
        for (qsizetype step = 0; step < kept; ++step)
            for (const qsizetype tail : {quarter + step, quarter - step}) {
                if (tail < 1 || tail > kept - 1 || alike(kept - tail, tail)) continue;
                const QString cut = cutAt(kept - tail, tail);
                if (宽度(cut) <= width) return cut;
            }
    }
    return first;
}

}  // namespace

QString 省略文件名(const QString& name, int width, const std::function<int(const QString&)>& 宽度,
                 const QStringList& 其他名称) {
    if (宽度(name) <= width) return name;
    // A name identical to this one cannot be told apart by any cut.
    QStringList others;
    for (const auto& o : 其他名称)
        if (o != name) others << o;
    // An extension is a last dot after the first character with one to
    // seven characters after it.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot >= 2 && name.size() - dot <= 8)
        if (auto cut = 中间截短(name.left(dot), name.mid(dot), width, 宽度, others)) return *cut;
    if (auto cut = 中间截短(name, QString(), width, 宽度, others)) return *cut;
    const QString ellipsis(QChar(0x2026));
    return 宽度(ellipsis) <= width ? ellipsis : QString();
}

QString 省略文件名(const QString& name, const QFontMetrics& fm, int width, const QStringList& 其他名称) {
    return 省略文件名(name, width, [&fm](const QString& s) { return fm.horizontalAdvance(s); }, 其他名称);
}

省略标签::省略标签(Qt::TextElideMode 省略方式, QWidget* parent) : QLabel(parent), mode_(省略方式) {
    setTextFormat(Qt::PlainText);
}

void 省略标签::按文件名省略() {
    fileName_ = true;
    elide();
}

void 省略标签::设置其他名称(const QStringList& 名称) {
    if (名称 == others_) return;
    others_ = 名称;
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
        setText(省略文件名(full_, fm, w, others_));
    } else {
        setText(fm.elidedText(full_, mode_, w));
    }
}

}  // namespace velmora
