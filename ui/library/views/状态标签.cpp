/*
 * Draws a task state as its title inside a tinted capsule, in a normal or a compact size. The
 * state picks the text and colour, the compact flag the font and padding. sizeHint and paintEvent
 * share labelFont() and 文本(), so the space measured matches the text drawn.
 */
#include "ui/library/views/状态标签.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"

namespace velmora {

状态标签::状态标签(任务状态 state, bool compact, QWidget* parent) : QWidget(parent), state_(state), compact_(compact) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(文本());
}

void 状态标签::设置状态(任务状态 state) {
    if (state == state_) return;
    state_ = state;
    setAccessibleName(文本());
    // Titles differ in width, so the layout must ask for the size again; the repaint alone would
    // keep the old width.
    updateGeometry();
    update();
}

QString 状态标签::文本() const {
    const auto t = 标题(state_);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

QColor 状态标签::颜色() const {
    switch (state_) {
        case 任务状态::tracking:
        case 任务状态::stabilizing:
        case 任务状态::rendering:
        case 任务状态::exporting: return QColor::fromRgb(0x0A84FF);
        case 任务状态::trackingCompleted:
        case 任务状态::completed:
        case 任务状态::exported: return QColor::fromRgb(0x30B050);
        case 任务状态::failed: return QColor::fromRgb(0xE5483D);
        default: break;
    }
    // The remaining states take the theme's foreground at 60 %, worked out on each call so that it
    // follows a theme change.
    QColor secondary = 香槟铜配色::主前景(香槟铜配色::方案(this));
    secondary.setAlphaF(0.6f);
    return secondary;
}

QFont 状态标签::labelFont() const {
    return compact_ ? 界面字体::说明二(font()) : 界面字体::说明(font());
}

QSize 状态标签::sizeHint() const {
    const QFontMetrics fm(labelFont());
    const int h = compact_ ? 6 : 8, v = compact_ ? 2 : 4;
    // The padding counts on both sides: 12 wide and 4 high when compact, otherwise 16 and 8.
    return {fm.horizontalAdvance(文本()) + 2 * h, fm.height() + 2 * v};
}

void 状态标签::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = 颜色();
    fill.setAlphaF(0.14f);
    QPainterPath capsule;
    const QRectF r = rect();
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, fill);
    p.setFont(labelFont());
    p.setPen(颜色());
    p.drawText(rect(), Qt::AlignCenter, 文本());
}

}  // namespace velmora
