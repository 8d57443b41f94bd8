/*
 * Works out a job's sample window once, at construction, and provides the order, membership and
 * alignment tests for its data. The tests only answer yes or no; choosing an error is left to the
 * caller.
 */
#include "export/导出任务.h"

#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {

导出任务::导出任务(导出任务参数 参数) : p_(std::move(参数)) {
    // A plan of the whole clip needs no window; a plan of a chosen range
    // whose frames are not contiguous gets none, and the engine refuses it.
    if (p_.全局RenderPlan && p_.全局RenderPlan->identity.analysisRangeRevision)
        全局导出Sample范围_ = WholeFrameGlobalExportSampleSelection::从计划创建(*p_.全局RenderPlan);
}

std::vector<Uuid> 导出跟踪结果片段ID列表(const std::vector<跟踪结果>& 结果) {
    std::vector<Uuid> ids;
    ids.reserve(结果.size());
    for (const auto& r : 结果) ids.push_back(r.片段ID());
    return ids;
}

bool 导出跟踪结果按开始时间有序(const std::vector<跟踪结果>& 结果) {
    // Written as i + 1 < size because size - 1 would wrap around for an empty list. Empty and
    // single-element lists pass.
    for (size_t i = 0; i + 1 < 结果.size(); ++i)
        if (!(结果[i].开始跟踪时间() <= 结果[i + 1].开始跟踪时间())) return false;
    return true;
}

bool 导出跟踪结果全部属于任务(const std::vector<跟踪结果>& 结果, const 导出任务& 任务) {
    // An empty list passes, so a caller that needs results must test for that separately.
    for (const auto& r : 结果)
        if (r.素材ID() != 任务.素材ID() || !r.是否完整() || r.帧结果数组().empty()) return false;
    return true;
}

bool 导出时间严格递增(const std::vector<MediaTime>& 时间) {
    for (size_t i = 0; i + 1 < 时间.size(); ++i)
        if (!(时间[i] < 时间[i + 1])) return false;
    return true;
}

bool 导出全局帧与源样本对齐(const std::vector<WholeFrameExportFramePosition>& 帧, int64_t 首序号,
                            const std::vector<MediaTime>& 源时间) {
    for (size_t i = 0; i < 帧.size(); ++i) {
        // With 首序号 120, frame 2 must carry source index 122.
        if (帧[i].sourceSampleIndex != 首序号 + static_cast<int64_t>(i)) return false;
        if (i >= 源时间.size()) return false;
        const MediaTime& t = 帧[i].pts.mediaTime();
        if (t.epoch() != 源时间[i].epoch() || !(t == 源时间[i])) return false;
    }
    return true;
}

}  // namespace velmora
