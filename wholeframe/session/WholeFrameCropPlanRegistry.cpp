/*
 * Hands out crop-planning jobs per material and stores a finished plan only while its job is still
 * current. Begin raises the generation and makes the identity, build runs the planner on a worker,
 * and finishBuild returns through publish or drops the job. The generation counters outlive jobs
 * and plans, so an identity from before an invalidation no longer matches.
 */
#include "wholeframe/session/WholeFrameCropPlanRegistry.h"

#include "wholeframe/core/WholeFrameCropPlanBuilder.h"
#include "wholeframe/core/WholeFrameCropPlanError.h"

namespace velmora {

// Invalidate must come first: it creates the generation entry that at() reads. A material not seen
// before gets generation 1, and one at 6 gets 7.
WholeFrameCropPlanIdentity WholeFrameCropPlanRegistry::begin(const Uuid& mediaID, const Uuid& sourceRevision,
                                                             const Uuid& g3Revision,
                                                             std::optional<Uuid> analysisRangeRevision) {
    invalidate(mediaID, WholeFrameCropPlanInvalidationReason::reanalysis);
    WholeFrameCropPlanIdentity identity{mediaID,    Uuid::generate(), generations_.at(mediaID), sourceRevision,
                                        g3Revision, std::move(analysisRangeRevision)};
    active_[mediaID] = Token{identity};
    return identity;
}

// Tests the counter as well as the active identity, so changing the generation alone is enough to
// make a job stale.
bool WholeFrameCropPlanRegistry::isCurrent(const WholeFrameCropPlanIdentity& identity) const {
    auto active = active_.find(identity.mediaID);
    auto generation = generations_.find(identity.mediaID);
    return active != active_.end() && active->second == Token{identity} && generation != generations_.end() &&
           generation->second == identity.generation;
}

// Cancellation is tested before staleness, so a cancelled caller gets CancelledError even when the
// job is stale too.
void WholeFrameCropPlanRegistry::publish(const WholeFrameRenderPlan& plan, const WholeFrameCropPlanIdentity& identity,
                                         const CancelToken& caller) {
    caller.throwIfCancelled();
    if (!isCurrent(identity) || !(plan.identity == identity)) throw WholeFrameCropPlanError::stalePlan();
    plans_[identity.mediaID] = plan;
    // Ends the job, which makes a second publish with the same identity throw stalePlan.
    active_.erase(identity.mediaID);
}

// Returns nothing between a begin and its publish, because begin has already dropped the previous
// plan.
std::optional<WholeFrameRenderPlan> WholeFrameCropPlanRegistry::plan(const Uuid& mediaID) const {
    auto it = plans_.find(mediaID);
    if (it == plans_.end()) return std::nullopt;
    return it->second;
}

// The generation entry is raised rather than erased; starting again from 0 would let old numbers
// come round.
void WholeFrameCropPlanRegistry::invalidate(const Uuid& mediaID, WholeFrameCropPlanInvalidationReason) {
    generations_[mediaID] += 1;  // a missing entry starts at 0; unsigned, so the top wraps to 0
    active_.erase(mediaID);
    plans_.erase(mediaID);
}

uint64_t WholeFrameCropPlanRegistry::generation(const Uuid& mediaID) const {
    auto it = generations_.find(mediaID);
    return it == generations_.end() ? 0 : it->second;
}

void WholeFrameCropPlanRegistry::build(const WholeFrameCropPlanIdentity& identity,
                                       WholeFrameTrajectoryResult trajectory, WholeFrameCropPolicy policy,
                                       CancelToken caller, AsyncCompletion<WholeFrameRenderPlan> done) {
    try {
        caller.throwIfCancelled();
        if (!isCurrent(identity)) throw WholeFrameCropPlanError::stalePlan();
    } catch (...) {
        // The failure goes through deliverLater instead of calling done from inside build.
        deliverLater(this, std::move(done),
                               AsyncOutcome<WholeFrameRenderPlan>::failure(std::current_exception()));
        return;
    }
    // The child token is not stored, so only the caller can stop the builder.
    CancelToken task = caller.child();
    runOnWorker<WholeFrameRenderPlan>(
        this,
        [trajectory = std::move(trajectory), identity, policy, task] {
            return WholeFrameCropPlanBuilder::build(trajectory, identity, policy, task);
        },
        [this, identity, caller, done = std::move(done)](AsyncOutcome<WholeFrameRenderPlan> outcome) {
            finishBuild(identity, caller, std::move(outcome), done);
        });
}

// Runs the build's outcome, the caller's cancellation and the publish through one try block, so
// each failure takes the same way out.
void WholeFrameCropPlanRegistry::finishBuild(const WholeFrameCropPlanIdentity& identity, const CancelToken& caller,
                                             AsyncOutcome<WholeFrameRenderPlan> outcome,
                                             const AsyncCompletion<WholeFrameRenderPlan>& done) {
    try {
        const WholeFrameRenderPlan& plan = outcome.value();
        caller.throwIfCancelled();
        publish(plan, identity, caller);
    } catch (...) {
        // A superseded job must not wipe its successor, so only the current one invalidates. If
        // job 7 fails while current, the counter moves to 8 and no job is active when done is
        // called; if job 8 has already begun, it is left untouched.
        if (isCurrent(identity)) invalidate(identity.mediaID, WholeFrameCropPlanInvalidationReason::reanalysis);
        done(AsyncOutcome<WholeFrameRenderPlan>::failure(std::current_exception()));
        return;
    }
    // Outside the try, so an exception thrown by done itself is not reported as a failed build.
    // The outcome may be moved now that the plan has been copied into the registry.
    done(std::move(outcome));
}

}  // namespace velmora
