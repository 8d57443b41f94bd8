/*
 * Turns a formal stabilization result into a frozen export job. For a target material the path
 * runs from a free output name to a snapshot with its export task, then to a job checked against
 * the material's identity. A whole-frame job is made straight from an analysis receipt and a ready
 * task. The job makers compare material, result and file paths across their inputs and return
 * nothing on a mismatch. The finished job carries the key by which duplicates are found.
 */
#include "pipeline/batch/流水线导出任务.h"

#include <system_error>

#include "export/导出配置.h"
#include "platform/core/file_name.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

namespace fs = std::filesystem;

namespace 流水线输出文件名分配器 {

std::optional<fs::path> 分配输出URL(const fs::path& 源URL, const fs::path& 目录, 导出容器 容器,
                                   const std::optional<std::string>& 主名, const 输出URL集合& 已保留) {
    // With the error_code overload, a folder that cannot be queried reads as no directory instead
    // of throwing.
    std::error_code ec;
    if (目录.empty() || !fs::is_directory(目录, ec)) return std::nullopt;
    // A given stem names a file in the folder and nothing else: no folder
    // part, no "." or "..", nothing empty.
    if (主名 && (主名->empty() || *主名 == "." || *主名 == ".." || 主名->find('/') != std::string::npos ||
               主名->find('\0') != std::string::npos))
        return std::nullopt;
    auto taken = [&](const fs::path& p) {
        std::error_code e;
        // A dangling link or an item we may not stat still holds the name.
        const auto st = fs::symlink_status(p, e);
        return 已保留.count(p) > 0 || st.type() != fs::file_type::not_found;
    };
    // Numbers are tried from 1 up, so a gap is filled: with clip_稳定 and clip_稳定_3 taken, the
    // result is clip_稳定_2.
    for (uint64_t n = 1; n <= kMaxNumberedNames; ++n) {
        fs::path candidate = 目录 / 候选文件名(源URL, 容器, 主名, n);
        if (!taken(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string 候选文件名(const fs::path& 源URL, 导出容器 容器, const std::optional<std::string>& 主名, uint64_t 序号) {
    const std::string stem = 主名 ? *主名 : 源URL.filename().stem().string();
    // For the source clip.mov and 序号 3 the tail is "_稳定_3" plus the extension; with the given stem
    // "take" the name begins "take_3" instead.
    std::string tail = 主名 ? "" : "_稳定";
    if (序号 > 1) tail += "_" + std::to_string(序号);
    tail += "." + std::string(文件扩展名(容器));
    return fittedFileName(stem, tail);
}

}  // namespace 流水线输出文件名分配器

std::optional<批量导出任务快照> 批量导出任务快照::为目标素材创建(const 素材模型& 素材, Uuid 运行ID, const fs::path& 目录,
                                                              const 稳定配置快照& 稳定配置,
                                                              const 导出产品设置& 设置,
                                                              const std::optional<目标稳定构图偏移>& 构图偏移,
                                                              const std::optional<std::string>& 主名,
                                                              const 输出URL集合& 已保留) {
    if (素材.稳定模式 != 稳定模式::target) return std::nullopt;
    // Choosing the name before the binding is resolved leaves nothing behind on a later refusal,
    // since no file is created.
    auto output = 流水线输出文件名分配器::分配输出URL(素材.文件URL, 目录, 设置.容器, 主名, 已保留);
    if (!output) return std::nullopt;

    导出任务参数 p;
    std::string version;
    // Each branch fills just one of 片段ID and 多段片段ID数组; 从批量导出快照创建 refuses a task that has both or
    // the wrong one.
    if (素材.目标稳定子模式 == 目标稳定子模式::multipleSegments) {
        auto r = 素材.解析多段正式导出目标();
        if (!r) return std::nullopt;
        p.跟踪结果数组 = r->跟踪结果数组;
        p.多段片段ID数组 = r->目标.排序片段ID数组;
        p.源导出范围 = r->范围;
        version = r->目标.轨迹版本;
    } else {
        auto r = 素材.解析单段正式导出目标();
        if (!r) return std::nullopt;
        p.跟踪结果数组 = {r->跟踪结果};
        p.片段ID = r->片段.id;
        p.源导出范围 = r->范围;
        version = 单段正式身份版本(r->跟踪结果);
    }
    const 目标稳定构图偏移 framing = 构图偏移 ? *构图偏移 : 素材.稳定构图偏移;
    const 稳定配置快照 settings = 素材.稳定预览配置 ? *素材.稳定预览配置 : 稳定配置;

    p.源URL = 素材.文件URL;
    p.素材ID = 素材.id;
    p.轨迹版本 = version;
    p.稳定配置 = settings;
    p.输出配置 = 导出配置(设置, *output, settings);
    // The same path goes into the configuration, the task and the snapshot; 创建 refuses a job whose
    // task writes elsewhere.
    p.目标URL = *output;
    p.构图偏移 = framing;
    // The framing's version, last here, later becomes the job's 输出配置版本, so the same result under a
    // framing of another version gets a different key.
    return 批量导出任务快照{Uuid::generate(), 运行ID, 素材.id, 素材.文件URL, *output, 素材.目标稳定子模式,
                            version, 导出任务(std::move(p)), framing.配置版本()};
}

std::string 流水线导出去重身份::键() const {
    // The run is part of the key, so the same export in another run is not a duplicate.
    return 运行ID.text() + "|" + 素材ID.text() + "|" + std::string(enumRawValue(稳定算法)) + "|" + 正式结果去重键 +
           "|" + 输出配置版本 + "|" + 输出地址;
}

std::optional<流水线导出任务> 流水线导出任务::创建(Uuid 运行ID, Uuid 导出任务ID, Uuid 素材ID, 稳定算法类型 稳定算法,
                                                  正式分析结果身份 正式结果身份, fs::path 源URL, fs::path 输出URL,
                                                  导出任务 stage6任务, std::string 输出配置版本,
                                                  std::optional<std::string> 正式结果去重键) {
    if (正式结果身份.算法() != 稳定算法) return std::nullopt;
    if (正式结果身份.素材ID() != 素材ID || stage6任务.素材ID() != 素材ID) return std::nullopt;
    // Paths are compared as written, without asking the disk, so a link and its target do not
    // match.
    if (stage6任务.源URL() != 源URL || stage6任务.目标URL() != 输出URL) return std::nullopt;
    std::string key = 正式结果去重键 ? std::move(*正式结果去重键) : 正式结果身份.去重键();
    // Copies 输出配置版本 and 输出URL, so it must be built before the return moves them away.
    流水线导出去重身份 dedupe{运行ID, 素材ID, 稳定算法, std::move(key), 输出配置版本, 输出URL.string()};
    return 流水线导出任务{运行ID,          导出任务ID,           素材ID, 稳定算法, std::move(正式结果身份),
                          std::move(源URL), std::move(输出URL), std::move(stage6任务), std::move(输出配置版本),
                          std::move(dedupe)};
}

std::optional<流水线导出任务> 流水线导出任务::从批量导出快照创建(const 批量导出任务快照& 快照, const 正式分析结果身份& 身份) {
    const auto* target = 身份.目标值();
    if (!target) return std::nullopt;
    // A snapshot frozen under version "0.0-4.5-136" is refused once the given identity reads
    // "0.0-4.5-140".
    if (target->素材ID() != 快照.素材ID || target->正式身份版本() != 快照.正式身份版本) return std::nullopt;
    const auto& task = 快照.stage6任务;
    if (快照.正式类型 == 目标稳定子模式::multipleSegments) {
        const auto* multi = target->多段值();
        // The segment lists must agree in order as well as in content.
        if (!multi || !task.多段片段ID数组() || *task.多段片段ID数组() != multi->排序片段ID数组 || task.片段ID())
            return std::nullopt;
    } else {
        const auto* single = target->单段值();
        if (!single || !task.片段ID() || *task.片段ID() != single->片段ID || task.多段片段ID数组()) return std::nullopt;
    }
    // The last argument replaces the identity's own key: a single segment contributes
    // "0.0-4.5-136" to the job's key, not "single|<segment>|0.0-4.5-136".
    return 创建(快照.运行ID, 快照.ExportJobID, 快照.素材ID, 稳定算法类型::目标稳定, 身份, 快照.源URL, 快照.输出URL, task,
                快照.构图配置版本, 快照.正式身份版本);
}

std::optional<流水线导出任务> 流水线导出任务::从批量导出快照创建(const 批量导出任务快照& 快照) {
    const auto& task = 快照.stage6任务;
    std::optional<目标稳定正式结果身份> identity;
    if (快照.正式类型 == 目标稳定子模式::multipleSegments) {
        if (!task.多段片段ID数组()) return std::nullopt;
        identity = 目标稳定正式结果身份::多段({快照.素材ID, *task.多段片段ID数组(), 快照.正式身份版本});
    } else {
        if (!task.片段ID()) return std::nullopt;
        identity = 目标稳定正式结果身份::单段({快照.素材ID, *task.片段ID(), 快照.正式身份版本});
    }
    // Material and version agree by construction here; the other overload still refuses a task
    // that carries both kinds of segment data, or one whose material or paths differ from the
    // snapshot's.
    return 从批量导出快照创建(快照, 正式分析结果身份::目标稳定(std::move(*identity)));
}

std::optional<流水线导出任务> 流水线导出任务::为全局稳定创建(const 分析任务完成回执& 回执, const Uuid& 分析任务ID,
                                                          const fs::path& 源URL, const fs::path& 输出URL,
                                                          const 导出任务& 任务, std::string 输出配置版本,
                                                          Uuid 导出任务ID) {
    // A valid receipt already has material, algorithm and digests in order; the task ID ties it to
    // this one analysis.
    if (!回执.是否有效() || 回执.任务ID != 分析任务ID) return std::nullopt;
    const auto* global = 回执.正式结果身份.全局值();
    if (回执.稳定算法 != 稳定算法类型::全局稳定 || !global) return std::nullopt;
    const auto& plan = 任务.全局RenderPlan();
    if (!plan || plan->identity.mediaID != 回执.素材ID) return std::nullopt;
    if (plan->identity.analysisRangeRevision != global->稳定区域修订ID) return std::nullopt;
    // A whole-frame task must carry no target data at all; a segment list that is set but empty
    // also rules it out.
    if (!任务.跟踪结果数组().empty() || 任务.片段ID() || 任务.多段片段ID数组() || 任务.源导出范围()) return std::nullopt;
    const auto& window = 任务.全局导出Sample范围();
    if (!window || window->rangeRevision != global->稳定区域修订ID) return std::nullopt;
    // The job is filled in below without going through 创建, so material and paths have to be
    // matched here.
    if (任务.素材ID() != 回执.素材ID || 任务.源URL() != 源URL || 任务.目标URL() != 输出URL) return std::nullopt;
    流水线导出去重身份 dedupe{回执.运行ID, 回执.素材ID, 稳定算法类型::全局稳定, global->去重键(), 输出配置版本,
                             输出URL.string()};
    return 流水线导出任务{回执.运行ID, 导出任务ID, 回执.素材ID, 稳定算法类型::全局稳定, 回执.正式结果身份, 源URL,
                          输出URL,      任务,       std::move(输出配置版本), std::move(dedupe)};
}

}  // namespace velmora
