/*
 * Builds the window for the bundled notices, and the text it gets decides which of two layouts is
 * made. With no text the constructor places one error label and returns early, so the text area
 * stays null. Otherwise it stacks two preface lines, a divider and a read-only text area that
 * takes the remaining height. The widgets are children of the window, so Qt deletes them with it.
 */
#include "ui/settings/views/第三方开源声明视图.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/settings/state/第三方声明.h"
#include "ui/settings/views/设置部件.h"

namespace velmora {

namespace {

using 设置部件::q;

}  // namespace

// Qt::Window keeps this a separate top-level window even when a parent is given; the parent still
// owns it.
第三方开源声明视图::第三方开源声明视图(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("third-party-notices"));
    setWindowTitle(QStringLiteral("第三方开源声明"));
    setMinimumSize(640, 480);
    resize(840, 680);
    auto* col = new QVBoxLayout(this);
    const auto& text = 第三方声明::声明文本();
    if (!text) {
        col->setContentsMargins(24, 24, 24, 24);
        error_ = new QLabel(q(第三方声明::载入失败文本), this);
        error_->setTextFormat(Qt::PlainText);
        col->addWidget(error_, 0, Qt::AlignLeft | Qt::AlignTop);
        col->addStretch(1);
        return;
    }
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* preface = new QVBoxLayout;
    preface->setContentsMargins(20, 16, 20, 0);
    preface->setSpacing(4);
    for (auto line : {第三方声明::前言第一行, 第三方声明::前言第二行}) {
        auto* l = new QLabel(q(line), this);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        preface->addWidget(l);
    }
    col->addLayout(preface);
    col->addSpacing(12);
    col->addWidget(设置部件::分隔线(this));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("third-party-open-source-notices"));
    text_->setAccessibleName(QStringLiteral("third-party-open-source-notices"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports a point size of -1, so it gets 10 here. Otherwise 10 is the
    // upper limit: 13 becomes 10 and 9 stays 9.
    mono.setPointSizeF(mono.pointSizeF() > 0 ? std::min(mono.pointSizeF(), 10.0) : 10.0);
    text_->setFont(mono);
    text_->document()->setDocumentMargin(20);
    text_->setPlainText(*text);
    col->addWidget(text_, 1);
}

}  // namespace velmora
