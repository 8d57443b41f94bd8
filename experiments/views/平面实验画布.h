#pragma once
// The planar bench's picture: the run's working frame aspect-fitted on black, the tracked
// quadrilateral over it in yellow, the coordinate-space tag, and a red badge on failed frames.

#include <QImage>
#include <QWidget>

namespace velmora {

class 平面实验可视验收状态;

class 平面实验画布 : public QWidget {
public:
    explicit 平面实验画布(平面实验可视验收状态& 状态, QWidget* parent = nullptr);

    // The picture currently shown (null before a frame, or when its image cannot be made).
    const QImage& 当前图像() const { return 图像_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void 更新图像();

    平面实验可视验收状态& 状态_;
    QImage 图像_;
};

}  // namespace velmora
