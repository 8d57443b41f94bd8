// The export queue with a scripted executor: the events and status lines of
// a job, de-duplication, jobs that cannot start, per-job observers, output
// names in use, enqueueing from inside a finalisation, and stopping.

#include <gtest/gtest.h>

#include "pipeline/batch/批量导出流水线调度器.h"
#include "tests/pipeline_batch/batch_test_support.h"

namespace velmora {
namespace {

using test::FakeApp;
using S = 流水线业务状态;
using E = 导出FIFO事件类型;

// Drives the export queue step by step with no encoding. The queue starts a job on the executor,
// which parks the progress and completion callbacks in a script shared with the test; the test
// then plays the exporter by calling them. The queue reacts inside those calls, so its events,
// status lines and owner reports can be checked on the next line. A parked completion also marks
// the executor as busy, so a job must be finished before another can start.
struct ExportScript {
    bool completeAtOnce = false;
    std::vector<流水线导出任务> started;
    导出进度回调 progress;
    导出完成回调 pending;
    std::vector<Uuid> cancels;

    // Empties the slot before running the callback, because the queue may start its next job
    // inside that call and park a new completion here; clearing afterwards would erase it. A
    // completion must be pending, as calling an empty std::function throws.
    void finish(bool ok, std::optional<std::string> error = std::nullopt) {
        std::exchange(pending, nullptr)(ok, std::move(error));
    }
};

class ScriptedExportExecutor : public 导出任务执行器 {
public:
    explicit ScriptedExportExecutor(ExportScript& s) : s_(s) {}
    void 开始导出任务(const 流水线导出任务& job, 导出进度回调 progress, 导出完成回调 done) override {
        // The refusal arrives through the completion callback before the start call returns, and
        // the refused job is not recorded as started.
        if (s_.pending) return done(false, std::string(已有导出任务文本));
        s_.started.push_back(job);
        // The progress callback is not cleared by finish, so a test can still send a report after
        // the job has ended.
        s_.progress = std::move(progress);
        s_.pending = std::move(done);
        if (s_.completeAtOnce) s_.finish(true);
    }
    // Records the request without ending the job, which lets a test look at the queue between the
    // cancel and the completion.
    void 取消导出任务(const Uuid& id) override { s_.cancels.push_back(id); }

private:
    ExportScript& s_;
};

class ExportQueue : public ::testing::Test {
protected:
    ExportQueue() {
        queue = std::make_unique<批量导出流水线调度器>(app, std::make_unique<ScriptedExportExecutor>(script),
                                                     [this](const 流水线导出任务& job, bool ok) {
                                                         ownerTold.push_back({job.导出任务ID, ok});
                                                         if (onOwner) onOwner(job, ok);
                                                     });
    }

    // A target job of a new material, with its own output name.
    流水线导出任务 newJob() {
        // The size is read before the push for the input and after it for the output: the first
        // job reads /clips/0.mp4 and writes /out/1_稳定.mp4. Names stay distinct as long as no
        // material is removed between calls.
        auto m = test::targetMaterial("/clips/" + std::to_string(app.materials.size()) + ".mp4");
        app.materials.push_back(m);
        return jobFor(m, "/out/" + std::to_string(app.materials.size()) + "_稳定.mp4");
    }
    流水线导出任务 jobFor(const 素材模型& m, const std::filesystem::path& output) {
        导出任务参数 p;
        p.源URL = m.文件URL;
        p.素材ID = m.id;
        p.目标URL = output;
        const auto identity = 正式分析结果身份::目标稳定(目标稳定正式结果身份::单段({m.id, m.跟踪片段数组[0].id, "v"}));
        return *流水线导出任务::创建(run, Uuid::generate(), m.id, 稳定算法类型::目标稳定, identity, m.文件URL, output,
                                    导出任务(p), "composition-v2");
    }
    // Filters the queue's log by job and keeps its order, so the steps of one job can be compared
    // even when other jobs logged in between.
    std::vector<E> eventsOf(const Uuid& job) const {
        std::vector<E> out;
        for (const auto& e : queue->生命周期事件())
            if (e.jobID == job) out.push_back(e.类型);
        return out;
    }

    Uuid run = Uuid::generate();
    FakeApp app;
    ExportScript script;
    std::vector<std::pair<Uuid, bool>> ownerTold;
    std::function<void(const 流水线导出任务&, bool)> onOwner;
    // Declared last so that it is destroyed first: its executor holds a reference to script, and
    // its owner callback uses ownerTold and onOwner.
    std::unique_ptr<批量导出流水线调度器> queue;
};

TEST_F(ExportQueue, ASuccessfulJobLogsItsStepsInOrderAndIsCompletedBeforeTheOwnerHears) {
    const auto job = newJob();
    std::optional<S> statusWhenOwnerTold;
    // Reads the status during the owner call itself; checking after finish could not tell which of
    // the two came first.
    onOwner = [&](const 流水线导出任务& j, bool) { statusWhenOwnerTold = app.status(j.素材ID); };
    queue->入队(job);
    ASSERT_EQ(script.started.size(), 1u);
    script.progress(导出进度{10, 40, MediaTime::zero(), 0.25, 导出任务状态::渲染中});
    EXPECT_DOUBLE_EQ(app.lines.查找(job.素材ID)->导出进度, 0.25);
    script.finish(true);
    // Sent after the job ended, with 1.0 against the 0.25 already shown, so a queue that still
    // listened would visibly change the line.
    script.progress(导出进度{40, 40, MediaTime::zero(), 1.0, 导出任务状态::完成});

    EXPECT_EQ(eventsOf(job.导出任务ID),
              (std::vector{E::开始, E::收到终结, E::清空运行槽, E::更新终结集合, E::成功, E::通知协调器}));
    EXPECT_EQ(app.history[job.素材ID], (std::vector{S::正在导出, S::正在导出, S::已完成}));
    EXPECT_DOUBLE_EQ(app.lines.查找(job.素材ID)->导出进度, 0.25) << "a late report changes nothing";
    EXPECT_EQ(statusWhenOwnerTold, S::已完成);
    EXPECT_TRUE(queue->是否导出阶段完成());
}

TEST_F(ExportQueue, AKeyIsAcceptedOnceUntilTheQueueIsReset) {
    const auto job = newJob();
    queue->入队(job);
    queue->入队(job);
    // The first call moved the job straight to running, so a second copy would have shown up here
    // as pending.
    EXPECT_TRUE(queue->待处理导出任务().empty());
    script.finish(true);
    queue->入队(job);
    EXPECT_EQ(script.started.size(), 1u) << "known even after it finished";
    queue->复位空闲队列();
    queue->入队(job);
    EXPECT_EQ(script.started.size(), 2u);
}

TEST_F(ExportQueue, AJobWhoseMaterialWentFailsWithoutStartingAndTheNextStarts) {
    const auto first = newJob(), gone = newJob(), next = newJob();
    queue->批量入队({first, gone, next});
    // Removed while the first job runs, after all three were accepted, so the loss can only be
    // noticed when the queue reaches this job.
    app.remove(gone.素材ID);
    script.finish(false, "编码失败");
    ASSERT_EQ(script.started.size(), 2u);
    EXPECT_EQ(script.started[1].导出任务ID, next.导出任务ID);
    // There is no 开始 event, because the executor was never asked; the remaining five steps are
    // those of a normal finalisation.
    EXPECT_EQ(eventsOf(gone.导出任务ID), (std::vector{E::收到终结, E::清空运行槽, E::更新终结集合, E::失败, E::通知协调器}));
    EXPECT_EQ(app.lines.查找(gone.素材ID)->最后错误, "素材已不存在或源媒体已变化");
    EXPECT_EQ(app.lines.查找(first.素材ID)->最后错误, "编码失败");
    EXPECT_EQ(app.status(first.素材ID), S::导出失败);
    // The two failures were reported, while the third job is still running.
    EXPECT_EQ(ownerTold.size(), 2u);
}

TEST_F(ExportQueue, ABusyExecutorFailsTheJobAtOnce) {
    const auto job = newJob();
    script.pending = [](bool, std::optional<std::string>) {};   // busy with an export of its own
    queue->入队(job);
    EXPECT_EQ(app.lines.查找(job.素材ID)->最后错误, "已有导出任务正在运行");
    EXPECT_EQ(ownerTold, (std::vector{std::pair{job.导出任务ID, false}}));
}

TEST_F(ExportQueue, AnExecutorThatCompletesAtOnceAndAnOwnerThatEnqueuesGiveOneFinalisationPerJob) {
    script.completeAtOnce = true;
    const auto a = newJob(), b = newJob();
    // The owner enqueues the next job from inside the first one's finalisation.
    onOwner = [&](const 流水线导出任务& j, bool) {
        // With an executor that completes at once, starting b here directly would run its whole
        // export inside a's finalisation, before a's observer was called.
        if (j.导出任务ID == a.导出任务ID) queue->入队(b);
    };
    std::vector<std::string> order;
    queue->观察任务终结(a.导出任务ID, [&](bool) { order.push_back("observer of a"); });
    // Registered before b is enqueued: an observer may wait for a job the queue has not yet seen.
    queue->观察任务终结(b.导出任务ID, [&](bool) { order.push_back("observer of b"); });
    queue->入队(a);
    EXPECT_EQ(queue->已终结导出任务(), (std::vector{a.导出任务ID, b.导出任务ID}));
    EXPECT_EQ(order, (std::vector<std::string>{"observer of a", "observer of b"}))
        << "b starts once a's finalisation is done";
    // Six events is one full pass from 开始 to 通知协调器; a second finalisation of the same job would
    // add more.
    EXPECT_EQ(eventsOf(a.导出任务ID).size(), 6u);
    EXPECT_EQ(eventsOf(b.导出任务ID).size(), 6u);
}

TEST_F(ExportQueue, ObserversOfAnEndedJobHearAtOnceAndThoseOfADroppedJobAreForgottenAtReset) {
    const auto done = newJob(), running = newJob(), dropped = newJob();
    queue->入队(done);
    script.finish(true);
    std::vector<bool> heard;
    queue->观察任务终结(done.导出任务ID, [&](bool ok) { heard.push_back(ok); });
    EXPECT_EQ(heard, std::vector{true});

    queue->批量入队({running, dropped});
    // The names of both the running and the waiting job count as in use, so neither can be given
    // to another export.
    EXPECT_EQ(queue->占用中的输出URL(), (输出URL集合{running.输出URL, dropped.输出URL}));
    int droppedHeard = 0;
    queue->观察任务终结(dropped.导出任务ID, [&](bool) { ++droppedHeard; });
    bool stopped = false;
    queue->取消并等待([&] { stopped = true; });
    // The executor has merely noted the cancel, so the running job has not ended and the waiter
    // must keep waiting.
    EXPECT_FALSE(stopped);
    EXPECT_EQ(script.cancels, std::vector{running.导出任务ID});
    EXPECT_EQ(queue->占用中的输出URL(), (输出URL集合{running.输出URL}));
    EXPECT_FALSE(app.lines.查找(dropped.素材ID)) << "the dropped job's line is reset";
    script.finish(false, "导出已取消。");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(app.lines.查找(running.素材ID)->最后错误, "导出已取消。");
    queue->入队(dropped);
    EXPECT_EQ(queue->待处理导出任务().size(), 1u) << "a dropped job's key was forgotten; a stopped queue starts nothing";
    // Throws away the job just queued, because the reset takes effect only on an idle queue.
    queue->取消并等待({});
    queue->复位并唤醒等待者();
    EXPECT_EQ(droppedHeard, 0);
    queue->入队(dropped);
    script.finish(true);
    EXPECT_EQ(droppedHeard, 0) << "the reset dropped the observer";
}

TEST_F(ExportQueue, CancelAndWaitOnAnIdleQueueReturnsAtOnceAndTheQueueStaysStoppedUntilReset) {
    bool stopped = false;
    queue->取消并等待([&] { stopped = true; });
    EXPECT_TRUE(stopped);
    const auto job = newJob();
    queue->入队(job);
    EXPECT_TRUE(script.started.empty());
    // An empty batch must not wake a stopped queue, even with a job waiting in it.
    queue->批量入队({});
    EXPECT_TRUE(script.started.empty());
    // Drops the waiting job so that the queue is idle for the reset.
    queue->取消并等待({});
    queue->复位空闲队列();
    queue->批量入队({});
    EXPECT_TRUE(queue->是否导出阶段完成()) << "an empty batch still advances";
    queue->入队(job);
    EXPECT_EQ(script.started.size(), 1u);
}

}  // namespace
}  // namespace velmora
