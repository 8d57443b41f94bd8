/*
 * Paints the centre guides first and the frame over them, so the corner fill and the outline cover
 * the guides where they meet.
 */
#include "ui/preview/views/预览参考线层.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

预览参考线层::预览参考线层(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void 预览参考线层::设置显示参考线(bool on) {
    if (参考线_ == on) return;
    参考线_ = on;
    update();
}

void 预览参考线层::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (参考线_) {
        QPen pen(QColor(255, 255, 255, qRound(255 * 0.38)), 1);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Dash lengths count in pen widths; at width 1 they are 4 pixels on, 4 off.
        pen.setDashPattern({4, 4});
        p.setPen(pen);
        p.drawLine(QPointF(0, r.height() / 2), QPointF(r.width(), r.height() / 2));
        p.drawLine(QPointF(r.width() / 2, 0), QPointF(r.width() / 2, r.height()));
    }
    // Corners in the surrounding colour, then the outline inside the border.
    QPainterPath outside;
    outside.addRect(r);
    QPainterPath inside;
    inside.addRoundedRect(r, 圆角半径, 圆角半径);
    // The subtraction leaves just the four corner areas, so the fill does not cover the picture.
    p.fillPath(outside.subtracted(inside), palette().color(QPalette::Window));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    p.setPen(QPen(line, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1-pixel line whole inside the widget; the radius shrinks with
    // it, 8 to 7.5, to follow the same curve.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 圆角半径 - 0.5, 圆角半径 - 0.5);
}

}  // namespace velmora
