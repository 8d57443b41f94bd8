#pragma once
// Identity of one render plan: which material, job, registry generation,
// source, trajectory and range it was built for.

#include <cstdint>
#include <optional>

#include "platform/core/uuid.h"
#include "platform/core/json.h"

namespace velmora {

struct WholeFrameCropPlanIdentity {
    Uuid mediaID;
    Uuid jobID;  // new for every crop-planning job
    uint64_t generation = 0;
    Uuid sourceRevision;
    Uuid g3Revision;
    std::optional<Uuid> analysisRangeRevision;

    friend bool operator==(const WholeFrameCropPlanIdentity&, const WholeFrameCropPlanIdentity&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("mediaID", s.mediaID);
        f("jobID", s.jobID);
        f("generation", s.generation);
        f("sourceRevision", s.sourceRevision);
        f("g3Revision", s.g3Revision);
        f("analysisRangeRevision", s.analysisRangeRevision);
    }
};

VELMORA_RECORD_CODEC(WholeFrameCropPlanIdentity);

}  // namespace velmora
