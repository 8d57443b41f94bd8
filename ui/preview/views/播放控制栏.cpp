/*
 * Lays out one row with the transport buttons, the current and total time and a status text, and
 * rereads all of it from the player and the tracking session when one of them notifies. A click
 * only calls the player; the bar changes when the player's notification leads back to 刷新. The
 * playhead has a notifier of its own that leads to 刷新时间码, so its movement refreshes a single
 * label. While tracking runs, its progress takes the place of the buttons.
 */
#include "ui/preview/views/播放控制栏.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "tracking/session/跟踪会话.h"
#include "ui/common/媒体图标.h"
#include "ui/common/时间码格式化工具.h"
#include "ui/common/界面字体.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/播放控制栏规则.h"

namespace velmora {

namespace {

QFont 等宽数字字体(const QWidget* w, double scale) { return 界面字体::等宽数字(界面字体::缩放(w->font(), scale)); }

// A palette role rather than a fixed colour, so the label follows an appearance change; at scale 1
// the font is left alone.
void 次要样式(QLabel* label, double scale = 1.0) {
    label->setForegroundRole(QPalette::PlaceholderText);
    if (scale != 1.0) label->setFont(界面字体::缩放(label->font(), scale));
}

// Makes the button without a symbol, which 刷新图标 draws later. Having no text, it gives its tip as
// the accessible name, and with tab focus a click leaves the keyboard focus where it was.
QToolButton* 图标按钮(QWidget* parent, const QString& tip, const char* name) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

constexpr double kCaption = 0.9;

}  // namespace

// 跟踪 may be null: the bar then has no tracking state or error to show.
播放控制栏::播放控制栏(播放器状态& 播放器, 跟踪会话* 跟踪, QWidget* parent)
    : QWidget(parent), 播放器_(播放器), 跟踪_(跟踪) {
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);

    按钮组_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(按钮组_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    上一帧_ = 图标按钮(按钮组_, "上一帧", "previousFrame");
    播放_ = 图标按钮(按钮组_, "播放 / 暂停", "playPause");
    下一帧_ = 图标按钮(按钮组_, "下一帧", "nextFrame");
    buttons->addWidget(上一帧_);
    buttons->addWidget(播放_);
    buttons->addWidget(下一帧_);
    row->addWidget(按钮组_);

    跟踪组_ = new QWidget(this);
    auto* tracking = new QHBoxLayout(跟踪组_);
    tracking->setContentsMargins(0, 0, 0, 0);
    tracking->setSpacing(8);
    跟踪图标_ = new QLabel(跟踪组_);
    跟踪图标_->setFixedWidth(18);
    跟踪状态_ = new QLabel(跟踪组_);
    跟踪阶段_ = new QLabel(跟踪组_);
    跟踪进度_ = new QLabel(跟踪组_);
    次要样式(跟踪状态_);
    次要样式(跟踪阶段_, kCaption);
    次要样式(跟踪进度_);
    // Digits of equal width keep the percentage from jittering as it counts.
    跟踪进度_->setFont(等宽数字字体(this, kCaption));
    for (QWidget* w : {static_cast<QWidget*>(跟踪图标_), static_cast<QWidget*>(跟踪状态_),
                       static_cast<QWidget*>(跟踪阶段_), static_cast<QWidget*>(跟踪进度_)})
        tracking->addWidget(w);
    row->addWidget(跟踪组_);

    时间码_ = new QLabel(this);
    时间码_->setObjectName("currentTime");
    时间码_->setFont(等宽数字字体(this, 0.95));
    // Room kept for the running time, so that the slash and the duration stay put while the text
    // fits.
    时间码_->setMinimumWidth(110);
    时间码_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(时间码_);
    auto* slash = new QLabel("/", this);
    次要样式(slash);
    row->addWidget(slash);
    总时长_ = new QLabel(this);
    总时长_->setObjectName("duration");
    总时长_->setFont(等宽数字字体(this, 0.95));
    次要样式(总时长_);
    row->addWidget(总时长_);

    row->addStretch(1);  // the timeline under the bar seeks

    加载指示_ = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator that shows no percentage.
    加载指示_->setRange(0, 0);
    加载指示_->setTextVisible(false);
    加载指示_->setFixedWidth(60);
    加载指示_->setMaximumHeight(8);
    加载指示_->setToolTip("正在加载视频");
    row->addWidget(加载指示_);
    状态文本_ = new QLabel(this);
    状态文本_->setObjectName("status");
    状态文本_->setTextFormat(Qt::PlainText);   // error texts are not ours
    次要样式(状态文本_, kCaption);
    row->addWidget(状态文本_);

    QObject::connect(上一帧_, &QToolButton::clicked, this, [this] { 播放器_.上一帧(); });
    QObject::connect(播放_, &QToolButton::clicked, this, [this] { 播放器_.切换播放暂停(); });
    QObject::connect(下一帧_, &QToolButton::clicked, this, [this] { 播放器_.下一帧(); });
    QObject::connect(&播放器_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    QObject::connect(&播放器_.播放头显示().notifier(), &Notifier::changed, this, [this](int) { 刷新时间码(); });
    if (跟踪_) QObject::connect(&跟踪_->通知器(), &Notifier::changed, this, [this](int) { 刷新(); });
    // This comes last because 刷新 writes to the widgets made above.
    刷新();
}

void 播放控制栏::设置素材信息(bool 是否有素材, std::optional<double> 素材时长) {
    是否有素材_ = 是否有素材;
    素材时长_ = 素材时长;
    刷新();
}

std::optional<double> 播放控制栏::显示时长() const {
    // Without a material the player's own duration is ignored, even if it still has one.
    if (!是否有素材_) return std::nullopt;
    return 播放器状态::片长(素材时长_, 播放器_.总时长());
}

void 播放控制栏::刷新() {
    const bool trackingBusy = 跟踪_ && 是否进行中(跟踪_->状态());
    const 播放控制栏规则::输入 in{是否有素材_, trackingBusy, 播放器_.播放器() != nullptr, 播放器_.正在加载(),
                                  播放器_.播放错误().has_value()};
    const bool enabled = 播放控制栏规则::按钮可用(in);

    按钮组_->setVisible(!trackingBusy);
    跟踪组_->setVisible(trackingBusy);
    for (QToolButton* b : {上一帧_, 播放_, 下一帧_}) b->setEnabled(enabled);
    刷新图标();
    if (trackingBusy) {
        跟踪状态_->setText(QString::fromStdString(std::string(显示文本(跟踪_->状态()))));
        const auto& progress = 跟踪_->当前进度();
        // Hidden without a phase, since the label still holds the text of the phase before.
        跟踪阶段_->setVisible(progress.跟踪阶段.has_value());
        if (progress.跟踪阶段) 跟踪阶段_->setText(QString::fromStdString(std::string(显示文本(*progress.跟踪阶段))));
        跟踪进度_->setText(QString::fromStdString(播放控制栏规则::百分比文本(progress.百分比)));
    }

    const auto duration = 显示时长();
    总时长_->setText(QString::fromStdString(时间码格式化工具::时分秒(duration)));

    const bool trackingError = 跟踪_ && 跟踪_->错误().has_value();
    const auto item = 播放控制栏规则::选择状态项(播放器_.正在加载(), 播放器_.播放错误().has_value(), trackingError);
    // Loading shows the indicator alone; the other states show the text alone.
    加载指示_->setVisible(item == 播放控制栏规则::状态项::加载中);
    状态文本_->setVisible(item != 播放控制栏规则::状态项::加载中);
    QPalette pal = 状态文本_->palette();
    // Set back on each pass: after a tracking error WindowText in the label's palette may still be
    // red, but this role no longer reads it.
    状态文本_->setForegroundRole(QPalette::PlaceholderText);
    switch (item) {
        case 播放控制栏规则::状态项::加载中: break;
        case 播放控制栏规则::状态项::播放错误: 状态文本_->setText(QString::fromStdString(*播放器_.播放错误())); break;
        case 播放控制栏规则::状态项::跟踪错误:
            状态文本_->setText(QString::fromStdString(跟踪_->错误()->显示消息()));
            pal.setColor(QPalette::WindowText, QColor(0xd7, 0x3a, 0x2f));
            状态文本_->setForegroundRole(QPalette::WindowText);
            break;
        case 播放控制栏规则::状态项::提示:
            状态文本_->setText(QString::fromStdString(播放控制栏规则::提示文本(trackingBusy)));
            break;
    }
    状态文本_->setPalette(pal);
    刷新时间码();
}

void 播放控制栏::刷新图标() {
    const QPalette& pal = palette();
    上一帧_->setIcon(媒体图标绘制(媒体图标::上一帧, pal));
    播放_->setIcon(媒体图标绘制(播放器_.正在播放() ? 媒体图标::暂停 : 媒体图标::播放, pal));
    下一帧_->setIcon(媒体图标绘制(媒体图标::下一帧, pal));
    if (跟踪_ && 是否进行中(跟踪_->状态())) {
        // As on the play button, the symbol is play while paused and pause while running.
        const bool paused = 跟踪_->状态() == 跟踪运行状态::已暂停;
        const QColor secondary = pal.color(QPalette::PlaceholderText);
        // Sized by the label's font to sit level with the text, and drawn at the screen's pixel
        // ratio to stay sharp.
        const int side = 跟踪图标_->fontMetrics().height();
        跟踪图标_->setPixmap(媒体图标绘制(paused ? 媒体图标::播放 : 媒体图标::暂停, secondary, secondary)
                                 .pixmap(QSize(side, side), devicePixelRatioF()));
    }
}

void 播放控制栏::changeEvent(QEvent* e) {
    // The symbols are drawn in the palette's colours: an appearance change redraws them.
    if (e->type() == QEvent::PaletteChange) 刷新图标();
    QWidget::changeEvent(e);
}

void 播放控制栏::刷新时间码() {
    // From the clip's first picture, as the timeline counts.
    const double t = 播放器_.显示时间(播放器_.播放头显示().当前时间());
    时间码_->setText(QString::fromStdString(时间码格式化工具::含毫秒(t)));
}

}  // namespace velmora
