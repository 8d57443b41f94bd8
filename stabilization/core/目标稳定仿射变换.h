#pragma once
// The 3 x 3 projective transform that carries one frame's stabilizing
// correction between stabilization, preview and export.
//
// Fields are the matrix [[a, c, tx], [b, d, ty], [m13, m23, m33]] stored column
// by column. It acts on column vectors (x, y, 1) of pixel coordinates of the
// display-oriented picture (origin top left, y downwards); A * B applies B
// first, then A.

#include "platform/core/json.h"

namespace velmora {

struct 二维点 {
    double x = 0;
    double y = 0;
    friend bool operator==(const 二维点&, const 二维点&) = default;
};

struct 目标稳定仿射变换 {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    double m13 = 0;
    double m23 = 0;
    double m33 = 1;

    static const 目标稳定仿射变换 单位;

    bool 是否有限() const;
    // (0, 0) when the third-row result w is not finite or |w| <= 1e-12.
    二维点 变换点(二维点 p) const;

    // Field-by-field floating-point equality (a NaN field is never equal).
    friend bool operator==(const 目标稳定仿射变换&, const 目标稳定仿射变换&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("a", r.a);
        f("b", r.b);
        f("c", r.c);
        f("d", r.d);
        f("tx", r.tx);
        f("ty", r.ty);
        f("m13", r.m13);
        f("m23", r.m23);
        f("m33", r.m33);
    }
};

inline constexpr 目标稳定仿射变换 目标稳定仿射变换::单位{};

// Matrix product: the result applies rhs first, then lhs.
目标稳定仿射变换 operator*(const 目标稳定仿射变换& lhs, const 目标稳定仿射变换& rhs);

// All nine keys are required.
VELMORA_RECORD_CODEC(目标稳定仿射变换);

}  // namespace velmora
