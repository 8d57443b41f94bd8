#include "pipeline/batch/跟踪任务快照.h"

#include <algorithm>

#include "model/视频时间范围.h"
#include "pipeline/batch/批量流水线运行快照.h"

namespace velmora {

std::optional<跟踪片段任务快照> 跟踪片段任务快照::从片段创建(const 跟踪片段模型& 片段) {
    if (!片段.跟踪框 || !片段.初始化时间) return std::nullopt;
    const double t = *片段.初始化时间;
    // Written as negations so that a NaN time is refused too.
    if (!(片段.开始时间 <= t) || !(t <= 片段.结束时间)) return std::nullopt;
    try {
        视频时间范围(片段.开始时间, 片段.结束时间);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return 跟踪片段任务快照{片段.id, 片段.开始时间, 片段.结束时间, t, *片段.跟踪框};
}

std::optional<跟踪任务快照> 跟踪任务快照::从素材创建(const 素材模型& 素材, const std::vector<跟踪片段模型>& 片段,
                                                     std::optional<Uuid> 运行ID, Uuid JobID) {
    if (素材.稳定模式 != 稳定模式::target || 片段.empty()) return std::nullopt;
    std::vector<跟踪片段任务快照> frozen;
    for (const auto& s : 片段) {
        auto f = 跟踪片段任务快照::从片段创建(s);
        if (!f) return std::nullopt;
        frozen.push_back(std::move(*f));
    }
    std::stable_sort(frozen.begin(), frozen.end(), [](const 跟踪片段任务快照& a, const 跟踪片段任务快照& b) {
        if (a.开始时间 != b.开始时间) return a.开始时间 < b.开始时间;
        return a.片段ID.text() < b.片段ID.text();
    });
    if (素材.目标稳定子模式 == 目标稳定子模式::singleSegment && frozen.size() != 1) return std::nullopt;

    跟踪任务快照 job;
    job.JobID = JobID;
    job.运行ID = 运行ID;
    job.素材ID = 素材.id;
    job.源URL = 素材.文件URL;
    job.目标稳定子模式 = 素材.目标稳定子模式;
    job.片段数组 = std::move(frozen);
    job.跟踪配置版本 = std::string(批量版本::跟踪配置版本);
    job.稳定配置版本 = std::string(批量版本::稳定配置版本);
    job.创建时间 = 当前日期();
    return job;
}

std::vector<Uuid> 跟踪任务快照::片段ID数组() const {
    std::vector<Uuid> ids;
    ids.reserve(片段数组.size());
    for (const auto& s : 片段数组) ids.push_back(s.片段ID);
    return ids;
}

}  // namespace velmora
