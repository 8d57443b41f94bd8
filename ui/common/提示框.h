#pragma once
// Window-modal alerts and plain-text tool tips. Texts that come from outside
// (file names, error messages) are always shown as plain text: labels and
// boxes get Qt::PlainText, and tool tips are escaped, since Qt guesses rich
// text for them.

#include <functional>

#include <QString>

class QMessageBox;
class QWidget;

namespace velmora {

// A tool tip that shows `text` literally (Qt would render markup in it).
QString 纯文本提示(const QString& text);

struct 确认按钮 {
    QString 标题;
    bool 破坏性 = false;
};

// A window-modal question with a cancel button "取消" and one acting button;
// `answer` gets true for the acting button and false for cancel or any
// other way of closing. Returns at once; the box deletes itself.
QMessageBox* 显示确认(QWidget* parent, const QString& title, const QString& message, const 确认按钮& act,
                      std::function<void(bool)> answer);
// A window-modal notice with one button (default "知道了"); `closed` runs
// when it closes. Returns at once.
QMessageBox* 显示提示(QWidget* parent, const QString& title, const QString& message,
                      std::function<void()> closed = {}, const QString& button = QStringLiteral("知道了"),
                      bool warning = false);

}  // namespace velmora
