#pragma once
// The open-source notices window "第三方开源声明": a short preface and the
// shipped notices and licence texts in one read-only, selectable, wrapping
// plain-text area. At least 640 x 480, opening at 840 x 680. When the
// shipped files cannot be loaded it shows only "无法载入随包的第三方声明文件。".

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace velmora {

class 第三方开源声明视图 : public QWidget {
public:
    explicit 第三方开源声明视图(QWidget* parent = nullptr);

    // The text area (none when the files could not be loaded).
    QPlainTextEdit* 文本区() const { return text_; }
    QLabel* 错误文本() const { return error_; }

private:
    QPlainTextEdit* text_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace velmora
