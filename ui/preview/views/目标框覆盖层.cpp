/*
 * Lies over the displayed picture, translates widget positions into picture points, and passes
 * input to 控制器_, which decides what it means. Painting goes the other way: the controller supplies
 * the items and the overlay scales them to the screen. A change in the preview state moves and
 * repaints the overlay, while a change in the edit state only repaints it. 同步几何 has to follow a
 * resize of the parent too, because the geometry is cut to the parent.
 */
#include "ui/preview/views/目标框覆盖层.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "ui/common/香槟铜配色.h"
#include "ui/preview/views/预览交互层.h"

namespace velmora {

namespace {

bool 是删除键(int key) { return key == Qt::Key_Backspace || key == Qt::Key_Delete; }

QRectF 矩形(const 预览矩形& r) { return QRectF(r.x, r.y, r.宽, r.高); }

}  // namespace

目标框覆盖层::目标框覆盖层(预览变换状态& 预览, 目标框交互状态& 编辑, 临时平移按键状态& 按键,
                           const 快捷键管理器* 快捷键, 目标框手势控制器::动作 a, QWidget* parent)
    : QWidget(parent), 预览_(预览), 控制器_(预览, 编辑, 按键, 快捷键, std::move(a)) {
    setObjectName(QStringLiteral("target-box-overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves would arrive only with a button held and the cursor could not change
    // on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QObject::connect(&预览.notifier(), &Notifier::changed, this, [this](int) { 同步几何(); });
    QObject::connect(&编辑.notifier(), &Notifier::changed, this, [this](int) { update(); });
}

// The rectangle is rounded outward to whole pixels and then cut to the parent, so its corner can
// differ from the picture's origin. The repaint is unconditional because panning a picture larger
// than the parent can leave the geometry unchanged while the boxes move.
void 目标框覆盖层::同步几何() {
    const 预览点 o = 预览_.显示原点();
    const 预览大小 d = 预览_.显示尺寸();
    QRect r = QRectF(o.x, o.y, d.宽, d.高).toAlignedRect();
    if (parentWidget()) r = r.intersected(parentWidget()->rect());
    if (r != geometry()) setGeometry(r);
    update();
}

// Goes through parent coordinates because the overlay may be cut. With the origin at x = -100,
// zoom 2 and the overlay's left edge at 0, local x = 0 gives (0 + 100) / 2 = 50. A zoom that is
// zero, negative or NaN yields {0, 0} instead of a division.
预览点 目标框覆盖层::覆盖层点(const QPointF& 本地) const {
    const 预览点 o = 预览_.显示原点();
    const double z = 预览_.当前倍率();
    const QPointF a = 本地 + QPointF(geometry().topLeft());
    if (!(z > 0)) return {0, 0};
    return {(a.x() - o.x) / z, (a.y() - o.y) / z};
}

// The inverse of 覆盖层点 for a positive zoom; both must use the same origin and geometry.
QPointF 目标框覆盖层::本地点(预览点 p) const {
    const 预览点 o = 预览_.显示原点();
    const double z = 预览_.当前倍率();
    return QPointF(o.x + p.x * z, o.y + p.y * z) - QPointF(geometry().topLeft());
}

// Accepting ShortcutOverride makes Qt send the key on as an ordinary press, which keyPressEvent
// then handles, instead of triggering the shortcut.
bool 目标框覆盖层::event(QEvent* e) {
    // Keys this overlay handles itself go to it, not to a window shortcut.
    if (e->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if ((key == Qt::Key_Escape && 控制器_.可取消()) || (是删除键(key) && 控制器_.有选中())) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void 目标框覆盖层::paintEvent(QPaintEvent*) {
    const auto items = 控制器_.绘制内容();
    if (items.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in the overlay's own points, so lines and handles scale with the zoom.
    const QPointF origin = 本地点({0, 0});
    p.translate(origin);
    const double z = 预览_.当前倍率();
    p.scale(z, z);
    // Combined with the zoom already set, the projection applies first: a point is projected
    // within the picture, then scaled, then moved to the origin.
    if (画面投影)
        if (const auto t = 画面投影()) p.setTransform(*t, true);
    const QColor accent = 香槟铜配色::强调色(香槟铜配色::方案(this));
    using K = 目标框绘制项::种类;
    for (const auto& item : items) {
        QPen pen(accent);
        p.setBrush(Qt::NoBrush);
        if (item.类型 == K::跟踪四边形) {
            pen.setWidthF(1.5);
            p.setPen(pen);
            QPolygonF poly;
            for (const auto& pt : item.点) poly << QPointF(pt.x, pt.y);
            p.drawPolygon(poly);
            continue;
        }
        pen.setWidthF(item.选中 ? 2 : 1.5);
        // Qt measures dashes in pen widths, so dividing keeps them 5 long with gaps of 4 at either
        // width; a width of 2 gives the pattern 2.5 and 2.
        if (item.虚线) pen.setDashPattern({5 / pen.widthF(), 4 / pen.widthF()});
        p.setPen(pen);
        const QRectF r = 矩形(item.矩形);
        p.drawRoundedRect(r, 3, 3);
        // Only a selected target box gets handles: 8 by 8 squares centred on its corners, so they
        // reach 4 points beyond it.
        if (item.类型 == K::目标框 && item.选中) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            for (const QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                p.drawRoundedRect(QRectF(c.x() - 4, c.y() - 4, 8, 8), 1.5, 1.5);
        }
    }
}

void 目标框覆盖层::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    控制器_.按下(覆盖层点(e->position()), 1, e->modifiers() & Qt::AltModifier);
    更新光标(e->position());
    update();
}

// Qt delivers this event in place of the second press, so the click count of 2 is passed from
// here.
void 目标框覆盖层::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    控制器_.按下(覆盖层点(e->position()), 2, e->modifiers() & Qt::AltModifier);
    update();
}

void 目标框覆盖层::mouseMoveEvent(QMouseEvent* e) {
    // Updated before the drag step, so pressing or releasing Alt in mid-drag already counts for
    // this move.
    控制器_.修饰键变化(e->modifiers() & Qt::AltModifier);
    if (e->buttons() & Qt::LeftButton) {
        控制器_.拖动(覆盖层点(e->position()));
        update();
    }
    更新光标(e->position());
}

void 目标框覆盖层::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    控制器_.抬起(覆盖层点(e->position()));
    更新光标(e->position());
    update();
}

void 目标框覆盖层::wheelEvent(QWheelEvent* e) {
    控制器_.滚轮(滚轮缩放步长(*e), 覆盖层点(e->position()));
    e->accept();
}

void 目标框覆盖层::keyPressEvent(QKeyEvent* e) {
    // When 删除键 reports that it did nothing, the key falls through to the base class, which leaves
    // it for the parent.
    if (是删除键(e->key()) && 控制器_.删除键()) {
        update();
        return;
    }
    if (e->key() == Qt::Key_Escape && 控制器_.可取消()) {
        控制器_.取消();
        update();
        return;
    }
    QWidget::keyPressEvent(e);
}

void 目标框覆盖层::contextMenuEvent(QContextMenuEvent* e) {
    const auto target = 控制器_.菜单目标(覆盖层点(e->pos()));
    // Ignoring the event lets the parent offer its own menu where there is no target.
    if (!target) {
        e->ignore();
        return;
    }
    update();
    if (菜单_) 菜单_->close();
    菜单_ = new QMenu(this);
    菜单_->setObjectName(QStringLiteral("target-box-menu"));
    菜单_->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(菜单_, &QObject::destroyed, this, [this] { 菜单_ = nullptr; });
    // The target is captured by value because popup() returns at once and the choice is made after
    // this handler has ended.
    QObject::connect(菜单_->addAction(QStringLiteral("删除目标框")), &QAction::triggered, this,
                     [this, t = *target] {
                         控制器_.删除(t);
                         update();
                     });
    菜单_->popup(e->globalPos());
}

void 目标框覆盖层::更新光标(const QPointF& 本地) { setCursor(Qt光标(控制器_.光标(覆盖层点(本地)))); }

}  // namespace velmora
