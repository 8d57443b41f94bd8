/*
 * Gives three enumerations their raw text and folds the five quality states into four quality
 * levels. State and level share the names good, warning and poor but are distinct types, and 质量等级
 * converts from state to level. Because two states become poor, the state cannot be recovered from
 * the level.
 */
#pragma once
// Enumerations stored in every per-frame tracking record: the pass that
// produced the frame, its quality level and the quality state machine's state.

#include <array>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

enum class 跟踪方向来源 { forward, backward, initialization };
enum class 跟踪质量等级 { good, warning, poor, lost };
enum class 跟踪质量状态 { good, warning, poor, suspectedLost, confirmedLost };

// The array's size is deduced from the pairs listed, so a new enumerator needs its own pair here
// and the declaration itself does not reveal a missing one.
template <>
struct EnumRaw<跟踪方向来源> {
    static constexpr std::array table{std::pair{跟踪方向来源::forward, std::string_view("forward")},
                                      std::pair{跟踪方向来源::backward, std::string_view("backward")},
                                      std::pair{跟踪方向来源::initialization, std::string_view("initialization")}};
};
template <>
struct EnumRaw<跟踪质量等级> {
    static constexpr std::array table{std::pair{跟踪质量等级::good, std::string_view("good")},
                                      std::pair{跟踪质量等级::warning, std::string_view("warning")},
                                      std::pair{跟踪质量等级::poor, std::string_view("poor")},
                                      std::pair{跟踪质量等级::lost, std::string_view("lost")}};
};
template <>
struct EnumRaw<跟踪质量状态> {
    static constexpr std::array table{std::pair{跟踪质量状态::good, std::string_view("good")},
                                      std::pair{跟踪质量状态::warning, std::string_view("warning")},
                                      std::pair{跟踪质量状态::poor, std::string_view("poor")},
                                      std::pair{跟踪质量状态::suspectedLost, std::string_view("suspectedLost")},
                                      std::pair{跟踪质量状态::confirmedLost, std::string_view("confirmedLost")}};
};

std::string_view 显示名称(跟踪质量状态 v);

// A suspected loss still reports poor; only a confirmed loss is lost.
constexpr 跟踪质量等级 质量等级(跟踪质量状态 v) {
    // The body stays in the header because a constexpr function must be defined before it can be
    // used in a constant expression.
    switch (v) {
        case 跟踪质量状态::good: return 跟踪质量等级::good;
        case 跟踪质量状态::warning: return 跟踪质量等级::warning;
        case 跟踪质量状态::poor: return 跟踪质量等级::poor;
        case 跟踪质量状态::suspectedLost: return 跟踪质量等级::poor;
        case 跟踪质量状态::confirmedLost: return 跟踪质量等级::lost;
    }
    // A value outside the enumeration gets the worst level, not a usable one.
    return 跟踪质量等级::lost;
}

}  // namespace velmora
