// The tracking queue with a scripted executor: order and events of a held
// run, jobs that fail before they start, executors that complete inside the
// start call or refuse it, completions that do not belong, mixed-run binding,
// and stopping.

#include <gtest/gtest.h>

#include "pipeline/batch/批量流水线调度器.h"
#include "tests/pipeline_batch/batch_test_support.h"

namespace velmora {
namespace {

using test::FakeApp;
using S = 流水线业务状态;
using E = 跟踪FIFO事件类型;

// An executor the test drives: it keeps each job's completion until the test
// ends the job, or ends it inside the start call, or refuses to start.
struct ExecutorScript {
    enum class Mode { manual, completeAtOnce, refuse };
    Mode mode = Mode::manual;
    std::vector<跟踪任务快照> started;
    // Set while a job is in flight and empty otherwise; the cancel call relies on this to know
    // whether there is anything to end.
    跟踪任务完成回调 pending;
    std::optional<跟踪任务快照> running;
    int cancels = 0;

    // Takes both the callback and the job out before calling, because the queue may start its next
    // job inside the call and fill both again. A job must be running, or the dereference has
    // nothing to read.
    void finish(跟踪任务终止状态 status, std::optional<std::string> error = std::nullopt) {
        auto done = std::exchange(pending, nullptr);
        const auto job = *std::exchange(running, std::nullopt);
        done({job.JobID, job.素材ID, status, status == 跟踪任务终止状态::成功, std::move(error), std::nullopt});
    }
};

class ScriptedExecutor : public 跟踪任务执行器 {
public:
    explicit ScriptedExecutor(ExecutorScript& s) : s_(s) {}
    跟踪启动结果 开始跟踪任务(const 跟踪任务快照& job, 跟踪任务完成回调 done) override {
        s_.started.push_back(job);
        // A refusal is told by the return value alone: the completion is dropped uncalled, yet the
        // job is still listed in started.
        if (s_.mode == ExecutorScript::Mode::refuse) return 跟踪启动结果::已在跟踪();
        s_.pending = std::move(done);
        s_.running = job;
        // The completion fires before the start call has returned success, so the queue hears the
        // end of a job first and its start result second.
        if (s_.mode == ExecutorScript::Mode::completeAtOnce) s_.finish(跟踪任务终止状态::成功);
        return 跟踪启动结果::成功();
    }
    // Ends the job inside the cancel call, the hardest case for a waiter.
    void 取消跟踪任务() override {
        ++s_.cancels;
        // Without this check, a cancel with no job in flight would call an empty function.
        if (s_.pending) s_.finish(跟踪任务终止状态::已取消);
    }

private:
    ExecutorScript& s_;
};

class TrackingQueue : public ::testing::Test {
protected:
    // The reference points into the app's list, so callers read what they need from it before
    // adding another material.
    素材模型& add(bool ready = true) {
        auto m = test::targetMaterial("/clips/" + std::to_string(app.materials.size()) + ".mp4");
        // Without a tracking box the segment has no target, and the queue skips such a material
        // instead of making a job.
        if (!ready) m.跟踪片段数组.front().跟踪框.reset();
        app.materials.push_back(m);
        return app.materials.back();
    }
    // Builds a fresh queue and replaces any earlier one. The observer's answer steers the run:
    // true lets the next job start, false holds the queue until 请求继续. The result is recorded
    // before the observer is asked.
    批量流水线调度器& queue(std::function<bool(const 跟踪任务快照&, const 跟踪任务完成结果&)> observer = {}) {
        queue_ = std::make_unique<批量流水线调度器>(app, std::make_unique<ScriptedExecutor>(script),
                                                 [this, observer](const auto& job, const auto& result) {
                                                     observed.push_back(result);
                                                     return observer ? observer(job, result) : true;
                                                 });
        return *queue_;
    }
    std::vector<E> eventsOf(const Uuid& job) const {
        std::vector<E> out;
        for (const auto& e : queue_->生命周期事件())
            if (e.jobID == job) out.push_back(e.类型);
        return out;
    }
    // Makes a new run ID on each call, so two calls never describe the same run.
    static 批量流水线运行快照 newRun() {
        return 批量流水线运行快照::创建(Uuid::generate(), {}, 批量处理策略::逐个完整处理, true, std::nullopt, {}, {},
                                        当前日期());
    }

    FakeApp app;
    ExecutorScript script;
    std::vector<跟踪任务完成结果> observed;
    // Declared last so that it is destroyed before the script its executor refers to.
    std::unique_ptr<批量流水线调度器> queue_;
};

TEST_F(TrackingQueue, AHeldRunResumesOnRequestWithEachJobsEventsInOrder) {
    const Uuid a = add().id, b = add().id, c = add().id;
    const Uuid skipped = add(false).id;
    auto global = test::targetMaterial("/clips/global.mp4");
    // This queue leaves a material in global mode alone and does not even write a line for it.
    global.稳定模式 = 稳定模式::global;
    app.materials.push_back(global);
    auto done = test::targetMaterial("/clips/done.mp4");
    // Already tracked, so it is shown as 稳定完成 at once, with no job and therefore no JobID on its
    // line.
    test::finishSingleSegment(done);
    app.materials.push_back(done);

    auto& q = queue([](auto&, auto&) { return false; });
    q.开始运行(newRun());
    EXPECT_EQ(app.history[skipped], std::vector{S::未设置目标已跳过});
    EXPECT_EQ(app.lines.查找(skipped)->最后错误, "范围未设置目标");
    EXPECT_EQ(app.history[done.id], std::vector{S::稳定完成});
    EXPECT_FALSE(app.lines.查找(done.id)->JobID);
    EXPECT_FALSE(app.lines.查找(global.id));
    ASSERT_EQ(script.started.size(), 1u);
    // Six materials give three jobs: one is running and two wait.
    EXPECT_EQ(q.待处理跟踪任务().size(), 2u);

    const Uuid jobA = script.started[0].JobID;
    script.finish(跟踪任务终止状态::成功);
    EXPECT_FALSE(q.正在运行跟踪任务()) << "held by the observer";
    EXPECT_EQ(script.started.size(), 1u);
    EXPECT_EQ(q.已终结跟踪任务(), std::vector{jobA});

    q.请求继续();
    ASSERT_EQ(script.started.size(), 2u);
    const Uuid jobB = script.started[1].JobID;
    // The request is logged under the job it starts. The first job has no such event, because the
    // run itself started it.
    EXPECT_EQ(eventsOf(jobB), (std::vector{E::收到继续请求, E::从待处理转运行, E::开始}));
    script.finish(跟踪任务终止状态::失败, "跟踪失败了");
    q.请求继续();
    script.finish(跟踪任务终止状态::已取消);
    // Nothing is pending any more, but the observer's false still holds the queue, so the phase
    // ends only with the next request.
    EXPECT_FALSE(q.是否跟踪阶段完成());
    q.请求继续();
    EXPECT_TRUE(q.是否跟踪阶段完成());

    EXPECT_EQ(eventsOf(jobA), (std::vector{E::从待处理转运行, E::开始, E::成功}));
    EXPECT_EQ(eventsOf(jobB), (std::vector{E::收到继续请求, E::从待处理转运行, E::开始, E::失败}));
    EXPECT_EQ(app.history[a], (std::vector{S::等待稳定, S::正在跟踪, S::稳定完成}));
    EXPECT_EQ(app.history[b], (std::vector{S::等待稳定, S::正在跟踪, S::跟踪失败}));
    EXPECT_EQ(app.lines.查找(b)->最后错误, "跟踪失败了");
    EXPECT_EQ(app.history[c].back(), S::跟踪失败) << "a cancelled job shows 跟踪失败";
    // Just the jobs that started set the current material, in the order they ran; the skipped and
    // finished ones did not.
    EXPECT_EQ(app.currentMaterials, (std::vector{a, b, c}));
    ASSERT_EQ(observed.size(), 3u);
    EXPECT_EQ(observed[2].状态, 跟踪任务终止状态::已取消);
    EXPECT_FALSE(observed[0].分析完成回执);
}

TEST_F(TrackingQueue, AJobWhoseMaterialWentFailsBeforeStartingAndTheNextStarts) {
    add();
    const Uuid gone = add().id;
    const Uuid changed = add().id;
    const Uuid last = add().id;
    auto& q = queue();
    q.开始运行(newRun());
    app.remove(gone);
    // After the removal, index 1 is the material saved as changed, which was at index 2 before.
    // Its id stays the same, so the source path is what gives it away.
    app.materials[1].文件URL = "/clips/replaced.mp4";
    script.finish(跟踪任务终止状态::成功);

    ASSERT_EQ(script.started.size(), 2u);
    EXPECT_EQ(script.started[1].素材ID, last);
    for (const Uuid& m : {gone, changed}) {
        // 正在跟踪 is missing because both jobs failed before the executor was asked.
        EXPECT_EQ(app.history[m], (std::vector{S::等待稳定, S::跟踪失败}));
        EXPECT_EQ(app.lines.查找(m)->最后错误, "素材已不存在或源媒体已变化");
        EXPECT_EQ(eventsOf(*app.lines.查找(m)->JobID), std::vector{E::失败});
    }
    // The finished job and the two that failed early; the last is still running.
    EXPECT_EQ(observed.size(), 3u);
}

// An executor that completes inside its start call, or refuses it, runs the
// whole run inside 开始运行, finalising each job once. 3000 refusals would be
// deep enough to overflow the stack if finalising nested.
TEST_F(TrackingQueue, ExecutorsThatAnswerAtOnceRunTheWholeRunInOneCallFinalisingEachJobOnce) {
    const struct {
        ExecutorScript::Mode mode;
        int jobs;
        std::vector<E> events;
    } cases[] = {{ExecutorScript::Mode::completeAtOnce, 3, {E::从待处理转运行, E::开始, E::成功}},
                 {ExecutorScript::Mode::refuse, 3000, {E::从待处理转运行, E::开始, E::失败}}};
    for (const auto& c : cases) {
        app.materials.clear();
        // Clears the jobs, callback and mode of the previous case, so that the counts below belong
        // to this case alone.
        script = {};
        observed.clear();
        for (int i = 0; i < c.jobs; ++i) add();
        script.mode = c.mode;
        auto& q = queue();
        q.开始运行(newRun());
        EXPECT_TRUE(q.是否跟踪阶段完成());
        ASSERT_EQ(observed.size(), size_t(c.jobs));
        EXPECT_EQ(eventsOf(script.started.back().JobID), c.events);
        // Three events per job: 9 for the first case and 9000 for the second. A job finalised
        // twice would push the count higher.
        EXPECT_EQ(q.生命周期事件().size(), 3u * c.jobs);
    }
    // Runs after the loop, so it looks at the last material of the refusing case.
    EXPECT_EQ(app.lines.查找(app.materials.back().id)->最后错误, "跟踪任务无法启动");
}

TEST_F(TrackingQueue, ACompletionThatDoesNotMatchTheRunningJobIsIgnored) {
    add();
    auto& q = queue();
    q.开始运行(newRun());
    const auto job = *script.running;
    // The right job with a foreign material, then the reverse below: both ids must match. The
    // callback is called directly because finish would consume it and clear the running job.
    script.pending({job.JobID, Uuid::generate(), 跟踪任务终止状态::成功, true, std::nullopt, std::nullopt});
    script.pending({Uuid::generate(), job.素材ID, 跟踪任务终止状态::成功, true, std::nullopt, std::nullopt});
    EXPECT_TRUE(q.正在运行跟踪任务());
    EXPECT_TRUE(observed.empty());
    // The genuine completion still works after the two strays.
    script.finish(跟踪任务终止状态::成功);
    EXPECT_EQ(observed.size(), 1u);
}

TEST_F(TrackingQueue, MixedRunsAppendOnlyJobsOfTheBoundRun) {
    auto& q = queue();
    const auto run = newRun();
    // Adds a material for every job, so a refusal cannot come from two jobs sharing one.
    const auto jobOf = [&](std::optional<Uuid> runId) {
        auto& m = add();
        return *跟踪任务快照::从素材创建(m, m.跟踪片段数组, runId, Uuid::generate());
    };
    EXPECT_FALSE(q.追加跟踪任务(jobOf(run.运行ID))) << "unbound";
    q.请求继续();
    EXPECT_TRUE(q.是否跟踪阶段完成()) << "continuing an idle queue finishes the phase";
    ASSERT_TRUE(q.绑定混合运行(run));
    // A queue holds one run at a time; the first binding stays in force.
    EXPECT_FALSE(q.绑定混合运行(newRun()));
    // Jobs with no run ID or another run's ID are refused, so a bound run cannot pick up foreign
    // work.
    EXPECT_FALSE(q.追加跟踪任务(jobOf(std::nullopt)));
    EXPECT_FALSE(q.追加跟踪任务(jobOf(Uuid::generate())));
    const auto first = jobOf(run.运行ID);
    ASSERT_TRUE(q.追加跟踪任务(first));
    EXPECT_FALSE(q.追加跟踪任务(first)) << "already pending";
    // Appending writes the waiting line at once, before anything starts.
    EXPECT_EQ(app.history[first.素材ID], std::vector{S::等待稳定});
    q.请求继续();
    EXPECT_FALSE(q.追加跟踪任务(jobOf(run.运行ID))) << "a job runs";
    script.finish(跟踪任务终止状态::成功);
    EXPECT_FALSE(q.追加跟踪任务(first)) << "already finalised";
    EXPECT_TRUE(q.是否跟踪阶段完成());
    q.清除已完成运行();
    EXPECT_FALSE(q.当前运行());
}

TEST_F(TrackingQueue, CancelAndWaitReturnsAfterTheRunningJobIsFinalisedAndResetReopensTheQueue) {
    const Uuid a = add().id, b = add().id;
    auto& q = queue();
    q.开始运行(newRun());
    std::vector<std::string> order;
    observed.clear();
    // The executor ends the job inside the cancel call, so the waiter runs before this call
    // returns. The label carries the number of results observed by then: waiter1 means that the
    // observer was told first, waiter0 would mean too early.
    q.取消并等待([&] { order.push_back("waiter" + std::to_string(observed.size())); });
    EXPECT_EQ(order, std::vector<std::string>{"waiter1"}) << "resumed after the observer heard of the job";
    EXPECT_EQ(observed[0].状态, 跟踪任务终止状态::已取消);
    EXPECT_EQ(app.status(a), S::跟踪失败);
    EXPECT_FALSE(app.lines.查找(b)) << "the dropped job's line is gone";
    EXPECT_TRUE(q.待处理跟踪任务().empty());

    q.取消并等待([&] { order.push_back("idle"); });
    EXPECT_EQ(order.back(), "idle") << "nothing runs: returns at once";
    // Ignored, so the count stays at 1: stopping ends the jobs but keeps the run bound until the
    // reset.
    q.开始运行(newRun());
    EXPECT_EQ(script.started.size(), 1u) << "a run is still bound";
    q.复位并唤醒等待者();
    q.开始运行(newRun());
    EXPECT_EQ(script.started.size(), 2u);
}

TEST_F(TrackingQueue, ClearingAnUnfinishedRunChangesNothing) {
    add();
    auto& q = queue();
    q.开始运行(newRun());
    q.清除已完成运行();
    EXPECT_TRUE(q.当前运行());
    // With a job in flight the reset is refused as well, so neither call can take the run away
    // from under it.
    q.复位并唤醒等待者();
    EXPECT_TRUE(q.当前运行()) << "a job runs";
}

}  // namespace
}  // namespace velmora
