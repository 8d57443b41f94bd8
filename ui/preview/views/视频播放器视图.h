#pragma once
// The player's picture: the frame on screen of the one media player, drawn
// through a transform that its owner supplies (aspect fit, zoom,
// pan and the stabilizing projection all live in that transform). Draws
// nothing of its own beyond that and keeps no rule.
//
// The player belongs to the player state; this view only borrows it. Give it
// the state's current player after every change of the player field
// (设置播放器 is cheap and may be called with the same player again): once
// the state drops a player the view must not be told about it any more.

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QRectF>
#include <QTransform>
#include <QWidget>

#include "platform/player/player_types.h"

namespace velmora {

class PlaybackPlayer;

class 视频播放器视图 : public QWidget {
public:
    explicit 视频播放器视图(QWidget* parent = nullptr);
    ~视频播放器视图() override;

    void 设置播放器(PlaybackPlayer* 播放器);
    PlaybackPlayer* 播放器() const { return 播放器_; }

    // How to draw a frame: the transform from the stored frame's pixels to
    // this view's coordinates, and the rectangle (view coordinates) outside
    // which nothing is drawn.
    struct 绘制方式 {
        QTransform 变换;
        QRectF 裁剪;
    };
    // Asked for on every paint with the frame on screen; none draws nothing.
    std::function<std::optional<绘制方式>(const PlayerFrame& 帧)> 帧变换;
    // After each new frame, before the repaint it asks for.
    std::function<void(const PlayerFrame& 帧)> 帧已更新;

    // While a tracking run shows its live preview: that picture, drawn in
    // place of the player's frame (none: back to the player's frame).
    void 设置预览图像(std::optional<QImage> 图像, 绘制方式 方式);
    bool 显示预览图像() const { return 预览图像_.has_value(); }

    // The frame on screen, if any.
    const std::optional<PlayerFrame>& 当前帧() const { return 帧_; }
    // The transform the last paint used (tests and screenshots).
    const std::optional<QTransform>& 最近变换() const { return 最近变换_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void 显示帧(const PlayerFrame& 帧);

    PlaybackPlayer* 播放器_ = nullptr;
    std::optional<PlayerFrame> 帧_;
    std::optional<QTransform> 最近变换_;
    std::optional<QImage> 预览图像_;
    绘制方式 预览方式_;
    // Frame callbacks of a player hold this weakly: they do nothing once the
    // view is gone or has moved on to another player.
    std::shared_ptr<int> 存活_ = std::make_shared<int>(0);
};

}  // namespace velmora
