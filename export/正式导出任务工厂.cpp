/*
 * Builds export jobs from a whole-frame plan or from tracking results, and answers nullopt when
 * the result does not qualify. The builders follow one path: check or resolve the result, fill the
 * common fields with a version text tied to it, add the fields of that kind of job, and construct
 * the job. Only the builder with explicit inputs also turns exceptions from that construction into
 * nullopt; the two that start from a material let them pass to the caller.
 */
#include "export/正式导出任务工厂.h"

#include <exception>
#include <memory>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"

namespace velmora {

namespace 正式导出结果版本 {

std::string 全局(const WholeFrameCropPlanIdentity& 身份) {
    return "global-" + 身份.jobID.text() + "-" + 身份.g3Revision.text();
}

std::string 单段(const 跟踪结果& 结果) {
    return shortestDouble(结果.开始跟踪时间()) + "-" + shortestDouble(结果.结束跟踪时间()) + "-" +
           std::to_string(结果.帧结果数组().size());
}

}  // namespace 正式导出结果版本

namespace {

导出任务参数 基本参数(const Uuid& 素材ID, const std::filesystem::path& 源URL, const std::filesystem::path& 输出URL,
                      std::string 版本, const 稳定配置快照& 稳定配置, const 导出产品设置& 产品设置,
                      const 目标稳定构图偏移& 构图偏移) {
    导出任务参数 p;
    p.源URL = 源URL;
    p.素材ID = 素材ID;
    p.轨迹版本 = std::move(版本);
    p.稳定配置 = 稳定配置;
    // The stabilization settings and the output path are each held twice, in the job and in its
    // output options. Filling both from the same arguments keeps the copies equal.
    p.输出配置 = 导出配置(产品设置, 输出URL, 稳定配置);
    p.目标URL = 输出URL;
    p.构图偏移 = 构图偏移;
    return p;
}

bool 计划合格(const Uuid& 素材ID, const WholeFrameRenderPlan& 计划) {
    return 计划.identity.mediaID == 素材ID &&
           WholeFrame正式导出资格::是否合格(稳定模式::global, 素材ID, std::optional<WholeFrameRenderPlan>(计划));
}

导出任务 全局任务(const Uuid& 素材ID, const std::filesystem::path& 源URL, const std::filesystem::path& 输出URL,
                  const WholeFrameRenderPlan& 计划, const 稳定配置快照& 稳定配置, const 导出产品设置& 产品设置,
                  const 目标稳定构图偏移& 构图偏移) {
    auto p = 基本参数(素材ID, 源URL, 输出URL, 正式导出结果版本::全局(计划.identity), 稳定配置, 产品设置, 构图偏移);
    // The job shares ownership of its own copy of the plan, so the caller's plan need not outlive
    // this call.
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(计划);
    return 导出任务(std::move(p));
}

}  // namespace

std::optional<导出任务> 全局稳定正式导出任务工厂::创建导出任务(
    const Uuid& 素材ID, const std::filesystem::path& 源URL, const std::filesystem::path& 输出URL,
    const WholeFrameRenderPlan& 计划, const 稳定配置快照& 稳定配置, const 导出产品设置& 产品设置,
    const 目标稳定构图偏移& 构图偏移) {
    if (!计划合格(素材ID, 计划)) return std::nullopt;
    try {
        return 全局任务(素材ID, 源URL, 输出URL, 计划, 稳定配置, 产品设置, 构图偏移);
    } catch (const std::exception&) {
        return std::nullopt;  // the output cannot be configured
    }
}

std::optional<导出任务> 素材正式导出任务::创建全局(const 素材模型& 素材, const std::filesystem::path& 输出URL,
                                                   const WholeFrameRenderPlan& 计划, const 稳定配置快照& 稳定配置,
                                                   const 导出产品设置& 产品设置) {
    // The material's mode is tested separately because 计划合格 passes a fixed global mode and cannot
    // notice that the material uses another.
    if (素材.稳定模式 != 稳定模式::global || !计划合格(素材.id, 计划)) return std::nullopt;
    const 稳定配置快照 配置 = 素材.稳定预览配置.value_or(稳定配置);
    return 全局任务(素材.id, 素材.文件URL, 输出URL, 计划, 配置, 产品设置, 素材.稳定构图偏移);
}

std::optional<导出任务> 素材正式导出任务::创建目标(const 素材模型& 素材, const std::filesystem::path& 输出URL,
                                                   const 稳定配置快照& 稳定配置, const 导出产品设置& 产品设置) {
    const 稳定配置快照 配置 = 素材.稳定预览配置.value_or(稳定配置);
    if (素材.目标稳定子模式 == 目标稳定子模式::multipleSegments) {
        auto r = 素材.解析多段正式导出目标();
        if (!r) return std::nullopt;
        auto p = 基本参数(素材.id, 素材.文件URL, 输出URL, r->目标.轨迹版本, 配置, 产品设置, 素材.稳定构图偏移);
        p.跟踪结果数组 = r->跟踪结果数组;
        p.多段片段ID数组 = r->目标.排序片段ID数组;
        p.源导出范围 = r->范围;
        return 导出任务(std::move(p));
    }
    auto r = 素材.解析单段正式导出目标();
    if (!r) return std::nullopt;
    auto p = 基本参数(素材.id, 素材.文件URL, 输出URL, 正式导出结果版本::单段(r->跟踪结果), 配置, 产品设置,
                      素材.稳定构图偏移);
    p.跟踪结果数组 = {r->跟踪结果};
    // A single-segment job sets 片段ID and leaves 多段片段ID数组 unset; the multi-segment branch does the
    // reverse. 检查正式导出任务 refuses a target job that has both, or one without a range.
    p.片段ID = r->片段.id;
    p.源导出范围 = r->范围;
    return 导出任务(std::move(p));
}

}  // namespace velmora
