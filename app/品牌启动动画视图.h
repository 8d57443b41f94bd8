#pragma once
// The launch overlay over the whole main window: the dark backdrop, the
// viewfinder with its corner marks, guide lines and lock mark, the brand
// block, and the particle layer on top. It draws only from the coordinator;
// it starts the coordinator when it comes on screen (reduced motion taken
// from the user's setting at that moment), ends it when it leaves, redraws
// at most 30 times a second while the sequence runs, and removes itself as
// soon as the coordinator is finished.

#include <QFont>
#include <QRectF>
#include <QTimer>
#include <QWidget>

namespace velmora {

class 品牌启动动画协调器;

// Where the still parts go on an overlay of a given size (before the
// viewfinder's swing and the brand's rise): the viewfinder, the name
// "Velmora", the copper rule and the subtitle, and the two fonts.
struct 品牌启动布局 {
    QRectF 取景框;
    QRectF 名称;
    QRectF 分隔线;
    QRectF 副标题;
    QFont 名称字体;
    QFont 副标题字体;
};

class 品牌启动动画视图 : public QWidget {
public:
    // Covers `window` and follows its size.
    品牌启动动画视图(品牌启动动画协调器& coordinator, QWidget* window);

    int 重绘次数() const { return paints_; }
    static 品牌启动布局 布局(QSizeF size, const QFont& base);
    static constexpr int 重绘间隔毫秒 = 34;  // under 30 redraws a second

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void 结束后移除();

    品牌启动动画协调器& c_;
    QTimer ticks_;
    int paints_ = 0;
};

}  // namespace velmora
