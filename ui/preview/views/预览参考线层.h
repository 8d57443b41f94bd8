#pragma once
// The layer over the preview picture that takes no mouse events: the dashed
// centre guides while they are on, and the panel's rounded frame (its corners
// filled with the colour around the panel, then a thin outline), so the
// picture below looks clipped to a rounded rectangle.

#include <QColor>
#include <QWidget>

namespace velmora {

class 预览参考线层 : public QWidget {
public:
    explicit 预览参考线层(QWidget* parent = nullptr);

    void 设置显示参考线(bool on);
    bool 显示参考线() const { return 参考线_; }

    static constexpr double 圆角半径 = 8;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool 参考线_ = true;
};

}  // namespace velmora
