#pragma once
// The outcome of one read of a source file's description.

#include <string_view>
#include <variant>

#include "media/源媒体描述.h"

namespace velmora {

enum class 源媒体信息读取错误 {
    文件不可访问,
    没有视频轨道,
    // Recordings joined end to end: the times start again part-way.
    多段录像拼接,
    // Reserved; the service never reports it.
    元数据读取失败,
};

// "源素材不可访问", "素材没有视频轨道", "素材由多段录像拼接而成，时间中途重新开始",
// "素材信息读取失败".
std::string_view 提示文本(源媒体信息读取错误 错误);

class 源媒体读取结果 {
public:
    static 源媒体读取结果 成功(源媒体描述 描述) { return 源媒体读取结果(std::move(描述)); }
    static 源媒体读取结果 失败(源媒体信息读取错误 错误) { return 源媒体读取结果(错误); }

    bool 是否成功() const { return std::holds_alternative<源媒体描述>(value_); }
    // Only on success.
    const 源媒体描述& 描述() const { return std::get<源媒体描述>(value_); }
    // Only on failure.
    源媒体信息读取错误 错误() const { return std::get<源媒体信息读取错误>(value_); }

    friend bool operator==(const 源媒体读取结果&, const 源媒体读取结果&) = default;

private:
    explicit 源媒体读取结果(源媒体描述 描述) : value_(std::move(描述)) {}
    explicit 源媒体读取结果(源媒体信息读取错误 错误) : value_(错误) {}

    std::variant<源媒体描述, 源媒体信息读取错误> value_;
};

}  // namespace velmora
