#pragma once
// A one-line plain-text label that shortens its text to its width and shows
// the whole text as a tool tip.

#include <QLabel>
#include <QString>

namespace velmora {

class 省略标签 : public QLabel {
public:
    explicit 省略标签(Qt::TextElideMode 省略方式, QWidget* parent = nullptr);

    void 设置全文(const QString& 文本);
    // Where the text gives way; a reason such as "读取失败：源文件已损坏"
    // keeps its cause in view when cut in the middle.
    void 设置省略方式(Qt::TextElideMode 省略方式);
    const QString& 全文() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString full_;
};

}  // namespace velmora
