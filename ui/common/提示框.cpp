/*
 * Wraps tool tip text in escaped markup and opens message boxes without blocking the caller. Both
 * box functions take a prepared box from makeBox, add their buttons, connect the callback and only
 * then open it; the answer arrives through the finished signal.
 */
#include "ui/common/提示框.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

QString 纯文本提示(const QString& text) {
    // An empty tool tip shows nothing, while wrapped empty text would no longer be an empty
    // string.
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {
QMessageBox* makeBox(QWidget* parent, const QString& title, const QString& message, QMessageBox::Icon icon) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks the parent's window, so a box without a parent blocks the whole
    // application instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // The informative text is a label of its own; keep it plain as well.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    return box;
}
}  // namespace

QMessageBox* 显示确认(QWidget* parent, const QString& title, const QString& message, const 确认按钮& act,
                      std::function<void(bool)> answer) {
    auto* box = makeBox(parent, title, message, QMessageBox::Warning);
    QPushButton* acting = box->addButton(act.标题, act.破坏性 ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // The default and the escape button are both cancel, so a stray Return or Escape does not
    // start the action.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, acting, answer = std::move(answer)](int) {
        // The code passed to finished is opaque for custom buttons, so the clicked button itself
        // decides the answer.
        if (answer) answer(box->clickedButton() == acting);
    });
    box->open();
    return box;
}

QMessageBox* 显示提示(QWidget* parent, const QString& title, const QString& message, std::function<void()> closed,
                      const QString& button, bool warning) {
    auto* box = makeBox(parent, title, message, warning ? QMessageBox::Warning : QMessageBox::Information);
    QPushButton* ok = box->addButton(button, QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
        if (closed) closed();
    });
    box->open();
    return box;
}

}  // namespace velmora
