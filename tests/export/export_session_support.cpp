/*
 * Starts a clip's analysis, pumps until it ends, and returns the session's plan only when the
 * status is completed.
 */
#include "export_session_support.h"

#include "tests/wholeframe_session/session_fixtures.h"

namespace velmora::test {

namespace fs = std::filesystem;

std::optional<WholeFrameRenderPlan> analysedPlan(WholeFrame正式分析会话& session, Uuid material, const fs::path& clip) {
    session.startAnalysis(material, clip);
    // Leaving the analysing state is not enough: the task must be gone too.
    const bool ended = sessiontest::pumpUntil(
        [&] { return session.status(material) != WholeFrame正式分析状态::分析中 && !session.hasTask(material); }, 600000);
    if (!ended || session.status(material) != WholeFrame正式分析状态::已完成) return std::nullopt;
    return session.exportablePlan(material, clip);
}

}  // namespace velmora::test
