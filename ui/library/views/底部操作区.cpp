/*
 * Builds the strip under the timeline, shows the state it is given and turns clicks into calls of
 * the callbacks in actions_. State arrives by two roads: 设置快照 stores a snapshot and updates the
 * buttons and status line from it, while a change of composition_ runs 同步构图 for the framing texts
 * and the zoom slider. Both raise syncing_ while they write to widgets, so that the resulting
 * signals are not taken for user input. A click on the primary button runs the action named by the
 * stored snapshot. Each callback may be empty and is tested before it is called.
 */
#include "ui/library/views/底部操作区.h"

#include <cmath>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/提示框.h"
#include "ui/common/省略标签.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/common/滚轮焦点.h"
#include "ui/library/views/底栏布局.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/views/目标稳定构图轴控件.h"

namespace velmora {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The zoom slider's range of 0 to 1000 spans 1.0 to 2.0 only with this step, so change the two
// together.
constexpr double kStep = 0.001;

// A status text that truncates at its tail and keeps at least the
// template's width: as wide as the template or the text, whichever is wider
// ("跟踪已暂停 · 用时 00:12.3" is a character wider than the template), so
// the width changes with the state, never with the running time.
class 状态行 : public 省略标签 {
public:
    // Cut in the middle: a failure's reason keeps its cause in view.
    explicit 状态行(QWidget* parent) : 省略标签(Qt::ElideMiddle, parent) {}
    QSize sizeHint() const override {
        const int widest = std::max(fontMetrics().horizontalAdvance(QString::fromUtf8(底部状态宽度模板)),
                                    fontMetrics().horizontalAdvance(全文()));
        // The height comes from the plain label; only the width is replaced, with two pixels to
        // spare.
        return {widest + 2, QLabel::sizeHint().height()};
    }
    // A minimum width of zero lets the layout squeeze the line, which then shortens its text
    // instead of forcing the bar wider.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
};

QLabel* axisLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFixedWidth(28);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLabel* valueLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    // A fixed width together with even-width digits keeps the slider beside it from changing
    // length as the value changes.
    l->setFixedWidth(42);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFont(界面字体::等宽数字(界面字体::说明(parent->font())));
    return l;
}

// The composition group's ideal width is the one with its sliders at their
// narrowest: the sliders take whatever the bar leaves them.
class 构图组 : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override {
        QSize hint = QWidget::sizeHint();
        hint.setWidth(std::min(hint.width(), QWidget::minimumSizeHint().width()));
        return hint;
    }
};

// QSlider holds integers: positions count steps of 0.001 from the lower bound.
int toSteps(double value, double lower) { return int(std::lround((value - lower) / kStep)); }
// Undoes toSteps: 250 steps from 1.0 give 1.25. The minimum keeps floating-point error in the last
// step from passing the upper bound.
double fromSteps(int steps, double lower, double upper) { return std::min(upper, lower + steps * kStep); }

}  // namespace

底部操作区::底部操作区(目标稳定构图控制状态& composition, 动作集 actions, QWidget* parent)
    : QWidget(parent), composition_(composition), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("bottom-action-area"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 6, 16, 14);
    outer->setSpacing(2);

    feedback_ = new QLabel(this);
    feedback_->setObjectName(QStringLiteral("bottom-feedback"));
    feedback_->setTextFormat(Qt::PlainText);
    feedback_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    feedback_->setFont(界面字体::说明二(font()));
    // A hidden widget takes no room in the layout, so the line costs no height until 设置反馈显示 gets a
    // text.
    feedback_->setVisible(false);
    outer->addWidget(feedback_);

    // Composition group: reset, X, Y and zoom.
    compositionGroup_ = new 构图组(this);
    compositionGroup_->setObjectName(QStringLiteral("composition-group"));
    compositionGroup_->setFont(界面字体::说明(font()));
    auto* comp = new QHBoxLayout(compositionGroup_);
    comp->setContentsMargins(0, 0, 0, 0);
    comp->setSpacing(8);
    auto* reset = new QPushButton(QStringLiteral("重置构图"), compositionGroup_);
    reset->setObjectName(QStringLiteral("composition-reset"));
    reset->setToolTip(QStringLiteral("恢复水平位置、垂直位置和画面缩放到默认构图"));
    connect(reset, &QPushButton::clicked, this, [this] {
        // The default framing is written before the commit, so the callback already finds it in
        // composition_.
        composition_.设置偏移(目标稳定构图偏移::默认);
        if (actions_.提交正式构图) actions_.提交正式构图();
    });
    comp->addWidget(reset);

    // The reference captures hold because this runs only inside the constructor. The commit
    // handler set below lives longer and therefore captures this alone.
    auto makeAxis = [&](const QString& name, 轴& axis) {
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        row->addWidget(axisLabel(name, compositionGroup_));
        // The axis control writes the framing and commits after a release,
        // the wheel or a key.
        axis.control = new 目标稳定构图轴控件(name, composition_, compositionGroup_);
        axis.control->提交 = [this] {
            if (actions_.提交正式构图) actions_.提交正式构图();
        };
        axis.text = valueLabel(compositionGroup_);
        row->addWidget(axis.control, 1);
        row->addWidget(axis.text);
        comp->addLayout(row, 1);
    };
    makeAxis(QStringLiteral("X"), x_);
    makeAxis(QStringLiteral("Y"), y_);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(4);
    zoomRow->addWidget(axisLabel(QStringLiteral("缩放"), compositionGroup_));
    zoom_ = new QSlider(Qt::Horizontal, compositionGroup_);
    仅聚焦时响应滚轮(zoom_);
    zoom_->setObjectName(QStringLiteral("composition-zoom"));
    zoom_->setAccessibleName(QStringLiteral("画面缩放"));
    zoom_->setRange(0, 1000);
    zoom_->setMinimumWidth(70);
    zoom_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    zoomText_ = valueLabel(compositionGroup_);
    zoomRow->addWidget(zoom_, 1);
    zoomRow->addWidget(zoomText_);
    comp->addLayout(zoomRow, 1);
    connect(zoom_, &QSlider::valueChanged, this, [this](int steps) {
        // Without this return, 同步构图 moving the slider would write the rounded value back and
        // commit it: a zoom of 1.2344 sits at step 234 and would become 1.234.
        if (syncing_) return;
        auto o = composition_.偏移();
        const double z = std::clamp(fromSteps(steps, 1.0, 2.0), 1.0, 2.0);
        const auto& area = composition_.安全区域();
        // An offset that the area does not allow at the new zoom sends both axes back to the
        // centre, instead of being cut to the nearest allowed place. With no area known the offset
        // stays, and a centred frame is not tested at all.
        if (area && (o.水平归一化偏移 != 0 || o.垂直归一化偏移 != 0) &&
            !area->是否允许(o.水平归一化偏移, o.垂直归一化偏移, z)) {
            o.水平归一化偏移 = 0;
            o.垂直归一化偏移 = 0;
        }
        o.用户缩放倍率 = z;
        composition_.设置偏移(o);
        // During a drag the framing follows each step but the commit waits for the release. A
        // wheel or key step has no release, so it commits here.
        if (!zoom_->isSliderDown() && actions_.提交正式构图) actions_.提交正式构图();
    });
    // Ends a drag with one commit, even when the handle is back where it started.
    connect(zoom_, &QSlider::sliderReleased, this, [this] {
        if (actions_.提交正式构图) actions_.提交正式构图();
    });

    // Status area.
    auto* line = new 状态行(this);
    line->setObjectName(QStringLiteral("bottom-status"));
    line->setFont(界面字体::等宽数字(界面字体::说明(font())));
    status_ = line;
    // The area is the status line itself: both pointers name the same widget.
    statusArea_ = status_;

    // Action group.
    actionGroup_ = new QWidget(this);
    auto* act = new QHBoxLayout(actionGroup_);
    act->setContentsMargins(0, 0, 0, 0);
    act->setSpacing(8);
    autoExport_ = new QCheckBox(QStringLiteral("自动导出"), actionGroup_);
    autoExport_->setObjectName(QStringLiteral("auto-export"));
    connect(autoExport_, &QCheckBox::toggled, this, [this](bool on) {
        if (!syncing_ && actions_.设置自动导出) actions_.设置自动导出(on);
    });
    primary_ = new QPushButton(actionGroup_);
    primary_->setObjectName(QStringLiteral("primary-action"));
    primary_->setDefault(false);
    // With both settings off, Return pressed elsewhere in a dialog does not click this button.
    primary_->setAutoDefault(false);
    {
        // The widest title with its symbol keeps the group's width steady.
        QPushButton probe(QStringLiteral("继续跟踪"));
        probe.setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        primary_->setMinimumWidth(probe.sizeHint().width() + 12);
    }
    connect(primary_, &QPushButton::clicked, this, [this] { 执行主操作(); });
    cancelTracking_ = new QPushButton(QStringLiteral("取消跟踪"), actionGroup_);
    cancelTracking_->setObjectName(QStringLiteral("cancel-tracking"));
    cancelTracking_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    cancelTracking_->setVisible(false);
    connect(cancelTracking_, &QPushButton::clicked, this, [this] {
        if (actions_.取消跟踪动作) actions_.取消跟踪动作();
    });
    act->addWidget(autoExport_);
    act->addWidget(primary_);
    act->addWidget(cancelTracking_);
    actionGroup_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    layout_ = new 底栏布局;
    // 底栏布局 tells its three parts apart by position, so they must go in as composition, status,
    // actions.
    layout_->addWidget(compositionGroup_);
    layout_->addWidget(statusArea_);
    layout_->addWidget(actionGroup_);
    outer->addLayout(layout_);

    connect(&composition_.notifier(), &Notifier::changed, this, [this](int) { 同步构图(); });
    // These two calls fill the widgets for the first time. They have to come last, because 设置快照
    // uses the buttons, the status line and layout_ without testing for null.
    同步构图();
    设置快照(snapshot_);
}

void 底部操作区::设置快照(const 底部操作区快照& s) {
    // Stored first, because 刷新主按钮样式 below and every later click read snapshot_, not the argument.
    snapshot_ = s;
    syncing_ = true;
    const auto& a = s.主操作;
    using A = 稳定底栏主操作::动作;
    primary_->setText(q(a.标题));
    primary_->setAccessibleName(q(a.标题));
    primary_->setEnabled(a.可执行);
    switch (a.动作值) {
        case A::暂停跟踪: primary_->setIcon(style()->standardIcon(QStyle::SP_MediaPause)); break;
        case A::继续跟踪: primary_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay)); break;
        case A::取消分析: primary_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton)); break;
        // Clears the icon, or the symbol of the previous action would stay beside the new title.
        default: primary_->setIcon(QIcon());
    }
    刷新主按钮样式();
    cancelTracking_->setVisible(s.显示取消跟踪);
    autoExport_->setEnabled(s.自动导出可用);
    // The cast holds because the constructor puts a 状态行 into status_. The tail's length is taken
    // after conversion to QString, so it counts UTF-16 units and not UTF-8 bytes: 用时 counts as 2,
    // not 6.
    static_cast<状态行*>(status_)->设置全文(q(s.状态文本), q(s.状态保留尾部).size());
    status_->updateGeometry();
    compositionGroup_->setEnabled(s.构图可用);
    syncing_ = false;
    // A new text or a button shown or hidden changes the width needed, so the bar has to decide
    // again between one row and two.
    layout_->invalidate();
}

void 底部操作区::刷新主按钮样式() {
    // Prominent buttons are filled with the accent; bordered ones keep the
    // style's own look. A disabled label is faded to 35 %.
    QPalette p = palette();
    const auto scheme = 香槟铜配色::方案(this);
    QColor text = snapshot_.主按钮描边样式 ? 香槟铜配色::主前景(scheme) : 香槟铜配色::强调前景();
    QColor faded = text;
    faded.setAlphaF(0.35f);
    // The palette starts from the strip's own and not the button's, so the accent fill of an
    // earlier snapshot is gone once the bordered style is wanted. The fill also covers the
    // disabled state, where only the label fades.
    if (!snapshot_.主按钮描边样式) {
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Button, 香槟铜配色::香槟铜());
    }
    p.setColor(QPalette::Active, QPalette::ButtonText, text);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, text);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    primary_->setPalette(p);
}

void 底部操作区::设置反馈显示(const std::optional<QString>& text) {
    feedback_->setText(text.value_or(QString()));
    // Presence decides, not content: an empty string still shows the line, only blank.
    feedback_->setVisible(text.has_value());
}

void 底部操作区::写入回退反馈(const char* text) {
    // The general text is written only when no feedback stands yet, so a more exact reason left by
    // the failed callback is kept. A missing reader counts as no feedback.
    const auto current = actions_.读取反馈 ? actions_.读取反馈() : std::nullopt;
    if (!current && actions_.写入反馈) actions_.写入反馈(QString::fromUtf8(text));
}

void 底部操作区::执行主操作() {
    using A = 稳定底栏主操作::动作;
    switch (snapshot_.主操作.动作值) {
        case A::开始: {
            // A missing callback counts as a failed start and gives the same feedback.
            const bool started = actions_.开始批量稳定动作 && actions_.开始批量稳定动作();
            if (!started) {
                写入回退反馈("无法启动批量流水线");
                return;
            }
            if (actions_.待确认批量整段素材名称) {
                const auto names = actions_.待确认批量整段素材名称();
                // An empty list means the batch needs no answer, so no question is shown.
                if (!names.empty()) 显示批量整段确认(names);
            }
            return;
        }
        case A::批量导出:
            if (!(actions_.开始OFF批量导出动作 && actions_.开始OFF批量导出动作())) 写入回退反馈("无法启动批量导出");
            return;
        case A::暂停跟踪:
            if (actions_.暂停跟踪动作) actions_.暂停跟踪动作();
            return;
        case A::继续跟踪:
            if (actions_.继续跟踪动作) actions_.继续跟踪动作();
            return;
        case A::取消分析:
            if (actions_.取消整画面分析动作) actions_.取消整画面分析动作();
            return;
        case A::等待: return;
    }
}

// The answer's result goes to 处理整段跟踪结果, which opens this question again if the start still asks
// for confirmation. Declining ends it without calling anything or changing the feedback.
void 底部操作区::显示整段确认() {
    显示确认(this, QStringLiteral("尚未设置跟踪范围"), QStringLiteral("将使用当前素材的完整时长进行目标跟踪。是否继续？"),
             {QStringLiteral("跟踪整段"), false}, [this](bool yes) {
                 if (yes && actions_.确认跟踪整段动作) 处理整段跟踪结果(actions_.确认跟踪整段动作());
             });
}

void 底部操作区::处理整段跟踪结果(const 跟踪启动结果& r) {
    switch (r.种类()) {
        case 跟踪启动结果::情形::成功:
            // Writing no value removes the line, so an earlier error does not stay up beside a
            // running job.
            if (actions_.写入反馈) actions_.写入反馈(std::nullopt);
            break;
        case 跟踪启动结果::情形::已在跟踪:
            if (actions_.写入反馈) actions_.写入反馈(QStringLiteral("当前已经在跟踪"));
            break;
        case 跟踪启动结果::情形::需要确认整段: 显示整段确认(); break;
        case 跟踪启动结果::情形::失败:
            // Replaces whatever feedback stands, unlike 写入回退反馈, because this message names the
            // actual error. A failure without an error object leaves the old line.
            if (actions_.写入反馈 && r.错误()) actions_.写入反馈(q(r.错误()->显示消息()));
            break;
    }
}

void 底部操作区::显示批量整段确认(const std::vector<QString>& names) {
    QString message = QStringLiteral("以下素材已设置跟踪目标，但未选择跟踪范围，将按整段视频进行跟踪稳定：\n\n");
    for (size_t i = 0; i < names.size(); ++i) message += (i ? QStringLiteral("\n") : QString()) + names[i];
    message += QStringLiteral("\n\n是否继续按整段视频处理？");
    显示确认(this, QStringLiteral("按整段视频处理"), message, {QStringLiteral("整段处理"), false}, [this](bool yes) {
        if (!yes) {
            // Declining drops the waiting names, so that they do not stay pending after the
            // question is closed.
            if (actions_.清空待确认批量整段) actions_.清空待确认批量整段();
            return;
        }
        if (!(actions_.确认批量整段动作 && actions_.确认批量整段动作())) 写入回退反馈("无法启动整段处理流水线");
    });
}

// Writes only the texts of X and Y, since the axis controls were given composition_ themselves.
// The zoom gets both its slider position and its text here.
void 底部操作区::同步构图() {
    syncing_ = true;
    const auto& o = composition_.偏移();
    x_.text->setText(q(构图位置文本(o.水平归一化偏移)));
    y_.text->setText(q(构图位置文本(o.垂直归一化偏移)));
    // A zoom outside 1.0 to 2.0 pins the handle at an end while the text gets the real value: 2.5
    // puts the handle at 1000 but is passed on as 2.5.
    zoom_->setValue(toSteps(std::clamp(o.用户缩放倍率, 1.0, 2.0), 1.0));
    zoomText_->setText(q(构图缩放文本(o.用户缩放倍率)));
    syncing_ = false;
}

void 底部操作区::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), 香槟铜配色::次级背景(香槟铜配色::方案(this)));
}

void 底部操作区::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

void 底部操作区::changeEvent(QEvent* e) {
    // Such an event can arrive while the constructor is still running. primary_ is created after
    // both labels, so testing it covers all three.
    if (e->type() == QEvent::PaletteChange && primary_) {
        QColor secondary = 香槟铜配色::主前景(香槟铜配色::方案(this));
        secondary.setAlphaF(0.6f);
        // The labels hold palettes of their own, so the dimmed colour has to be worked out again
        // when the theme changes. Setting them sends the event to the labels and not to this
        // widget, so it does not loop.
        for (QLabel* l : {status_, feedback_}) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, secondary);
            l->setPalette(pal);
        }
        刷新主按钮样式();
    }
    QWidget::changeEvent(e);
}

}  // namespace velmora
