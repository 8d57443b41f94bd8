// The analysis session on synthetic sources: what a run publishes, what
// cancellation, invalidation and range changes keep, and which late
// write-backs are dropped.

#include <thread>

#include "pipeline/global/全局稳定分析身份摘要.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "tests/wholeframe_session/session_fixtures.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"

namespace velmora::sessiontest {
namespace {

using 状态 = WholeFrame正式分析状态;
using 字段 = WholeFrame正式分析会话::字段;

// Drives a real session on the fake readers and checks what a caller can observe: status, plan,
// token, message, progress and range. A session test prepares the source, starts a run, pumps the
// Qt event loop until the session is idle or a chosen stage is reached, and then reads the session
// back on the same thread. Because the readers point into the shared source, a test can damage,
// touch or replace the file at a chosen moment of the run. The two status tests at the end call
// plain functions, so they need neither a source nor an event loop.
struct SessionTest : FakeClipFixture {
    Uuid material = Uuid::generate();
    // The readers hold a pointer to the base fixture's source. The base is constructed before this
    // member and outlives it, and its destructor waits for the pool, so a stage that is still
    // running finds the source alive.
    std::unique_ptr<WholeFrame正式分析会话> session = std::make_unique<WholeFrame正式分析会话>(source.readers());
    // Counts add up over the whole test and are not cleared between runs, so an exact count holds
    // only if the runs before it are included.
    std::map<字段, int> notifications;
    std::vector<WholeFrame正式分析进度> progressSeen;

    SessionTest() {
        QObject::connect(&session->notifier(), &Notifier::changed, [this](int field) {
            ++notifications[static_cast<字段>(field)];
            auto it = session->progress().find(material);
            // A progress notification may find no entry for the material, since a finished run
            // leaves none; the end check keeps the iterator from being dereferenced then. The
            // lookup uses the current value of material, so tests that assign a new one are
            // followed.
            if (field == static_cast<int>(字段::progress) && it != session->progress().end())
                progressSeen.push_back(it->second);
        });
    }

    // Starts an interactive analysis and waits until it has ended.
    void analyse() {
        session->startAnalysis(material, source.file);
        waitIdle();
    }
    // Both conditions are needed: the status can leave 分析中 while the task is still winding down,
    // and a new step would then overlap it. A failed assertion here returns from this helper only,
    // and the test body carries on.
    void waitIdle() {
        ASSERT_TRUE(pumpUntil([&] { return session->status(material) != 状态::分析中 && !session->hasTask(material); }));
    }
    // Gives nothing when the material has no entry, which keeps "no message" apart from an empty
    // message.
    std::optional<std::string> message() const {
        auto it = session->errorMessages().find(material);
        return it == session->errorMessages().end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<Uuid> successToken() const {
        auto it = session->成功分析令牌().find(material);
        return it == session->成功分析令牌().end() ? std::nullopt : std::optional(it->second);
    }
    // Each call makes a new revision, so two selections with equal bounds still differ in
    // identity.
    WholeFrameStabilityRangeSelection selection(double start, double end) const {
        return WholeFrameStabilityRangeSelection{start, end, Uuid::generate()};
    }
};

TEST_F(SessionTest, ARunPublishesItsPlanAndRenewsTheTokenOnce) {
    analyse();
    EXPECT_EQ(session->status(material), 状态::已完成);
    auto plan = session->currentPlan(material, source.file);
    ASSERT_TRUE(plan);
    EXPECT_EQ(static_cast<int64_t>(plan->frames.size()), source.frames());
    EXPECT_EQ(plan->identity.mediaID, material);
    // Holds without any selection too: the whole range has a revision of its own, and the plan
    // must carry it to count as current.
    EXPECT_EQ(plan->identity.analysisRangeRevision, session->effectiveRangeRevision(material));
    EXPECT_EQ(plan->policy, WholeFrameCropPolicy{});
    EXPECT_EQ(notifications[字段::成功分析令牌], 1);
    ASSERT_TRUE(successToken());
    EXPECT_FALSE(session->progress().count(material));
    EXPECT_FALSE(message());
    ASSERT_FALSE(progressSeen.empty());
    // The fake pass reports 45 of 90 and then 90 of 90; the last entry must survive as the final
    // value seen even though the session has dropped its progress.
    EXPECT_EQ(progressSeen.back(), (WholeFrame正式分析进度{source.frames(), source.frames()}));

    // A start with a current plan only reports it.
    const auto token = successToken();
    session->startAnalysis(material, source.file);
    // The second start gives no new outcome to wait for, so the loop runs for a fixed time in
    // which an unwanted second run would show itself. The prepare count of 1 then proves that the
    // source was not read again.
    pumpFor(50);
    EXPECT_EQ(session->status(material), 状态::已完成);
    EXPECT_EQ(successToken(), token);
    EXPECT_EQ(source.prepareCount, 1);
}

TEST_F(SessionTest, CancelKeepsThePlanAndTheLastMessage) {
    analyse();
    // Cancelling after completion changes the status alone; the plan stays usable for the same
    // file.
    session->cancel(material);
    EXPECT_EQ(session->status(material), 状态::已取消);
    EXPECT_TRUE(session->hasCurrentPlan(material, source.file));

    // Needed before the failing run: the plan is still current after the cancel, and a start with
    // a current plan would report it without reaching the damaged source.
    session->invalidate(material, WholeFrameInvalidationReason::reanalysis);
    source.corrupt = true;
    testing::internal::CaptureStdout();
    analyse();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(session->status(material), 状态::失败);
    EXPECT_EQ(message(), "源文件已损坏或不完整");
    // Compares the whole captured output, so a second line, or the same error printed twice, fails
    // as well.
    EXPECT_EQ(printed, "[WholeFrame G5] mediaID=" + material.text() + " error=源文件已损坏或不完整\n");

    session->cancel(material);
    EXPECT_EQ(session->status(material), 状态::已取消);
    EXPECT_EQ(message(), "源文件已损坏或不完整");
}

TEST_F(SessionTest, InvalidationForgetsThePlanAndOnlyResetAndRemovalDropTheRange) {
    struct Case {
        WholeFrameInvalidationReason reason;
        bool keepsRange;
    };
    for (const Case& c : {Case{WholeFrameInvalidationReason::reset, false}, Case{WholeFrameInvalidationReason::removed, false},
                          Case{WholeFrameInvalidationReason::reanalysis, true},
                          Case{WholeFrameInvalidationReason::sourceReplacement, true},
                          Case{WholeFrameInvalidationReason::rangeChanged, true}}) {
        // A new material for each reason keeps the range, plan and run of the previous case out of
        // this one.
        material = Uuid::generate();
        ASSERT_TRUE(session->setRangeSelection(material, selection(0.5, 2.0)));
        analyse();
        ASSERT_EQ(session->status(material), 状态::已完成);
        // Taken before the invalidation, which has to replace or drop the run ID so that
        // write-backs of the old run no longer match.
        const auto run = session->runID(material);
        session->invalidate(material, c.reason);
        const auto name = enumRawValue(c.reason);
        EXPECT_EQ(session->status(material), 状态::未分析) << name;
        EXPECT_FALSE(session->currentPlan(material, source.file)) << name;
        EXPECT_NE(session->runID(material), run) << name;
        EXPECT_EQ(session->rangeSelection(material).has_value(), c.keepsRange) << name;
    }
}

TEST_F(SessionTest, RangeChangesGiveNewRevisionsThatOldPlansNeverMatch) {
    const Uuid whole = session->effectiveRangeRevision(material);
    // Reading the revision must not create another one, or a plan would stop matching as soon as
    // someone asked.
    EXPECT_EQ(session->effectiveRangeRevision(material), whole);
    // Clearing a range that was never set is no change: it returns false.
    EXPECT_FALSE(session->setRangeSelection(material, std::nullopt));
    analyse();
    ASSERT_TRUE(session->hasCurrentPlan(material, source.file));

    const auto chosen = selection(1.0, 2.0);
    EXPECT_TRUE(session->setRangeSelection(material, chosen));
    EXPECT_EQ(session->status(material), 状态::未分析);
    // Equality is judged by the bounds, so the earlier revision stays in force and a plan made for
    // it would not be lost.
    EXPECT_FALSE(session->setRangeSelection(material, selection(1.0, 2.0)));  // same bounds, another revision
    EXPECT_EQ(session->effectiveRangeRevision(material), chosen.revision);
    EXPECT_EQ(session->analysisRangeIdentity(material), 全局稳定分析范围身份::选定范围(chosen));

    analyse();
    auto plan = session->currentPlan(material, source.file);
    ASSERT_TRUE(plan);
    // At 30 fps, 1.0 s is sample 30 and 2.0 s is sample 60, which gives 60 - 30 + 1 = 31 frames.
    EXPECT_EQ(plan->frames.size(), 31u);  // samples 30 to 60, both ends included
    EXPECT_EQ(plan->frames.front().sourceSampleIndex, 30);

    EXPECT_TRUE(session->setRangeSelection(material, std::nullopt));
    // Going back to the whole range gives a third revision, not the first one again. The plan of
    // the first run covers the same samples but must not come back to life.
    EXPECT_NE(session->effectiveRangeRevision(material), whole);
    EXPECT_FALSE(session->hasCurrentPlan(material, source.file));
}

TEST_F(SessionTest, FailuresCarryTheirOwnMessages) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    };
    // The first range runs from 30.3 to 30.6 in sample units, so no whole index falls inside. In
    // the second case the touch comes after preparation has stamped the file, so the stamp no
    // longer agrees when the pass returns.
    const Case cases[] = {
        {"a range between two samples", [&] { session->setRangeSelection(material, selection(1.01, 1.02)); },
         "全局稳定范围内没有源样本"},
        {"the file touched during the motion pass", [&] { source.duringMotion = [&] { touch(source.file); }; },
         "整画面任务已过期，禁止写回"},
    };
    for (const Case& c : cases) {
        // Also drops the range set by the first case, which would otherwise make the second fail
        // for the wrong reason.
        material = Uuid::generate();
        c.arrange();
        testing::internal::CaptureStdout();
        analyse();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(session->status(material), 状态::失败) << c.name;
        EXPECT_EQ(message(), c.message) << c.name;
        // Cleared once the run is idle, so that a later case would not touch the file again.
        source.duringMotion = nullptr;
    }
}

TEST_F(SessionTest, ASourceReplacedWhileThePlanIsBuiltEndsUnanalysed) {
    // 1800 frames are 60 s, twenty times the fixture's default, which gives the plan stage enough
    // work to be caught while its job is active.
    source.steps = panAndJitter(1800);
    session->startAnalysis(material, source.file);
    ASSERT_TRUE(pumpUntil([&] { return session->g4().hasActiveJob(material); }));
    replaceWithCopy(source.file);
    waitIdle();
    // Unlike a file touched during the motion pass, which ends in 失败 with a message, a replacement
    // at this stage returns the material quietly to 未分析.
    EXPECT_EQ(session->status(material), 状态::未分析);
    EXPECT_FALSE(session->currentPlan(material, source.file));
    EXPECT_FALSE(message());
    EXPECT_FALSE(successToken());
}

TEST_F(SessionTest, LateResultsOfASupersededRunChangeNothing) {
    session->startAnalysis(material, source.file);
    // No events run between the start and this call, so the run is superseded before any of its
    // results can be delivered. The pump that follows gives late ones the chance to arrive and be
    // dropped.
    session->invalidate(material, WholeFrameInvalidationReason::reanalysis);
    pumpFor(200);
    EXPECT_EQ(session->status(material), 状态::未分析);
    EXPECT_FALSE(successToken());
    EXPECT_FALSE(session->progress().count(material));

    // A run cancelled through cancelAndWait stays 分析中 until its caller invalidates.
    source.duringMotion = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    session->startAnalysis(material, source.file);
    ASSERT_TRUE(pumpUntil([&] { return source.motionCount >= 1; }));
    bool waited = false;
    // The callback writes to a local by reference, so the test has to pump until it has fired
    // before leaving this scope.
    session->cancelAndWait(material, [&] { waited = true; });
    ASSERT_TRUE(pumpUntil([&] { return waited; }));
    pumpFor(50);
    EXPECT_EQ(session->status(material), 状态::分析中);
    EXPECT_FALSE(successToken());
    EXPECT_FALSE(message());
    session->invalidate(material, WholeFrameInvalidationReason::reset);
    EXPECT_EQ(session->status(material), 状态::未分析);
}

TEST_F(SessionTest, APlanIsCurrentOnlyForTheFileItWasMadeFrom) {
    analyse();
    const auto link = dir.path() / "link.mp4";
    std::filesystem::create_symlink(source.file, link);
    const auto copy = dir.path() / "copy.mp4";
    std::filesystem::copy_file(source.file, copy);
    // The link resolves to the analysed file and matches, while the copy has equal bytes but is
    // another file. Content alone does not make a plan current.
    EXPECT_TRUE(session->hasCurrentPlan(material, link));
    EXPECT_FALSE(session->hasCurrentPlan(material, copy));
    EXPECT_FALSE(session->hasCurrentPlan(material, dir.path() / "missing.mp4"));
    EXPECT_FALSE(session->hasCurrentPlan(Uuid::generate(), source.file));
}

TEST_F(SessionTest, TheFormalResultIdentifiesThePlanForItsSourceAndRange) {
    analyse();
    auto result = session->formalResult(material, source.file);
    ASSERT_TRUE(result);
    const auto plan = *session->currentPlan(material, source.file);
    // Built by calling the source directly, not through the readers, so it describes the file as
    // it is now and leaves the prepare count alone.
    const auto fingerprint = source.prepared(source.file).fingerprint;
    EXPECT_EQ(result->plan, plan);
    EXPECT_EQ(result->identity.素材ID, material);
    EXPECT_EQ(result->identity.稳定区域修订ID, *plan.identity.analysisRangeRevision);
    EXPECT_EQ(result->identity.源文件指纹摘要, 计算源文件指纹摘要(fingerprint));
    // Analysed interactively: the snapshot behind it carries the run and the plan's job.
    auto snapshot = 全局稳定分析任务快照::创建(*session->runID(material), plan.identity.jobID, material, source.file,
                                              fingerprint, session->analysisRangeIdentity(material),
                                              稳定算法类型::全局稳定, "G5-Global-V1", 当前日期());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(result->identity.RenderPlan身份摘要, 计算RenderPlan身份摘要(plan, *snapshot));

    touch(source.file);
    // The order of these checks matters. Asking for the formal result of a changed file gives
    // nothing but leaves the status at 已完成; asking for an exportable plan gives nothing and also
    // resets it to 未分析.
    EXPECT_FALSE(session->formalResult(material, source.file));
    EXPECT_EQ(session->status(material), 状态::已完成);
    EXPECT_FALSE(session->exportablePlan(material, source.file));
    EXPECT_EQ(session->status(material), 状态::未分析);
}

TEST(SessionStatusTest, EffectiveStatusAndDisplayTexts) {
    struct Case {
        状态 status;
        bool formal;
        bool preference;
        状态 shown;
    };
    // A formal result turns 未分析 and 需要重新分析 into 已完成 and wins over a stored preference. Without
    // one, 已完成 falls back to 需要重新分析 even when no preference exists, whereas 未分析 does so only with
    // a preference. 失败, 分析中 and 已取消 pass through unchanged.
    const Case cases[] = {
        {状态::未分析, true, false, 状态::已完成},        {状态::未分析, false, true, 状态::需要重新分析},
        {状态::未分析, false, false, 状态::未分析},       {状态::已完成, false, false, 状态::需要重新分析},
        {状态::已完成, true, true, 状态::已完成},         {状态::需要重新分析, true, false, 状态::已完成},
        {状态::失败, true, true, 状态::失败},             {状态::分析中, true, false, 状态::分析中},
        {状态::已取消, false, true, 状态::已取消},
    };
    for (const Case& c : cases) EXPECT_EQ(有效状态(c.status, c.formal, c.preference), c.shown) << 显示文本(c.status);
    EXPECT_EQ(显示文本(状态::分析中), "正在分析全局稳定…");
    EXPECT_EQ(显示文本(状态::已完成), "全局稳定分析完成");
    EXPECT_EQ(显示文本(状态::失败), "全局稳定分析失败");
}

TEST(SessionStatusTest, OnlyAGlobalPlanOfTheMaterialWithFramesAndAreaIsExportable) {
    const Uuid material = Uuid::generate();
    WholeFrameRenderPlan plan;
    plan.identity.mediaID = material;
    plan.displaySize = {640, 360};
    plan.frames.resize(1);
    // Changes a copy, so each rejected plan differs from the accepted one in a single property and
    // the rejection can be put down to it.
    auto with = [&](auto change) {
        auto p = plan;
        change(p);
        return std::optional(p);
    };
    EXPECT_TRUE(WholeFrame正式导出资格::是否合格(稳定模式::global, material, plan));
    EXPECT_FALSE(WholeFrame正式导出资格::是否合格(稳定模式::target, material, plan));
    EXPECT_FALSE(WholeFrame正式导出资格::是否合格(稳定模式::global, Uuid::generate(), plan));
    EXPECT_FALSE(WholeFrame正式导出资格::是否合格(稳定模式::global, material, std::nullopt));
    EXPECT_FALSE(WholeFrame正式导出资格::是否合格(稳定模式::global, material, with([](auto& p) { p.frames.clear(); })));
    EXPECT_FALSE(
        WholeFrame正式导出资格::是否合格(稳定模式::global, material, with([](auto& p) { p.displaySize.width = 1; })));
    EXPECT_FALSE(
        WholeFrame正式导出资格::是否合格(稳定模式::global, material, with([](auto& p) { p.displaySize.height = 1; })));
}

}  // namespace
}  // namespace velmora::sessiontest
