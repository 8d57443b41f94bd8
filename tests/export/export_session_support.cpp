#include "export_session_support.h"

#include "tests/wholeframe_session/session_fixtures.h"

namespace velmora::test {

namespace fs = std::filesystem;

std::optional<WholeFrameRenderPlan> analysedPlan(WholeFrame正式分析会话& session, Uuid material, const fs::path& clip) {
    session.startAnalysis(material, clip);
    const bool ended = sessiontest::pumpUntil(
        [&] { return session.status(material) != WholeFrame正式分析状态::分析中 && !session.hasTask(material); }, 600000);
    if (!ended || session.status(material) != WholeFrame正式分析状态::已完成) return std::nullopt;
    return session.exportablePlan(material, clip);
}

WholeFrameRenderPlan planOf(const std::vector<MediaTime>& times, WholeFrameSize size, Uuid material,
                            std::optional<Uuid> rangeRevision, int64_t firstIndex,
                            const std::function<WholeFrameMatrix(size_t)>& forward) {
    WholeFrameRenderPlan plan;
    plan.identity = {material, Uuid::generate(), 1, Uuid::generate(), Uuid::generate(), rangeRevision};
    plan.displaySize = size;
    for (size_t i = 0; i < times.size(); ++i) {
        WholeFrameCropFramePlan f;
        f.sourceSampleIndex = firstIndex + static_cast<int64_t>(i);
        f.pts = WholeFrameTime(times[i]);
        if (forward) f.finalForwardTransform = forward(i);
        plan.frames.push_back(f);
    }
    return plan;
}

导出任务参数 wholeFrameJob(const fs::path& source, const fs::path& target, const WholeFrameRenderPlan& plan) {
    导出任务参数 p;
    p.源URL = source;
    p.素材ID = plan.identity.mediaID;
    p.轨迹版本 = "global-" + plan.identity.jobID.text() + "-" + plan.identity.g3Revision.text();
    p.输出配置.编码 = 导出视频编码::H264;
    p.输出配置.保存URL = target;
    p.稳定配置 = p.输出配置.稳定配置;
    p.目标URL = target;
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(plan);
    return p;
}

}  // namespace velmora::test
