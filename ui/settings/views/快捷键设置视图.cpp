/*
 * Lists the shortcut actions in a collapsible section and leaves recording and its rules to flow_.
 * A click on a key button starts a recording there; the flow's notification runs 刷新, and 刷新行 swaps
 * the row's buttons for the prompt and a recorder. The recorded binding goes back to the flow, and
 * if that leaves a conflict pending, 显示冲突 asks the user and returns the answer. Bindings and
 * recording state are reread from the flow and its manager on every refresh, while the view itself
 * holds the expanded state, the row widgets and the one open alert.
 */
#include "ui/settings/views/快捷键设置视图.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/settings/views/快捷键录制控件.h"
#include "ui/settings/views/设置部件.h"
#include "ui/settings/views/金色强调色.h"

namespace velmora {

using namespace 设置部件;

namespace {

// A chevron, down when expanded, right when collapsed.
QIcon 箭头(bool down, const QColor& colour) {
    // The pixmap is 40 x 40 pixels with a ratio of 2, so drawing uses 20 x 20 coordinates,
    // matching the header's icon size, and stays sharp on dense screens.
    QPixmap pm(QSize(20, 20) * 2);
    pm.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it is cleared before the stroke is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Both shapes are centred on (10, 10): the down chevron spans x 6 to 14 and y 8 to 12, the
    // right one x 8 to 12 and y 6 to 14.
    const QPolygonF chevron = down ? QPolygonF({{6, 8}, {10, 12}, {14, 8}}) : QPolygonF({{8, 6}, {12, 10}, {8, 14}});
    p.drawPolyline(chevron);
    return QIcon(pm);
}

}  // namespace

快捷键设置视图::快捷键设置视图(快捷键管理器& manager, QWidget* parent)
    : QWidget(parent), flow_(std::make_unique<快捷键设置流程>(manager)) {
    setObjectName(QStringLiteral("shortcut-settings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    header_ = new QToolButton(this);
    header_->setObjectName(QStringLiteral("shortcut-settings-header"));
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setIconSize(QSize(20, 20));
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setText(QStringLiteral("快捷键设置"));
    header_->setFont(小标题字体(font()));
    header_->setAccessibleName(QStringLiteral("快捷键设置"));
    header_->setLayoutDirection(Qt::RightToLeft);  // the chevron after the title
    connect(header_, &QToolButton::clicked, this, [this] { 设置展开(!已展开_); });
    col->addWidget(header_);

    body_ = new QWidget(this);
    auto* bodyCol = new QVBoxLayout(body_);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    bodyCol->setSpacing(10);
    bodyCol->addWidget(说明文字(QStringLiteral("快捷键属于应用偏好，会自动保存到本机；不会写入项目文件。"), body_));

    auto* list = new QWidget(body_);
    auto* listCol = new QVBoxLayout(list);
    listCol->setContentsMargins(12, 6, 12, 6);
    listCol->setSpacing(0);
    const QColor gold = 金色强调色(香槟铜配色::方案(this));
    for (auto a : 全部快捷键动作) {
        行部件 r;
        r.row = new QWidget(list);
        r.row->setObjectName(QString::fromUtf8(std::string(enumRawValue(a)).c_str()));
        auto* h = new QHBoxLayout(r.row);
        h->setContentsMargins(0, 3, 0, 3);
        h->setSpacing(12);
        auto* name = new QLabel(QString::fromStdString(标题(a)), r.row);
        name->setMinimumWidth(150);
        h->addWidget(name);
        h->addStretch(1);
        r.key = new QPushButton(r.row);
        r.key->setMinimumWidth(112);
        // In a dialog the button would otherwise be auto-default and could take the Return key;
        // the row's other buttons are set the same way.
        r.key->setAutoDefault(false);
        r.key->setObjectName(QStringLiteral("shortcut-key"));
        // The action is captured by value because the loop variable is gone by the time of the
        // click.
        connect(r.key, &QPushButton::clicked, this, [this, a] { flow_->开始录制(a); });
        h->addWidget(r.key);
        r.clear = new QPushButton(QStringLiteral("清除"), r.row);
        r.clear->setFlat(true);
        r.clear->setAutoDefault(false);
        r.clear->setForegroundRole(QPalette::PlaceholderText);
        connect(r.clear, &QPushButton::clicked, this, [this, a] { (void)flow_->管理器().清除快捷键(a); });
        h->addWidget(r.clear);
        // Stands in for the key and clear buttons while this row records; 刷新行 later adds the
        // recorder to its layout.
        r.recording = new QWidget(r.row);
        auto* rh = new QHBoxLayout(r.recording);
        rh->setContentsMargins(0, 0, 0, 0);
        rh->setSpacing(12);
        auto* ask = new QLabel(QStringLiteral("请按新的快捷键"), r.recording);
        ask->setFont(界面字体::说明(font()));
        QPalette p = ask->palette();
        p.setColor(QPalette::WindowText, gold);
        ask->setPalette(p);
        rh->addWidget(ask);
        r.cancel = new QPushButton(QStringLiteral("取消"), r.recording);
        r.cancel->setFlat(true);
        r.cancel->setAutoDefault(false);
        connect(r.cancel, &QPushButton::clicked, this, [this] { flow_->结束录制(); });
        rh->addWidget(r.cancel);
        h->addWidget(r.recording);
        listCol->addWidget(r.row);
        // Stores a copy of the pointers; the widgets belong to their Qt parents. Each action needs
        // its entry before the first 刷新, because 刷新行 looks it up with at(), which throws when it
        // is missing.
        rows_[a] = r;
    }
    listCol->addStretch(1);
    auto* scroll = 竖滚动区域(body_, list);
    scroll->setFixedHeight(320);
    scroll->setFrameShape(QFrame::StyledPanel);
    bodyCol->addWidget(scroll);

    auto* footer = new QHBoxLayout;
    resetAll_ = new QPushButton(QStringLiteral("恢复默认快捷键"), body_);
    resetAll_->setObjectName(QStringLiteral("shortcut-reset-all"));
    resetAll_->setFlat(true);
    resetAll_->setAutoDefault(false);
    connect(resetAll_, &QPushButton::clicked, this, [this] { 显示恢复确认(); });
    footer->addWidget(resetAll_);
    notice_ = 说明文字(QString(), body_);
    notice_->setObjectName(QStringLiteral("shortcut-notice"));
    notice_->setWordWrap(false);
    footer->addWidget(notice_);
    footer->addStretch(1);
    bodyCol->addLayout(footer);
    col->addWidget(body_);

    connect(&flow_->管理器().notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // The rows are refreshed before the box opens, so they already show the current state behind
    // it. The pending test matters because the field can also change when a conflict is settled,
    // and then there is nothing to ask.
    connect(&flow_->notifier(), &Notifier::changed, this, [this](int field) {
        刷新();
        if (field == 快捷键设置流程::冲突字段 && flow_->待处理冲突()) 显示冲突();
    });
    // Runs after the rows and connections exist, and gives the chevron, the accessible description
    // and every row their first content.
    设置展开(false);
}

// flow_ is a member and is destroyed after this body, but before the QObject base that would drop
// the connections. A notification in that gap would run 刷新 on members that may be gone, so both
// notifiers are disconnected first.
快捷键设置视图::~快捷键设置视图() {
    // Closing the panel ends a recording (and an unanswered conflict).
    disconnect(&flow_->notifier(), nullptr, this, nullptr);
    disconnect(&flow_->管理器().notifier(), nullptr, this, nullptr);
}

// There is no early return for an unchanged value, since the constructor relies on the full pass.
// Collapsing does not end a recording: 刷新 removes the recorder, but the flow is not told and its
// recording stays open.
void 快捷键设置视图::设置展开(bool v) {
    已展开_ = v;
    刷新箭头();
    header_->setAccessibleDescription(v ? QStringLiteral("已展开") : QStringLiteral("已收起"));
    body_->setVisible(v);
    刷新();
}

void 快捷键设置视图::刷新箭头() { header_->setIcon(箭头(已展开_, palette().color(QPalette::PlaceholderText))); }

void 快捷键设置视图::changeEvent(QEvent* e) {
    // The chevron is drawn in the palette's secondary colour: the section
    // is built before the panel gives it its appearance.
    if (e->type() == QEvent::PaletteChange && header_) 刷新箭头();
    QWidget::changeEvent(e);
}

// Every row is refreshed, because a recording that moves from one action to another changes two
// rows: the old one must lose its recorder and the new one gain it.
void 快捷键设置视图::刷新() {
    for (auto a : 全部快捷键动作) 刷新行(a);
    const auto& notice = flow_->提示文本();
    notice_->setVisible(notice.has_value());
    notice_->setText(notice ? QStringLiteral("⚠ ") + QString::fromStdString(*notice) : QString());
}

void 快捷键设置视图::刷新行(快捷键动作 a) {
    行部件& r = rows_.at(a);
    // 正在录制 is an optional; when it is empty the comparison is false for each action, so no row
    // shows the prompt.
    const bool recording = flow_->正在录制() == a;
    r.key->setVisible(!recording);
    r.clear->setVisible(!recording);
    r.recording->setVisible(recording);
    r.key->setText(QString::fromStdString(flow_->管理器().显示文本(a)));
    // A recorder exists only while the row records and shows; a new one
    // takes the focus when the section is expanded again.
    const bool wantRecorder = recording && 已展开_;
    // Testing r.recorder lets repeated refreshes keep the same recorder, and with it the keyboard
    // focus.
    if (wantRecorder && !r.recorder) {
        r.recorder = new 快捷键录制控件(r.recording);
        r.recorder->捕获 = [this, a](const 快捷键绑定& b) { flow_->处理录制结果(b, a); };
        r.recording->layout()->addWidget(r.recorder);
        // A child added to a parent that is already visible stays hidden until shown; its show
        // event is also what requests the focus.
        r.recorder->show();
    } else if (!wantRecorder && r.recorder) {
        // This can run inside the recorder's own key press, by way of 捕获, the flow and its
        // notification. Deleting at once would destroy the widget and the callback still
        // executing, so deletion waits for the event loop, and the pointer is cleared now so that
        // no one uses the old recorder.
        r.recorder->deleteLater();
        r.recorder = nullptr;
    }
}

QPushButton* 快捷键设置视图::快捷键按钮(快捷键动作 a) const { return rows_.at(a).key; }
QPushButton* 快捷键设置视图::清除按钮(快捷键动作 a) const { return rows_.at(a).clear; }

// Null when nothing is being recorded, and also while the section is collapsed, since the recorder
// is then removed.
快捷键录制控件* 快捷键设置视图::录制控件() const {
    for (const auto& [a, r] : rows_)
        if (r.recorder) return r.recorder;
    return nullptr;
}

// Follows the flow and not the recorder, so it still returns the button when a recording is open
// in a collapsed section.
QPushButton* 快捷键设置视图::取消录制按钮() const {
    const auto& rec = flow_->正在录制();
    return rec ? rows_.at(*rec).cancel : nullptr;
}

void 快捷键设置视图::显示冲突() {
    // alert_ is shared with 显示恢复确认, so at most one of the two boxes is open at a time.
    if (alert_) return;
    // The caller must have checked that a conflict is pending, as this dereferences the optional.
    // The result is a copy, independent of later changes in the flow.
    const auto conflict = *flow_->待处理冲突();
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("shortcut-conflict"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(QString::fromUtf8(快捷键设置流程::冲突标题));
    box->setInformativeText(QString::fromStdString(快捷键设置流程::冲突说明(conflict)));
    auto* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    auto* replace = box->addButton(QStringLiteral("替换"), QMessageBox::AcceptRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(replace);
    alert_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, replace](int) {
        // Cleared before the flow is answered: the answer may send a notification, and a new
        // conflict would be dropped by the test at the top while alert_ was still set.
        alert_ = nullptr;
        // Any way of closing the box other than 替换, Escape included, counts as a cancel, so the
        // pending conflict always gets an answer.
        if (box->clickedButton() == replace) flow_->确认替换();
        else flow_->取消替换();
    });
    // open() returns at once, so the notification that led here finishes before the user answers;
    // the rest happens in the finished handler.
    box->open();
}

void 快捷键设置视图::显示恢复确认() {
    if (alert_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("shortcut-reset-confirm"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(QStringLiteral("恢复默认快捷键？"));
    box->setInformativeText(QStringLiteral("所有自定义快捷键将恢复为默认值。"));
    auto* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    auto* restore = box->addButton(QStringLiteral("恢复"), QMessageBox::AcceptRole);
    box->setEscapeButton(cancel);
    alert_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, restore](int) {
        alert_ = nullptr;
        // Only a press of 恢复 resets the shortcuts; closing the box in another way changes nothing.
        if (box->clickedButton() == restore) (void)flow_->管理器().全部恢复默认();
    });
    box->open();
}

}  // namespace velmora
