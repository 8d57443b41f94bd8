/*
 * Condenses a plan's frames into a range revision plus the first and last sample's index and time,
 * and later tests whether a plan still fits that record. The plan versions reduce the plan to
 * frame positions and pass them to the list versions, which hold the rules. Creating and matching
 * share one contiguity check.
 */
#include "export/WholeFrameGlobalExportSampleSelection.h"

namespace velmora {

namespace {

bool 索引连续(const std::vector<WholeFrameExportFramePosition>& frames, int64_t first) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].sourceSampleIndex != first + static_cast<int64_t>(i)) return false;
    return true;
}

}  // namespace

std::vector<WholeFrameExportFramePosition> WholeFrameExportFramePositions(const WholeFrameRenderPlan& plan) {
    std::vector<WholeFrameExportFramePosition> out;
    out.reserve(plan.frames.size());
    for (const auto& f : plan.frames) out.push_back({f.sourceSampleIndex, f.pts});
    return out;
}

std::optional<WholeFrameGlobalExportSampleSelection> WholeFrameGlobalExportSampleSelection::从计划创建(
    const WholeFrameRenderPlan& plan) {
    return 从帧列表创建(plan.identity.analysisRangeRevision, WholeFrameExportFramePositions(plan));
}

bool WholeFrameGlobalExportSampleSelection::匹配计划(const WholeFrameRenderPlan& plan) const {
    return 匹配帧列表(plan.identity.analysisRangeRevision, WholeFrameExportFramePositions(plan));
}

std::optional<WholeFrameGlobalExportSampleSelection> WholeFrameGlobalExportSampleSelection::从帧列表创建(
    const std::optional<Uuid>& revision, const std::vector<WholeFrameExportFramePosition>& frames) {
    // The empty test must come before front() and back(), which are undefined on an empty vector.
    if (!revision || frames.empty()) return std::nullopt;
    const int64_t first = frames.front().sourceSampleIndex;
    const int64_t last = frames.back().sourceSampleIndex;
    if (last < first || last - first + 1 != static_cast<int64_t>(frames.size())) return std::nullopt;
    // Ends and count alone do not prove order: 5, 7, 6, 8 passes the test above, since 8 - 5 + 1 =
    // 4, but fails here at the second frame, where 6 is expected.
    if (!索引连续(frames, first)) return std::nullopt;
    return WholeFrameGlobalExportSampleSelection{*revision, first, last, frames.front().pts, frames.back().pts};
}

bool WholeFrameGlobalExportSampleSelection::匹配帧列表(const std::optional<Uuid>& revision,
                                                       const std::vector<WholeFrameExportFramePosition>& frames) const {
    if (!revision || *revision != rangeRevision) return false;
    if (frames.empty() || static_cast<int64_t>(frames.size()) != 样本数()) return false;
    if (frames.front().sourceSampleIndex != firstSourceSampleIndex ||
        frames.back().sourceSampleIndex != lastSourceSampleIndex)
        return false;
    // Times are compared at the two ends only; frames between them are checked by index.
    if (!(frames.front().pts == firstSourcePTS) || !(frames.back().pts == lastSourcePTS)) return false;
    return 索引连续(frames, firstSourceSampleIndex);
}

}  // namespace velmora
