#pragma once
// The small pieces the settings area's sheets share: text from UTF-8, the
// divider, the vertical scroll area, the section heading, caption notes,
// links to web pages, and a titled section column.

#include <string_view>
#include <utility>

#include <QString>
#include <QUrl>

class QColor;
class QFont;
class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velmora::设置部件 {

inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QFrame* 分隔线(QWidget* parent);
// Vertical scroller always shown, no horizontal one, no frame; the body
// widget it holds resizes with it.
QScrollArea* 竖滚动区域(QWidget* parent, QWidget* body);
QFont 小标题字体(const QFont& base);
QFont 大标题字体(const QFont& base);
// A caption note in the secondary colour, plain text, wrapping.
QLabel* 说明文字(const QString& text, QWidget* parent);
// A link that opens its page in the browser, drawn in its palette's link
// colour and again whenever that palette changes (rich text would otherwise
// keep the colour it was first laid out with).
QLabel* 链接(const QString& title, const QUrl& url, QWidget* parent);
// A column with a heading; the caller adds the rest to the layout.
std::pair<QWidget*, QVBoxLayout*> 区域(QWidget* parent, const QString& heading, int spacing);

}  // namespace velmora::设置部件
