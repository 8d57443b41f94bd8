#pragma once
// One job of the export queue, frozen: the run, the material, the formal
// result it exports, the source and output files and the complete export
// task. Also what makes one: the output-name rule, the frozen export of a
// target material, and the key by which the queue refuses a job it already
// accepted. Every maker answers nothing when its inputs do not fit together;
// the caller words the refusal.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "export/导出产品设置.h"
#include "export/导出任务.h"
#include "model/素材模型.h"
#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/global/稳定算法类型.h"
#include "platform/core/uuid.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

using 输出URL集合 = std::set<std::filesystem::path>;

namespace 流水线输出文件名分配器 {
// A free file in `目录`: "<stem>.<ext>", then "<stem>_2.<ext>", "_3" ...,
// where the stem is the source's name without its last extension followed by
// "_稳定" (unless given) and the extension is the container's. A name is
// free when nothing (file, folder or link) is at its path and it is not
// reserved. Nothing when the folder is not an existing directory, when no
// name of the first kMaxNumberedNames is free, or when
// the given stem is empty, "." or "..", or holds a "/" (it would name a
// file outside the folder). Creates
// nothing: the caller reserves the result for the next allocation.
std::optional<std::filesystem::path> 分配输出URL(const std::filesystem::path& 源URL, const std::filesystem::path& 目录,
                                               导出容器 容器, const std::optional<std::string>& 主名,
                                               const 输出URL集合& 已保留);
// The `序号`-th name of that series (1: the one without a number). A name
// over the file system's limit gives up the end of its stem (the source's
// name, or the given stem), cut on a character boundary; "_稳定", the number
// and the extension stay whole. So the name is known to fit before anything
// is written under it.
std::string 候选文件名(const std::filesystem::path& 源URL, 导出容器 容器, const std::optional<std::string>& 主名,
                       uint64_t 序号);
}  // namespace 流水线输出文件名分配器

// The frozen export of one target-stabilization material.
struct 批量导出任务快照 {
    Uuid ExportJobID;
    Uuid 运行ID;
    Uuid 素材ID;
    std::filesystem::path 源URL;
    std::filesystem::path 输出URL;
    目标稳定子模式 正式类型 = 目标稳定子模式::singleSegment;
    std::string 正式身份版本;
    导出任务 stage6任务;
    std::string 构图配置版本;

    // Nothing unless the material is in target mode, an output name is free
    // in the folder and the material's formal binding of its sub-mode
    // resolves. The material's own stabilization settings win over the run's;
    // a given framing wins over the material's.
    static std::optional<批量导出任务快照> 为目标素材创建(const 素材模型& 素材, Uuid 运行ID,
                                                        const std::filesystem::path& 目录,
                                                        const 稳定配置快照& 稳定配置, const 导出产品设置& 设置,
                                                        const std::optional<目标稳定构图偏移>& 构图偏移,
                                                        const std::optional<std::string>& 主名,
                                                        const 输出URL集合& 已保留);
};

// What makes two export jobs the same job.
struct 流水线导出去重身份 {
    Uuid 运行ID;
    Uuid 素材ID;
    稳定算法类型 稳定算法 = 稳定算法类型::目标稳定;
    std::string 正式结果去重键;
    std::string 输出配置版本;
    std::string 输出地址;   // the output file's path

    // The six fields joined by "|", ids upper case, nothing escaped.
    std::string 键() const;

    friend bool operator==(const 流水线导出去重身份&, const 流水线导出去重身份&) = default;
};

struct 流水线导出任务 {
    Uuid 运行ID;
    Uuid 导出任务ID;
    Uuid 素材ID;
    稳定算法类型 稳定算法 = 稳定算法类型::目标稳定;
    正式分析结果身份 正式结果身份;
    std::filesystem::path 源URL;
    std::filesystem::path 输出URL;
    导出任务 stage6任务;
    std::string 输出配置版本;
    流水线导出去重身份 去重身份;

    // Nothing unless the identity's algorithm is 稳定算法, the identity and
    // the task belong to 素材ID, and the task reads 源URL and writes 输出URL.
    // The key takes 正式结果去重键 when given, else the identity's key.
    static std::optional<流水线导出任务> 创建(Uuid 运行ID, Uuid 导出任务ID, Uuid 素材ID, 稳定算法类型 稳定算法,
                                            正式分析结果身份 正式结果身份, std::filesystem::path 源URL,
                                            std::filesystem::path 输出URL, 导出任务 stage6任务,
                                            std::string 输出配置版本,
                                            std::optional<std::string> 正式结果去重键 = std::nullopt);

    // A target job, made only while `身份` (the material's current result)
    // still is what the snapshot froze. Keyed on the snapshot's version text.
    static std::optional<流水线导出任务> 从批量导出快照创建(const 批量导出任务快照& 快照, const 正式分析结果身份& 身份);
    // The same with the identity the snapshot itself implies.
    static std::optional<流水线导出任务> 从批量导出快照创建(const 批量导出任务快照& 快照);

    // A whole-frame job from the receipt of a finished analysis: the receipt
    // must be valid and name this analysis, and the task's plan, range
    // revision and sample window must be those of the receipt's identity.
    static std::optional<流水线导出任务> 为全局稳定创建(const 分析任务完成回执& 回执, const Uuid& 分析任务ID,
                                                      const std::filesystem::path& 源URL,
                                                      const std::filesystem::path& 输出URL, const 导出任务& 任务,
                                                      std::string 输出配置版本, Uuid 导出任务ID);
};

}  // namespace velmora
