#pragma once
// The badge in the preview's top left corner while a tracking run shows its
// live preview: the run's state, its phase, the time reached of the range,
// the progress and the tracking quality, the elapsed time, and a yellow hint
// when the frame on screen is tracked poorly or the target may be lost.
// Takes no mouse events.

#include <QWidget>

class QLabel;

namespace velmora {

class 跟踪会话;

class 跟踪状态徽标 : public QWidget {
public:
    explicit 跟踪状态徽标(跟踪会话& 跟踪, QWidget* parent = nullptr);

    void 刷新();
    QString 全部文本() const;   // the rows as shown, one a line (tests)

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    跟踪会话& 跟踪_;
    QLabel* 状态图标_;
    QLabel* 状态_;
    QLabel* 阶段_;
    QLabel* 时间_;
    QLabel* 进度_;
    QLabel* 用时_;
    QLabel* 提示_;
};

}  // namespace velmora
