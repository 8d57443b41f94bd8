#pragma once
// One formal export, described completely: what to read, which stabilization
// result to apply, how to frame and encode it, and where to write. Built once
// per export and never changed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/WholeFrameGlobalExportSampleSelection.h"
#include "export/导出配置.h"
#include "stabilization/values/稳定配置快照.h"
#include "model/视频时间范围.h"
#include "model/跟踪结果.h"
#include "platform/core/media_time.h"
#include "platform/core/uuid.h"
#include "stabilization/values/目标稳定构图偏移.h"

namespace velmora {

struct WholeFrameRenderPlan;

struct 导出任务参数 {
    std::filesystem::path 源URL;
    Uuid 素材ID;
    std::string 轨迹版本;
    稳定配置快照 稳定配置;
    导出配置 输出配置;
    std::filesystem::path 目标URL;
    // Whether a file at 目标URL may be replaced: only when the user agreed
    // to it in the save dialog. Otherwise the export takes the first free
    // name "<stem>_2<ext>", "_3" ... when 目标URL is taken at its end.
    bool 可替换已有目标 = false;
    std::vector<跟踪结果> 跟踪结果数组;               // target jobs, in time order
    std::optional<Uuid> 片段ID;                        // single-segment target job
    std::optional<std::vector<Uuid>> 多段片段ID数组;   // multi-segment target job
    std::optional<视频时间范围> 源导出范围;             // target jobs with a binding
    目标稳定构图偏移 构图偏移;
    // Whole-frame jobs. Shared, never modified: plans are large and jobs are copied.
    std::shared_ptr<const WholeFrameRenderPlan> 全局RenderPlan;
};

class 导出任务 {
public:
    // Derives 全局导出Sample范围 from the plan (none for a target job and for a
    // plan of the whole clip).
    explicit 导出任务(导出任务参数 参数);

    const std::filesystem::path& 源URL() const { return p_.源URL; }
    const Uuid& 素材ID() const { return p_.素材ID; }
    const std::string& 轨迹版本() const { return p_.轨迹版本; }
    const 稳定配置快照& 稳定配置() const { return p_.稳定配置; }
    const 导出配置& 输出配置() const { return p_.输出配置; }
    const std::filesystem::path& 目标URL() const { return p_.目标URL; }
    bool 可替换已有目标() const { return p_.可替换已有目标; }
    const std::vector<跟踪结果>& 跟踪结果数组() const { return p_.跟踪结果数组; }
    const std::optional<Uuid>& 片段ID() const { return p_.片段ID; }
    const std::optional<std::vector<Uuid>>& 多段片段ID数组() const { return p_.多段片段ID数组; }
    const std::optional<视频时间范围>& 源导出范围() const { return p_.源导出范围; }
    const 目标稳定构图偏移& 构图偏移() const { return p_.构图偏移; }
    const std::shared_ptr<const WholeFrameRenderPlan>& 全局RenderPlan() const { return p_.全局RenderPlan; }
    const std::optional<WholeFrameGlobalExportSampleSelection>& 全局导出Sample范围() const { return 全局导出Sample范围_; }

    // The same job, allowed to replace a file at its target (the user agreed
    // to it in the save dialog).
    导出任务 可替换已有目标的副本() const {
        导出任务 copy = *this;
        copy.p_.可替换已有目标 = true;
        return copy;
    }

    // A job with a whole-frame plan; every other job is a target job.
    bool 是全局任务() const { return p_.全局RenderPlan != nullptr; }

private:
    导出任务参数 p_;
    std::optional<WholeFrameGlobalExportSampleSelection> 全局导出Sample范围_;
};

// Checks the engine runs on a job's results and plan.
std::vector<Uuid> 导出跟踪结果片段ID列表(const std::vector<跟踪结果>& 结果);
// Each result starts no later than the next (equal starts pass).
bool 导出跟踪结果按开始时间有序(const std::vector<跟踪结果>& 结果);
// Every result has the job's material, is complete and has frame results.
bool 导出跟踪结果全部属于任务(const std::vector<跟踪结果>& 结果, const 导出任务& 任务);
// Each time strictly before the next.
bool 导出时间严格递增(const std::vector<MediaTime>& 时间);
// Frame i has source index first + i and the same time (same epoch, equal
// instant) as source time i. The caller makes sure both lists are equally long.
bool 导出全局帧与源样本对齐(const std::vector<WholeFrameExportFramePosition>& 帧, int64_t 首序号,
                            const std::vector<MediaTime>& 源时间);

}  // namespace velmora
