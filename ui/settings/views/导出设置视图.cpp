/*
 * Shows the stored export settings in combo boxes and passes each choice of the user to form_.
 * Control runs in a circle: a widget's signal calls the form, a notification from the store or the
 * form runs 刷新, and 刷新 copies the whole state back into the widgets. No setting is kept in the
 * view itself. Colours take a separate path, with 着色 run once at the end of construction and again
 * on each palette change.
 */
#include "ui/settings/views/导出设置视图.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "export/导出产品设置状态.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/common/滚轮焦点.h"
#include "ui/settings/views/金色强调色.h"
#include "ui/settings/views/设置部件.h"

namespace velmora {

namespace {

using 设置部件::q;

// A row: the label 90 wide, then the control (at most 270 wide).
QWidget* 行(QWidget* parent, const QString& label, QWidget* control) {
    // Adding the control to the layout makes the row its parent, so hiding the row hides label and
    // control together, as 刷新 does with customRow_.
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* l = new QLabel(label, row);
    l->setFixedWidth(90);
    h->addWidget(l);
    control->setMaximumWidth(270);
    h->addWidget(control, 1);
    h->addStretch(0);
    return row;
}

}  // namespace

导出设置视图::导出设置视图(导出产品设置状态& store, QWidget* parent) : QWidget(parent), form_(store) {
    setObjectName(QStringLiteral("export-settings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("导出设置"), this);
    title->setFont(设置部件::小标题字体(font()));
    col->addWidget(title);

    // The outer lambda may capture by reference because it runs only during construction; the
    // signal handler outlives it and therefore copies r.
    auto addPicker = [&](导出设置行 r) {
        auto* box = new QComboBox(this);
        仅聚焦时响应滚轮(box);
        box->setAccessibleName(q(行标签(r)));
        for (auto text : 选项文本(r)) box->addItem(q(text));
        pickers_[r] = box;
        col->addWidget(行(this, q(行标签(r)), box));
        // activated fires for a choice by the user and not for setCurrentIndex, so 刷新 cannot
        // submit anything. The index is the position in 选项文本(r), so the items must stay in that
        // order.
        connect(box, &QComboBox::activated, this, [this, r](int index) { form_.提交选项(r, index); });
    };
    for (auto r : {导出设置行::分辨率, 导出设置行::帧率, 导出设置行::编码, 导出设置行::格式}) addPicker(r);

    rate_ = new QComboBox(this);
    仅聚焦时响应滚轮(rate_);
    rate_->setObjectName(QStringLiteral("export-bitrate-mode"));
    rate_->setAccessibleName(QStringLiteral("码率"));
    // The order is part of the contract with the form: index 0 is 自动 and 1 is 自定义, both in 码率模式选择
    // and in the value 刷新 reads back.
    rate_->addItems({QStringLiteral("自动"), QStringLiteral("自定义")});
    col->addWidget(行(this, QStringLiteral("码率"), rate_));
    connect(rate_, &QComboBox::activated, this, [this](int index) { form_.码率模式选择(index); });

    auto* custom = new QWidget(this);
    auto* ch = new QHBoxLayout(custom);
    ch->setContentsMargins(0, 0, 0, 0);
    rateText_ = new QLineEdit(custom);
    rateText_->setObjectName(QStringLiteral("export-bitrate-text"));
    rateText_->setFixedWidth(86);
    rateText_->setPlaceholderText(QStringLiteral("1–500"));
    ch->addWidget(rateText_);
    ch->addWidget(new QLabel(QStringLiteral("Mbps"), custom));
    ch->addStretch(1);
    customRow_ = 行(this, QStringLiteral("自定义码率"), custom);
    col->addWidget(customRow_);
    // textEdited reports typing only; the setText in 刷新 does not validate the text a second time.
    connect(rateText_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.校验码率输入(text.toStdString()); });

    // Added apart from the loop above so that the audio row lands below the bit-rate rows.
    addPicker(导出设置行::音频);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("export-settings-error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(界面字体::说明(font()));
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(220, 38, 38));
    error_->setPalette(red);
    col->addWidget(error_);

    restore_ = new QPushButton(QStringLiteral("恢复默认"), this);
    restore_->setFlat(true);
    restore_->setCursor(Qt::PointingHandCursor);
    col->addWidget(restore_, 0, Qt::AlignLeft);
    connect(restore_, &QPushButton::clicked, this, [this] { form_.恢复默认(); });

    // Both sources are needed: the settings come from the store, while the typed rate and the
    // error text come from the form. The field number is ignored, since 刷新 rereads everything.
    connect(&store.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    connect(&form_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // Loads the rate text before the first 刷新, which copies it into the line edit.
    form_.载入码率输入();
    刷新();
    着色();
}

void 导出设置视图::刷新() {
    const auto& s = form_.设置().当前();
    for (auto& [r, box] : pickers_) {
        // setCurrentIndex still emits currentIndexChanged; the blocker keeps a mere refresh from
        // looking like a change to a listener.
        const QSignalBlocker block(box);
        box->setCurrentIndex(选中选项(r, s));
    }
    {
        const QSignalBlocker block(rate_);
        rate_->setCurrentIndex(form_.码率模式());
    }
    customRow_->setVisible(s.码率.是自定义());
    const QString typed = QString::fromStdString(form_.码率输入());
    // setText moves the cursor to the end and clears the undo history. With the test, putting a 1
    // before "50" leaves the cursor after the 1 once the form holds "150" too.
    if (rateText_->text() != typed) rateText_->setText(typed);
    const auto& err = form_.错误文本();
    error_->setVisible(err.has_value());
    error_->setText(err ? QString::fromUtf8(导出设置表单::错误前缀) + QString::fromStdString(*err) : QString());
}

// Starts from each widget's own palette and overrides only the text roles, so the other colours go
// on following the parent.
void 导出设置视图::着色() {
    const QColor gold = 金色强调色(香槟铜配色::方案(this));
    auto tint = [&](QWidget* w) {
        QPalette p = w->palette();
        p.setColor(QPalette::ButtonText, gold);
        p.setColor(QPalette::Text, gold);
        w->setPalette(p);
    };
    for (auto& [r, box] : pickers_) tint(box);
    tint(rate_);
    QPalette p = restore_->palette();
    p.setColor(QPalette::ButtonText, gold);
    restore_->setPalette(p);
}

void 导出设置视图::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The flag stops 着色 from being entered again, should its own palette changes lead back to this
    // handler.
    if (e->type() == QEvent::PaletteChange && !refreshing_) {
        refreshing_ = true;
        着色();
        refreshing_ = false;
    }
}

}  // namespace velmora
