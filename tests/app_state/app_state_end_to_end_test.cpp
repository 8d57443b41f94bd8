// The application state with the real engines on the shared clips: a batch
// run over a target and two whole-frame materials. Ranges are short so the
// run stays quick. Stopping each kind of work is app_state_stop_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "app/state/应用状态.h"
#include "app/state/稳定底栏主操作.h"
#include "export/导出产品设置.h"
#include "export/导出产品设置状态.h"
#include "export/导出状态模型.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "tests/app_state/app_state_support.h"
#include "tests/app_state/end_to_end_marks.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tracking/session/跟踪会话.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::markGlobal;
using test::markTarget;
using test::pumpUntil;
using S = 流水线业务状态;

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
    EXPECT_TRUE(test::isBatchFolderName(folder.filename().string())) << folder.filename();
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

}  // namespace
}  // namespace velmora
