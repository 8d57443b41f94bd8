// Formal export jobs built from a material's current result.

#include <gtest/gtest.h>

#include "export/正式导出任务工厂.h"
#include "export_test_support.h"

namespace velmora {
namespace {

// Each call draws new random ids, so only the material id ties a plan to its caller. Frame i sits
// at i/30 s: the default three frames fall at 0, 1/30 and 2/30. Passing 0 frames gives the empty
// plan that the refusal test needs.
WholeFrameRenderPlan planFor(Uuid material, WholeFrameSize size = {320, 240}, int frames = 3) {
    WholeFrameRenderPlan plan;
    plan.identity = {material, Uuid::generate(), 1, Uuid::generate(), Uuid::generate(), std::nullopt};
    plan.displaySize = size;
    for (int i = 0; i < frames; ++i) {
        WholeFrameCropFramePlan f;
        f.sourceSampleIndex = i;
        f.pts = WholeFrameTime(MediaTime(i, 30));
        plan.frames.push_back(f);
    }
    return plan;
}

TEST(FormalExportVersion, GlobalAndSingleSegmentTexts) {
    const Uuid material = Uuid::generate();
    auto plan = planFor(material);
    const auto text = 正式导出结果版本::全局(plan.identity);
    EXPECT_EQ(text, "global-" + plan.identity.jobID.text() + "-" + plan.identity.g3Revision.text());
    // The length adds up as 7 for "global-", 36 for an id's text, 1 for the dash and 36 for the
    // second id.
    EXPECT_EQ(text.size(), 80u);
    auto other = plan.identity;
    // The job id stays the same here, so a new revision alone has to change the text.
    other.g3Revision = Uuid::generate();
    EXPECT_NE(正式导出结果版本::全局(other), text);

    std::vector<double> times;
    for (int i = 0; i < 317; ++i) times.push_back(1.5 + i * (10.5 / 317));
    // The last time is added as a literal, not computed, so the range ends at exactly 12.0; with
    // the 317 before it that makes the 318 in the text.
    times.push_back(12.0);
    const auto result = test::staticTracking(times, Uuid::generate(), material);
    ASSERT_EQ(result.帧结果数组().size(), 318u);
    EXPECT_EQ(正式导出结果版本::单段(result), "1.5-12.0-318");
}

TEST(FormalExportFactory, RefusesPlansThatDoNotFit) {
    const Uuid material = Uuid::generate();
    const 稳定配置快照 settings;
    const 导出产品设置 product;
    // Everything except the plan is fixed here, so a refusal below can only come from the plan.
    const auto build = [&](const WholeFrameRenderPlan& plan) {
        return 全局稳定正式导出任务工厂::创建导出任务(material, "/src.mp4", "/out.mp4", plan, settings, product,
                                                    目标稳定构图偏移(0.1, 0, 1.2));
    };
    const auto job = build(planFor(material));
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->是全局任务());
    EXPECT_EQ(job->目标URL(), "/out.mp4");
    EXPECT_EQ(job->输出配置().保存URL, std::filesystem::path("/out.mp4"));
    EXPECT_EQ(job->构图偏移(), 目标稳定构图偏移(0.1, 0, 1.2));
    EXPECT_TRUE(job->跟踪结果数组().empty());

    EXPECT_FALSE(build(planFor(Uuid::generate())));     // another material's plan
    EXPECT_FALSE(build(planFor(material, {320, 240}, 0)));  // no frames
    EXPECT_FALSE(build(planFor(material, {1, 1})));      // degenerate picture
}

TEST(FormalExportFactory, MaterialBuildersFollowModeAndOwnSettings) {
    素材模型 m("/clips/a.mp4");
    m.稳定模式 = 稳定模式::global;
    稳定配置快照 own;
    own.旋转稳定 = false;
    m.稳定预览配置 = own;
    m.稳定构图偏移 = 目标稳定构图偏移(0, 0.2, 1.5);
    const 稳定配置快照 given;
    const 导出产品设置 product;

    const auto job = 素材正式导出任务::创建全局(m, "/out.mp4", planFor(m.id), given, product);
    ASSERT_TRUE(job);
    // The builder was passed `given`, yet the job must carry the settings stored on the material,
    // both directly and in its output configuration.
    EXPECT_EQ(job->稳定配置(), own);
    EXPECT_EQ(job->输出配置().稳定配置, own);
    EXPECT_EQ(job->构图偏移(), m.稳定构图偏移);
    EXPECT_EQ(job->源URL(), m.文件URL);
    EXPECT_FALSE(素材正式导出任务::创建目标(m, "/out.mp4", given, product));

    m.稳定模式 = 稳定模式::target;
    // The same call succeeded above while the material was in global mode; only the mode has
    // changed, so the mode alone causes this refusal.
    EXPECT_FALSE(素材正式导出任务::创建全局(m, "/out.mp4", planFor(m.id), given, product));

    // A bound single segment with a complete result.
    跟踪片段模型 seg(Uuid::generate(), 0.0, 2.0);
    // The result carries the ids of this segment and this material, the same pair the export
    // target below names.
    seg.跟踪结果 = test::staticTracking({0.0, 1.0, 2.0}, seg.id, m.id);
    m.跟踪片段数组 = {seg};
    m.正式单段导出目标 = 单段正式导出目标{m.id, seg.id};
    const auto target = 素材正式导出任务::创建目标(m, "/out.mp4", given, product);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->跟踪结果数组().size(), 1u);
    EXPECT_EQ(target->片段ID(), seg.id);
    EXPECT_FALSE(target->多段片段ID数组());
    // The text is first time, last time and number of results: 0.0, 2.0 and 3.
    EXPECT_EQ(target->轨迹版本(), "0.0-2.0-3");
    EXPECT_FALSE(target->全局RenderPlan());
}

}  // namespace
}  // namespace velmora
