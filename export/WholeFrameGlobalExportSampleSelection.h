#pragma once
// The window of source samples that a whole-frame export covers when its
// plan was made for a user-chosen range: first and last sample index and
// their presentation times, frozen when the export job is built.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

// What the selection reads of one frame of a whole-frame plan.
struct WholeFrameExportFramePosition {
    int64_t sourceSampleIndex = 0;
    WholeFrameTime pts;
};

// The positions of a plan's frames, in plan order.
std::vector<WholeFrameExportFramePosition> WholeFrameExportFramePositions(const WholeFrameRenderPlan& plan);

struct WholeFrameGlobalExportSampleSelection {
    Uuid rangeRevision;
    int64_t firstSourceSampleIndex = 0;
    int64_t lastSourceSampleIndex = 0;
    WholeFrameTime firstSourcePTS;
    WholeFrameTime lastSourcePTS;

    int64_t 样本数() const { return lastSourceSampleIndex - firstSourceSampleIndex + 1; }

    // From a plan's identity and frames.
    static std::optional<WholeFrameGlobalExportSampleSelection> 从计划创建(const WholeFrameRenderPlan& plan);
    bool 匹配计划(const WholeFrameRenderPlan& plan) const;

    // From a plan's range revision and frames (in plan order): none without a
    // revision, for no frames, or unless the frames' source indexes run
    // contiguously upwards.
    static std::optional<WholeFrameGlobalExportSampleSelection> 从帧列表创建(
        const std::optional<Uuid>& analysisRangeRevision, const std::vector<WholeFrameExportFramePosition>& frames);

    // Whether a plan with this revision and these frames is still exactly the
    // one the selection was made from.
    bool 匹配帧列表(const std::optional<Uuid>& analysisRangeRevision,
                    const std::vector<WholeFrameExportFramePosition>& frames) const;

    friend bool operator==(const WholeFrameGlobalExportSampleSelection&,
                           const WholeFrameGlobalExportSampleSelection&) = default;
};

}  // namespace velmora
