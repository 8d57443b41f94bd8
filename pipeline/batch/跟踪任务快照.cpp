/*
 * Freezes a material's segments into a tracking job and decides whether a batch run can take the
 * material. The decision is made by trying to build a job from the segments a run would choose;
 * only when that fails is the reason looked for. The card texts follow from the same decision.
 */
#include "pipeline/batch/跟踪任务快照.h"

#include <algorithm>
#include <cmath>

#include "model/目标框管理服务.h"
#include "model/视频时间范围.h"
#include "pipeline/batch/批量流水线运行快照.h"

namespace velmora {

std::optional<跟踪片段任务快照> 跟踪片段任务快照::从片段创建(const 跟踪片段模型& 片段) {
    if (!片段.跟踪框 || !片段.初始化时间) return std::nullopt;
    const double t = *片段.初始化时间;
    // Written as negations so that a NaN time is refused too.
    if (!(片段.开始时间 <= t) || !(t <= 片段.结束时间)) return std::nullopt;
    try {
        // Constructed only for its range check, which throws; the object is dropped. A range of -1
        // to 5 with its box at 2 passes the test above and is refused here.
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
        // One segment that cannot be frozen refuses the whole job, so no range is silently left
        // untracked.
        if (!f) return std::nullopt;
        frozen.push_back(std::move(*f));
    }
    // The id breaks ties, so the order does not depend on the input. NaN starts were refused
    // during freezing and cannot upset the comparison.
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

std::vector<跟踪片段模型> 跟踪任务快照::批量片段(const 素材模型& 素材) {
    auto segments = 素材.跟踪片段数组;
    跟踪片段模型::按开始时间排序(segments);
    // The selection only chooses among ranges: a lone range the user
    // clicked away from (seeking elsewhere on the track) is still the one.
    const bool anyActive =
        std::any_of(segments.begin(), segments.end(), [](const 跟踪片段模型& s) { return s.是否当前激活; });
    // With several ranges and none active, all are erased and the empty list later yields no job.
    if (素材.目标稳定子模式 == 目标稳定子模式::singleSegment && (anyActive || segments.size() != 1))
        std::erase_if(segments, [](const 跟踪片段模型& s) { return !s.是否当前激活; });
    return segments;
}

批量跟踪资格 判定批量跟踪资格(const 素材模型& m) {
    using R = 批量跟踪资格;
    if (m.稳定模式 != 稳定模式::target) return R::非目标模式;
    // Asked before the trial job, because a finished material can still have segments that freeze.
    if (目标跟踪已完成(m)) return R::已完成;
    // A trial job with a throwaway id; only whether it can be built matters.
    if (跟踪任务快照::从素材创建(m, 跟踪任务快照::批量片段(m), std::nullopt, Uuid::generate())) return R::可跟踪;
    const auto& segments = m.跟踪片段数组;
    if (const auto& p = m.待绑定目标初始化) {
        if (segments.empty()) {
            // The run reads the clip's track for the whole range; these are the
            // cases in which it could never make one around this box.
            const auto line = m.时间线();
            const bool usable = line && p->素材ID == m.id && line->包含(p->初始化时间) &&
                                p->目标框.width >= 目标框管理服务::最小归一化边长 &&
                                p->目标框.height >= 目标框管理服务::最小归一化边长;
            return usable ? R::可整段处理 : R::未设置目标;
        }
        const double t = p->初始化时间;
        const bool inside = std::any_of(segments.begin(), segments.end(), [t](const 跟踪片段模型& s) { return s.包含时间(t); });
        const bool boxed = std::any_of(segments.begin(), segments.end(), [](const 跟踪片段模型& s) { return s.跟踪框.has_value(); });
        // With unboxed ranges 0-2 and 5-8, a pending box at 3 is outside every range, while one at
        // 6 means that its range still lacks a target.
        if (!inside && !boxed) return R::目标框在范围外;
        return R::范围缺少目标;
    }
    // A range is set and the run would track it, but it has no box.
    return segments.empty() ? R::未设置目标 : R::范围缺少目标;
}

bool 目标跟踪已完成(const 素材模型& m) {
    return m.稳定模式 == 稳定模式::target && m.当前任务状态 == 任务状态::trackingCompleted && m.正式导出可用();
}

namespace {
constexpr std::string_view k目标已设置 = "目标已设置", k目标框在范围外 = "目标框在范围外",
                           k范围未设置目标 = "范围未设置目标", k目标无效 = "目标无效", k未设置目标 = "未设置目标";
}  // namespace

std::string_view 批量跟踪资格文本(const 素材模型& m) {
    switch (判定批量跟踪资格(m)) {
        case 批量跟踪资格::目标框在范围外: return k目标框在范围外;
        case 批量跟踪资格::范围缺少目标: return k范围未设置目标;
        case 批量跟踪资格::已完成:
        case 批量跟踪资格::可跟踪:
        case 批量跟踪资格::可整段处理: return k目标已设置;
        case 批量跟踪资格::非目标模式:
        case 批量跟踪资格::未设置目标: break;
    }
    // A target material gets here only without segments, so a pending box that failed the
    // whole-clip test reads as 目标无效 and no box at all as 未设置目标.
    const bool drawn = m.待绑定目标初始化 || std::any_of(m.跟踪片段数组.begin(), m.跟踪片段数组.end(),
                                                         [](const 跟踪片段模型& s) { return s.跟踪框.has_value(); });
    return drawn ? k目标无效 : k未设置目标;
}

bool 是批量跟踪资格文本(std::string_view 文本) {
    for (auto t : {k目标已设置, k目标框在范围外, k范围未设置目标, k目标无效, k未设置目标})
        if (文本 == t) return true;
    return false;
}

std::vector<Uuid> 跟踪任务快照::片段ID数组() const {
    std::vector<Uuid> ids;
    ids.reserve(片段数组.size());
    for (const auto& s : 片段数组) ids.push_back(s.片段ID);
    return ids;
}

}  // namespace velmora
