#pragma once
// Which formal stabilization result of a material an export stands for, the
// receipt that a batch item finished with it, and the end report of a
// tracking job. Export jobs are made only from receipts that are still valid
// and whose identity still matches the material's current result; the export
// queue de-duplicates jobs by the identity's key.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/日期.h"
#include "model/素材模型.h"
#include "model/跟踪结果.h"
#include "pipeline/global/全局稳定正式结果身份.h"
#include "pipeline/global/稳定算法类型.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

// "start-end-count" of a tracking result, times in their shortest round-trip
// form with a fractional part ("0.0-4.5-136"). The batch export snapshot and
// the single-segment identity both take their version from here, because the
// two are compared as exact texts.
std::string 单段正式身份版本(const 跟踪结果& 结果);

struct 目标单段正式结果身份 {
    Uuid 素材ID;
    Uuid 片段ID;
    std::string 正式身份版本;
    friend bool operator==(const 目标单段正式结果身份&, const 目标单段正式结果身份&) = default;
};

struct 目标多段正式结果身份 {
    Uuid 素材ID;
    std::vector<Uuid> 排序片段ID数组;
    std::string 正式身份版本;
    friend bool operator==(const 目标多段正式结果身份&, const 目标多段正式结果身份&) = default;
};

class 目标稳定正式结果身份 {
public:
    static 目标稳定正式结果身份 单段(目标单段正式结果身份 v) { return 目标稳定正式结果身份(std::move(v)); }
    static 目标稳定正式结果身份 多段(目标多段正式结果身份 v) { return 目标稳定正式结果身份(std::move(v)); }

    const 目标单段正式结果身份* 单段值() const { return std::get_if<目标单段正式结果身份>(&值_); }
    const 目标多段正式结果身份* 多段值() const { return std::get_if<目标多段正式结果身份>(&值_); }

    const Uuid& 素材ID() const;
    const std::string& 正式身份版本() const;
    // "single|<segment>|<version>" or "multi|<id>,<id>|<version>", ids upper case.
    std::string 去重键() const;

    // The material's current target identity, or nothing when its formal
    // export binding (of its current sub-mode) does not resolve.
    static std::optional<目标稳定正式结果身份> 从素材解析(const 素材模型& 素材);

    friend bool operator==(const 目标稳定正式结果身份&, const 目标稳定正式结果身份&) = default;

private:
    template <class T>
    explicit 目标稳定正式结果身份(T v) : 值_(std::move(v)) {}
    std::variant<目标单段正式结果身份, 目标多段正式结果身份> 值_;
};

class 正式分析结果身份 {
public:
    static 正式分析结果身份 目标稳定(目标稳定正式结果身份 v) { return 正式分析结果身份(std::move(v)); }
    static 正式分析结果身份 全局稳定(全局稳定正式结果身份 v) { return 正式分析结果身份(std::move(v)); }

    bool 是否全局稳定() const { return std::holds_alternative<全局稳定正式结果身份>(值_); }
    const 目标稳定正式结果身份* 目标值() const { return std::get_if<目标稳定正式结果身份>(&值_); }
    const 全局稳定正式结果身份* 全局值() const { return std::get_if<全局稳定正式结果身份>(&值_); }
    // The algorithm of the held case.
    稳定算法类型 算法() const { return 是否全局稳定() ? 稳定算法类型::全局稳定 : 稳定算法类型::目标稳定; }

    const Uuid& 素材ID() const;
    // The held identity's key; no algorithm prefix for a global identity.
    std::string 去重键() const;

    friend bool operator==(const 正式分析结果身份&, const 正式分析结果身份&) = default;

private:
    template <class T>
    explicit 正式分析结果身份(T v) : 值_(std::move(v)) {}
    std::variant<目标稳定正式结果身份, 全局稳定正式结果身份> 值_;
};

// Proof that one item of a batch run finished its tracking or analysis.
// Invariant: the identity names the same material, its case matches the
// algorithm, and a global identity has both digests.
struct 分析任务完成回执 {
    Uuid 运行ID;
    Uuid 任务ID;
    Uuid 素材ID;
    稳定算法类型 稳定算法 = 稳定算法类型::目标稳定;
    正式分析结果身份 正式结果身份;
    日期 创建时间;

    static std::optional<分析任务完成回执> 创建(Uuid 运行ID, Uuid 任务ID, Uuid 素材ID, 稳定算法类型 稳定算法,
                                               正式分析结果身份 正式结果身份, 日期 创建时间);
    // Re-checks the invariant on a kept receipt.
    bool 是否有效() const;

    friend bool operator==(const 分析任务完成回执&, const 分析任务完成回执&) = default;
};

enum class 跟踪任务终止状态 { 成功, 失败, 已取消 };

template <>
struct EnumRaw<跟踪任务终止状态> {
    static constexpr std::array table{std::pair{跟踪任务终止状态::成功, std::string_view("成功")},
                                      std::pair{跟踪任务终止状态::失败, std::string_view("失败")},
                                      std::pair{跟踪任务终止状态::已取消, std::string_view("已取消")}};
};

// The end of one tracking job.
struct 跟踪任务完成结果 {
    Uuid JobID;
    Uuid 素材ID;
    跟踪任务终止状态 状态 = 跟踪任务终止状态::失败;
    bool 已建立正式导出身份 = false;
    std::optional<std::string> 错误信息;
    // Only for a successful job of a run whose target identity resolved.
    std::optional<分析任务完成回执> 分析完成回执;

    friend bool operator==(const 跟踪任务完成结果&, const 跟踪任务完成结果&) = default;
};

}  // namespace velmora
