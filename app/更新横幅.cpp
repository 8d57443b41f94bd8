/*
 * Shows the version that the update service has found on its own, with its notes, as a card in the
 * parent's top right corner. The service holds the state: the buttons only call it, and each
 * change notice makes the banner read the found version again and show, fill and place itself, or
 * hide. The service must outlive the banner.
 */
#include "app/更新横幅.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/state/官网更新服务.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"

namespace velmora {

更新横幅::更新横幅(官网更新服务& service, QWidget* parent) : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("update-auto-banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    headline_ = new QLabel(this);
    headline_->setTextFormat(Qt::PlainText);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    headline_->setFont(bold);
    notes_ = new QLabel(this);
    // Plain text keeps markup in the release notes from being interpreted.
    notes_->setTextFormat(Qt::PlainText);
    notes_->setWordWrap(true);
    notes_->setMaximumWidth(360);
    notes_->setFont(界面字体::说明(font()));
    texts->addWidget(headline_);
    texts->addWidget(notes_);
    row->addLayout(texts);
    auto* download = new QPushButton(QStringLiteral("前往下载页"), this);
    connect(download, &QPushButton::clicked, this, [this] { service_.打开下载页(); });
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setFlat(true);
    // The click does not hide the banner itself; it hides when a notice finds no version left to
    // show.
    connect(close, &QPushButton::clicked, this, [this] { service_.关闭自动提示(); });
    row->addWidget(download, 0, Qt::AlignTop);
    row->addWidget(close, 0, Qt::AlignTop);
    connect(&service_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    刷新();
}

void 更新横幅::刷新() {
    const auto& found = service_.自动发现版本();
    setVisible(found.has_value());
    // With no version there is nothing to read, and the old texts stay on the hidden labels.
    if (!found) return;
    headline_->setText(QStringLiteral("发现新版本 ") + found->version + QStringLiteral("（build ") +
                       QString::number(found->build) + QStringLiteral("）"));
    notes_->setText(found->releaseNotes);
    // The size must be settled before the move, which uses the width: a banner 500 wide in a
    // parent of 1200 goes to x = 684.
    adjustSize();
    if (parentWidget()) move(parentWidget()->width() - width() - 16, 16);
    raise();
}

void 更新横幅::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The inset of 1 leaves room for the border, which is drawn half outside the path.
    card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    p.fillPath(card, 香槟铜配色::卡片背景(香槟铜配色::方案(this)));
    p.setPen(QPen(香槟铜配色::边框色(香槟铜配色::方案(this)), 1));
    p.drawPath(card);
}

}  // namespace velmora
