#pragma once
// The pointer over the whole preview area where no box overlay takes it:
// wheel zoom about the pointer, double-click between fit and 100 %, and the
// temporary pan. Routes the events to 预览交互控制器 and shows its cursor.

#include <QWidget>

#include "ui/preview/state/预览交互控制器.h"

class QWheelEvent;

namespace velmora {

// The Qt cursor of a preview cursor kind.
Qt::CursorShape Qt光标(预览光标 c);

// The zoom steps of a wheel event over the preview. A touchpad gives its
// scroll distance in pixels, which are points here; a mouse wheel gives only
// its angle, 120 a notch, and a notch scrolls one line of 10 points.
double 滚轮缩放步长(const QWheelEvent& e);

class 预览交互层 : public QWidget {
public:
    预览交互层(预览变换状态& 预览, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键, QWidget* parent);
    预览交互控制器& 控制器() { return 控制器_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void 更新光标();
    预览交互控制器 控制器_;
};

}  // namespace velmora
