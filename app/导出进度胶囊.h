#pragma once
// The capsule over the workspace while a single export runs: progress, the
// state's text and "取消导出" while a cancel is possible.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora {

class 导出状态模型;

class 导出进度胶囊 : public QWidget {
public:
    explicit 导出进度胶囊(导出状态模型& state, QWidget* parent = nullptr);

    QPushButton* 取消按钮() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void 刷新();

    导出状态模型& state_;
    QProgressBar* bar_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace velmora
