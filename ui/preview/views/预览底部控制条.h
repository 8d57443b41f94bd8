#pragma once
// The strip in the preview's bottom left corner: the choice between the
// source and the stabilized picture, and, for target stabilization, the row
// of preview stabilization settings (guides, box, the five component
// switches, smoothing and its preset, render quality, and a note while the
// smoothed trajectory is being computed).
//
// The picture choice never changes the preview itself: it hands the choice
// to 设置预览显示偏好, which decides what to store and show.

#include <functional>

#include <QWidget>

#include "stabilization/values/目标稳定预览模式.h"

class QCheckBox;
class QComboBox;
class QBoxLayout;
class QLabel;

namespace velmora {

class 全局预览画面选择控件;
class 预览画面选择控件;
class 预览变换状态;
class 视频预览区状态;

class 预览底部控制条 : public QWidget {
public:
    预览底部控制条(视频预览区状态& 状态, 预览变换状态& 预览, std::function<void(目标稳定预览模式)> 设置预览显示偏好,
                   QWidget* parent = nullptr);

    // Re-reads the material's mode, the plan and the tracking results.
    void 刷新();
    // Lays the strip out in one row when that fits the width, else in two.
    void 适应宽度(int 最大宽度);

    预览画面选择控件* 画面选择() const { return 画面选择_; }
    全局预览画面选择控件* 整画面画面选择() const { return 整画面选择_; }
    QWidget* 设置组() const { return 设置组_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QCheckBox* 开关(const QString& text, const QString& tip);
    void 刷新设置();
    void 设置菜单另起一行(bool on);

    视频预览区状态& 状态_;
    预览变换状态& 预览_;
    std::function<void(目标稳定预览模式)> 设置预览显示偏好_;

    预览画面选择控件* 画面选择_;
    全局预览画面选择控件* 整画面选择_;
    QWidget* 设置组_;
    QCheckBox* 参考线_;
    QCheckBox* 跟踪框_;
    QCheckBox* 平移_;
    QCheckBox* 旋转_;
    QCheckBox* 缩放_;
    QCheckBox* 透视_;
    QCheckBox* 填充_;
    QCheckBox* 平滑_;
    QComboBox* 质量_;
    QComboBox* 渲染_;
    QLabel* 优化中_;
    QBoxLayout* 行_;
    QBoxLayout* 开关行_;
    QBoxLayout* 菜单行_;
};

}  // namespace velmora
