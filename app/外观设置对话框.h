#pragma once
// A small settings dialog until the full settings panel exists: the
// appearance choice (follow the system, light, dark), stored under
// "Velmora.appearance.v1" and applied to the window at once.

#include <functional>

#include <QDialog>

#include "ui/common/界面外观选择.h"

class QComboBox;

namespace velmora {

class 外观设置对话框 : public QDialog {
public:
    explicit 外观设置对话框(界面外观选择 current, QWidget* parent = nullptr);

    // Called with every choice the user makes.
    std::function<void(界面外观选择)> 选择变更;
    QComboBox* 外观选项() const { return choice_; }

private:
    QComboBox* choice_ = nullptr;
};

}  // namespace velmora
