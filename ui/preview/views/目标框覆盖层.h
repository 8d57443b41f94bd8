#pragma once
// The target-box overlay over the picture: draws the box shown at the
// playhead, the box being drawn, the handles of the selected box and, while
// tracking output is shown, the tracked box; routes the pointer, the delete
// and escape keys and the context menu to 目标框手势控制器.
//
// It covers the displayed picture (cut to its parent) and follows zoom and
// pan; its own coordinates are the picture's points at 100 %. Delete and
// Backspace with a box selected, and Escape with an edit under way, are its
// own and take precedence over any window shortcut on the same key; any
// other press of them is left to the window. Either way one press acts once.

#include <functional>
#include <optional>

#include <QTransform>
#include <QWidget>

#include "ui/preview/state/目标框手势控制器.h"

class QMenu;

namespace velmora {

class 目标框覆盖层 : public QWidget {
public:
    目标框覆盖层(预览变换状态& 预览, 目标框交互状态& 编辑, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键,
                 目标框手势控制器::动作 a, QWidget* parent);
    目标框手势控制器& 控制器() { return 控制器_; }
    // Where the picture on screen puts a point of the source picture (both
    // in the overlay's own points): the stabilizing transform while the
    // stabilized picture is shown, none (identity) otherwise. The drawing
    // follows it, so a tracked box stays on its object.
    std::function<std::optional<QTransform>()> 画面投影;

    // Follows the displayed picture; call after zoom, pan or a resize.
    void 同步几何();
    预览点 覆盖层点(const QPointF& 本地) const;
    QPointF 本地点(预览点 覆盖层) const;
    // The context menu last opened (null when closed).
    QMenu* 菜单() const { return 菜单_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void 更新光标(const QPointF& 本地);

    预览变换状态& 预览_;
    目标框手势控制器 控制器_;
    QMenu* 菜单_ = nullptr;
};

}  // namespace velmora
