// The queues with real engines: exports of the shared clips into a batch
// folder through the formal export engine, a stop during a real export, and
// tracking through the engine contract with the scripted engine of the model
// tests.

#include <gtest/gtest.h>

#include "export/导出错误.h"
#include "pipeline/batch/导出批次目录.h"
#include "pipeline/batch/引擎跟踪任务执行器.h"
#include "pipeline/batch/批量导出流水线调度器.h"
#include "pipeline/batch/批量流水线调度器.h"
#include "tests/export/export_test_support.h"
#include "tests/model/脚本跟踪引擎.h"
#include "tests/pipeline_batch/batch_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FakeApp;
using test::pumpUntil;
using S = 流水线业务状态;

// Runs the queues with asynchronous work, so a test pumps until a condition holds and only then
// checks results. For exports, a material with ready-made tracking is frozen into a job, the queue
// encodes it with its default executor, and the files in the batch folder are inspected. For
// tracking, the executor runs an engine over a job's segments, hands the results to the fixture to
// store, and passes the returned receipt on to the queue's observer. Folder listings are sorted
// because directory iteration has no defined order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A target material over `source` whose single segment [0, end] is tracked
// (a fixed quadrilateral on every source frame) and bound for export.
素材模型 trackedMaterial(const fs::path& source, double end) {
    素材模型 m(source);
    m.稳定模式 = 稳定模式::target;
    const Uuid segment = Uuid::generate();
    std::vector<double> times;
    // Keeps frames up to and including the end time. At least one must qualify, since the first
    // kept time is used as the segment's reference below.
    for (double t : test::frameSeconds(source))
        if (t <= end) times.push_back(t);
    m.跟踪片段数组.push_back(跟踪片段模型(segment, 0, end, true, 归一化跟踪框(0.4, 0.4, 0.2, 0.2), times.front(),
                                         跟踪片段状态::completed, std::nullopt, std::nullopt,
                                         test::staticTracking(times, segment, m.id)));
    // Export resolves the result through this binding, so it must name the same segment that
    // carries the tracking.
    m.正式单段导出目标 = 单段正式导出目标{m.id, segment};
    m.当前任务状态 = 任务状态::trackingCompleted;
    return m;
}

class RealExportQueue : public ::testing::Test {
protected:
    RealExportQueue() {
        settings.编码 = 导出视频编码::H264;
        queue = std::make_unique<批量导出流水线调度器>(app, nullptr, [this](const 流水线导出任务& job, bool ok) {
            told.push_back("owner " + job.输出URL.filename().string() + (ok ? " ok" : " failed"));
        });
    }

    // Freezes the material's export into the batch folder, avoiding the
    // outputs already promised, and writes its waiting line as the
    // coordinator does.
    流水线导出任务 exportJob(const 素材模型& m) {
        // Jobs are often built before any is enqueued, when the queue knows none of their names.
        // Joining the names it holds with those handed out earlier keeps two jobs from getting the
        // same file.
        输出URL集合 reserved = queue->占用中的输出URL();
        reserved.insert(promised.begin(), promised.end());
        auto snap = 批量导出任务快照::为目标素材创建(m, run, folder, {}, settings, std::nullopt, std::nullopt, reserved);
        EXPECT_TRUE(snap);
        auto job = 流水线导出任务::从批量导出快照创建(*snap,
                                                      正式分析结果身份::目标稳定(*目标稳定正式结果身份::从素材解析(m)));
        EXPECT_TRUE(job);
        promised.insert(job->输出URL);
        app.更新流水线摘要(m.id, run, job->导出任务ID, S::等待导出, std::nullopt);
        return *job;
    }

    test::ScratchDir dir;
    // Created inside dir, so dir has to be declared before it.
    fs::path folder = 导出批次目录::创建(dir.path(), 当前日期());
    Uuid run = Uuid::generate();
    导出产品设置 settings;
    FakeApp app;
    std::vector<std::string> told;
    输出URL集合 promised;
    // Declared last so that the queue goes away before the settings, app and list that its
    // callback and jobs work with.
    std::unique_ptr<批量导出流水线调度器> queue;
};

// Sources whose names leave no room for "_稳定" and a number: their outputs
// are named to fit before the export starts, so both land, the second
// beside the first.
TEST_F(RealExportQueue, ExportsSourcesWithNamesAsLongAsTheFileSystemTakes) {
    // In UTF-8 this character takes 3 bytes, so 83 of them make 249 and the source name with .mp4
    // is 253. Adding _稳定 (7 bytes) would give 260, beyond the usual limit of 255 bytes for a name.
    std::string stem;
    for (int i = 0; i < 83; ++i) stem += "长";   // 249 bytes
    for (const char* sub : {"a", "b"}) {
        fs::create_directory(dir / sub);
        // The same file name in two folders makes both exports want the same output name.
        fs::copy_file(test::dataFile("cup.mp4"), dir / sub / (stem + ".mp4"));
        app.materials.push_back(trackedMaterial(dir / sub / (stem + ".mp4"), 0.5));
    }
    std::vector<流水线导出任务> jobs;
    // Both jobs exist before either file does, so the second name can avoid the first only through
    // the reserved set.
    for (const auto& m : app.materials) jobs.push_back(exportJob(m));
    queue->批量入队(jobs);
    ASSERT_TRUE(pumpUntil([&] { return queue->已终结导出任务().size() == 2; }));
    // 81 characters (243 bytes) and 80 (240): the longest stems that fit.
    const std::string first = stem.substr(0, 243) + "_稳定.mp4", second = stem.substr(0, 240) + "_稳定_2.mp4";
    EXPECT_EQ(told, (std::vector<std::string>{"owner " + first + " ok", "owner " + second + " ok"}));
    // The numbered name sorts first: after 240 equal bytes it has an underscore, 0x5F, where the
    // other continues with the first byte of 长, 0xE9.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{second, first}));
    // Reading frame times back shows that each output is a decodable video and not just a file
    // with the right name.
    for (const auto& name : {first, second}) EXPECT_FALSE(test::frameSeconds(folder / name).empty()) << name;
}

TEST_F(RealExportQueue, ExportsClipsOneAfterAnotherIntoTheBatchFolderUnderFreeNames) {
    EXPECT_TRUE(test::isBatchFolderName(folder.filename().string())) << folder.filename();
    fs::create_directory(dir / "other");
    // A second source called cup.mp4 forces a name clash, which the third job must settle with _2.
    fs::copy_file(test::dataFile("cup.mp4"), dir / "other" / "cup.mp4");
    app.materials = {trackedMaterial(test::dataFile("cup.mp4"), 2.0), trackedMaterial(test::dataFile("box.mp4"), 1.5),
                     trackedMaterial(dir / "other" / "cup.mp4", 1.0)};
    std::vector<流水线导出任务> jobs;
    for (const auto& m : app.materials) jobs.push_back(exportJob(m));
    queue->入队(jobs[0]);
    queue->入队(jobs[0]);
    // Added while the first job is in the queue, so the order in told shows that batches line up
    // behind earlier jobs.
    queue->批量入队({jobs[1], jobs[2]});

    ASSERT_TRUE(pumpUntil([&] { return queue->已终结导出任务().size() == 3; }));
    EXPECT_TRUE(queue->是否导出阶段完成());
    EXPECT_EQ(told, (std::vector<std::string>{"owner cup_稳定.mp4 ok", "owner box_稳定.mp4 ok",
                                              "owner cup_稳定_2.mp4 ok"}))
        << "the same job enqueued twice ran once";
    // The plain name precedes the numbered one because a dot, 0x2E, sorts before an underscore,
    // 0x5F.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"box_稳定.mp4", "cup_稳定.mp4", "cup_稳定_2.mp4"}))
        << "nothing else is left in the folder";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const auto& m = app.materials[i];
        const auto& history = app.history[m.id];
        // The first entry is the waiting line written by exportJob; the queue adds the later ones.
        EXPECT_EQ(history.front(), S::等待导出);
        EXPECT_EQ(history[1], S::正在导出);
        EXPECT_EQ(history.back(), S::已完成);
        EXPECT_GT(app.lines.查找(m.id)->导出进度, 0.0);
        const auto frames = test::frameSeconds(jobs[i].输出URL);
        // The material holds one tracking result per source frame up to its end time, so equal
        // counts mean that the export covered the segment with no frame lost or added.
        EXPECT_EQ(frames.size(), m.跟踪片段数组[0].跟踪结果->帧结果数组().size()) << jobs[i].输出URL.filename();
    }
}

TEST_F(RealExportQueue, CancelAndWaitDuringAnExportResumesAfterTheObserversLeavesNoFileAndAResetReopens) {
    app.materials = {trackedMaterial(test::dataFile("box.mp4"), 15.0), trackedMaterial(test::dataFile("cup.mp4"), 1.0)};
    const auto long_ = exportJob(app.materials[0]);
    queue->入队(long_);
    queue->观察任务终结(long_.导出任务ID, [&](bool ok) { told.push_back(ok ? "observer ok" : "observer failed"); });
    // Waits for real progress, so that the cancel meets an export already producing frames and not
    // one that is still to begin.
    ASSERT_TRUE(pumpUntil([&] { return app.lines.查找(app.materials[0].id)->导出进度 > 0; }));

    bool resumed = false;
    queue->取消并等待([&] {
        told.push_back("waiter");
        resumed = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return resumed; }));
    // The waiter comes last: whoever resumes after a stop can rely on the owner and the observers
    // having been told.
    EXPECT_EQ(told, (std::vector<std::string>{"owner box_稳定.mp4 failed", "observer failed", "waiter"}));
    EXPECT_EQ(app.status(app.materials[0].id), S::导出失败);
    EXPECT_EQ(app.lines.查找(app.materials[0].id)->最后错误, std::string(消息(导出错误::用户取消)));
    EXPECT_TRUE(namesIn(folder).empty()) << "no partial file";

    const auto next = exportJob(app.materials[1]);
    queue->入队(next);
    EXPECT_FALSE(queue->正在运行导出任务()) << "stopped until reset";
    // The job enqueued above is still waiting, so the queue is not idle and this call leaves it
    // stopped.
    queue->复位并唤醒等待者();
    EXPECT_FALSE(queue->正在运行导出任务()) << "the reset needs an idle queue";
    // Drops the waiting job, which makes the queue idle; the same reset then succeeds, and the
    // same job is accepted again because its key was forgotten.
    queue->取消并等待({});
    queue->复位并唤醒等待者();
    queue->入队(next);
    // The count is 1, not 2, because the reset also emptied the list that held the cancelled job.
    ASSERT_TRUE(pumpUntil([&] { return queue->已终结导出任务().size() == 1; }));
    EXPECT_EQ(app.status(app.materials[1].id), S::已完成);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"cup_稳定.mp4"});
}

TEST_F(RealExportQueue, TheFormalExecutorRunsOneExportAtATime) {
    app.materials = {trackedMaterial(test::dataFile("cup.mp4"), 1.0)};
    const auto first = exportJob(app.materials[0]);
    // Same material, but a different job and output name, so the file checks below can tell the
    // two apart.
    const auto second = exportJob(app.materials[0]);
    正式导出任务执行器 executor;
    std::vector<std::string> ends;
    // A failure must come with a text, as the error is dereferenced whenever ok is false.
    const auto record = [&](bool ok, std::optional<std::string> error) { ends.push_back(ok ? "ok" : *error); };
    executor.开始导出任务(first, {}, record);
    executor.开始导出任务(second, {}, record);
    // The second job's refusal is the first entry, since the first job can end only once events
    // are pumped.
    EXPECT_EQ(ends, std::vector<std::string>{"已有导出任务正在运行"}) << "refused before the call returns";
    ASSERT_TRUE(pumpUntil([&] { return ends.size() == 2; }));
    EXPECT_EQ(ends[1], "ok");
    EXPECT_FALSE(executor.当前任务ID());
    EXPECT_TRUE(fs::exists(first.输出URL));
    // A refused job must not leave even an empty file under its name.
    EXPECT_FALSE(fs::exists(second.输出URL));
}

// Tracking through the engine contract: the executor runs every segment of a
// job, the owner stores the results and answers the receipt.
class EngineTracking : public ::testing::Test {
protected:
    EngineTracking() {
        auto executor = std::make_unique<引擎跟踪任务执行器>(
            app, [this] { return std::make_unique<testing::脚本跟踪引擎>(script); },
            [this](const 跟踪任务快照& job, const std::vector<跟踪结果>& results) { return store(job, results); });
        queue = std::make_unique<批量流水线调度器>(app, std::move(executor),
                                                 [this](const 跟踪任务快照&, const 跟踪任务完成结果& r) {
                                                     ended.push_back(r);
                                                     // True lets the queue go on to its next job without
                                                     // a separate request.
                                                     return true;
                                                 });
    }

    // What the application state does at the end of a job: store each
    // segment's result, bind the formal export, issue the receipt.
    std::optional<分析任务完成回执> store(const 跟踪任务快照& job, const std::vector<跟踪结果>& results) {
        for (auto& m : app.materials) {
            if (m.id != job.素材ID) continue;
            // Matches results to segments by id, not by position, so the order of either list does
            // not matter.
            for (const auto& r : results)
                for (auto& s : m.跟踪片段数组)
                    if (s.id == r.片段ID()) s.跟踪结果 = r;
            // The export target is resolved after the loop because a multi-segment target needs
            // the results of its segments in place.
            if (m.目标稳定子模式 == 目标稳定子模式::multipleSegments)
                m.正式多段导出目标 = m.生成多段正式导出解析结果()->目标;
            else
                m.正式单段导出目标 = 单段正式导出目标{m.id, results.front().片段ID()};
            // Derived from the material after results and target are stored, so that the receipt
            // names what an export would now use. With no identity or no run ID there is no
            // receipt.
            auto identity = 目标稳定正式结果身份::从素材解析(m);
            if (!identity || !job.运行ID) return std::nullopt;
            return 分析任务完成回执::创建(*job.运行ID, job.JobID, m.id, 稳定算法类型::目标稳定,
                                          正式分析结果身份::目标稳定(*identity), 当前日期());
        }
        // Reached when the job's material is no longer in the app.
        return std::nullopt;
    }

    FakeApp app;
    testing::脚本跟踪引擎::脚本来源 script;
    std::vector<跟踪任务完成结果> ended;
    std::unique_ptr<批量流水线调度器> queue;
};

TEST_F(EngineTracking, EverySegmentIsTrackedAndEachJobEndsWithItsReceipt) {
    auto single = test::targetMaterial("/clips/single.mp4");
    auto multi = test::targetMaterial("/clips/multi.mp4");
    multi.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    multi.跟踪片段数组 = {test::readySegment(2, 3, 2.5, false), test::readySegment(0, 1, 0.5, false)};
    app.materials = {single, multi};
    queue->开始运行(批量流水线运行快照::创建(Uuid::generate(), {}, 批量处理策略::高效流水线, false, std::nullopt, {}, {},
                                             当前日期()));
    ASSERT_TRUE(pumpUntil([&] { return queue->是否跟踪阶段完成(); }));
    ASSERT_EQ(ended.size(), 2u);
    for (const auto& r : ended) {
        EXPECT_EQ(r.状态, 跟踪任务终止状态::成功);
        ASSERT_TRUE(r.分析完成回执);
        EXPECT_TRUE(r.分析完成回执->是否有效());
        EXPECT_EQ(app.status(r.素材ID), S::稳定完成);
        // The two-segment job has the same three entries as the single one: status follows the
        // job, not its segments.
        EXPECT_EQ(app.history[r.素材ID], (std::vector{S::等待稳定, S::正在跟踪, S::稳定完成}));
    }
    EXPECT_TRUE(app.materials[1].多段正式导出可用()) << "both segments were tracked";
    EXPECT_TRUE(app.materials[0].单段正式导出可用());
}

TEST_F(EngineTracking, CancelAndWaitStopsTheEngineAndAFailingSegmentFailsTheJob) {
    script = [](const 跟踪请求& request) {
        testing::脚本跟踪引擎::脚本 s;
        s.帧数 = 100000;   // runs until cancelled
        // The script is chosen per request, so one run can mix a failing clip with endless ones.
        if (request.素材.文件URL == "/clips/broken.mp4") {
            s.帧数 = 10;
            s.失败错误 = 跟踪引擎错误::初始化帧读取失败();
            // The failure comes after 3 of 10 frames, in the middle of tracking and not at its
            // start.
            s.失败前帧数 = 3;
        }
        return s;
    };
    app.materials = {test::targetMaterial("/clips/broken.mp4"), test::targetMaterial("/clips/long.mp4"),
                     test::targetMaterial("/clips/dropped.mp4")};
    queue->开始运行(批量流水线运行快照::创建(Uuid::generate(), {}, 批量处理策略::高效流水线, false, std::nullopt, {}, {},
                                             当前日期()));
    // Waits for the moment when the first job has failed, the second is running and the third is
    // still pending, so the cancel meets one job in each state.
    ASSERT_TRUE(pumpUntil([&] { return ended.size() == 1 && queue->正在运行跟踪任务(); }));
    EXPECT_EQ(app.status(app.materials[0].id), S::跟踪失败);
    EXPECT_EQ(app.lines.查找(app.materials[0].id)->最后错误, 跟踪引擎错误::初始化帧读取失败().显示消息());

    bool resumed = false;
    queue->取消并等待([&] { resumed = true; });
    ASSERT_TRUE(pumpUntil([&] { return resumed; }));
    // The third job was dropped before it started, so the observer never hears of it and its line
    // is removed.
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1].状态, 跟踪任务终止状态::已取消);
    EXPECT_EQ(app.status(app.materials[1].id), S::跟踪失败);
    EXPECT_FALSE(app.lines.查找(app.materials[2].id));
}

}  // namespace
}  // namespace velmora
