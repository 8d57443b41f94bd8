#pragma once
// Helpers of the whole-frame export tests: the analysis session's plan of a
// clip. A job made from a plan: wholeFrameJob in export_test_support.h.

#include <filesystem>
#include <optional>

#include "export/导出任务.h"
#include "export_test_support.h"
#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora::test {

// The session's exportable plan of a clip, analysed to the end (none when
// the analysis did not complete).
std::optional<WholeFrameRenderPlan> analysedPlan(WholeFrame正式分析会话& session, Uuid material,
                                                const std::filesystem::path& clip);

}  // namespace velmora::test
