#pragma once
// How the bottom bar arranges its three groups (composition, status,
// actions): in one row when they fit, the status shrinking to a compact
// width first; otherwise the status and the actions move to a second row,
// flush right. The action group always keeps its ideal size.

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

struct 底栏自适应布局 {
    double 水平间距 = 8;
    double 垂直间距 = 4;
    double 紧凑状态宽度 = 30;

    struct 子项 {
        double 理想宽 = 0;
        double 理想高 = 0;
        // The child's height at a given width; its ideal height when unset.
        std::function<double(double)> 高度于宽度;
    };
    struct 测量结果 {
        double 总宽 = 0, 总高 = 0;
        double 左宽 = 0, 左高 = 0;
        double 状态宽 = 0, 状态高 = 0;
        double 右宽 = 0, 右高 = 0;
        bool 单行 = true;
    };
    struct 矩形 {
        double x = 0, y = 0, 宽 = 0, 高 = 0;
        friend bool operator==(const 矩形&, const 矩形&) = default;
    };

    // None unless there are exactly three children. Without a proposed width
    // (or with one that is not finite) the full one-row width is taken; a
    // negative proposal counts as 0.
    std::optional<测量结果> 测量(std::optional<double> 建议宽, const std::vector<子项>& children) const;
    // The three children's frames inside `bounds` (y grows downward); none
    // unless there are exactly three children.
    std::optional<std::array<矩形, 3>> 放置(const 矩形& bounds, const std::vector<子项>& children) const;
};

}  // namespace velmora
