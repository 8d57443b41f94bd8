// A mixed run end to end with the real engines: the production tracker on a
// clip with a drawn target box, the whole-frame analysis session on a shaky clip,
// and the formal export engine writing both into the batch folder.

#include <gtest/gtest.h>

#include "pipeline/batch/引擎跟踪任务执行器.h"
#include "pipeline/batch/导出任务执行器.h"
#include "tests/export/export_test_support.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tests/pipeline_coordination/coordination_support.h"
#include "tests/platform_media/media_test_support.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using S = 流水线业务状态;

TEST(EndToEnd, AMixedRunTracksAnalysesAndExportsBothClips) {
    test::ScratchDir dir;
    WholeFrame正式分析会话 session;
    test::CoordApp app(&session, std::make_unique<正式导出任务执行器>());
    // The executor gets a factory for the real tracker and a callback that turns finished results
    // into a receipt. The callback holds app by reference, so app must outlive every job it runs.
    app.useTracker(std::make_unique<引擎跟踪任务执行器>(
        app, [] { return std::make_unique<PellmarkParity正式跟踪器>(); },
        [&app](const 跟踪任务快照& job, const std::vector<跟踪结果>& results) -> std::optional<分析任务完成回执> {
            for (const auto& r : results) app.rec.素材.保存跟踪结果(r);
            // The results are saved and the segment bound before the material is looked up,
            // because the formal identity is parsed from the stored material. With the two steps
            // swapped, the lookup would see the state from before this job.
            if (!results.empty()) app.rec.素材.绑定单段正式导出目标(job.素材ID, results.front().片段ID());
            const auto m = app.rec.素材.查找素材(job.素材ID);
            const auto identity = m ? 目标稳定正式结果身份::从素材解析(*m) : std::nullopt;
            // Without a parsed identity or a run ID there is nothing to tie a receipt to, so the
            // callback answers with none.
            if (!identity || !job.运行ID) return std::nullopt;
            return 分析任务完成回执::创建(*job.运行ID, job.JobID, job.素材ID, 稳定算法类型::目标稳定,
                                         正式分析结果身份::目标稳定(*identity), 当前日期());
        }));

    // The drawn target: the printed box of box.mp4, boxed at 5 s, tracked over [4.5, 5.5].
    const fs::path boxPath = dir / "box.mp4";
    fs::copy_file(test::dataFile("box.mp4"), boxPath);
    素材模型 target(boxPath);
    target.稳定模式 = 稳定模式::target;
    const auto box = 目标框管理服务::由矩形构建目标框(0.328, 0.1875, 0.3125, 0.146);
    ASSERT_TRUE(box);
    target.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 4.5, 5.5, true, *box, 5.0));
    target.显示名称 = "box";
    const fs::path shaky = dir / "shaky.mp4";
    fs::copy_file(test::dataFile("shaky_walkway.mp4"), shaky);
    auto global = test::globalMaterial(shaky);
    app.rec.素材.添加素材({target, global});

    // Each call makes a snapshot with a fresh run ID over the same two materials, target first (0)
    // and global second (1). The run number is used only in failure messages.
    const auto runOnce = [&](int n) {
        auto run = 批量流水线运行快照::创建(Uuid::generate(), {target.id, global.id}, 批量处理策略::高效流水线, true,
                                           dir.path(), 稳定配置快照{}, 导出产品设置{}, 当前日期());
        auto& c = app.双队列流水线();
        // The target is read back from the store because the local copy never receives what the
        // first run saved there.
        const auto t = *app.rec.素材.查找素材(target.id);
        ASSERT_TRUE(c.开始混合流水线运行(run, {test::targetItem(t, run, 0),
                                             test::globalItem(global, run, 1, session.analysisRangeIdentity(global.id))}))
            << "run " << n;
        // The bound is 600000 ms, ten minutes, since real tracking, analysis and export all happen
        // inside it.
        ASSERT_TRUE(test::pumpUntil([&] { return c.是否整体完成(); }, 600000)) << "run " << n;
        EXPECT_EQ(app.status(target.id), S::已完成) << app.lastError(target.id).value_or("");
        EXPECT_EQ(app.status(global.id), S::已完成) << app.lastError(global.id).value_or("");
        EXPECT_EQ(app.rec.批次计时.终态(), 当前批次处理计时::结果::completed);
    };
    runOnce(1);
    ASSERT_TRUE(app.rec.当前项目导出目录);
    // The folder is copied after the first run, so the "_2" checks below also prove that the
    // second run wrote into the same folder.
    const fs::path folder = *app.rec.当前项目导出目录;
    EXPECT_TRUE(test::isBatchFolderName(folder.filename().string())) << folder.filename();
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_TRUE(fs::is_regular_file(folder / "box_稳定.mp4"));
    EXPECT_TRUE(fs::is_regular_file(folder / "shaky_稳定.mp4"));
    EXPECT_EQ(test::frameSeconds(folder / "shaky_稳定.mp4").size(), 300u);

    // Tracked again on the user's request: a second run names its files "_2".
    app.rec.素材.设置当前任务状态(target.id, 任务状态::notConfigured);
    // Only the target's status is put back. The global material enters the second run as the first
    // one left it, and it must still be exported again.
    runOnce(2);
    EXPECT_TRUE(fs::is_regular_file(folder / "box_稳定_2.mp4"));
    EXPECT_TRUE(fs::is_regular_file(folder / "shaky_稳定_2.mp4"));
}

}  // namespace
}  // namespace velmora
