#pragma once
// Per material, the current crop-planning job (G4) and the last published
// render plan. A plan is stored only while its job is still the current one;
// a stale plan is refused with WholeFrameCropPlanError.stalePlan.
//
// Lives on the main thread; the builder runs on a worker and the plan is
// published on the main thread. An invalidation does not stop a running
// build: its plan is refused at publish.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include <QObject>

#include "platform/core/cancel_token.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "platform/async_task.h"
#include "wholeframe/core/WholeFrameCropPlanIdentity.h"
#include "wholeframe/core/WholeFrameCropPolicy.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"
#include "wholeframe/core/WholeFrameTrajectoryResult.h"

namespace velmora {

// Why a material's plan is dropped. The registry treats every reason alike.
enum class WholeFrameCropPlanInvalidationReason { reset, removed, g3RevisionChanged, reanalysis, sourceReplacement };

template <>
struct EnumRaw<WholeFrameCropPlanInvalidationReason> {
    static constexpr std::array table{
        std::pair{WholeFrameCropPlanInvalidationReason::reset, std::string_view("reset")},
        std::pair{WholeFrameCropPlanInvalidationReason::removed, std::string_view("removed")},
        std::pair{WholeFrameCropPlanInvalidationReason::g3RevisionChanged, std::string_view("g3RevisionChanged")},
        std::pair{WholeFrameCropPlanInvalidationReason::reanalysis, std::string_view("reanalysis")},
        std::pair{WholeFrameCropPlanInvalidationReason::sourceReplacement, std::string_view("sourceReplacement")}};
};

class WholeFrameCropPlanRegistry : public QObject {
public:
    struct Token {
        WholeFrameCropPlanIdentity identity;
        friend bool operator==(const Token&, const Token&) = default;
    };

    WholeFrameCropPlanRegistry() = default;

    // Invalidates the material (an earlier job can no longer publish, its
    // plan is gone) and makes the identity of a new job at the new generation.
    WholeFrameCropPlanIdentity begin(const Uuid& mediaID, const Uuid& sourceRevision, const Uuid& g3Revision,
                                     std::optional<Uuid> analysisRangeRevision);

    bool isCurrent(const WholeFrameCropPlanIdentity& identity) const;

    // Stores the plan of the current job, once. Throws CancelledError when
    // `caller` is cancelled, stalePlan when the job is not current or the
    // plan carries another identity.
    void publish(const WholeFrameRenderPlan& plan, const WholeFrameCropPlanIdentity& identity,
                 const CancelToken& caller = {});

    std::optional<WholeFrameRenderPlan> plan(const Uuid& mediaID) const;

    // Raises the generation (wrapping), drops the active job and the plan.
    void invalidate(const Uuid& mediaID, WholeFrameCropPlanInvalidationReason reason);

    // Builds the plan on a worker and publishes it. stalePlan without
    // building when the job is not current. Cancelling `caller` cancels the
    // builder. A failure of the still-current job invalidates the material.
    void build(const WholeFrameCropPlanIdentity& identity, WholeFrameTrajectoryResult trajectory,
               WholeFrameCropPolicy policy, CancelToken caller, AsyncCompletion<WholeFrameRenderPlan> done);

    // 0 for a material never seen.
    uint64_t generation(const Uuid& mediaID) const;
    bool hasActiveJob(const Uuid& mediaID) const { return active_.count(mediaID) > 0; }
    // Tests use it to reach the counter's top.
    void seedGeneration(const Uuid& mediaID, uint64_t generation) { generations_[mediaID] = generation; }

private:
    void finishBuild(const WholeFrameCropPlanIdentity& identity, const CancelToken& caller,
                     AsyncOutcome<WholeFrameRenderPlan> outcome, const AsyncCompletion<WholeFrameRenderPlan>& done);

    std::map<Uuid, uint64_t> generations_;
    std::map<Uuid, Token> active_;
    std::map<Uuid, WholeFrameRenderPlan> plans_;
};

}  // namespace velmora
