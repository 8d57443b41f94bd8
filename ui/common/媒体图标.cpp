/*
 * Draws four player symbols through an icon engine that repeats the vector drawing for each
 * request instead of scaling a stored bitmap. The palette overload picks two colours and passes
 * them to the colour overload, which wraps the engine in a QIcon. The engine keeps the colours by
 * value, so an icon does not follow later palette changes.
 */
#include "ui/common/媒体图标.h"

#include <algorithm>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace velmora {

namespace {

// The shapes in a 16 x 16 box.
void 画(QPainter& p, 媒体图标 kind, const QColor& c) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    switch (kind) {
        case 媒体图标::播放:
            path.moveTo(4.5, 2.5), path.lineTo(13.5, 8), path.lineTo(4.5, 13.5), path.closeSubpath();
            p.setPen(QPen(c, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(c);
            p.drawPath(path);
            return;
        case 媒体图标::暂停:
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(3.5, 2.5, 3, 11), 0.8, 0.8);
            p.drawRoundedRect(QRectF(9.5, 2.5, 3, 11), 0.8, 0.8);
            return;
        case 媒体图标::上一帧:
        case 媒体图标::下一帧: {
            // A bar at the end it steps to, and an outlined triangle pointing there.
            const bool back = kind == 媒体图标::上一帧;
            // Both steps share the backward coordinates, mirrored in the 16-wide box for the
            // forward one: the bar at 3 moves to 13, and the triangle's tip from 5.5 to 10.5.
            const auto x = [back](double v) { return back ? v : 16 - v; };
            p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(x(3), 3), QPointF(x(3), 13));
            path.moveTo(x(13), 3.5), path.lineTo(x(5.5), 8), path.lineTo(x(13), 12.5), path.closeSubpath();
            p.drawPath(path);
            return;
        }
    }
}

class 媒体图标引擎 : public QIconEngine {
public:
    媒体图标引擎(媒体图标 kind, QColor normal, QColor disabled) : kind_(kind), normal_(normal), disabled_(disabled) {}

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const double side = std::min(rect.width(), rect.height());
        p->save();
        // Centres the largest square that fits: a 40 x 24 rectangle gives side 24, a shift of 8 to
        // the right and a scale of 1.5.
        p->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        p->scale(side / 16, side / 16);
        画(*p, kind_, mode == QIcon::Disabled ? disabled_ : normal_);
        p->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new QPixmap has undefined content, so it is cleared before the symbol is painted.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new 媒体图标引擎(kind_, normal_, disabled_); }

private:
    媒体图标 kind_;
    QColor normal_, disabled_;
};

}  // namespace

QIcon 媒体图标绘制(媒体图标 kind, const QColor& normal, const QColor& disabled) {
    return QIcon(new 媒体图标引擎(kind, normal, disabled));
}

QIcon 媒体图标绘制(媒体图标 kind, const QPalette& palette) {
    return 媒体图标绘制(kind, palette.color(QPalette::Active, QPalette::ButtonText),
                        palette.color(QPalette::Disabled, QPalette::ButtonText));
}

}  // namespace velmora
