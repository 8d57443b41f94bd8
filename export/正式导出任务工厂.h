#pragma once
// Formal export jobs built from a material's current result: a whole-frame
// render plan or its bound tracking results. Each builder answers none when
// the material, its mode or its result no longer fits, so a job is only ever
// built from a result that is still current. Pure: nothing is changed.

#include <filesystem>
#include <optional>
#include <string>

#include "export/导出产品设置.h"
#include "export/导出任务.h"
#include "model/素材模型.h"
#include "model/跟踪结果.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/values/稳定配置快照.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

namespace 正式导出结果版本 {
// "global-<jobID>-<g3Revision>", both upper-case UUID texts: 80 characters.
std::string 全局(const WholeFrameCropPlanIdentity& 身份);
// "<tracked start>-<tracked end>-<frame count>", times in their shortest
// round-trip form ("1.5-12.0-318").
std::string 单段(const 跟踪结果& 结果);
}  // namespace 正式导出结果版本

namespace 全局稳定正式导出任务工厂 {
// Every input explicit; none when the plan is not this material's or not
// fit for a formal export.
std::optional<导出任务> 创建导出任务(const Uuid& 素材ID, const std::filesystem::path& 源URL,
                                     const std::filesystem::path& 输出URL, const WholeFrameRenderPlan& 计划,
                                     const 稳定配置快照& 稳定配置, const 导出产品设置& 产品设置,
                                     const 目标稳定构图偏移& 构图偏移);
}  // namespace 全局稳定正式导出任务工厂

namespace 素材正式导出任务 {
// The material's own stabilization settings when it has them, else the
// given ones; its own framing; the plan must be its current global result.
std::optional<导出任务> 创建全局(const 素材模型& 素材, const std::filesystem::path& 输出URL,
                                 const WholeFrameRenderPlan& 计划, const 稳定配置快照& 稳定配置,
                                 const 导出产品设置& 产品设置);
// From the material's bound single- or multi-segment target; none when the
// binding no longer resolves.
std::optional<导出任务> 创建目标(const 素材模型& 素材, const std::filesystem::path& 输出URL,
                                 const 稳定配置快照& 稳定配置, const 导出产品设置& 产品设置);
}  // namespace 素材正式导出任务

}  // namespace velmora
