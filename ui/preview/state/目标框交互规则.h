#pragma once
// The rules of the target-box overlay that need no view: which box the
// picture shows at a time, what lies under the pointer, and the boxes the
// three box gestures make. Lengths are in the overlay's own coordinates (the
// picture's points at 100 %, origin at its top-left corner), so tolerances
// scale with the zoom on screen; boxes are normalized picture coordinates.

#include <optional>

#include "model/素材模型.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/视频预览坐标转换.h"

namespace velmora::目标框交互规则 {

inline constexpr double 最小拖动距离 = 5;
inline constexpr double 角点容差 = 10;
inline constexpr double 主体扩展 = 10;
// A temporary pan may start from a press on the overlay.
inline constexpr bool 允许临时平移 = true;

bool 超过最小拖动距离(预览点 a, 预览点 b);

// The box a drawing drag spans, standardized and kept inside the picture.
预览矩形 拖出矩形(double x, double y, double 宽, double 高);
// The box moved by (dx, dy), its size kept, stopped at the picture's edges.
预览矩形 平移矩形(const 预览矩形& 框, double dx, double dy);
// The smallest side a resize leaves along an overlay side of the given
// length: about 16 points, at least 1 % and at most half of the picture.
double 最小调整边长(double 视图边长);
// The box resized by dragging one corner to q; the opposite corner stays.
预览矩形 按角点调整矩形(目标框角点 角点, const 预览矩形& 框, 预览点 q, 预览大小 视图尺寸);

// How near its own frame the pending target is shown, in seconds.
double 待绑定显示容差(const 素材模型& 素材);

struct 时间目标框 {
    目标框目标引用 目标;
    归一化跟踪框 框;
};
// A segment's box over the segment's whole range, else the pending target
// near its own frame.
std::optional<时间目标框> 当前时间目标框(const 素材模型& 素材, double 时间);

struct 命中结果 {
    目标框目标引用 目标;
    std::optional<目标框角点> 角点;   // none: the body
    friend bool operator==(const 命中结果&, const 命中结果&) = default;
};
// Corners within 10 points count only while a box is selected; the body
// counts up to 10 points outside the box.
std::optional<命中结果> 命中测试(const 素材模型& 素材, double 时间, const 视频预览坐标转换& 转换, 预览点 p,
                                  bool 有选中);

}  // namespace velmora::目标框交互规则
