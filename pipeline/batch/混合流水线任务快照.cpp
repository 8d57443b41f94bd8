/*
 * Builds the items of a mixed run, either by wrapping a frozen tracking job or by bundling the
 * range, file stamp and settings of a whole-frame analysis.
 */
#include "pipeline/batch/混合流水线任务快照.h"

#include "pipeline/global/全局稳定流水线分析参数.h"

namespace velmora {

混合流水线任务快照 混合流水线任务快照::目标任务(const 跟踪任务快照& 任务, int64_t 顺序) {
    return {任务.JobID, 任务.素材ID, 顺序, 稳定算法类型::目标稳定, 任务.源URL, 任务};
}

混合流水线任务快照 混合流水线任务快照::全局任务(Uuid 任务ID, Uuid 素材ID, int64_t 素材顺序, std::filesystem::path 源URL,
                                                全局稳定分析范围身份 范围身份,
                                                std::optional<WholeFrameFileStamp> 源文件戳, 稳定配置快照 稳定配置,
                                                目标稳定构图偏移 构图偏移) {
    混合流水线全局输入 input{std::move(范围身份), std::move(源文件戳),
                             std::string(全局稳定流水线分析参数::分析配置版本), std::move(稳定配置), 构图偏移};
    // 稳定算法 and the alternative held by the variant must agree; the two factories keep them
    // matched.
    return {任务ID, 素材ID, 素材顺序, 稳定算法类型::全局稳定, std::move(源URL), std::move(input)};
}

}  // namespace velmora
