// The application state with the real engines on the shared clips: stopping
// each kind of work before a window closes. Ranges are short so the runs stay
// quick.

#include <gtest/gtest.h>

#include <QThreadPool>
#include <chrono>
#include <iostream>

#include "app/state/应用状态.h"
#include "export/导出产品设置.h"
#include "export/导出状态模型.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tests/app_state/app_state_support.h"
#include "tests/app_state/end_to_end_marks.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/session/跟踪会话.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::markGlobal;
using test::markTarget;
using test::pumpUntil;
using Clock = std::chrono::steady_clock;

// Stop and clean while work of one kind runs: it answers true within the
// bound, leaves nothing behind in the output folder (no file, no empty
// batch folder), and no thread working.
class StopAndClean : public testing::Test {
protected:
    test::AppFixture f;
    应用状态& app = *f.app;
    fs::path out = f.dir / "out";

    void SetUp() override { fs::create_directory(out); }

    // Stops and checks everything came to rest; returns the seconds it took.
    double stopAndCheck(const char* what) {
        EXPECT_TRUE(app.当前工作会话运行中()) << what;
        std::optional<bool> answer;
        const auto started = Clock::now();
        app.停止并清理当前工作会话([&](bool ok) { answer = ok; });
        EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }, 120000)) << what;
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::cout << "stop and clean during " << what << ": " << seconds << " s\n";
        EXPECT_TRUE(answer.value_or(false)) << what;
        EXPECT_FALSE(app.当前工作会话运行中()) << what;
        EXPECT_TRUE(app.素材列表().empty()) << what;
        auto* engine = dynamic_cast<PellmarkParity正式跟踪器*>(&app.跟踪().引擎());
        EXPECT_EQ(engine->运行中线程数(), 0) << what;
        // Pool threads hand their last result over just before they return.
        EXPECT_TRUE(pumpUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000))
            << what;
        // Nothing at all: no file, and no batch folder the stopped work made.
        std::vector<std::string> leftovers;
        for (const auto& e : fs::recursive_directory_iterator(out)) leftovers.push_back(e.path().string());
        EXPECT_TRUE(leftovers.empty()) << what << ": " << (leftovers.empty() ? "" : leftovers.front());
        return seconds;
    }
};

TEST_F(StopAndClean, DuringEachKindOfWork) {
    // Tracking of the current material.
    {
        const auto ids = app.导入素材({f.clip("box.mp4")});
        ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
        markTarget(app, ids[0], 0.5, 14.5, 5.0);
        ASSERT_TRUE(app.开始当前素材跟踪().是否成功());
        ASSERT_TRUE(pumpUntil([&] { return app.跟踪().当前进度().百分比 > 0; }, 60000));
        stopAndCheck("tracking");
        EXPECT_NE(app.批次计时().状态值(), 当前批次处理计时::状态::running);
        EXPECT_FALSE(app.当前跟踪任务());
    }
    // A whole-frame analysis.
    {
        const auto ids = app.导入素材({f.clip("shaky_box.mp4")});
        ASSERT_TRUE(app.设置稳定模式(ids[0], 稳定模式::global));
        app.整画面().startAnalysis(ids[0], f.clip("shaky_box.mp4"));
        EXPECT_EQ(app.整画面().status(ids[0]), WholeFrame正式分析状态::分析中);
        // Under way: some frames read.
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto& p = app.整画面().progress();
                const auto it = p.find(ids[0]);
                return it != p.end() && it->second.processedSamples > 0;
            },
            60000));
        stopAndCheck("analysis");
        EXPECT_TRUE(app.整画面().statuses().empty() ||
                    app.整画面().status(ids[0]) != WholeFrame正式分析状态::分析中);
    }
    // A single export of an analysed whole-frame material.
    {
        const auto ids = app.导入素材({f.clip("shaky_walkway.mp4")});
        markGlobal(app, ids[0], 2.0);
        app.整画面().startAnalysis(ids[0], f.clip("shaky_walkway.mp4"));
        ASSERT_TRUE(pumpUntil([&] { return app.当前素材可导出(); }, 120000));
        std::optional<WholeFrameRenderPlan> plan;
        ASSERT_EQ(app.检查单素材导出(ids[0], &plan), 单素材导出检查::可导出);
        ASSERT_TRUE(plan);
        EXPECT_EQ(app.单素材导出建议文件名(*app.查找素材(ids[0])), "shaky_walkway_稳定.mp4");
        ASSERT_EQ(app.开始单素材导出(ids[0], out / "walk.mp4", plan, false), 单素材导出结果::已开始);
        EXPECT_TRUE(app.导出状态().正在导出());
        stopAndCheck("single export");
        EXPECT_FALSE(app.导出状态().正在导出());
    }
    // A batch: tracking one material while a whole-frame one waits.
    {
        const auto ids = app.导入素材({f.clip("box.mp4"), f.clip("shaky_box.mp4")});
        ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
        markTarget(app, ids[0], 0.5, 14.5, 5.0);
        markGlobal(app, ids[1], 1.0);
        ASSERT_TRUE(app.开始批量处理(true, out, 应用状态::默认稳定配置快照(), 应用状态::默认导出参数(),
                                     批量处理策略::高效流水线));
        ASSERT_TRUE(pumpUntil([&] { return app.当前跟踪任务().has_value(); }, 60000));
        EXPECT_EQ(app.移除素材(ids[1]), 素材移除操作结果::流水线运行中);
        stopAndCheck("batch");
        // A stopped coordinator is reset by the clear: a new run can start.
        EXPECT_FALSE(app.双队列流水线().正在停止工作会话());
    }
}

}  // namespace
}  // namespace velmora
