#pragma once
// Helpers of the whole-frame export tests: the analysis session's plan of a
// clip and the job made from it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "export/导出任务.h"
#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora::test {

// The session's exportable plan of a clip, analysed to the end (none when
// the analysis did not complete).
std::optional<WholeFrameRenderPlan> analysedPlan(WholeFrame正式分析会话& session, Uuid material,
                                                const std::filesystem::path& clip);
// A plan over `size` with one frame per time, sample indexes from
// `firstIndex`, the frames' forward transforms from `forward` (the
// identity without it).
WholeFrameRenderPlan planOf(const std::vector<MediaTime>& times, WholeFrameSize size, Uuid material,
                            std::optional<Uuid> rangeRevision = std::nullopt, int64_t firstIndex = 0,
                            const std::function<WholeFrameMatrix(size_t)>& forward = {});
// A whole-frame job with that plan: H.264, MP4, no audio, source size and rate.
导出任务参数 wholeFrameJob(const std::filesystem::path& source, const std::filesystem::path& target,
                           const WholeFrameRenderPlan& plan);

}  // namespace velmora::test
