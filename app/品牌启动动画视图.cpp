/*
 * Draws the launch sequence from the coordinator's current values on a child widget laid over the
 * window. Showing the widget starts the coordinator and a repaint timer; ticks and change notices
 * only ask for an update, and the paint pass then reads the values afresh and applies them to the
 * still rectangles of the layout. When the coordinator reports its end, the widget stops the
 * timer, hides and deletes itself. Hiding for another reason ends the coordinator too. The
 * coordinator is held by reference and must outlive the widget.
 */
#include "app/品牌启动动画视图.h"

#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSettings>

#include "app/state/品牌启动动画协调器.h"
#include "ui/settings/state/减少动态效果.h"

namespace velmora {

namespace {

using V = 启动动画值;

QColor 颜色(启动颜色 c, double alpha = 1) { return QColor(c.r, c.g, c.b, int(std::lround(255 * std::clamp(alpha, 0.0, 1.0)))); }

// The four corner marks of a w x h rectangle in its own space.
QPainterPath 角标(double w, double h) {
    // Both lengths scale with the frame: 320 x 180 gives arms of 27.2 across and 28.8 down. Each
    // mark runs through its corner in one stroke, so the pen's join forms the corner.
    const double L = 0.085 * w, arm = 0.16 * h;
    QPainterPath p;
    p.moveTo(0, arm), p.lineTo(0, 0), p.lineTo(L, 0);
    p.moveTo(w - L, 0), p.lineTo(w, 0), p.lineTo(w, arm);
    p.moveTo(w, h - arm), p.lineTo(w, h), p.lineTo(w - L, h);
    p.moveTo(L, h), p.lineTo(0, h), p.lineTo(0, h - arm);
    return p;
}

// Sizes are in points, which are Qt's logical pixels here: a point size
// would be scaled again by the screen's 96/72 and draw a third too large.
QFont 品牌字体(const QFont& base, int pt, QFont::Weight weight, double tracking) {
    QFont f = base;
    f.setPixelSize(pt);
    f.setWeight(weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

}  // namespace

品牌启动布局 品牌启动动画视图::布局(QSizeF size, const QFont& base) {
    品牌启动布局 out;
    out.名称字体 = 品牌字体(base, 32, QFont::DemiBold, 1.2);
    out.副标题字体 = 品牌字体(base, 13, QFont::Normal, 3);
    const double W = size.width(), H = size.height();
    // The column: the viewfinder, 28 points, the brand block; centred.
    const double fw = 启动取景框宽度(W), fh = fw * 9.0 / 16.0;
    const double nameH = QFontMetricsF(out.名称字体).height(), subH = QFontMetricsF(out.副标题字体).height();
    const double brandH = nameH + 8 + 1.5 + 8 + subH;
    // The heights come from the fonts' metrics. With a 320 x 180 viewfinder and text rows of 40
    // and 18, the brand block is 75.5 high and the column 283.5, so a height of 600 puts the top
    // at 158.25. An overlay lower than the column makes this negative, and the column then
    // overflows equally above and below.
    const double top = (H - (fh + 28 + brandH)) / 2;
    out.取景框 = QRectF((W - fw) / 2, top, fw, fh);
    // The text rows span the whole width; paintEvent centres the words inside them.
    out.名称 = QRectF(0, top + fh + 28, W, nameH);
    out.分隔线 = QRectF(W / 2 - 17, out.名称.bottom() + 8, 34, 1.5);
    out.副标题 = QRectF(0, out.分隔线.bottom() + 8, W, subH);
    return out;
}

品牌启动动画视图::品牌启动动画视图(品牌启动动画协调器& coordinator, QWidget* window) : QWidget(window), c_(coordinator) {
    setObjectName(QStringLiteral("launch-overlay"));
    setAccessibleName(QStringLiteral("Velmora 精准锁定启动画面"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setGeometry(window->rect());
    // No layout manages the overlay, so it learns of the window's new size through this filter.
    window->installEventFilter(this);
    raise();
    ticks_.setInterval(重绘间隔毫秒);
    connect(&ticks_, &QTimer::timeout, this, [this] { update(); });
    connect(&c_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 品牌启动动画协调器::已完成字段 && c_.已完成()) 结束后移除();
        else update();
    });
    // A coordinator that is already finished may send no further notice. The removal is queued so
    // that it runs from the event loop, after construction is over.
    if (c_.已完成()) QMetaObject::invokeMethod(this, [this] { 结束后移除(); }, Qt::QueuedConnection);
}

bool 品牌启动动画视图::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parent() && e->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    // The resize is only observed; passing it on leaves the window's own handling intact.
    return QWidget::eventFilter(watched, e);
}

void 品牌启动动画视图::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    c_.开始(减少动态效果生效(QSettings()));
    // The start can leave the sequence finished already, and then no ticks are needed.
    if (!c_.已完成()) ticks_.start();
}

void 品牌启动动画视图::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    ticks_.stop();
    c_.结束();
}

// Deletion is deferred because this can run inside the coordinator's notifier, which is still
// calling into this object.
void 品牌启动动画视图::结束后移除() {
    ticks_.stop();
    hide();
    deleteLater();
}

void 品牌启动动画视图::paintEvent(QPaintEvent*) {
    ++paints_;
    const double W = width(), H = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // setOpacity replaces the value instead of multiplying it, so the groups below multiply by
    // p.opacity() themselves: 0.5 overall and 0.8 for the frame give 0.4. Each save needs its
    // restore, or one group's opacity and offset would leak into the next.
    p.setOpacity(c_.显示值(V::整体透明度));
    p.fillRect(rect(), 颜色(启动背景色));

    const 品牌启动布局 layout = 布局(size(), font());
    const double fw = layout.取景框.width(), fh = layout.取景框.height();

    // Viewfinder group.
    p.save();
    p.setOpacity(p.opacity() * c_.显示值(V::画框显现));
    // From here the origin is the viewfinder's top left corner, so the marks and the centre move
    // with its swing.
    p.translate(layout.取景框.x() + c_.显示值(V::画框X), layout.取景框.y() + c_.显示值(V::画框Y));
    p.setPen(QPen(颜色(启动铜色, 0.78), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0, 0, fw, fh), 9, 9);
    const double g = c_.显示值(V::参考线收束);
    {
        p.save();
        // The corner marks start at 35 percent of the group's opacity and reach all of it when g
        // is 1.
        p.setOpacity(p.opacity() * (0.35 + 0.65 * g));
        p.setPen(QPen(颜色(启动亮铜色), 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.drawPath(角标(fw, fh));
        p.restore();
    }
    const QPointF c(fw / 2, fh / 2);
    {
        p.save();
        p.setOpacity(p.opacity() * g);
        p.setPen(Qt::NoPen);
        p.setBrush(颜色(启动铜色, 0.78));
        // The guide lines close in from both sides: 14 points out at g = 0, 7 at 0.5, and at g = 1
        // their inner ends touch the ring of radius 8.
        const double shift = 14 * (1 - g);
        p.drawRoundedRect(QRectF(c.x() - 8 - 34 - shift, c.y() - 0.5, 34, 1), 0.5, 0.5);
        p.drawRoundedRect(QRectF(c.x() + 8 + shift, c.y() - 0.5, 34, 1), 0.5, 0.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(颜色(启动亮铜色), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawEllipse(c, 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(颜色(启动亮铜色));
        p.drawEllipse(c, 1.25, 1.25);
        p.restore();
    }
    if (const double lock = c_.显示值(V::锁定显现); lock > 0) {
        p.save();
        QRadialGradient glow(c, 31);
        // The glow carries lock in its own alpha because it is drawn before the opacity is
        // lowered; at lock = 0.5 its centre has alpha 0.08.
        glow.setColorAt(0, 颜色(启动铜色, lock * 0.16));
        glow.setColorAt(1, 颜色(启动铜色, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 31, 31);
        p.setOpacity(p.opacity() * lock);
        QPen dashed(颜色(启动亮铜色, 0.72), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths; with a width of 1 this is 2 points on and 4 off.
        dashed.setDashPattern({2, 4});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 21, 21);
        p.setPen(Qt::NoPen);
        p.setBrush(颜色(启动亮铜色));
        p.drawRect(QRectF(c.x() - 0.5, c.y() - 29, 1, 58));
        p.drawRect(QRectF(c.x() - 29, c.y() - 0.5, 58, 1));
        p.drawEllipse(c, 1.5, 1.5);
        p.restore();
    }
    p.restore();

    // Brand block, rising 5 points while it fades in.
    if (const double brand = c_.显示值(V::品牌显现); brand > 0) {
        p.save();
        p.setOpacity(p.opacity() * brand);
        p.translate(0, (1 - brand) * 5);
        p.setFont(layout.名称字体);
        p.setPen(颜色(启动字色));
        p.drawText(layout.名称, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Velmora"));
        p.setPen(Qt::NoPen);
        p.setBrush(颜色(启动铜色, 0.8));
        p.drawRoundedRect(layout.分隔线, 0.75, 0.75);
        p.setFont(layout.副标题字体);
        p.setPen(颜色(启动字色, 0.72));
        p.drawText(layout.副标题, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("视频稳定器"));
        p.restore();
    }

    // Particles, on the overlay's own clock.
    const bool reduced = c_.减少动态效果();
    // With reduced motion the time is fixed, so repeated repaints do not move the particles along.
    const double t = reduced ? 1.75 : c_.已过秒数();
    p.setPen(Qt::NoPen);
    for (const auto& d : 计算粒子绘制(c_.粒子(), reduced, c_.显示值(V::画框显现), W, H, t)) {
        const QRectF dot(d.x - d.尺寸 / 2, d.y - d.尺寸 / 2, d.尺寸, d.尺寸);
        // The halo reaches 1.2 points beyond the dot on each side and goes first, so the dot lies
        // on top; a dot of 3 gets a halo of 5.4.
        if (d.光晕) {
            p.setBrush(颜色(d.颜色, d.透明度 * 0.16));
            p.drawEllipse(dot.adjusted(-1.2, -1.2, 1.2, 1.2));
        }
        p.setBrush(颜色(d.颜色, d.透明度));
        p.drawEllipse(dot);
    }
}

}  // namespace velmora
