/*
 * Ties each enumeration to a compile-time table of raw texts and declares the lookups that give
 * display text or derived properties. The tables are specializations of EnumRaw, so generic code
 * can reach the right one from the enumeration's type alone. Raw text and display text are
 * independent: the first sits in the tables here, the second comes from the declared functions,
 * and a new case has to be added to both.
 */
#pragma once
// Enumerations of the parity tracker's configuration and records, each with
// its raw text (the case name unless stated) and its display text.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

// Makes one table entry from a case and its own spelling, so renaming the case also changes its
// raw text. The literal is wrapped in a string_view because a bare literal's length is part of its
// type, and the entries of one array must share a type. The macro is undefined at the end of the
// header to keep it out of including files.
#define VLM_RAW(E, c) std::pair{E::c, std::string_view(#c)}

enum class PellmarkParity性能实现模式 {
    stage44Gold, previewOnly, uiOnly, lazyOnly, recoveryCacheOnly, safeCombined, stage44B, stage44C, stage44C2
};
// A specialization has to be declared before the first use that would instantiate EnumRaw for this
// type, which is why each one follows its enumeration directly.
template <>
struct EnumRaw<PellmarkParity性能实现模式> {
    using E = PellmarkParity性能实现模式;
    // The array length is deduced from the entries, so a case left out of the list still compiles;
    // nine cases need nine entries here.
    static constexpr std::array table{VLM_RAW(E, stage44Gold), VLM_RAW(E, previewOnly), VLM_RAW(E, uiOnly),
                                      VLM_RAW(E, lazyOnly),    VLM_RAW(E, recoveryCacheOnly), VLM_RAW(E, safeCombined),
                                      VLM_RAW(E, stage44B),    VLM_RAW(E, stage44C),    VLM_RAW(E, stage44C2)};
};
std::string_view 显示名称(PellmarkParity性能实现模式 v);
// These tests are not exclusive: stage44B, for example, satisfies both the geometry and the
// reverse pipeline one.
bool 启用预览节流(PellmarkParity性能实现模式 v);
bool 启用界面节流(PellmarkParity性能实现模式 v);
bool 启用恢复缓存(PellmarkParity性能实现模式 v);
bool 启用几何稳定(PellmarkParity性能实现模式 v);
bool 启用反向流水线(PellmarkParity性能实现模式 v);

enum class PellmarkParity采样模式 { 关闭, 自适应, 固定一半 };
template <>
struct EnumRaw<PellmarkParity采样模式> {
    using E = PellmarkParity采样模式;
    // The case names are Chinese, so the raw text is Chinese as well.
    static constexpr std::array table{VLM_RAW(E, 关闭), VLM_RAW(E, 自适应), VLM_RAW(E, 固定一半)};
};
std::string_view 显示名称(PellmarkParity采样模式 v);

enum class PellmarkParity自适应采样状态 { fullRate, candidateForHalfRate, halfRate, cooldownFullRate };
template <>
struct EnumRaw<PellmarkParity自适应采样状态> {
    using E = PellmarkParity自适应采样状态;
    static constexpr std::array table{VLM_RAW(E, fullRate), VLM_RAW(E, candidateForHalfRate), VLM_RAW(E, halfRate),
                                      VLM_RAW(E, cooldownFullRate)};
};
std::string_view 显示名称(PellmarkParity自适应采样状态 v);

// The reasons cover half rate too: 固定半速 and 半速健康 explain why a frame is not run at full rate.
enum class PellmarkParity自适应全帧原因 { 未启用, 启动, 等待健康, 恢复全帧, 恢复后保护, 风险全帧, 固定半速, 半速健康, 其他 };
template <>
struct EnumRaw<PellmarkParity自适应全帧原因> {
    using E = PellmarkParity自适应全帧原因;
    static constexpr std::array table{VLM_RAW(E, 未启用),   VLM_RAW(E, 启动),     VLM_RAW(E, 等待健康),
                                      VLM_RAW(E, 恢复全帧), VLM_RAW(E, 恢复后保护), VLM_RAW(E, 风险全帧),
                                      VLM_RAW(E, 固定半速), VLM_RAW(E, 半速健康), VLM_RAW(E, 其他)};
};
std::string_view 显示名称(PellmarkParity自适应全帧原因 v);

enum class PellmarkParity尺度门模式 { 关闭, C2原始, D趋势 };
template <>
struct EnumRaw<PellmarkParity尺度门模式> {
    using E = PellmarkParity尺度门模式;
    // Raw text such as C2原始 is shorter than the label shown for it, so the two cannot be swapped.
    static constexpr std::array table{VLM_RAW(E, 关闭), VLM_RAW(E, C2原始), VLM_RAW(E, D趋势)};
};
std::string_view 显示名称(PellmarkParity尺度门模式 v);

enum class PellmarkParity历史复验预设 { stage44GoldFull, stage44DFull, currentFormalFull, currentFormalAdaptive };
template <>
struct EnumRaw<PellmarkParity历史复验预设> {
    using E = PellmarkParity历史复验预设;
    static constexpr std::array table{VLM_RAW(E, stage44GoldFull), VLM_RAW(E, stage44DFull),
                                      VLM_RAW(E, currentFormalFull), VLM_RAW(E, currentFormalAdaptive)};
};
std::string_view 标题(PellmarkParity历史复验预设 v);
std::string_view 说明(PellmarkParity历史复验预设 v);

// Motion model of a run; auto lets the core step choose per frame.
enum class PellmarkParity运行模型 { auto_, translation, similarity, affine, homography };
template <>
struct EnumRaw<PellmarkParity运行模型> {
    using E = PellmarkParity运行模型;
    // The word auto is reserved in C++, hence the trailing underscore in the case name; the entry
    // is written by hand so that the raw text stays free of it.
    static constexpr std::array table{std::pair{E::auto_, std::string_view("auto")}, VLM_RAW(E, translation),
                                      VLM_RAW(E, similarity), VLM_RAW(E, affine), VLM_RAW(E, homography)};
};
std::string_view 显示名称(PellmarkParity运行模型 v);

// Motion model of one fit, in order of increasing degrees of freedom (the
// native model kind is the case index).
enum class PellmarkParity模型 { translation, similarity, affine, homography };
template <>
struct EnumRaw<PellmarkParity模型> {
    using E = PellmarkParity模型;
    static constexpr std::array table{VLM_RAW(E, translation), VLM_RAW(E, similarity), VLM_RAW(E, affine),
                                      VLM_RAW(E, homography)};
};
std::string_view 显示名称(PellmarkParity模型 v);
int 最少对应点数(PellmarkParity模型 v);
// Narrows the model of a run to that of a fit; auto_ has no counterpart there and gives an empty
// result.
std::optional<PellmarkParity模型> 固定模型(PellmarkParity运行模型 v);

// Results: raw values differ from the case names.
enum class PellmarkParity结果状态 { valid, lowConfidence, held, lost };
template <>
struct EnumRaw<PellmarkParity结果状态> {
    using E = PellmarkParity结果状态;
    // With the text written out, renaming a case leaves its raw value unchanged, unlike in the
    // tables built by the macro.
    static constexpr std::array table{std::pair{E::valid, std::string_view("Valid")},
                                      std::pair{E::lowConfidence, std::string_view("LowConfidence")},
                                      std::pair{E::held, std::string_view("HeldLastReliable")},
                                      std::pair{E::lost, std::string_view("Lost")}};
};
std::string_view 显示名称(PellmarkParity结果状态 v);

enum class PellmarkParity样本类型 { measured, synthesized };
template <>
struct EnumRaw<PellmarkParity样本类型> {
    using E = PellmarkParity样本类型;
    static constexpr std::array table{VLM_RAW(E, measured), VLM_RAW(E, synthesized)};
};
std::string_view 显示名称(PellmarkParity样本类型 v);

// The declaration order is not the order of transitions: the recovery state machine can go from
// degraded to recoveringLocal and reach held only when recovery ends.
enum class PellmarkParityRecovery状态 { tracking, degraded, held, recoveringLocal, recoveringExpanded, recovered, lost };
template <>
struct EnumRaw<PellmarkParityRecovery状态> {
    using E = PellmarkParityRecovery状态;
    static constexpr std::array table{VLM_RAW(E, tracking),           VLM_RAW(E, degraded),
                                      VLM_RAW(E, held),               VLM_RAW(E, recoveringLocal),
                                      VLM_RAW(E, recoveringExpanded), VLM_RAW(E, recovered),
                                      VLM_RAW(E, lost)};
};
std::string_view 显示名称(PellmarkParityRecovery状态 v);

enum class PellmarkParity尺度门结果 { off, accepted, held };
template <>
struct EnumRaw<PellmarkParity尺度门结果> {
    using E = PellmarkParity尺度门结果;
    // The raw text HeldScale keeps this case apart from the held result status, whose raw text is
    // HeldLastReliable.
    static constexpr std::array table{std::pair{E::off, std::string_view("Off")},
                                      std::pair{E::accepted, std::string_view("Accepted")},
                                      std::pair{E::held, std::string_view("HeldScale")}};
};
std::string_view 显示名称(PellmarkParity尺度门结果 v);

// Follow state of the dynamic region of interest.
enum class PellmarkParityROI跟随状态 {
    // stable and fixed are separate cases: the label of fixed says that the region does not follow
    // at all.
    stable, fixed, preparing, followed, sourceBoundaryLimited, sourceExited, evidenceInsufficient
};
template <>
struct EnumRaw<PellmarkParityROI跟随状态> {
    using E = PellmarkParityROI跟随状态;
    static constexpr std::array table{VLM_RAW(E, stable),   VLM_RAW(E, fixed),
                                      VLM_RAW(E, preparing), VLM_RAW(E, followed),
                                      VLM_RAW(E, sourceBoundaryLimited), VLM_RAW(E, sourceExited),
                                      VLM_RAW(E, evidenceInsufficient)};
};
std::string_view 显示名称(PellmarkParityROI跟随状态 v);

#undef VLM_RAW

}  // namespace velmora
