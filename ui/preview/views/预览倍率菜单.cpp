/*
 * Paints a rounded button whose label follows the zoom of the shared preview state and whose menu
 * writes to that state. A menu action only changes the state; the state's notifier then runs 刷新,
 * which takes over the new label and resizes the button. sizeHint and paintEvent use the same font
 * and spacing constants and must stay in step, or the text and the chevron no longer fit the
 * button.
 */
#include "ui/preview/views/预览倍率菜单.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/界面字体.h"
#include "ui/preview/state/预览变换状态.h"

namespace velmora {

namespace {
constexpr int kPadX = 8, kPadY = 5, kGap = 4, kChevron = 7;
}

预览倍率菜单::预览倍率菜单(预览变换状态& 预览, QWidget* parent) : QToolButton(parent), 预览_(预览) {
    setObjectName("zoomMenu");
    setToolTip("预览倍率");
    setAccessibleName("预览倍率");
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(界面字体::等宽数字(界面字体::说明(font())));

    auto* menu = new QMenu(this);
    menu->addAction("适合窗口", this, [this] { 预览_.切换到适合窗口(); });
    menu->addSeparator();
    for (预览倍率选项 option : 全部预览倍率选项) {
        menu->addAction(QString::fromStdString(显示文本(option)), this,
                        [this, option] { 预览_.设置缩放倍率(倍率(option)); });
    }
    setMenu(menu);
    // The field number is ignored, so every change of the state lands here; the comparison in 刷新
    // keeps changes that leave the text alone from causing a resize.
    QObject::connect(&预览_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    刷新();
}

void 预览倍率菜单::刷新() {
    const QString text = QString::fromStdString(预览_.倍率文本());
    if (text == this->text()) return;
    setText(text);
    updateGeometry();
    adjustSize();
    update();
}

QSize 预览倍率菜单::sizeHint() const {
    const QFontMetrics fm(font());
    // A text 30 pixels wide gives 16 + 30 + 4 + 7 = 57 pixels.
    return {kPadX * 2 + fm.horizontalAdvance(text()) + kGap + kChevron, kPadY * 2 + fm.height()};
}

void 预览倍率菜单::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, QColor(0, 0, 0, qRound(255 * (underMouse() || isDown() ? 0.7 : 0.55))));
    p.setPen(Qt::white);
    const QFontMetrics fm(font());
    // QRect::right() is left + width - 1, so a 30-pixel text ends at 37 and the chevron is centred
    // at 37 + 4 + 3.5 = 44.5.
    const QRect textRect(kPadX, 0, fm.horizontalAdvance(text()), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    // The up-and-down chevron of a pop-up menu.
    const double x = textRect.right() + kGap + kChevron / 2.0, cy = height() / 2.0;
    QPen pen(Qt::white, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawPolyline(QPolygonF({{x - 3, cy - 1.5}, {x, cy - 4.5}, {x + 3, cy - 1.5}}));
    p.drawPolyline(QPolygonF({{x - 3, cy + 1.5}, {x, cy + 4.5}, {x + 3, cy + 1.5}}));
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}

}  // namespace velmora
