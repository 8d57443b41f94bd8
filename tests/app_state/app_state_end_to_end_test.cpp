// The application state with the real engines on the shared clips: a batch
// run over a target and two whole-frame materials, and stopping each kind of
// work before a window closes. Ranges are short so the runs stay quick.

#include <gtest/gtest.h>

#include <QThreadPool>
#include <chrono>
#include <iostream>
#include <map>
#include <regex>

#include "app/state/应用状态.h"
#include "app/state/稳定底栏主操作.h"
#include "export/导出产品设置.h"
#include "export/导出产品设置状态.h"
#include "export/导出状态模型.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tests/app_state/app_state_support.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/session/跟踪会话.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;
using S = 流水线业务状态;
using Clock = std::chrono::steady_clock;

constexpr double kBoxX = 0.328, kBoxY = 0.1875, kBoxW = 0.3125, kBoxH = 0.146;

void markTarget(应用状态& app, const Uuid& id, double start, double end, double at) {
    app.选择素材(id);
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().创建跟踪范围(start, end).是否成功());
    const auto m = *app.查找素材(id);
    ASSERT_TRUE(app.素材().设置目标框(m.跟踪片段数组[0].id, kBoxX, kBoxY, kBoxW, kBoxH, at).是否成功());
}

void markGlobal(应用状态& app, const Uuid& id, double seconds) {
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::global));
    ASSERT_TRUE(app.整画面().setRangeSelection(id, WholeFrameStabilityRangeSelection{0, seconds, Uuid::generate()}));
}

// Every file under `dir`, recursively, as paths relative to it.
std::vector<std::string> filesUnder(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The status lines as the library cards see them: every change of state per
// material in order, and the highest progress published.
struct LineLog {
    std::vector<std::pair<std::string, S>> changes;
    std::map<Uuid, double> maxExport, maxTracking;
    std::map<Uuid, S> last;

    void attach(应用状态& app, QObject* context, std::function<std::string(const Uuid&)> name) {
        QObject::connect(&app.流水线摘要().notifier(), &Notifier::changed, context, [this, &app, name](int) {
            for (const auto& [id, line] : app.流水线摘要().摘要()) {
                maxExport[id] = std::max(maxExport[id], line.导出进度);
                maxTracking[id] = std::max(maxTracking[id], line.跟踪进度);
                if (last.count(id) && last[id] == line.状态) continue;
                last[id] = line.状态;
                changes.emplace_back(name(id), line.状态);
            }
        });
    }
    // Position of the first change of `who` to `state`, or -1.
    int at(const std::string& who, S state) const {
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].first == who && changes[i].second == state) return static_cast<int>(i);
        return -1;
    }
};

TEST(AppStateEndToEnd, ABatchTracksAnalysesAndExportsThreeClipsInOrder) {
    test::AppFixture f;
    auto& app = *f.app;
    QObject context;
    const auto ids =
        app.导入素材({f.clip("box.mp4"), f.clip("shaky_walkway.mp4"), f.clip("shaky_box.mp4")});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_TRUE(app.导入素材({f.clip("shaky_box.mp4")}).empty());
    ASSERT_TRUE(pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
    markTarget(app, ids[0], 4.8, 5.3, 5.0);
    markGlobal(app, ids[1], 3.0);
    markGlobal(app, ids[2], 1.0);
    app.选择素材(ids[0]);
    EXPECT_EQ(app.可批量处理素材数(), 3);
    const auto action = app.当前主操作();
    EXPECT_EQ(action.动作值, 稳定底栏主操作::动作::开始);
    EXPECT_TRUE(action.可执行);

    const std::map<Uuid, std::string> names{{ids[0], "box"}, {ids[1], "walkway"}, {ids[2], "shaky"}};
    LineLog log;
    log.attach(app, &context, [&](const Uuid& id) { return names.at(id); });
    const fs::path out = f.dir / "out";
    fs::create_directory(out);
    ASSERT_TRUE(app.开始批量处理(true, out, app.导出配置状态().快照(), app.导出产品设置().当前(),
                                 批量处理策略::高效流水线));
    EXPECT_TRUE(app.批量流水线运行中());
    EXPECT_EQ(app.批量输出目录(), out);
    // Nothing can be removed while the batch runs.
    EXPECT_EQ(app.移除素材(ids[1]), 素材移除操作结果::流水线运行中);
    EXPECT_FALSE(app.重置素材(ids[1]));
    EXPECT_EQ(app.当前主操作().标题, "正在处理");

    ASSERT_TRUE(pumpUntil([&] { return !app.批量流水线运行中(); }, 600000));
    for (const auto& id : ids) {
        const auto line = app.流水线摘要().查找(id);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->状态, S::已完成) << names.at(id) << ": " << line->最后错误.value_or("");
        EXPECT_EQ(log.maxExport[id], 1.0) << names.at(id);
    }
    EXPECT_GT(log.maxTracking[ids[0]], 0.9);
    // One item after another in library order; each exports after its own work.
    const int boxTracked = log.at("box", S::稳定完成);
    const int walkwayAnalysing = log.at("walkway", S::正在全局稳定分析);
    const int walkwayAnalysed = log.at("walkway", S::分析完成等待导出);
    const int shakyAnalysing = log.at("shaky", S::正在全局稳定分析);
    ASSERT_GE(log.at("box", S::正在跟踪), 0);
    EXPECT_LT(log.at("box", S::正在跟踪), boxTracked);
    EXPECT_LT(boxTracked, walkwayAnalysing);
    EXPECT_LT(walkwayAnalysing, walkwayAnalysed);
    EXPECT_LT(walkwayAnalysed, shakyAnalysing);
    EXPECT_LT(boxTracked, log.at("box", S::正在导出));
    EXPECT_LT(walkwayAnalysed, log.at("walkway", S::正在导出));
    EXPECT_LT(shakyAnalysing, log.at("shaky", S::正在导出));

    ASSERT_TRUE(app.当前项目导出目录());
    const fs::path folder = *app.当前项目导出目录();
    EXPECT_EQ(folder.parent_path(), out);
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("稳定导出_[0-9]{8}_[0-9]{6}")));
    EXPECT_EQ(filesUnder(out), (std::vector<std::string>{folder.filename().string() + "/box_稳定.mp4",
                                                          folder.filename().string() + "/shaky_box_稳定.mp4",
                                                          folder.filename().string() + "/shaky_walkway_稳定.mp4"}));
    EXPECT_EQ(app.批次计时().状态值(), 当前批次处理计时::状态::finished);
    EXPECT_EQ(app.批次计时().终态(), 当前批次处理计时::结果::completed);
    // Every material now has its result: the next batch has nothing to do.
    EXPECT_EQ(app.可批量处理素材数(), 0);
    EXPECT_TRUE(app.当前素材可导出());
    EXPECT_EQ(app.当前主操作().动作值, 稳定底栏主操作::动作::批量导出);

    // "批量导出" of the finished results into another location: a new batch
    // folder there with all three.
    const fs::path again = f.dir / "again";
    fs::create_directory(again);
    ASSERT_TRUE(app.开始批量导出(again, app.导出产品设置().当前(), app.导出配置状态().快照()));
    ASSERT_TRUE(pumpUntil([&] { return !app.批量流水线运行中(); }, 600000));
    const fs::path second = *app.当前项目导出目录();
    EXPECT_EQ(second.parent_path(), again);
    EXPECT_EQ(filesUnder(again), (std::vector<std::string>{second.filename().string() + "/box_稳定.mp4",
                                                            second.filename().string() + "/shaky_box_稳定.mp4",
                                                            second.filename().string() + "/shaky_walkway_稳定.mp4"}));
    EXPECT_FALSE(app.开始批量导出(std::nullopt, app.导出产品设置().当前(), app.导出配置状态().快照()));
}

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
