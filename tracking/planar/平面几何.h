#pragma once
// Points and quadrilaterals of the planar test benches, in pixels of the gray
// working image (x right, y down, origin top left), with the geometric tests
// that decide whether a tracked quadrilateral is usable.

#include <array>

#include <opencv2/core/types.hpp>

#include "platform/core/json.h"

namespace velmora {

struct 平面像素点 {
    double x = 0;
    double y = 0;
    friend bool operator==(const 平面像素点&, const 平面像素点&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("x", r.x);
        f("y", r.y);
    }
};

// Corners clockwise on screen for an axis-aligned rectangle.
struct 平面四边形 {
    平面像素点 左上;
    平面像素点 右上;
    平面像素点 右下;
    平面像素点 左下;

    std::array<平面像素点, 4> 角点数组() const { return {左上, 右上, 右下, 左下}; }
    static 平面四边形 从角点数组(const std::array<平面像素点, 4>& 点) { return {点[0], 点[1], 点[2], 点[3]}; }
    // From a rectangle (x, y, width, height); negative sizes are flipped first.
    static 平面四边形 从矩形(double x, double y, double 宽度, double 高度);

    // Shoelace area, never negative (NaN when a coordinate is NaN).
    double 面积() const;
    bool 坐标有限() const;
    // Strictly convex: all four turns above 1e-8 in size and of one sign.
    bool 是否凸() const;
    // The top and bottom edges properly cross (touching does not count).
    bool 上下边相交() const;

    friend bool operator==(const 平面四边形&, const 平面四边形&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("左上", r.左上);
        f("右上", r.右上);
        f("右下", r.右下);
        f("左下", r.左下);
    }
};

// Rectangles with negative sizes turned into the equivalent positive one.
cv::Rect2d 标准化矩形(const cv::Rect2d& r);

VELMORA_RECORD_CODEC(平面像素点);

VELMORA_RECORD_CODEC(平面四边形);

}  // namespace velmora
