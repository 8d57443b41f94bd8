// The camera-path (G3) and crop-plan (G4) registries: only the current job
// of a material may publish, and every failure of the current job leaves the
// material without a result.

#include <limits>

#include "tests/wholeframe_session/session_fixtures.h"
#include "wholeframe/core/WholeFrameCropPlanError.h"
#include "wholeframe/session/WholeFrameCropPlanRegistry.h"
#include "wholeframe/session/WholeFrameTrajectoryRegistry.h"

namespace velmora::sessiontest {
namespace {

// Calls the two stage registries directly, without a session, and checks who may publish for a
// material. Starting a job or invalidating raises the material's generation and makes earlier jobs
// stale, so a late result is refused when it comes back. The camera-path registry begins its own
// job inside a run, after checking the source; the crop-plan registry is given an identity from a
// separate begin. Asynchronous results arrive through the event loop, which lets a test invalidate
// or cancel between the start and the answer. The generation is therefore the main evidence of
// what a call did.
struct TrajectoryRegistryTest : FakeClipFixture {
    Uuid media = Uuid::generate();
    WholeFrameTrajectoryRegistry registry;

    // A G2 result of the synthetic source, as the G2 registry would hand it on.
    WholeFrameMotionAnalysisResult motion(std::optional<Uuid> rangeRevision = Uuid::generate()) {
        // The sample range stays unset, so the source returns records for its whole timeline. The
        // fingerprint is taken from the file as it is at this call, and a later change to the file
        // makes the result outdated.
        WholeFrameAnalysisJob job;
        job.mediaID = media;
        job.jobID = Uuid::generate();
        job.generation = 1;
        job.sourceRevision = Uuid::generate();
        job.config = config();
        job.analysisRangeRevision = rangeRevision;
        const auto prepared = source.prepared(source.file);
        job.sourceFingerprint = prepared.fingerprint;
        return source.motion(job, prepared);
    }

    AsyncOutcome<WholeFrameTrajectoryResult> run(WholeFrameMotionAnalysisResult m,
                                                      WholeFrameTrajectoryParameters parameters = {},
                                                      CancelToken caller = {}) {
        // The arguments are captured by reference, which works because await does not return
        // before the answer or its timeout.
        return await<WholeFrameTrajectoryResult>([&](auto done) { registry.run(m, parameters, caller, done); });
    }
};

TEST_F(TrajectoryRegistryTest, OnlyTheActiveTokenPublishesAndOnlyOnce) {
    const auto result = stagetest::optimize(stagetest::motionRecords(source.steps), 640, 360);

    EXPECT_EQ(registry.generation(media), 0u);
    // Invalidating a material with no job and no result still counts: two calls take the
    // generation from 0 to 2.
    registry.invalidate(media);
    registry.invalidate(media);
    EXPECT_EQ(registry.generation(media), 2u);

    const auto first = registry.begin(media, Uuid::generate(), std::nullopt);
    const auto second = registry.begin(media, Uuid::generate(), std::nullopt);
    // Beginning the second job has already displaced the first, so its token is refused although
    // it was never used or cancelled.
    EXPECT_EQ(stagetest::errorCase<WholeFrameError>([&] { registry.publish(result, first); }),
              WholeFrameError::Case::staleJob);
    CancelToken cancelled = CancelToken::create();
    cancelled.cancel();
    // A cancelled publish throws but does not use up the token, and the next line publishes with
    // the same one.
    EXPECT_THROW(registry.publish(result, second, cancelled), CancelledError);
    registry.publish(result, second);
    EXPECT_TRUE(registry.result(media));
    EXPECT_FALSE(registry.activeToken(media));
    // A successful publish clears the active token, so repeating it is refused as stale and cannot
    // overwrite the stored result.
    EXPECT_EQ(stagetest::errorCase<WholeFrameError>([&] { registry.publish(result, second); }),
              WholeFrameError::Case::staleJob);

    const auto third = registry.begin(media, Uuid::generate(), std::nullopt);
    registry.invalidate(media);
    EXPECT_EQ(stagetest::errorCase<WholeFrameError>([&] { registry.publish(result, third); }),
              WholeFrameError::Case::staleJob);
    // The result published for the second token is gone as well, not just the one that was
    // refused.
    EXPECT_FALSE(registry.result(media));
}

TEST_F(TrajectoryRegistryTest, ARunStoresItsResultAndAFailedRunLeavesNothing) {
    const auto m = motion();
    auto ok = run(m);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().frames.size(), m.records.size());
    EXPECT_EQ(ok.value().analysisRangeRevision, m.job.analysisRangeRevision);
    EXPECT_EQ(registry.result(media), ok.value());
    EXPECT_FALSE(registry.activeToken(media));

    WholeFrameTrajectoryParameters invalid;
    invalid.iterations = 0;
    // Read after the successful run, so the failure is measured from a material that holds a
    // result. The failed run must remove that result and not leave the old one looking valid.
    const auto before = registry.generation(media);
    auto failed = run(m, invalid);
    EXPECT_EQ(errorAs<WholeFrameTrajectoryError>(failed.error())->kind(),
              WholeFrameTrajectoryError::Case::invalidParameters);
    EXPECT_FALSE(registry.result(media));
    EXPECT_FALSE(registry.activeToken(media));
    EXPECT_EQ(registry.generation(media), before + 2);  // its begin, then the failure's invalidation
}

TEST_F(TrajectoryRegistryTest, ASourceThatChangedSinceG2FailsBeforeAnyToken) {
    struct Case {
        const char* name;
        WholeFrameError::Case expected;
        std::function<void(WholeFrameMotionAnalysisResult&)> change;
    };
    const Case cases[] = {
        {"file touched", WholeFrameError::Case::sourceChanged, [this](auto&) { touch(source.file); }},
        {"a record missing", WholeFrameError::Case::sourceChanged, [](auto& m) { m.records.pop_back(); }},
        {"range of another timeline", WholeFrameError::Case::sampleMismatch,
         [](auto& m) {
             // The source has samples 0 to 89, so an end index of 200 cannot belong to it. This is
             // reported as a mismatch of samples, not as a changed source.
             m.job.sampleRange = WholeFrameAnalysisSampleRange{3, 200, WholeFrameTime(MediaTime(3, 30)),
                                                                WholeFrameTime(MediaTime(200, 30))};
         }},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so it carries the file's present stamp and the touch of the
        // first case does not leak into the next ones.
        auto m = motion();
        c.change(m);
        const auto outcome = run(m);
        EXPECT_EQ(wholeFrameCase(outcome), c.expected) << c.name;
        // Still 0 after each case: the checks come before the job begins, so a rejected input
        // neither raises the generation nor disturbs what the material holds.
        EXPECT_EQ(registry.generation(media), 0u) << c.name;
        EXPECT_FALSE(registry.activeToken(media)) << c.name;
    }
}

TEST_F(TrajectoryRegistryTest, AnInvalidationDuringTheRunRefusesItsResult) {
    std::optional<AsyncOutcome<WholeFrameTrajectoryResult>> outcome;
    registry.run(motion(), {}, {}, [&](auto o) { outcome.emplace(std::move(o)); });
    registry.invalidate(media);  // before the optimizer's result can come back
    // Read after the invalidation. A stale run must not invalidate again when it fails, since that
    // would knock out a newer job; a failure of the current job does raise the generation.
    const auto generation = registry.generation(media);
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(wholeFrameCase(*outcome), WholeFrameError::Case::staleJob);
    EXPECT_FALSE(registry.result(media));
    EXPECT_EQ(registry.generation(media), generation);
}

TEST_F(TrajectoryRegistryTest, ACancelledCallerCancelsTheOptimizer) {
    CancelToken caller = CancelToken::create();
    std::optional<AsyncOutcome<WholeFrameTrajectoryResult>> outcome;
    registry.run(motion(), {}, caller, [&](auto o) { outcome.emplace(std::move(o)); });
    caller.cancel();
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    // The caller gets the cancellation itself and not a stale-job error, because the job was still
    // current when it was cancelled.
    EXPECT_TRUE(errorAs<CancelledError>(outcome->error()));
    EXPECT_FALSE(registry.activeToken(media));
    // The run's begin makes it 1 and the invalidation after the cancellation makes it 2.
    EXPECT_EQ(registry.generation(media), 2u);
}

TEST_F(TrajectoryRegistryTest, TheGenerationWrapsFromItsTopToZero) {
    // The run's begin adds one to the largest 64-bit value, and unsigned arithmetic wraps to 0.
    // The result must still be published, so 0 cannot be taken to mean that no job exists.
    registry.seedGeneration(media, std::numeric_limits<uint64_t>::max());
    ASSERT_TRUE(run(motion()).ok());
    EXPECT_EQ(registry.generation(media), 0u);
    EXPECT_TRUE(registry.result(media));
}

struct CropPlanRegistryTest : FakeClipFixture {
    Uuid media = Uuid::generate();
    Uuid rangeRevision = Uuid::generate();
    WholeFrameCropPlanRegistry registry;
    // Declared after rangeRevision because its initializer reads that member, and members are
    // initialised in declaration order. The revision has to be the one begin uses, so that plan
    // and trajectory belong to the same range.
    WholeFrameTrajectoryResult trajectory = [this] {
        auto t = stagetest::optimize(stagetest::motionRecords(source.steps), 640, 360);
        t.analysisRangeRevision = rangeRevision;
        return t;
    }();

    // Makes new identifiers on each call, so two calls give different jobs for the same material
    // and range.
    WholeFrameCropPlanIdentity begin() {
        return registry.begin(media, Uuid::generate(), Uuid::generate(), rangeRevision);
    }
    AsyncOutcome<WholeFrameRenderPlan> build(const WholeFrameCropPlanIdentity& identity, CancelToken caller = {}) {
        return await<WholeFrameRenderPlan>([&](auto done) { registry.build(identity, trajectory, {}, caller, done); });
    }
};

// Gives nothing both for success and for an error of another type, so comparing with an expected
// case fails in either event.
std::optional<WholeFrameCropPlanError::Case> cropCase(const std::exception_ptr& error) {
    auto e = errorAs<WholeFrameCropPlanError>(error);
    return e ? std::optional(e->kind()) : std::nullopt;
}

TEST_F(CropPlanRegistryTest, OnlyTheCurrentJobPublishesItsOwnPlanOnce) {
    const auto first = begin();
    EXPECT_EQ(first.generation, 1u);
    EXPECT_TRUE(registry.isCurrent(first));
    const auto second = begin();
    EXPECT_EQ(second.generation, 2u);
    EXPECT_FALSE(registry.isCurrent(first));
    // The stale build is refused without harming the current job, which builds normally right
    // after.
    EXPECT_EQ(cropCase(build(first).error()), WholeFrameCropPlanError::Case::stalePlan);

    auto built = build(second);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(registry.plan(media), built.value());
    EXPECT_FALSE(registry.hasActiveJob(media));
    EXPECT_EQ(stagetest::cropError([&] { registry.publish(built.value(), second); }),
              WholeFrameCropPlanError::Case::stalePlan);

    // Starting a third job makes the plan of the second unavailable, which is why no plan is found
    // below even though the foreign one was refused.
    const auto third = begin();
    auto foreign = built.value();
    foreign.identity.jobID = Uuid::generate();
    // The plan's own identity must match the job it is published for; a valid current identity is
    // not enough. The refusal leaves that job current, so it could still publish its own plan.
    EXPECT_EQ(stagetest::cropError([&] { registry.publish(foreign, third); }),
              WholeFrameCropPlanError::Case::stalePlan);
    EXPECT_FALSE(registry.plan(media));
    EXPECT_TRUE(registry.isCurrent(third));
}

TEST_F(CropPlanRegistryTest, AnInvalidationDuringABuildRefusesItsPlan) {
    const auto identity = begin();
    std::optional<AsyncOutcome<WholeFrameRenderPlan>> outcome;
    registry.build(identity, trajectory, {}, {}, [&](auto o) { outcome.emplace(std::move(o)); });
    // Called before any events run, so the build cannot have delivered its plan yet and meets the
    // raised generation when it does.
    registry.invalidate(media, WholeFrameCropPlanInvalidationReason::reset);
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(cropCase(outcome->error()), WholeFrameCropPlanError::Case::stalePlan);
    EXPECT_EQ(outcome->error() ? std::string(errorAs<WholeFrameCropPlanError>(outcome->error())->what()) : "",
              "G4 Render Plan 已过期，禁止发布");
    EXPECT_FALSE(registry.plan(media));
    EXPECT_EQ(registry.generation(media), 2u);  // raised by the invalidation only
}

TEST_F(CropPlanRegistryTest, ACancelledCallerInvalidatesTheJob) {
    const auto identity = begin();
    CancelToken caller = CancelToken::create();
    std::optional<AsyncOutcome<WholeFrameRenderPlan>> outcome;
    registry.build(identity, trajectory, {}, caller, [&](auto o) { outcome.emplace(std::move(o)); });
    caller.cancel();
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(errorAs<CancelledError>(outcome->error()));
    // One step from begin and one from the cancellation, which also clears the job, so nothing is
    // left active for a later build to trip over.
    EXPECT_EQ(registry.generation(media), 2u);
    EXPECT_FALSE(registry.hasActiveJob(media));
    EXPECT_FALSE(registry.plan(media));
}

TEST_F(CropPlanRegistryTest, EveryReasonInvalidatesAlikeAndTheGenerationWraps) {
    for (auto reason : {WholeFrameCropPlanInvalidationReason::reset, WholeFrameCropPlanInvalidationReason::removed,
                        WholeFrameCropPlanInvalidationReason::g3RevisionChanged,
                        WholeFrameCropPlanInvalidationReason::reanalysis,
                        WholeFrameCropPlanInvalidationReason::sourceReplacement}) {
        const auto identity = begin();
        // Each pass needs a stored plan, or the check that the invalidation removed it would prove
        // nothing.
        ASSERT_TRUE(build(identity).ok());
        // Read after begin has raised it, so the difference of one belongs to the invalidation
        // alone. The five passes share a material and go from 1 to 2, then 3 to 4, and end at 10.
        const auto generation = registry.generation(media);
        registry.invalidate(media, reason);
        EXPECT_FALSE(registry.plan(media)) << enumRawValue(reason);
        EXPECT_EQ(registry.generation(media), generation + 1) << enumRawValue(reason);
    }

    registry.seedGeneration(media, std::numeric_limits<uint64_t>::max());
    const auto identity = begin();
    EXPECT_EQ(identity.generation, 0u);
    ASSERT_TRUE(build(identity).ok());
    // The plan carries the wrapped generation in its identity, so matching by equality keeps
    // working across the wrap where an ordering test would not.
    EXPECT_EQ(registry.plan(media)->identity.generation, 0u);
}

}  // namespace
}  // namespace velmora::sessiontest
