/*
 * Shows a running export as a bar, a text and a cancel button on a rounded card that it paints
 * itself. It keeps no progress of its own: each change notice from the state model makes it read
 * everything again, and it hides when no export runs. The model must outlive the widget.
 */
#include "app/导出进度胶囊.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

#include "export/导出状态模型.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"

namespace velmora {

导出进度胶囊::导出进度胶囊(导出状态模型& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("export-progress"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(180);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(界面字体::等宽数字(界面字体::说明(font())));
    cancel_ = new QPushButton(QStringLiteral("取消导出"), this);
    cancel_->setObjectName(QStringLiteral("cancel-export"));
    cancel_->setFlat(true);
    // The click only asks for the cancel; the button goes away once the model no longer reports
    // that a cancel is possible.
    connect(cancel_, &QPushButton::clicked, this, [this] { state_.请求取消(); });
    row->addWidget(bar_);
    row->addWidget(text_);
    row->addWidget(cancel_);
    connect(&state_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    刷新();
}

void 导出进度胶囊::刷新() {
    // The fraction is clamped and scaled to the bar's 1000 steps, so 0.4567 shows as 457.
    bar_->setValue(int(std::lround(std::clamp(state_.百分比(), 0.0, 1.0) * 1000)));
    text_->setText(state_.文本());
    cancel_->setVisible(state_.可取消());
    setVisible(state_.正在导出());
    // The text and the button's presence change the width needed, so the size follows them.
    adjustSize();
}

void 导出进度胶囊::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half a pixel inside the edge, so the border, 1 wide, is not cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QColor fill = 香槟铜配色::卡片背景(香槟铜配色::方案(this));
    fill.setAlphaF(0.95f);
    p.fillPath(capsule, fill);
    p.setPen(QPen(香槟铜配色::边框色(香槟铜配色::方案(this)), 1));
    p.drawPath(capsule);
}

}  // namespace velmora
