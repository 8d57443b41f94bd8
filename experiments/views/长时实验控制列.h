#pragma once
// The controls column of the long-term and small-target bench sheets: the material's name, the
// run-length and direction pickers, the segment picker with the initialization time, start or
// stop, the no-segment note and the last error. It owns no rule: the sheet hands it the values to
// show and the actions to call.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "experiments/views/实验表单部件.h"
#include "tracking/planar/R3Planar记录.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace velmora {

class 分段按钮组;

class 长时实验控制列 : public QWidget {
public:
    struct 动作 {
        std::function<void(int)> 选择长度;
        std::function<void(int)> 选择方向;
        std::function<void()> 开始;
        std::function<void()> 停止;
        // The segment choice changed.
        std::function<void()> 选择变化;
    };
    长时实验控制列(QWidget* parent, 实验表单部件::片段选择& 选择, const QString& 开始文本, 动作 动作);

    void 刷新(const QString& 素材名, R3Planar运行长度 长度, R3Planar方向 方向, bool 运行中,
              const std::optional<std::string>& 错误);

private:
    实验表单部件::片段选择& 选择_;
    动作 动作_;
    QLabel* 素材名_ = nullptr;
    分段按钮组* 长度_ = nullptr;
    分段按钮组* 方向_ = nullptr;
    QComboBox* 片段_ = nullptr;
    QLabel* 初始化_ = nullptr;
    QPushButton* 开始_ = nullptr;
    QPushButton* 停止_ = nullptr;
    QLabel* 无片段提示_ = nullptr;
    QLabel* 错误_ = nullptr;
};

}  // namespace velmora
