#pragma once
// How one execution of a frozen whole-frame analysis job ended: 成功 with a
// receipt and the stage timings, 失败 with a text, 已取消, or 已过期 when the
// material, its source or its range changed under the job.

#include <optional>
#include <string>

#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/global/全局稳定流水线分析执行结果.h"
#include "platform/core/json.h"

namespace velmora {

struct 全局稳定流水线分析结果 {
    全局稳定流水线分析终态 终态 = 全局稳定流水线分析终态::失败;
    std::optional<分析任务完成回执> 回执;
    std::optional<全局稳定流水线分析耗时> 耗时;
    std::optional<std::string> 错误信息;

    // The four shapes a result can take.
    static 全局稳定流水线分析结果 成功(分析任务完成回执 回执, 全局稳定流水线分析耗时 耗时) {
        return {全局稳定流水线分析终态::成功, std::move(回执), 耗时, std::nullopt};
    }
    static 全局稳定流水线分析结果 失败(std::string 错误信息) {
        return {全局稳定流水线分析终态::失败, std::nullopt, std::nullopt, std::move(错误信息)};
    }
    static 全局稳定流水线分析结果 已取消() { return {全局稳定流水线分析终态::已取消, {}, {}, {}}; }
    static 全局稳定流水线分析结果 已过期() { return {全局稳定流水线分析终态::已过期, {}, {}, {}}; }

    friend bool operator==(const 全局稳定流水线分析结果&, const 全局稳定流水线分析结果&) = default;
};

}  // namespace velmora
