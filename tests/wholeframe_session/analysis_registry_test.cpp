// The G1/G2 analysis registry: tokens, generations, the write-back checks
// and the runs that turn a refused publish into staleJob.

#include <limits>

#include "tests/wholeframe_session/session_fixtures.h"
#include "wholeframe/session/WholeFrameAnalysisRegistry.h"

namespace velmora::sessiontest {
namespace {

// The registry reads through the fake clip's readers, so a test can change the file or hook into a
// pass by way of source. The base fixture is built first, which is why source is ready when the
// registry is initialised.
struct AnalysisRegistryTest : FakeClipFixture {
    Uuid media = Uuid::generate();
    WholeFrameAnalysisRegistry registry{source.readers()};

    // Turns the callback-style run into a returned outcome. It reads media at the time of the
    // call, so a test can assign a new id and run again for an unrelated item.
    AsyncOutcome<WholeFrameMotionAnalysisResult> runMotion(CancelToken caller = {}) {
        auto prepared = source.prepared(source.file);
        return await<WholeFrameMotionAnalysisResult>([&](auto done) {
            registry.runMotion(media, prepared, config(), Uuid::generate(), std::nullopt, {}, caller, done);
        });
    }
};

TEST_F(AnalysisRegistryTest, BeginKeepsResultsForTheSameSourceAndDropsThemForAnotherOne) {
    ASSERT_TRUE(runMotion().ok());
    const auto first = registry.slot(media);
    EXPECT_EQ(first.generation, 1u);
    EXPECT_EQ(first.state, WholeFrameJobState::completed);
    ASSERT_TRUE(first.motionResult);

    // begin opens a job and returns its token without starting a pass, so the slot moves to
    // generation 2 while the motion result seen here is still the one from the first run.
    registry.begin(media, source.prepared(source.file), config(), std::nullopt, std::nullopt);
    const auto same = registry.slot(media);
    EXPECT_EQ(same.generation, 2u);
    EXPECT_EQ(same.sourceRevision, first.sourceRevision);
    EXPECT_TRUE(same.motionResult);

    // The source is prepared again after the touch, so begin receives the identity of the changed
    // file. The generation goes up by one as before, but now the revision changes too and the old
    // result is dropped.
    touch(source.file);
    registry.begin(media, source.prepared(source.file), config(), std::nullopt, std::nullopt);
    const auto changed = registry.slot(media);
    EXPECT_EQ(changed.generation, 3u);
    EXPECT_NE(changed.sourceRevision, first.sourceRevision);
    EXPECT_FALSE(changed.motionResult);
    EXPECT_EQ(changed.state, WholeFrameJobState::analyzing);
}

TEST_F(AnalysisRegistryTest, InvalidationReasonsDecideWhatSurvives) {
    // Results and source revision are judged separately, because a reason can drop the first and
    // keep the second: reset and rangeChanged discard the results of a source that is still the
    // same one.
    struct Case {
        WholeFrameInvalidationReason reason;
        bool keepsResults;
        bool keepsRevision;
    };
    const Case cases[] = {
        {WholeFrameInvalidationReason::reset, false, true},
        {WholeFrameInvalidationReason::removed, false, false},
        {WholeFrameInvalidationReason::reanalysis, true, true},
        {WholeFrameInvalidationReason::sourceReplacement, false, false},
        {WholeFrameInvalidationReason::rangeChanged, false, true},
    };
    for (const Case& c : cases) {
        // A new id per row gives each reason an untouched slot, and the run that follows gives it
        // a result and a revision to lose.
        media = Uuid::generate();
        ASSERT_TRUE(runMotion().ok());
        const auto before = registry.slot(media);
        registry.invalidate(media, c.reason);
        const auto after = registry.slot(media);
        const auto name = enumRawValue(c.reason);
        EXPECT_EQ(after.generation, before.generation + 1) << name;
        EXPECT_EQ(after.state, WholeFrameJobState::invalidated) << name;
        EXPECT_EQ(after.motionResult.has_value(), c.keepsResults) << name;
        EXPECT_EQ(after.sourceRevision == before.sourceRevision, c.keepsRevision) << name;
    }

    // An item never analysed gets a slot at generation 1.
    const Uuid unseen = Uuid::generate();
    registry.cancel(unseen);
    EXPECT_EQ(registry.slot(unseen).generation, 1u);
    EXPECT_EQ(registry.slot(unseen).state, WholeFrameJobState::cancelled);
}

TEST_F(AnalysisRegistryTest, PublishRefusesWhatDoesNotMatchItsJobOrFile) {
    struct Case {
        const char* name;
        bool accepted;
        bool withMotionParameters;
        std::function<void(WholeFrameMotionAnalysisResult&)> spoil;
    };
    // The rows cover three kinds of mismatch: records that do not fit the timeline, a job that did
    // not ask for motion, and a file replaced on disk. For the time row, sample 5 of the 30 fps
    // clip lies at 5/30 s, which is 150/900, so 151/900 is 1/900 s late. The inode row shows that
    // equal content is not enough.
    const Case cases[] = {
        {"as produced", true, true, [](WholeFrameMotionAnalysisResult&) {}},
        {"one record fewer", false, true, [](WholeFrameMotionAnalysisResult& r) { r.records.pop_back(); }},
        {"a time one tick off", false, true,
         [](WholeFrameMotionAnalysisResult& r) { r.records[5].pts = WholeFrameTime(MediaTime(151, 900)); }},
        {"a job without motion parameters", false, false, [](WholeFrameMotionAnalysisResult&) {}},
        {"same bytes under a new inode", false, true,
         [this](WholeFrameMotionAnalysisResult&) { replaceWithCopy(source.file); }},
    };
    for (const Case& c : cases) {
        // The this-> is needed: the new variable hides the fixture's config() from its own
        // initialiser onwards.
        auto config = this->config();
        if (!c.withMotionParameters) config.motionParameters.reset();
        const auto token = registry.begin(media, source.prepared(source.file), config, std::nullopt, std::nullopt);
        auto result = source.motion(token, source.prepared(source.file));
        // Spoiling comes after the result is produced and before it is published, so the replaced
        // file is met by the check at write-back and not by the preparation.
        c.spoil(result);
        EXPECT_EQ(registry.publishMotion(result), c.accepted) << c.name;
        // A refused direct publish leaves the job open in analyzing; ending it is left to the
        // caller. The next row's begin then supersedes it.
        EXPECT_EQ(registry.slot(media).state,
                  c.accepted ? WholeFrameJobState::completed : WholeFrameJobState::analyzing)
            << c.name;
    }
}

TEST_F(AnalysisRegistryTest, ReplacingTheFileDuringThePassRefusesTheResult) {
    // The hook fires inside the pass, after runMotion has prepared the source, so the file on disk
    // no longer matches the job when its result comes back.
    source.duringMotion = [this] { replaceWithCopy(source.file); };
    const auto outcome = runMotion();
    EXPECT_EQ(wholeFrameCase(outcome), WholeFrameError::Case::staleJob);
    const auto slot = registry.slot(media);
    // Unlike a bare publishMotion, the run closes its own job after the refusal: the slot is
    // failed and keeps the staleJob text.
    EXPECT_EQ(slot.state, WholeFrameJobState::failed);
    EXPECT_EQ(slot.error, "整画面任务已过期，禁止写回");
    EXPECT_FALSE(slot.motionResult);
}

TEST_F(AnalysisRegistryTest, ANewBeginCancelsTheRunningPassAndRefusesItsResult) {
    source.ignoresCancellation = true;  // it finishes anyway
    const auto prepared = source.prepared(source.file);
    std::optional<AsyncOutcome<WholeFrameMotionAnalysisResult>> first;
    registry.runMotion(media, prepared, config(), std::nullopt, std::nullopt, {}, {},
                       [&](auto outcome) { first.emplace(std::move(outcome)); });
    // The second begin happens before the first pass can write back.
    const auto newer = registry.begin(media, prepared, config(), std::nullopt, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(wholeFrameCase(*first), WholeFrameError::Case::staleJob);
    // The outcome and the fake's pass count are waited for separately, so the look at token 0 does
    // not depend on which of them comes first.
    ASSERT_TRUE(pumpUntil([&] { return source.motionCount == 1; }));
    EXPECT_TRUE(source.motionToken(0).isCancelled());
    EXPECT_TRUE(registry.isCurrent(newer));
    EXPECT_EQ(registry.slot(media).state, WholeFrameJobState::analyzing);
}

TEST_F(AnalysisRegistryTest, ACancelledCallerEndsTheJobCancelled) {
    // Copies of a CancelToken share their state: the hook cancels its own captured copy, and the
    // run that was given caller sees it. Cancelling from within the pass makes sure the job is
    // already under way.
    CancelToken caller = CancelToken::create();
    source.duringMotion = [caller]() mutable { caller.cancel(); };
    const auto outcome = runMotion(caller);
    EXPECT_FALSE(outcome.ok());
    const auto slot = registry.slot(media);
    EXPECT_EQ(slot.state, WholeFrameJobState::cancelled);
    EXPECT_TRUE(slot.error.has_value());
    EXPECT_TRUE(source.motionToken(0).isCancelled());
    EXPECT_FALSE(registry.hasMotionTask(media));
}

TEST_F(AnalysisRegistryTest, AFailureOfAStaleJobLeavesTheSlotAlone) {
    const auto old = registry.begin(media, source.prepared(source.file), config(), std::nullopt, std::nullopt);
    registry.begin(media, source.prepared(source.file), config(), std::nullopt, std::nullopt);
    const auto before = registry.slot(media);
    // The old token is one generation behind, so its failure must not reach the newer job.
    // Comparing the whole slot catches a change to any compared field, not just to the state.
    registry.fail(old, std::make_exception_ptr(WholeFrameError::readerFailure("x")));
    EXPECT_EQ(registry.slot(media), before);
}

TEST_F(AnalysisRegistryTest, TheGenerationWrapsFromItsTopToZero) {
    // Unsigned arithmetic makes the step after the maximum 0. The token must still count as
    // current, so generation 0 cannot double as a mark for no job.
    registry.seedGeneration(media, std::numeric_limits<uint64_t>::max());
    const auto token = registry.begin(media, source.prepared(source.file), config(), std::nullopt, std::nullopt);
    EXPECT_EQ(token.generation, 0u);
    EXPECT_TRUE(registry.isCurrent(token));
}

TEST_F(AnalysisRegistryTest, DiagnosticsRunPublishesBesideTheMotionResult) {
    ASSERT_TRUE(runMotion().ok());
    auto outcome = await<WholeFrameAnalysisResult>([&](auto done) {
        registry.runDiagnostics(media, source.prepared(source.file), config(), {}, {}, done);
    });
    ASSERT_TRUE(outcome.ok());
    // The two kinds of result sit in separate fields, and the diagnostics run is on the same
    // unchanged source, so the earlier motion result stays in place.
    const auto slot = registry.slot(media);
    EXPECT_TRUE(slot.result);
    EXPECT_TRUE(slot.motionResult);
    EXPECT_EQ(slot.state, WholeFrameJobState::completed);
}

}  // namespace
}  // namespace velmora::sessiontest
