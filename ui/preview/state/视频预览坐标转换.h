#pragma once
// Relates the target-box editor's view (origin top-left, y down) to
// normalized picture coordinates (0...1 across the displayed picture) and to
// encoded pixels of the decoded buffer. A plain value: any thread may use it.

#include <array>
#include <optional>

#include "media/视频方向.h"
#include "model/归一化跟踪四边形.h"
#include "model/归一化跟踪框.h"
#include "ui/preview/state/预览变换状态.h"

namespace velmora {

struct 预览矩形 {
    double x = 0;
    double y = 0;
    double 宽 = 0;
    double 高 = 0;
    friend bool operator==(const 预览矩形&, const 预览矩形&) = default;
};

struct 视频预览坐标转换 {
    预览矩形 预览区域;
    预览矩形 视频内容矩形;
    预览大小 视频视觉像素尺寸;
    预览大小 视频编码像素尺寸;
    视频方向 方向 = 视频方向::零度;

    视频预览坐标转换(std::optional<预览大小> 编码像素尺寸, 视频方向 方向, 预览大小 预览区域尺寸, 预览大小 视觉像素尺寸,
                     预览矩形 内容矩形);

    // The content fitted into the container, centred; the zero rectangle when a side is not positive.
    static 预览矩形 等比适配矩形(预览大小 容器, 预览大小 内容);

    std::optional<预览点> 视图点转归一化点(预览点 p) const;
    std::optional<预览点> 归一化点转视图点(预览点 n) const;
    std::optional<归一化跟踪框> 视图矩形转归一化框(预览矩形 r) const;
    std::optional<预览矩形> 归一化框转视图矩形(double x, double y, double 宽, double 高) const;
    std::optional<预览矩形> 归一化矩形转视图矩形(预览矩形 r) const;
    std::optional<std::array<预览点, 4>> 四边形转视图点(const 归一化跟踪四边形& q) const;
    std::optional<预览矩形> 归一化框转编码像素矩形(double x, double y, double 宽, double 高) const;
};

}  // namespace velmora
