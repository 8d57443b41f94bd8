#pragma once
// Where the stabilized target is placed, as fractions of the content size.

#include <string>

namespace velmora {

struct 目标稳定锚点 {
    double 归一化X = 0.5;
    double 归一化Y = 0.5;

    目标稳定锚点() = default;
    // A non-finite coordinate becomes 0.5; each is then clamped into [0, 1]
    // (anything at or below 0, negative zero included, becomes +0).
    目标稳定锚点(double x, double y);

    static const 目标稳定锚点 中心;
    static const 目标稳定锚点 默认;

    // The exact IEEE bit patterns of both coordinates as decimal integers, "X-Y".
    std::string 标识串() const;

    friend bool operator==(const 目标稳定锚点&, const 目标稳定锚点&) = default;
};

inline const 目标稳定锚点 目标稳定锚点::中心{};
inline const 目标稳定锚点 目标稳定锚点::默认{};

}  // namespace velmora
