#pragma once
// The stabilization algorithm of a batch item or job.

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

enum class 稳定算法类型 { 目标稳定, 全局稳定 };

template <>
struct EnumRaw<稳定算法类型> {
    static constexpr std::array table{std::pair{稳定算法类型::目标稳定, std::string_view("目标稳定")},
                                      std::pair{稳定算法类型::全局稳定, std::string_view("全局稳定")}};
};

}  // namespace velmora
