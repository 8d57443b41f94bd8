#pragma once
// Every failure of a tracking run, with one fixed user message per case and
// the pipeline stage that the diagnostics report. Engines never throw these
// across the engine interface; they report them as the failure event.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

enum class 跟踪失败阶段 {
    frameReadFailed,
    trackerInitializationFailed,
    forwardPassFailed,
    backwardPassFailed,
    mergeFailed,
    outOfMemory,
    cancelled,
    invalidResult,
};

template <>
struct EnumRaw<跟踪失败阶段> {
    static constexpr std::array table{
        std::pair{跟踪失败阶段::frameReadFailed, std::string_view("frameReadFailed")},
        std::pair{跟踪失败阶段::trackerInitializationFailed, std::string_view("trackerInitializationFailed")},
        std::pair{跟踪失败阶段::forwardPassFailed, std::string_view("forwardPassFailed")},
        std::pair{跟踪失败阶段::backwardPassFailed, std::string_view("backwardPassFailed")},
        std::pair{跟踪失败阶段::mergeFailed, std::string_view("mergeFailed")},
        std::pair{跟踪失败阶段::outOfMemory, std::string_view("outOfMemory")},
        std::pair{跟踪失败阶段::cancelled, std::string_view("cancelled")},
        std::pair{跟踪失败阶段::invalidResult, std::string_view("invalidResult")}};
};

std::string_view 显示文本(跟踪失败阶段 v);

class 跟踪引擎错误 {
public:
    enum class 情形 {
        Vision处理失败,  // payload: detail text
        管线失败,        // payload: stage and reason text
        未知,            // payload: detail text, which is also the message
        文件不可读取,
        不支持的视频轨道,
        初始化帧读取失败,
        Vision初始化失败,
        没有目标初始化,
        初始化位置不在跟踪范围,
        目标框无效,
        时间范围无效,
        用户取消,
        素材文件不存在,
        帧缓存超限,
    };

    static 跟踪引擎错误 Vision处理失败(std::string 详情) { return {情形::Vision处理失败, std::move(详情), {}}; }
    static 跟踪引擎错误 管线失败(跟踪失败阶段 阶段, std::string 原因) { return {情形::管线失败, std::move(原因), 阶段}; }
    static 跟踪引擎错误 未知(std::string 详情) { return {情形::未知, std::move(详情), {}}; }
    static 跟踪引擎错误 文件不可读取() { return {情形::文件不可读取}; }
    static 跟踪引擎错误 不支持的视频轨道() { return {情形::不支持的视频轨道}; }
    static 跟踪引擎错误 初始化帧读取失败() { return {情形::初始化帧读取失败}; }
    static 跟踪引擎错误 Vision初始化失败() { return {情形::Vision初始化失败}; }
    static 跟踪引擎错误 没有目标初始化() { return {情形::没有目标初始化}; }
    static 跟踪引擎错误 初始化位置不在跟踪范围() { return {情形::初始化位置不在跟踪范围}; }
    static 跟踪引擎错误 目标框无效() { return {情形::目标框无效}; }
    static 跟踪引擎错误 时间范围无效() { return {情形::时间范围无效}; }
    static 跟踪引擎错误 用户取消() { return {情形::用户取消}; }
    static 跟踪引擎错误 素材文件不存在() { return {情形::素材文件不存在}; }
    static 跟踪引擎错误 帧缓存超限() { return {情形::帧缓存超限}; }

    // The refusal of a start while a run is active.
    static constexpr std::string_view 已有任务正在运行文本 = "已有跟踪任务正在运行";

    情形 种类() const { return 种类_; }
    // The text payload of Vision处理失败, 管线失败 (its reason) and 未知; empty otherwise.
    const std::string& 文本() const { return 文本_; }
    // The carried stage of 管线失败.
    std::optional<跟踪失败阶段> 携带阶段() const { return 阶段_; }

    std::string 显示消息() const;
    跟踪失败阶段 失败阶段() const;
    // The reason of 管线失败 as carried (even when empty), else 显示消息.
    std::string 诊断原因() const;

    friend bool operator==(const 跟踪引擎错误&, const 跟踪引擎错误&) = default;

private:
    跟踪引擎错误(情形 k, std::string text = {}, std::optional<跟踪失败阶段> stage = {})
        : 种类_(k), 文本_(std::move(text)), 阶段_(stage) {}

    情形 种类_;
    std::string 文本_;
    std::optional<跟踪失败阶段> 阶段_;
};

// For code inside an engine that unwinds on failure; the engine catches it and
// emits the carried error as its failure event.
class 跟踪引擎异常 : public std::runtime_error {
public:
    explicit 跟踪引擎异常(跟踪引擎错误 e) : std::runtime_error(e.显示消息()), 错误(std::move(e)) {}
    跟踪引擎错误 错误;
};

// The answer to a request to start tracking the current material.
class 跟踪启动结果 {
public:
    enum class 情形 { 失败, 成功, 需要确认整段, 已在跟踪 };

    static 跟踪启动结果 失败(跟踪引擎错误 e) { return 跟踪启动结果(情形::失败, std::move(e)); }
    static 跟踪启动结果 成功() { return 跟踪启动结果(情形::成功); }
    static 跟踪启动结果 需要确认整段() { return 跟踪启动结果(情形::需要确认整段); }
    static 跟踪启动结果 已在跟踪() { return 跟踪启动结果(情形::已在跟踪); }

    情形 种类() const { return 种类_; }
    const std::optional<跟踪引擎错误>& 错误() const { return 错误_; }
    bool 是否成功() const { return 种类_ == 情形::成功; }

    friend bool operator==(const 跟踪启动结果&, const 跟踪启动结果&) = default;

private:
    explicit 跟踪启动结果(情形 k, std::optional<跟踪引擎错误> e = std::nullopt) : 种类_(k), 错误_(std::move(e)) {}
    情形 种类_;
    std::optional<跟踪引擎错误> 错误_;
};

}  // namespace velmora
