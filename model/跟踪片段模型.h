#pragma once
// One time range of a material in which the target is to be tracked, with its
// box, the time the box was drawn at, its tracking state and, once tracked,
// the tracking result. A plain value, changed on a copy.

#include <optional>
#include <string>
#include <vector>

#include "model/模型异常.h"
#include "model/稳定模式.h"
#include "model/归一化跟踪框.h"
#include "model/跟踪结果.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

enum class 跟踪片段错误 { 时间范围无效 };
using 跟踪片段异常 = 模型异常<跟踪片段错误>;

struct 跟踪片段模型 {
    Uuid id;
    double 开始时间 = 0;
    double 结束时间 = 0;
    bool 是否当前激活 = false;
    std::optional<归一化跟踪框> 跟踪框;
    std::optional<double> 初始化时间;
    跟踪片段状态 跟踪状态 = 跟踪片段状态::notConfigured;
    std::optional<std::string> 目标描述;
    std::optional<std::string> 跟踪结果引用;
    std::optional<velmora::跟踪结果> 跟踪结果;
    // True on the whole-clip segment that the application itself creates.
    std::optional<bool> 是否系统整段处理;

    // Throws 跟踪片段异常(时间范围无效) unless 0 <= start <= end (NaN fails, an
    // infinite end passes). Nothing else is checked.
    跟踪片段模型(Uuid id, double 开始时间, double 结束时间, bool 是否当前激活 = false,
                std::optional<归一化跟踪框> 跟踪框 = std::nullopt, std::optional<double> 初始化时间 = std::nullopt,
                跟踪片段状态 跟踪状态 = 跟踪片段状态::notConfigured,
                std::optional<std::string> 目标描述 = std::nullopt,
                std::optional<std::string> 跟踪结果引用 = std::nullopt,
                std::optional<velmora::跟踪结果> 跟踪结果 = std::nullopt,
                std::optional<bool> 是否系统整段处理 = std::nullopt);

    // Ready to be tracked: a box and a finite initialization time within the
    // range, both ends included.
    bool 目标初始化有效() const;
    // A user segment, not the application's whole-clip segment (absent counts as false).
    bool 非系统整段处理() const { return !(是否系统整段处理 && *是否系统整段处理); }
    // Whether start <= t <= end.
    bool 包含时间(double t) const { return 开始时间 <= t && t <= 结束时间; }

    // Stable sort by start time, equal starts by the upper-case id text.
    static void 按开始时间排序(std::vector<跟踪片段模型>& 片段);

    friend bool operator==(const 跟踪片段模型&, const 跟踪片段模型&) = default;

private:
    跟踪片段模型() = default;
    friend struct JsonCodec<跟踪片段模型>;
};

// Reading applies no range check and validates nothing.
template <>
struct JsonCodec<跟踪片段模型> {
    static Json encode(const 跟踪片段模型& s);
    static 跟踪片段模型 decode(const Json& j);
};

}  // namespace velmora
