#pragma once
// What the preview shows while no material is selected: an invitation to
// pick or import a video, with one button that runs the import it is given.

#include <functional>

#include <QWidget>

class QPushButton;

namespace velmora {

class 空素材引导视图 : public QWidget {
public:
    explicit 空素材引导视图(std::function<void()> 导入动作, QWidget* parent = nullptr);

    QPushButton* 导入按钮() const { return 按钮_; }

private:
    std::function<void()> 导入动作_;
    QPushButton* 按钮_;
};

}  // namespace velmora
