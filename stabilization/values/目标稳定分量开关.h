#pragma once
// The five component switches of target stabilization.

#include <string>

namespace velmora {

struct 目标稳定分量开关 {
    bool 平移稳定 = true;
    bool 旋转稳定 = true;
    bool 缩放稳定 = true;
    bool 透视稳定 = false;
    bool 填充边缘 = false;

    static const 目标稳定分量开关 默认;

    // "1"/"0" per switch in field order; the defaults give "11100".
    std::string 标识串() const;

    friend bool operator==(const 目标稳定分量开关&, const 目标稳定分量开关&) = default;
};

inline constexpr 目标稳定分量开关 目标稳定分量开关::默认{};

}  // namespace velmora
