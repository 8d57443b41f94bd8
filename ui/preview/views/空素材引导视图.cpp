/*
 * Shows a centred column with a drawn film icon, a prompt and an import button, for when there is
 * no material to preview. The view does no importing itself: a click calls the action given to the
 * constructor.
 */
#include "ui/preview/views/空素材引导视图.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"

namespace velmora {

namespace {

// A small stack of film frames, drawn so that it is sharp at any scale.
QPixmap 胶片图标(int side, qreal dpr, QColor colour) {
    // Allocates physical pixels but draws in logical ones: a side of 56 at ratio 2 gives 112 by
    // 112 pixels, while the coordinates below still run from 0 to 56.
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    // This pen copies the colour before it is dimmed for the rear frames, so the front frame keeps
    // full strength. With the 0.6 alpha passed in, the rear ones get 0.36.
    QPen pen(colour, s * 0.055);
    p.setPen(pen);
    // Two frames behind, offset up and right.
    colour.setAlphaF(colour.alphaF() * 0.6);
    p.setPen(QPen(colour, s * 0.045));
    p.drawRoundedRect(QRectF(s * 0.26, s * 0.14, s * 0.62, s * 0.46), s * 0.05, s * 0.05);
    p.drawRoundedRect(QRectF(s * 0.19, s * 0.22, s * 0.62, s * 0.46), s * 0.05, s * 0.05);
    // The front frame with its sprocket holes.
    p.setPen(pen);
    const QRectF front(s * 0.1, s * 0.32, s * 0.64, s * 0.5);
    QPainterPath clear;
    clear.addRoundedRect(front, s * 0.05, s * 0.05);
    // Erases the parts of the rear frames that lie inside the front one, leaving them transparent
    // so the widget's background shows through. Normal drawing must be restored before the
    // outline.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(clear, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawRoundedRect(front, s * 0.05, s * 0.05);
    const qreal hole = s * 0.05;
    for (int i = 0; i < 5; ++i) {
        // Spreads five holes evenly between insets of 0.07 s. For s = 56 they start at 9.52 and
        // step by 6.3, so the last ends at 37.52, which is 3.92 before the frame's right edge at
        // 41.44.
        const qreal x = front.left() + s * 0.07 + i * (front.width() - s * 0.14 - hole) / 4;
        p.fillRect(QRectF(x, front.top() + s * 0.05, hole, hole), pen.color());
        p.fillRect(QRectF(x, front.bottom() - s * 0.1, hole, hole), pen.color());
    }
    return pm;
}

}  // namespace

空素材引导视图::空素材引导视图(std::function<void()> 导入动作, QWidget* parent)
    : QWidget(parent), 导入动作_(std::move(导入动作)) {
    const QColor ivory = 香槟铜配色::象牙白();
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // Together with the equal stretch after the button, this keeps the group vertically centred at
    // any height.
    column->addStretch(1);

    auto* icon = new QLabel(this);
    QColor secondary = ivory;
    secondary.setAlphaF(0.6);
    // The icon is rendered once, for the pixel ratio in force at construction.
    icon->setPixmap(胶片图标(56, devicePixelRatioF(), secondary));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto* title = new QLabel("选择或导入一个视频开始", this);
    title->setFont(界面字体::标题(title->font()));
    title->setAlignment(Qt::AlignCenter);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, ivory);
    title->setPalette(pal);
    column->addWidget(title);

    按钮_ = new QPushButton("导入素材", this);
    按钮_->setObjectName("importButton");
    QPalette bp = 按钮_->palette();
    bp.setColor(QPalette::Button, 香槟铜配色::香槟铜());
    bp.setColor(QPalette::ButtonText, 香槟铜配色::强调前景());
    按钮_->setPalette(bp);
    按钮_->setMinimumHeight(30);
    按钮_->setMinimumWidth(120);
    column->addWidget(按钮_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    QObject::connect(按钮_, &QPushButton::clicked, this, [this] {
        // An empty action is allowed; the button then does nothing.
        if (导入动作_) 导入动作_();
    });
}

}  // namespace velmora
