/*
 * Shows a tracking run as a small column of text rows on a dark rounded plate. The constructor
 * builds the rows once and subscribes to the session; each notification then runs 刷新, which reads
 * the session afresh, hides rows that have nothing to say and resizes the badge. No run data is
 * kept here, so the session must outlive the badge.
 */
#include "ui/preview/views/跟踪状态徽标.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "tracking/session/跟踪会话.h"
#include "ui/common/时间码格式化工具.h"
#include "ui/common/界面字体.h"
#include "ui/preview/state/播放控制栏规则.h"

namespace velmora {

namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QLabel* 行(QWidget* parent, const QFont& font, QColor colour) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

}  // namespace

跟踪状态徽标::跟踪状态徽标(跟踪会话& 跟踪, QWidget* parent) : QWidget(parent), 跟踪_(跟踪) {
    setObjectName("trackingBadge");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    const QColor white(255, 255, 255, qRound(255 * 0.92));
    QFont caption = 界面字体::说明(font());
    caption.setBold(true);
    const QFont caption2 = 界面字体::说明二(font());
    const QFont digits = 界面字体::等宽数字(caption2);
    auto* first = new QHBoxLayout();
    first->setSpacing(5);
    状态图标_ = new QLabel(this);
    状态_ = 行(this, caption, white);
    first->addWidget(状态图标_);
    first->addWidget(状态_);
    first->addStretch(1);
    column->addLayout(first);
    阶段_ = 行(this, caption2, QColor(255, 255, 255, qRound(255 * 0.84)));
    时间_ = 行(this, digits, white);
    进度_ = 行(this, digits, white);
    用时_ = 行(this, digits, white);
    提示_ = 行(this, caption2, QColor(0xff, 0xcc, 0x00));
    for (QLabel* l : {阶段_, 时间_, 进度_, 用时_, 提示_}) column->addWidget(l);
    QObject::connect(&跟踪_.通知器(), &Notifier::changed, this, [this](int) { 刷新(); });
    刷新();
}

// Safe to repeat at any time, since each row's text or visibility is set from the session's
// present values.
void 跟踪状态徽标::刷新() {
    const auto state = 跟踪_.状态();
    const auto& progress = 跟踪_.当前进度();
    状态_->setText(q(显示文本(state)));
    const int side = 状态_->fontMetrics().height();
    if (state == 跟踪运行状态::已暂停) {
        状态图标_->setPixmap(style()->standardIcon(QStyle::SP_MediaPause).pixmap(side, side));
    } else {
        // A live dot.
        QPixmap dot(QSize(side, side) * devicePixelRatioF());
        // The pixmap is allocated in device pixels but painted in logical ones: side 16 at ratio 2
        // gives 32 by 32 pixels, with a dot 9.6 wide starting at 3.2.
        dot.setDevicePixelRatio(devicePixelRatioF());
        dot.fill(Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0x45, 0x3a));
        p.drawEllipse(QRectF(side * 0.2, side * 0.2, side * 0.6, side * 0.6));
        // The painter has to let go of the pixmap before the label takes its copy.
        p.end();
        状态图标_->setPixmap(dot);
    }
    阶段_->setVisible(progress.跟踪阶段.has_value());
    if (progress.跟踪阶段) 阶段_->setText(q(显示文本(*progress.跟踪阶段)));
    // Times from the clip's first picture, as the timeline shows them.
    const double origin = 跟踪_.当前时间线起点();
    const auto end = 跟踪_.当前结束时间();
    // Both times are relative to the origin: origin 5, current 7.5 and end 15 show as 2.5 and 10
    // seconds. A missing end is passed on as no value.
    时间_->setText(QString::fromStdString(时间码格式化工具::含毫秒(progress.当前时间 - origin) + " / " +
                                          时间码格式化工具::时分秒(end ? std::optional<double>(*end - origin) : std::nullopt)));
    QString percent = QString::fromStdString(播放控制栏规则::百分比文本(progress.百分比));
    const auto& shown = 跟踪_.当前显示帧结果();
    if (shown && shown->跟踪质量)
        percent += "  跟踪质量 " + QString::fromStdString(播放控制栏规则::百分比文本(*shown->跟踪质量));
    进度_->setText(percent);
    用时_->setText("用时 " + QString::fromStdString(跟踪_.实际用时文本()));
    // Every frame state except 跟踪中 brings up the hint; without a frame result there is none.
    const bool hint = shown && shown->帧状态 != 跟踪帧状态::跟踪中;
    提示_->setVisible(hint);
    if (hint) 提示_->setText(q(提示文本(shown->帧状态)));
    // Rows may have appeared, vanished or changed width.
    adjustSize();
}

QString 跟踪状态徽标::全部文本() const {
    QStringList rows;
    // isHidden tells whether a row itself was hidden, so the text is complete even while the badge
    // is not on screen.
    for (QLabel* l : {状态_, 阶段_, 时间_, 进度_, 用时_, 提示_})
        if (!l->isHidden()) rows << l->text();
    return rows.join('\n');
}

void 跟踪状态徽标::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    p.fillPath(path, QColor(0, 0, 0, qRound(255 * 0.58)));
}

}  // namespace velmora
