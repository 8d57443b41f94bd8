/*
 * Pairs each enumeration with a table of raw strings, by specializing EnumRaw, and declares the
 * functions that turn its values into text or seconds. Raw strings and display names are separate
 * except for the preview mode.
 */
#pragma once
// The words of a parity run: its direction, and the preview mode and run
// length that the developer test bench offers.

#include <array>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

enum class PellmarkParity方向 { forward, backward };
template <>
struct EnumRaw<PellmarkParity方向> {
    // The array's size and element type are deduced from the entries, so all must be the same pair
    // type; the explicit string_view keeps the text from being deduced as a plain character
    // pointer.
    static constexpr std::array table{std::pair{PellmarkParity方向::forward, std::string_view("forward")},
                                      std::pair{PellmarkParity方向::backward, std::string_view("backward")}};
};
std::string_view 显示名称(PellmarkParity方向 v);
std::string_view PTS说明(PellmarkParity方向 v);
std::string 完整说明(PellmarkParity方向 v);

enum class PellmarkParity预览模式 { 完整画面, 跟踪工作区 };
template <>
struct EnumRaw<PellmarkParity预览模式> {
    static constexpr std::array table{std::pair{PellmarkParity预览模式::完整画面, std::string_view("完整画面")},
                                      std::pair{PellmarkParity预览模式::跟踪工作区, std::string_view("跟踪工作区")}};
};
std::string_view 显示名称(PellmarkParity预览模式 v);

// A new length needs a table entry below and a case in both functions; without the cases they
// return 0 and an empty name.
enum class PellmarkParity运行长度 { threeSeconds, fiveSeconds, tenSeconds, twentySeconds, thirtySeconds };
template <>
struct EnumRaw<PellmarkParity运行长度> {
    using E = PellmarkParity运行长度;
    static constexpr std::array table{std::pair{E::threeSeconds, std::string_view("threeSeconds")},
                                      std::pair{E::fiveSeconds, std::string_view("fiveSeconds")},
                                      std::pair{E::tenSeconds, std::string_view("tenSeconds")},
                                      std::pair{E::twentySeconds, std::string_view("twentySeconds")},
                                      std::pair{E::thirtySeconds, std::string_view("thirtySeconds")}};
};
double 秒数(PellmarkParity运行长度 v);
std::string_view 显示名称(PellmarkParity运行长度 v);

}  // namespace velmora
