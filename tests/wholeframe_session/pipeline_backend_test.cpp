// The session's pipeline face: snapshots that are refused, runs that take a
// material over or are taken over, and what a snapshot's plan and currency
// answer afterwards.

#include "pipeline/global/全局稳定流水线分析后端错误.h"
#include "tests/wholeframe_session/session_fixtures.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora::sessiontest {
namespace {

using 状态 = WholeFrame正式分析状态;
using Result = 全局稳定流水线分析执行结果;

// backend is the same object as session, seen through the pipeline interface: tests start and
// cancel work through the one and read the resulting state through the other. The session must be
// declared first, since the reference binds to it.
struct PipelineBackendTest : FakeClipFixture {
    Uuid material = Uuid::generate();
    Uuid runID = Uuid::generate();
    std::unique_ptr<WholeFrame正式分析会话> session = std::make_unique<WholeFrame正式分析会话>(source.readers());
    全局稳定流水线分析后端& backend = *session;

    // A snapshot freezes the file's fingerprint and the material's range identity as they are at
    // this call, so a later touch or range change makes it out of date. Snapshots within a test
    // share runID but get their own job id.
    全局稳定分析任务快照 snapshot(std::string version = "G5-Global-V1") {
        auto s = 全局稳定分析任务快照::创建(runID, Uuid::generate(), material, source.file,
                                           source.prepared(source.file).fingerprint,
                                           backend.analysisRangeIdentity(material), 稳定算法类型::全局稳定,
                                           std::move(version), 当前日期());
        EXPECT_TRUE(s);
        return *s;
    }
    AsyncOutcome<Result> run(const 全局稳定分析任务快照& s, CancelToken caller = {}) {
        return await<Result>([&](auto done) { backend.runPipelineAnalysis(s, caller, done); });
    }
    // Both the kind and the text must fit, and a failure of another type yields false, so a run
    // that broke for some other reason does not pass as a refusal.
    bool refused(const AsyncOutcome<Result>& outcome) {
        auto e = errorAs<全局稳定流水线分析后端错误>(outcome.error());
        return e && e->kind() == 全局稳定流水线分析后端错误::情形::快照身份不匹配 &&
               e->错误描述() == "Global 分析快照身份不匹配";
    }
};

TEST_F(PipelineBackendTest, AMismatchingSnapshotIsRefusedWithoutAnyChange) {
    auto targetJob = snapshot();
    targetJob.稳定算法 = 稳定算法类型::目标稳定;
    // Taken before the selection below is set, so it carries the range identity that the selection
    // replaces.
    const auto staleRange = snapshot();
    session->setRangeSelection(material, WholeFrameStabilityRangeSelection{0.5, 2.0, Uuid::generate()});
    // The baseline is read after the range change, so a difference found in the loop can come only
    // from the refused runs.
    const auto statusBefore = session->status(material);
    const auto runBefore = session->runID(material);

    // The two version snapshots are made here, under the current range, which leaves the version
    // as their mismatch. The one with a leading space shows that the text is compared without
    // trimming.
    for (const auto& s : {snapshot("G5-Global-V2"), snapshot(" G5-Global-V1"), targetJob, staleRange}) {
        EXPECT_TRUE(refused(run(s)));
        EXPECT_EQ(session->status(material), statusBefore);
        EXPECT_EQ(session->runID(material), runBefore);
        EXPECT_FALSE(session->pipelineTaskID(material));
        EXPECT_FALSE(session->hasPipelineTask(material));
    }
}

TEST_F(PipelineBackendTest, ASuccessfulRunStaysCurrentUntilTheMaterialIsTakenOver) {
    const auto s = snapshot();
    auto outcome = run(s);
    ASSERT_TRUE(outcome.ok());
    const Result& result = outcome.value();
    EXPECT_EQ(session->status(material), 状态::已完成);
    EXPECT_EQ(backend.planForSnapshot(s), result.plan);
    EXPECT_EQ(result.plan.identity.analysisRangeRevision, s.范围修订ID());
    EXPECT_GE(result.timings.总秒, result.timings.G2秒 + result.timings.G3秒 + result.timings.G4秒);
    EXPECT_TRUE(backend.isSnapshotCurrent(s));
    // The task is gone although the snapshot is still current: holding the material outlasts the
    // work itself.
    EXPECT_FALSE(session->hasPipelineTask(material));

    struct Case {
        const char* name;
        std::function<void()> takeOver;
    };
    // The first two rows go through the session, but the touch does not, so answering for a
    // snapshot has to look at the file again and cannot rely on stored state alone.
    const Case cases[] = {
        {"the user's start", [&] {
             session->invalidate(material, WholeFrameInvalidationReason::reanalysis);
             session->startAnalysis(material, source.file);
         }},
        {"range change", [&] { session->setRangeSelection(material, WholeFrameStabilityRangeSelection{0.5, 2.0, Uuid::generate()}); }},
        {"file touched", [&] { touch(source.file); }},
    };
    for (const Case& c : cases) {
        // The row before has made its own snapshot obsolete, so a new one is needed to start from
        // a current state.
        auto fresh = snapshot();
        ASSERT_TRUE(run(fresh).ok()) << c.name;
        ASSERT_TRUE(backend.isSnapshotCurrent(fresh)) << c.name;
        c.takeOver();
        EXPECT_FALSE(backend.isSnapshotCurrent(fresh)) << c.name;
        EXPECT_FALSE(backend.planForSnapshot(fresh)) << c.name;
        // The user's start leaves an analysis running. It is waited out and the range is set back
        // to the whole clip before the next row.
        pumpUntil([&] { return session->status(material) != 状态::分析中; });
        session->setRangeSelection(material, std::nullopt);
    }
}

TEST_F(PipelineBackendTest, ASecondRunSupersedesTheFirstWhoseFailureIsNotRecorded) {
    const auto first = snapshot();
    const auto second = snapshot();
    std::optional<AsyncOutcome<Result>> firstOutcome;
    // The first run is started without waiting, so the second takes the material over before the
    // first has delivered its outcome.
    backend.runPipelineAnalysis(first, {}, [&](auto o) { firstOutcome.emplace(std::move(o)); });
    auto secondOutcome = run(second);
    ASSERT_TRUE(pumpUntil([&] { return firstOutcome.has_value(); }));
    EXPECT_FALSE(firstOutcome->ok());
    ASSERT_TRUE(secondOutcome.ok());
    EXPECT_EQ(session->status(material), 状态::已完成);
    // Errors are kept by material, so a recorded failure of the first run would show up here
    // against the second, successful one.
    EXPECT_FALSE(session->errorMessages().count(material));
    EXPECT_EQ(session->pipelineTaskID(material), second.任务ID);
    EXPECT_FALSE(backend.isSnapshotCurrent(first));
    EXPECT_TRUE(backend.isSnapshotCurrent(second));
}

TEST_F(PipelineBackendTest, ACancelledWaitLeavesTheMaterialToTheSnapshotUntilItCancels) {
    const auto s = snapshot();
    CancelToken caller = CancelToken::create();
    source.duringMotion = [caller]() mutable { caller.cancel(); };
    auto outcome = run(s, caller);
    EXPECT_FALSE(outcome.ok());
    // The caller's token ends the wait, not the ownership: the material stays in analysis under
    // this snapshot's ids until cancelPipelineAnalysis is called with it.
    EXPECT_EQ(session->status(material), 状态::分析中);
    EXPECT_EQ(session->runID(material), s.运行ID);
    EXPECT_EQ(session->pipelineTaskID(material), s.任务ID);
    EXPECT_FALSE(session->errorMessages().count(material));

    backend.cancelPipelineAnalysis(s);
    EXPECT_EQ(session->status(material), 状态::已取消);
    EXPECT_FALSE(session->pipelineTaskID(material));
    // From here on run names this id and hides the fixture's method of that name.
    const auto run = session->runID(material);
    backend.cancelPipelineAnalysis(s);  // no longer its material's owner
    EXPECT_EQ(session->runID(material), run);
}

TEST_F(PipelineBackendTest, CancellingWithASnapshotThatLostTheMaterialChangesNothing) {
    const auto s = snapshot();
    ASSERT_TRUE(run(s).ok());
    // Invalidating takes the material from the snapshot. Had the cancel below still acted, the
    // status would be 已取消, as in the test before.
    session->invalidate(material, WholeFrameInvalidationReason::reanalysis);
    backend.cancelPipelineAnalysis(s);
    EXPECT_EQ(session->status(material), 状态::未分析);
}

TEST_F(PipelineBackendTest, AFileChangedSinceTheSnapshotFailsTheRun) {
    const auto s = snapshot();
    touch(source.file);
    // Keeps what the run prints out of the test log; the matching GetCapturedStdout call ends the
    // capture and its text is dropped.
    testing::internal::CaptureStdout();
    auto outcome = run(s);
    testing::internal::GetCapturedStdout();
    // The snapshot passes the identity check and fails later with a WholeFrameError, so this
    // failure is recorded on the material, unlike a refusal.
    EXPECT_EQ(wholeFrameCase(outcome), WholeFrameError::Case::sourceChanged);
    EXPECT_EQ(session->status(material), 状态::失败);
    EXPECT_EQ(session->errorMessages().at(material), "源文件或轨道身份已变化");
}

TEST_F(PipelineBackendTest, ThePlanOfAnotherRangeRevisionIsNone) {
    const auto wholeClip = snapshot();
    ASSERT_TRUE(run(wholeClip).ok());
    ASSERT_TRUE(backend.planForSnapshot(wholeClip));

    session->setRangeSelection(material, WholeFrameStabilityRangeSelection{0.5, 2.0, Uuid::generate()});
    const auto ranged = snapshot();
    EXPECT_FALSE(backend.planForSnapshot(wholeClip));
    // The ranged snapshot fits the current selection, but no run has produced a plan for it yet.
    EXPECT_FALSE(backend.planForSnapshot(ranged));
    auto outcome = run(ranged);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(backend.planForSnapshot(ranged), outcome.value().plan);
    // At 30 fps, 0.5 s is sample 15 and 2.0 s is sample 60; both ends count, so 60 - 15 + 1 = 46.
    EXPECT_EQ(outcome.value().plan.frames.size(), 46u);  // samples 15 to 60
    EXPECT_FALSE(backend.planForSnapshot(wholeClip));
}

}  // namespace
}  // namespace velmora::sessiontest
