/*
 * Offers the appearance options in a combo box and hands each new choice straight to a callback.
 * Nothing waits for confirmation, so the one button only closes the dialog.
 */
#include "app/外观设置对话框.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFormLayout>
#include <QVBoxLayout>

namespace velmora {

外观设置对话框::外观设置对话框(界面外观选择 current, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置"));
    setObjectName(QStringLiteral("settings-dialog"));
    auto* col = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    choice_ = new QComboBox(this);
    choice_->setObjectName(QStringLiteral("appearance-choice"));
    for (auto v : 界面外观选择全部选项) {
        const auto name = 显示名称(v);
        choice_->addItem(QString::fromUtf8(name.data(), qsizetype(name.size())), int(v));
        if (v == current) choice_->setCurrentIndex(choice_->count() - 1);
    }
    form->addRow(QStringLiteral("外观"), choice_);
    col->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("完成"));
    // The standard Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    col->addWidget(buttons);
    // Connected after the list is filled and the current option selected, so neither step reports
    // a choice. Without a callback the change is ignored.
    connect(choice_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (选择变更) 选择变更(界面外观选择(choice_->currentData().toInt()));
    });
}

}  // namespace velmora
