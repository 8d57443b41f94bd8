#pragma once
// One axis of the framing (horizontal for the label "X", vertical for any
// other): a slider over the range the framing editor allows now, or a locked
// capsule when the axis cannot move. Every value it produces is quantized to
// 0.001 and written into the editor's framing.
//
// The framing reaches the material only through a commit, and a slider moved
// by the wheel, the keys or a click in its groove gives no "released": each
// such move commits at once, a drag commits when it is released.

#include <functional>

#include <QString>
#include <QWidget>

class QSlider;

namespace velmora {

class 目标稳定构图控制状态;

class 目标稳定构图轴控件 : public QWidget {
public:
    目标稳定构图轴控件(QString 标签, 目标稳定构图控制状态& 构图, QWidget* parent = nullptr);

    // True when a drag starts, false when it ends.
    std::function<void(bool)> 编辑状态变化;
    // Commits the framing to the current material (the window's commit action).
    std::function<void()> 提交;

    bool 水平() const { return 标签_ == "X"; }
    bool 已锁定() const;
    QSlider* 滑块() const { return 滑块_; }

    QSize sizeHint() const override { return {120, 22}; }
    QSize minimumSizeHint() const override { return {70, 22}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void 刷新();
    void 写入(int 刻度);

    QString 标签_;
    目标稳定构图控制状态& 构图_;
    QSlider* 滑块_;
};

}  // namespace velmora
