/*
 * Builds a centred column of icon, title, hint and flat button; a click on the button runs the
 * callback given to the constructor. The hint and button colours come from the current scheme, and
 * 刷新颜色 finds both widgets by object name to set them, once at the end of construction and again on
 * each palette change. Those names must therefore match in both places.
 */
#include "ui/library/views/空素材库视图.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"

namespace velmora {

空素材库视图::空素材库视图(std::function<void()> 导入动作, QWidget* parent)
    : QWidget(parent), 导入动作_(std::move(导入动作)) {
    auto* col = new QVBoxLayout(this);
    col->setSpacing(10);
    col->addSpacing(20);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("empty-library-icon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogNewFolder).pixmap(28, 28));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("还没有素材"), this);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* hint = new QLabel(QStringLiteral("点击导入或拖入视频文件"), this);
    hint->setObjectName(QStringLiteral("empty-library-hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(界面字体::说明(hint->font()));
    col->addWidget(hint);
    auto* link = new QPushButton(QStringLiteral("导入素材"), this);
    link->setObjectName(QStringLiteral("empty-library-import"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QPushButton::clicked, this, [this] {
        if (导入动作_) 导入动作_();
    });
    col->addWidget(link, 0, Qt::AlignHCenter);
    // The stretch takes the spare height, so the column stays at the top.
    col->addStretch(1);
    刷新颜色();
}

// Palettes are set on the children, not on this widget; setting its own would raise PaletteChange
// here again and recurse through changeEvent.
void 空素材库视图::刷新颜色() {
    const auto s = 香槟铜配色::方案(this);
    QColor secondary = 香槟铜配色::主前景(s);
    secondary.setAlphaF(0.6f);
    if (auto* hint = findChild<QLabel*>(QStringLiteral("empty-library-hint"))) {
        QPalette p = hint->palette();
        p.setColor(QPalette::WindowText, secondary);
        hint->setPalette(p);
    }
    if (auto* link = findChild<QPushButton*>(QStringLiteral("empty-library-import"))) {
        QPalette p = link->palette();
        p.setColor(QPalette::ButtonText, 香槟铜配色::主前景(s));
        link->setPalette(p);
    }
}

void 空素材库视图::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange) 刷新颜色();
    QWidget::changeEvent(e);
}

}  // namespace velmora
