/*
 * Defines five enumerations and, for each, a table of raw strings and an overload that gives its
 * title. The table and the title switch are maintained separately from the enumerator list, so a
 * new value needs an entry in all three places. The constants at the end set the defaults and the
 * choices offered to the user.
 */
#pragma once
// The choices and processing states that a material carries and the user
// interface shows: stabilization mode, target sub-mode, task state, segment
// tracking state and thumbnail state. Raw values are stored; titles are shown.

#include <array>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

// Value-initialization gives disabled, the first enumerator, and not the default mode target; a
// new material therefore has to take its mode from the default constant.
enum class 稳定模式 { disabled, target, global };
enum class 目标稳定子模式 { singleSegment, multipleSegments };
// trackingCompleted and completed are different states: the first concerns tracking alone, and
// stabilizing, rendering and awaitingReview are listed between them.
enum class 任务状态 {
    notConfigured,
    pending,
    tracking,
    trackingCompleted,
    stabilizing,
    rendering,
    awaitingReview,
    completed,
    exporting,
    exported,
    failed,
};
// completed here means that the segment's tracking is done; its counterpart among the task states
// is trackingCompleted, not completed.
enum class 跟踪片段状态 { notConfigured, pending, tracking, completed, failed };
enum class 缩略图状态 { notRequested, loading, ready, failed };

template <>
struct EnumRaw<稳定模式> {
    // The strings are independent of the enumerator names. Renaming an enumerator must leave its
    // string alone, or values stored earlier no longer match.
    static constexpr std::array table{std::pair{稳定模式::disabled, std::string_view("disabled")},
                                      std::pair{稳定模式::target, std::string_view("target")},
                                      std::pair{稳定模式::global, std::string_view("global")}};
};
template <>
struct EnumRaw<目标稳定子模式> {
    // The array size is deduced from the rows, so a forgotten row still compiles.
    static constexpr std::array table{
        std::pair{目标稳定子模式::singleSegment, std::string_view("singleSegment")},
        std::pair{目标稳定子模式::multipleSegments, std::string_view("multipleSegments")}};
};
template <>
struct EnumRaw<任务状态> {
    // The table has one row for each of the eleven task states, in declaration order.
    static constexpr std::array table{std::pair{任务状态::notConfigured, std::string_view("notConfigured")},
                                      std::pair{任务状态::pending, std::string_view("pending")},
                                      std::pair{任务状态::tracking, std::string_view("tracking")},
                                      std::pair{任务状态::trackingCompleted, std::string_view("trackingCompleted")},
                                      std::pair{任务状态::stabilizing, std::string_view("stabilizing")},
                                      std::pair{任务状态::rendering, std::string_view("rendering")},
                                      std::pair{任务状态::awaitingReview, std::string_view("awaitingReview")},
                                      std::pair{任务状态::completed, std::string_view("completed")},
                                      std::pair{任务状态::exporting, std::string_view("exporting")},
                                      std::pair{任务状态::exported, std::string_view("exported")},
                                      std::pair{任务状态::failed, std::string_view("failed")}};
};
template <>
struct EnumRaw<跟踪片段状态> {
    // Texts such as "pending" and "failed" occur in the task table too, so a raw string has a
    // meaning only together with its enumeration.
    static constexpr std::array table{std::pair{跟踪片段状态::notConfigured, std::string_view("notConfigured")},
                                      std::pair{跟踪片段状态::pending, std::string_view("pending")},
                                      std::pair{跟踪片段状态::tracking, std::string_view("tracking")},
                                      std::pair{跟踪片段状态::completed, std::string_view("completed")},
                                      std::pair{跟踪片段状态::failed, std::string_view("failed")}};
};
template <>
struct EnumRaw<缩略图状态> {
    static constexpr std::array table{std::pair{缩略图状态::notRequested, std::string_view("notRequested")},
                                      std::pair{缩略图状态::loading, std::string_view("loading")},
                                      std::pair{缩略图状态::ready, std::string_view("ready")},
                                      std::pair{缩略图状态::failed, std::string_view("failed")}};
};

// Display titles.
std::string_view 标题(稳定模式 v);
// The argument's type selects the overload, so a raw string or a plain integer has to be converted
// to its enumeration first.
std::string_view 标题(目标稳定子模式 v);
std::string_view 标题(任务状态 v);
std::string_view 标题(跟踪片段状态 v);
std::string_view 标题(缩略图状态 v);

// The mode of every new material, and what a reset restores.
inline constexpr 稳定模式 稳定模式默认值 = 稳定模式::target;
// The modes offered by the per-card picker; disabled is not offered there.
inline constexpr std::array 稳定模式可选模式{稳定模式::target, 稳定模式::global};

// This is also the first enumerator, so here value-initialization and the default agree, unlike
// for the mode.
inline constexpr 目标稳定子模式 目标稳定子模式默认值 = 目标稳定子模式::singleSegment;
// Both sub-modes are offered, whereas the mode list above omits one value.
inline constexpr std::array 目标稳定子模式可选子模式{目标稳定子模式::singleSegment,
                                                     目标稳定子模式::multipleSegments};

}  // namespace velmora
