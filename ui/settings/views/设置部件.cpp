/*
 * Makes the shared building blocks of the settings windows: factory functions that create a widget
 * under the given parent, which owns it, and two font helpers. Most are plain setup. The link is
 * the exception, since its colour is written into its HTML: it stores address and title as
 * properties on the label, and an event filter rebuilds the HTML from them when the palette
 * changes.
 */
#include "ui/settings/views/设置部件.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/common/界面字体.h"

namespace velmora::设置部件 {

QFrame* 分隔线(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QScrollArea* 竖滚动区域(QWidget* parent, QWidget* body) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(body);
    return scroll;
}

QFont 小标题字体(const QFont& base) {
    QFont f = 界面字体::缩放(base, 1.08);
    f.setBold(true);
    return f;
}

QFont 大标题字体(const QFont& base) {
    QFont f = 界面字体::缩放(base, 1.4);
    f.setWeight(QFont::DemiBold);
    return f;
}

QLabel* 说明文字(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(界面字体::说明(parent->font()));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

namespace {

// Rebuilds the link from the label's properties, so both must be set before the first call. Title
// and address are escaped because they go into HTML. The three values are filled in by one arg
// call, so a percent sequence in the address, such as %20, is not mistaken for a placeholder.
void 写链接(QLabel* l) {
    const QString url = l->property("velmora-link-url").toString();
    const QString title = l->property("velmora-link-title").toString();
    l->setText(QStringLiteral("<a href=\"%1\" style=\"color:%3\">%2</a>")
                   .arg(url.toHtmlEscaped(), title.toHtmlEscaped(), l->palette().color(QPalette::Link).name()));
}

// Writes the link again in the new colour when the label's palette changes.
class 链接着色 : public QObject {
public:
    // The label is also the parent, so the filter is deleted with it and needs no other owner.
    explicit 链接着色(QLabel* l) : QObject(l), label_(l) { l->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == label_ && e->type() == QEvent::PaletteChange) 写链接(label_);
        // Returning false lets the label handle the event as usual.
        return false;
    }

private:
    QLabel* label_;
};

}  // namespace

QLabel* 链接(const QString& title, const QUrl& url, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setProperty("velmora-link-url", url.toString(QUrl::FullyEncoded));
    l->setProperty("velmora-link-title", title);
    写链接(l);
    new 链接着色(l);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString& u) { QDesktopServices::openUrl(QUrl(u)); });
    return l;
}

// The layout belongs to the returned widget, which the caller still has to add to a layout of its
// own. The heading is already its first item.
std::pair<QWidget*, QVBoxLayout*> 区域(QWidget* parent, const QString& heading, int spacing) {
    auto* s = new QWidget(parent);
    auto* v = new QVBoxLayout(s);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    auto* h = new QLabel(heading, s);
    h->setFont(小标题字体(parent->font()));
    v->addWidget(h);
    return {s, v};
}

}  // namespace velmora::设置部件
