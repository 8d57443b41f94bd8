#pragma once
// The player's symbols (play, pause, step back, step forward) drawn as
// vectors in colours taken from a palette, so they read on light and dark
// appearances alike and stay sharp at any scale. The style's standard media
// icons are fixed bitmaps that ignore the palette. A view makes its icons
// again when its palette changes.

#include <QColor>
#include <QIcon>

class QPalette;

namespace velmora {

enum class 媒体图标 { 播放, 暂停, 上一帧, 下一帧 };

// Normal in `normal`, the disabled mode in `disabled`.
QIcon 媒体图标绘制(媒体图标 kind, const QColor& normal, const QColor& disabled);
// The palette's button text of the active and the disabled group: the colours
// a tool button's own text would have.
QIcon 媒体图标绘制(媒体图标 kind, const QPalette& palette);

}  // namespace velmora
