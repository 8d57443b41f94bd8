/*
 * Builds the sheet's frame once and refills the step rows whenever the kind of guide changes. The
 * constructor lays out a header, a divider and a scrolling body, then has 重建步骤 fill the rows; the
 * header toggle comes back to that method through 设置详细. The flag 详细_ decides the title, the
 * toggle's caption and the list of steps, so the three change together. The row labels carry
 * shared object names, by which the two lookup methods find them again.
 */
#include "ui/settings/views/发布使用指引视图.h"

#include <cstdio>

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/state/官方网页入口.h"
#include "ui/common/界面字体.h"
#include "ui/settings/views/设置部件.h"

namespace velmora {

using 设置部件::q;

发布使用指引视图::发布使用指引视图(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("usage-guide-sheet"));
    setAccessibleName(QStringLiteral("usage-guide-sheet"));
    setWindowTitle(QStringLiteral("使用指引"));
    setFixedSize(620, 600);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    title_ = new QLabel(this);
    title_->setFont(设置部件::大标题字体(font()));
    header->addWidget(title_);
    header->addStretch(1);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("usage-guide-toggle"));
    // Push buttons in a dialog are auto-default, so a focused toggle would take the Return key;
    // with this off, Return stays with 完成.
    toggle_->setAutoDefault(false);
    header->addWidget(toggle_);
    done_ = new QPushButton(QStringLiteral("完成"), this);
    done_->setDefault(true);
    header->addWidget(done_);
    col->addLayout(header);
    connect(toggle_, &QPushButton::clicked, this, [this] { 设置详细(!详细_); });
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);

    col->addWidget(设置部件::分隔线(this));

    auto* body = new QWidget(this);
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(28, 28, 28, 28);
    bodyCol->setSpacing(26);
    // The rows get a container of their own, so a rebuild can empty stepsLayout_ completely
    // without touching the help link below it.
    steps_ = new QWidget(body);
    stepsLayout_ = new QVBoxLayout(steps_);
    stepsLayout_->setContentsMargins(0, 0, 0, 0);
    stepsLayout_->setSpacing(26);
    bodyCol->addWidget(steps_);
    auto* help = 设置部件::链接(QStringLiteral("在线帮助"), 官方网页::网址(官方网页入口::帮助), body);
    help->setObjectName(QStringLiteral("usage-guide-help-link"));
    bodyCol->addWidget(help);
    bodyCol->addStretch(1);
    col->addWidget(设置部件::竖滚动区域(this, body), 1);
    // Has to come last, since it writes to title_, toggle_ and stepsLayout_. 设置详细(false) would not
    // do here: the flag is already false and it would return at once.
    重建步骤();
}

void 发布使用指引视图::设置详细(bool v) {
    if (详细_ == v) return;
    详细_ = v;
    重建步骤();
}

void 发布使用指引视图::重建步骤() {
    // The title names the guide on show, the toggle the one it switches to.
    title_->setText(详细_ ? QStringLiteral("详细使用指导") : QStringLiteral("快速操作指引"));
    toggle_->setText(详细_ ? QStringLiteral("快速指引") : QStringLiteral("详细指导"));
    // takeAt hands over the layout item but leaves its widget alive under steps_, so both are
    // deleted. Deleting the row at once, labels included, keeps findChildren from returning old
    // labels beside the new ones.
    while (auto* item = stepsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto steps = 详细_ ? 发布指引步骤::完整步骤() : 发布指引步骤::简要步骤();
    int n = 0;
    for (const auto& step : steps) {
        auto* row = new QWidget(steps_);
        row->setObjectName(q(step.标题));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(18);
        char num[16];
        // Two digits with a leading zero, counted from one: the first row reads 01, the eleventh
        // 11.
        std::snprintf(num, sizeof num, "%02d", ++n);
        auto* number = new QLabel(QString::fromLatin1(num), row);
        number->setObjectName(QStringLiteral("step-number"));
        number->setFont(界面字体::等宽数字(界面字体::说明(font())));
        number->setForegroundRole(QPalette::PlaceholderText);
        number->setContentsMargins(0, 4, 0, 0);
        h->addWidget(number, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(8);
        auto* title = new QLabel(q(step.标题), row);
        title->setObjectName(QStringLiteral("step-title"));
        title->setFont(设置部件::小标题字体(font()));
        texts->addWidget(title);
        auto* text = new QLabel(q(step.说明), row);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(text);
        h->addLayout(texts, 1);
        stepsLayout_->addWidget(row);
    }
}

// The search goes through the rows in the order they were created, which is step order. The
// pointers die with the next rebuild, so they must not be kept across 设置详细.
QList<QLabel*> 发布使用指引视图::步骤编号() const {
    return steps_->findChildren<QLabel*>(QStringLiteral("step-number"));
}

QList<QLabel*> 发布使用指引视图::步骤标题() const {
    return steps_->findChildren<QLabel*>(QStringLiteral("step-title"));
}

}  // namespace velmora
