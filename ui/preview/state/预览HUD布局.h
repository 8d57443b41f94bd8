#pragma once
// Where the preview's heads-up overlays sit: each padded by the same margin
// from the preview's edges, the corner ones placed by these two rules.

#include "ui/preview/state/视频预览坐标转换.h"

namespace velmora::预览HUD布局 {

inline constexpr double 外边距 = 10;

inline 预览矩形 右上角矩形(const 预览矩形& 容器, 预览大小 尺寸, double 边距) {
    return {容器.x + 容器.宽 - 边距 - 尺寸.宽, 容器.y + 边距, 尺寸.宽, 尺寸.高};
}

inline 预览矩形 右下角矩形(const 预览矩形& 容器, 预览大小 尺寸, double 边距) {
    return {容器.x + 容器.宽 - 边距 - 尺寸.宽, 容器.y + 容器.高 - 边距 - 尺寸.高, 尺寸.宽, 尺寸.高};
}

}  // namespace velmora::预览HUD布局
