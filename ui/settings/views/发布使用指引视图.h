#pragma once
// The usage guide: a fixed 620 x 600 sheet of numbered steps, the quick
// guide (5 steps) first; a header button switches to the detailed guide
// (11 steps) and back. It ends with the link to the online help page.

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class 发布使用指引视图 : public QDialog {
public:
    explicit 发布使用指引视图(QWidget* parent = nullptr);

    bool 详细() const { return 详细_; }
    void 设置详细(bool v);
    QLabel* 标题() const { return title_; }
    QPushButton* 切换按钮() const { return toggle_; }
    QPushButton* 完成按钮() const { return done_; }
    // The rows' number and title labels, in order.
    QList<QLabel*> 步骤编号() const;
    QList<QLabel*> 步骤标题() const;

private:
    void 重建步骤();

    bool 详细_ = false;
    QLabel* title_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QPushButton* done_ = nullptr;
    QWidget* steps_ = nullptr;
    QVBoxLayout* stepsLayout_ = nullptr;
};

}  // namespace velmora
