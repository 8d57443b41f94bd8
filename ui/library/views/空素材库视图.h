#pragma once
// What the library shows before anything is imported: a prompt and a link
// that opens the import dialog.

#include <functional>

#include <QWidget>

namespace velmora {

class 空素材库视图 : public QWidget {
public:
    explicit 空素材库视图(std::function<void()> 导入动作, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* e) override;

private:
    void 刷新颜色();
    std::function<void()> 导入动作_;
};

}  // namespace velmora
