#pragma once
// The launch overlay's particle field: 72 particles built by a fixed-seed
// generator, so the field is the same on every launch, and where each one
// sits and how opaque it is at a moment of the launch sequence. Plain
// numbers only, no Qt.

#include <cstdint>
#include <vector>

namespace velmora {

struct 启动颜色 {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const 启动颜色&, const 启动颜色&) = default;
};
inline constexpr 启动颜色 启动背景色{0x1A, 0x1A, 0x1A};
inline constexpr 启动颜色 启动铜色{0xD4, 0xB0, 0x8A};
inline constexpr 启动颜色 启动亮铜色{0xE0, 0xBC, 0x96};
inline constexpr 启动颜色 启动暖白色{0xF6, 0xEE, 0xE2};
inline constexpr 启动颜色 启动字色{0xF1, 0xEE, 0xE9};

struct 启动点 {
    double x = 0, y = 0;
    friend bool operator==(const 启动点&, const 启动点&) = default;
};

// xorshift64 (13, 7, 17) from the seed 0x6A09E667F3BCC909.
class 品牌启动随机源 {
public:
    static constexpr uint64_t 种子 = 0x6A09E667F3BCC909ull;
    uint64_t 下一个();
    // The top 53 bits of the next value as a fraction in [0, 1).
    double 单位值();

private:
    uint64_t 状态_ = 种子;
};

struct 品牌启动粒子 {
    启动点 起点比例;      // fractions of the overlay (y down)
    启动点 目标框内比例;  // fractions of the viewfinder frame from its top-left
    启动点 释放终点比例;  // fractions of the overlay; may lie outside 0..1
    double 尺寸 = 0;      // dot diameter, points
    double 透明度 = 0;
    启动颜色 颜色;
    double 出现延迟 = 0;  // seconds
    double 聚集延迟 = 0;
    double 聚集时长 = 0;
    double 弧线比例 = 0;
    double 漂移相位 = 0;  // radians
    bool 强调 = false;

    friend bool operator==(const 品牌启动粒子&, const 品牌启动粒子&) = default;

    static constexpr int 数量 = 72;
    // The 72 particles in index order; every call gives the same field.
    static std::vector<品牌启动粒子> 生成粒子场();
};

// The viewfinder frame for an overlay W points wide: width 0.39 W held
// between 270 and 520, height 9/16 of it.
double 启动取景框宽度(double W);
inline double 启动取景框高度(double W) { return 启动取景框宽度(W) * 9.0 / 16.0; }

// One dot to draw: its centre, diameter, colour, opacity, and whether a glow
// goes behind it.
struct 粒子绘制 {
    double x = 0, y = 0;
    double 尺寸 = 0;
    启动颜色 颜色;
    double 透明度 = 0;
    bool 光晕 = false;
};

// The dots of the field at `t` seconds after the start, on a W x H overlay
// (the frame's centre 50 points above the overlay's centre). `reduced`
// draws only the first 12 particles, still on their targets, at
// `frameOpacity` x 0.78 of their own opacity. Dots at 0.01 or less are left out.
std::vector<粒子绘制> 计算粒子绘制(const std::vector<品牌启动粒子>& field, bool reduced, double frameOpacity, double W,
                                   double H, double t);

}  // namespace velmora
