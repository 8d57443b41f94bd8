/*
 * Builds the timeline widget and keeps its parts in step with the controller. A notification leads
 * either to the feedback line or to a content refresh that rereads material, route and policy and
 * passes them to the layers. The layers share one container and are laid out on each of its
 * resizes, while the initialization markers are children of the view and are placed from the
 * container's geometry. A changed key binding goes to the hint text and the interaction layer
 * before the content is refreshed.
 */
#include "ui/timeline/单时间线视图.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/timeline/时间线轨道部件.h"

namespace velmora {

namespace {

// Widths reserved for the stopwatch in its full and its compact form; 选择标题变体 chooses between them.
constexpr int kFullSlot = 96;
constexpr int kCompactSlot = 58;

void 次要(QLabel* l) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(142, 142, 147));
    l->setPalette(pal);
}

// Lays every layer over the whole track and calls back on each resize.
class 轨道容器 : public QWidget {
public:
    explicit 轨道容器(QWidget* parent, std::function<void()> onResize) : QWidget(parent), onResize_(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent*) override { onResize_(); }

private:
    std::function<void()> onResize_;
};

}  // namespace

单时间线视图::单时间线视图(当前批次处理计时& 批次计时, 素材状态& 素材, WholeFrame正式分析会话* 整画面,
                           播放器状态& 播放器, 目标框交互状态& 目标框编辑, 跟踪会话* 跟踪,
                           视频缩略图缓存服务* 缩略图服务, QWidget* parent)
    : QWidget(parent), 控制器_(素材, 播放器, 整画面, 目标框编辑, 跟踪) {
    setObjectName(QStringLiteral("timeline"));
    // 104 points without a feedback line; the line adds its own height
    // rather than squeezing the track.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 9, 16, 9);
    column->setSpacing(7);

    标题行_ = new QWidget(this);
    标题行_->setObjectName(QStringLiteral("timeline-header"));
    auto* header = new QHBoxLayout(标题行_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    标题_ = new QLabel(QStringLiteral("单条时间线"), 标题行_);
    QFont tf = 界面字体::说明(font());
    tf.setWeight(QFont::DemiBold);
    标题_->setFont(tf);
    header->addWidget(标题_);
    提示_ = new QLabel(标题行_);
    提示_->setObjectName(QStringLiteral("timeline-hint"));
    提示_->setFont(界面字体::说明二(font()));
    次要(提示_);
    header->addWidget(提示_);
    header->addStretch(1);
    计时_ = new 当前批次计时视图(批次计时, 标题行_);
    计时_->setFixedWidth(kFullSlot);
    header->addWidget(计时_);
    入出点_ = new QLabel(标题行_);
    入出点_->setObjectName(QStringLiteral("timeline-in-out"));
    入出点_->setFont(界面字体::等宽数字(界面字体::说明(font())));
    次要(入出点_);
    header->addWidget(入出点_);
    column->addWidget(标题行_);

    反馈行_ = new QWidget(this);
    auto* feedback = new QHBoxLayout(反馈行_);
    feedback->setContentsMargins(0, 0, 0, 0);
    feedback->setSpacing(4);
    auto* icon = new QLabel(反馈行_);
    const int side = QFontMetrics(界面字体::说明二(font())).height();
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side));
    feedback->addWidget(icon);
    反馈_ = new QLabel(反馈行_);
    反馈_->setObjectName(QStringLiteral("timeline-feedback"));
    // Plain text, so characters that look like markup are shown as they are.
    反馈_->setTextFormat(Qt::PlainText);
    反馈_->setFont(界面字体::说明二(font()));
    次要(反馈_);
    feedback->addWidget(反馈_, 1);
    column->addWidget(反馈行_);

    轨道_ = new 轨道容器(this, [this] { 布局轨道(); });
    轨道_->setObjectName(QStringLiteral("timeline-track"));
    // The container is still hidden, so Qt holds its resize event back until it is about to be
    // shown. By then the layers that 布局轨道 uses exist.
    轨道_->setFixedHeight(int(时间线规则::轨道高度));
    // Later children lie on top, so the order of creation is the stacking order: thumbnails,
    // ranges, interaction, playhead.
    缩略图_ = new 时间线缩略图轨道(缩略图服务, 时间线规则::默认缩略图数量, 轨道_);
    范围层_ = new 时间线范围层(控制器_, 轨道_);
    交互层_ = new 时间线交互层(控制器_, *范围层_, 轨道_);
    播放头_ = new 时间线播放头叶子(控制器_, 轨道_);
    column->addWidget(轨道_);

    QObject::connect(&控制器_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 单时间线控制器::反馈字段)
            刷新反馈();
        else
            刷新内容();
    });
    // Ends in 刷新内容, so this call also fills the header, the layers and the markers. It needs the
    // interaction layer and must stay below its creation.
    刷新删除键();
    刷新反馈();
}

单时间线视图::~单时间线视图() = default;

void 单时间线视图::设置快捷键(快捷键管理器* 快捷键) {
    // Cuts the link to the previous manager first, so that one no longer refreshes this view. On
    // the first call the connection is empty and disconnecting it has no effect.
    QObject::disconnect(快捷键连接_);
    快捷键_ = 快捷键;
    if (快捷键_)
        快捷键连接_ = QObject::connect(&快捷键_->notifier(), &Notifier::changed, this, [this](int field) {
            if (field == 快捷键管理器::版本字段) 刷新删除键();
        });
    刷新删除键();
}

void 单时间线视图::刷新删除键() {
    const auto binding = 快捷键_ ? 快捷键_->当前快捷键(快捷键动作::删除当前选中对象) : std::nullopt;
    // Set before 刷新内容, which builds the hint from this text.
    删除键文本_ = 时间线规则::删除键文本(binding);
    交互层_->设置删除按键(binding ? binding->Qt按键组合() : std::vector<int>{});
    刷新内容();
}

void 单时间线视图::刷新内容() {
    const auto m = 控制器_.当前素材();
    const auto route = 控制器_.路由();
    提示_->setText(QString::fromStdString(时间线规则::操作提示文本(route, 删除键文本_)));
    入出点_->setText(QString::fromStdString(时间线规则::入出点文本(控制器_.已应用预览策略(), 控制器_.时间线起点())));
    缩略图_->设置素材(m);
    范围层_->刷新();
    交互层_->刷新();
    播放头_->setVisible(m.has_value());
    播放头_->刷新位置();
    刷新标记();
    // Comes after the label texts are set, because the choice depends on their widths.
    选择标题变体();
}

void 单时间线视图::刷新反馈() {
    const auto& text = 控制器_.反馈文本();
    反馈_->setText(text ? QString::fromStdString(*text) : QString());
    反馈行_->setVisible(text.has_value());
}

void 单时间线视图::刷新标记() {
    std::vector<初始化标记数据> wanted;
    const auto m = 控制器_.当前素材();
    if (m && 控制器_.路由() == 时间线范围呈现路由::target) wanted = 时间线规则::初始化标记列表(*m);
    // The buttons are rebuilt only when the list differs; otherwise they are just moved.
    if (wanted != 标记数据_) {
        // Deleted later rather than at once, because a button's own click can lead to this refresh
        // and the button must outlive its signal.
        for (auto* b : 标记_) b->deleteLater();
        标记_.clear();
        标记数据_ = wanted;
        for (const auto& entry : wanted) {
            auto* b = new 目标初始化标记视图(entry, 控制器_.时间线起点(), this);
            // The entry is captured by value, so a click does not depend on 标记数据_, which the next
            // refresh may replace.
            QObject::connect(b, &QAbstractButton::clicked, this, [this, entry] { 控制器_.点击初始化标记(entry); });
            b->show();
            标记_.push_back(b);
        }
    }
    // Beside the track, not inside it, so a marker at either end may overhang it.
    const QRect track = 轨道_->geometry();
    for (auto* b : 标记_) {
        const double x = 时间线规则::时间X(b->标记().时间, 控制器_.绘制时间线(), track.width());
        // With the track at x = 16 and a time that falls at 400.4 in it, the button's left edge
        // goes to 16 + 400 - 12 = 404.
        b->move(track.x() + int(std::lround(x)) - 12, track.y());
        b->raise();
    }
}

void 单时间线视图::布局轨道() {
    const QRect all = 轨道_->rect();
    for (QWidget* w : {static_cast<QWidget*>(缩略图_), static_cast<QWidget*>(范围层_),
                       static_cast<QWidget*>(交互层_)})
        w->setGeometry(all);
    // The playhead is not stretched like the other layers; it is kept on top and 刷新位置 places it.
    播放头_->raise();
    播放头_->刷新位置();
    范围层_->刷新();
    刷新标记();
}

void 单时间线视图::选择标题变体() {
    const auto advance = [](QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()); };
    // Three texts and the three gaps of 12 between them and the stretch or stopwatch. If that
    // makes 500, the full stopwatch needs 500 + 96 + 12 = 608 and the compact one 570; in a
    // narrower header it is hidden.
    const int fixed = advance(标题_) + advance(提示_) + advance(入出点_) + 3 * 12;
    const int available = 标题行_->width();
    if (fixed + kFullSlot + 12 <= available) {
        计时_->setVisible(true);
        计时_->设置紧凑(false);
        计时_->setFixedWidth(kFullSlot);
    } else if (fixed + kCompactSlot + 12 <= available) {
        计时_->setVisible(true);
        计时_->设置紧凑(true);
        计时_->setFixedWidth(kCompactSlot);
    } else {
        计时_->setVisible(false);
    }
}

void 单时间线视图::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    选择标题变体();
    // Marker positions depend on where the track lies in the view, which can change without a
    // resize of the track itself.
    刷新标记();
}

void 单时间线视图::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), 香槟铜配色::次级背景(香槟铜配色::方案(this)));
}

}  // namespace velmora
