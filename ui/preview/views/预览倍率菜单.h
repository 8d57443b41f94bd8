#pragma once
// The zoom menu in the preview's bottom right corner: its label is the zoom
// on screen ("适合窗口" or a percentage); its items fit the picture to the
// window or set one of the fixed zooms on the preview transform state.

#include <QToolButton>

namespace velmora {

class 预览变换状态;

class 预览倍率菜单 : public QToolButton {
public:
    explicit 预览倍率菜单(预览变换状态& 预览, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    QSize sizeHint() const override;

private:
    void 刷新();

    预览变换状态& 预览_;
};

}  // namespace velmora
