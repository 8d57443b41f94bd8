#include "ui/preview/views/视频播放器视图.h"

#include <QImage>
#include <QPainter>

#include "platform/player/playback_player.h"

namespace velmora {

视频播放器视图::视频播放器视图(QWidget* parent) : QWidget(parent) {
    // Only the picture is drawn; around it the owner's background shows.
    setAutoFillBackground(false);
}

视频播放器视图::~视频播放器视图() = default;

void 视频播放器视图::设置播放器(PlaybackPlayer* 播放器) {
    if (播放器 == 播放器_) {
        update();
        return;
    }
    // A new token: callbacks left on the old player (which may already be
    // gone) find theirs expired.
    存活_ = std::make_shared<int>(0);
    播放器_ = 播放器;
    帧_.reset();
    if (播放器_) {
        std::weak_ptr<int> alive = 存活_;
        播放器_->setFrameObserver([this, alive](const PlayerFrame& f) {
            if (alive.lock()) 显示帧(f);
        });
        if (auto f = 播放器_->currentFrame()) 帧_ = std::move(*f);
    }
    update();
}

void 视频播放器视图::显示帧(const PlayerFrame& 帧) {
    帧_ = 帧;
    if (帧已更新) 帧已更新(帧);
    update();
}

void 视频播放器视图::设置预览图像(std::optional<QImage> 图像, 绘制方式 方式) {
    预览图像_ = std::move(图像);
    预览方式_ = 方式;
    update();
}

void 视频播放器视图::paintEvent(QPaintEvent*) {
    最近变换_.reset();
    if (预览图像_) {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(预览方式_.裁剪);
        p.setTransform(预览方式_.变换);
        p.drawImage(QPointF(0, 0), *预览图像_);
        最近变换_ = 预览方式_.变换;
        return;
    }
    if (!帧_ || 帧_->bgra.empty() || 帧_->bgra.type() != CV_8UC4 || !帧变换) return;
    const auto T = 帧变换(*帧_);
    if (!T) return;
    最近变换_ = T->变换;
    const cv::Mat& m = 帧_->bgra;
    // BGRA bytes are Qt's 0xAARRGGBB words on a little-endian machine; the
    // image borrows the frame's pixels for this paint only.
    const QImage image(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_RGB32);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(T->裁剪);
    p.setTransform(T->变换);
    p.drawImage(QPointF(0, 0), image);
}

}  // namespace velmora
