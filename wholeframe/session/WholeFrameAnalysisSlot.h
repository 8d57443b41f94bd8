#pragma once
// What the analysis registry keeps per material: the generation and source
// revision that decide whether a finishing analysis may still write back, the
// job in flight, and the last accepted G1 and G2 results.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "wholeframe/source/WholeFrameAnalysisJob.h"
#include "wholeframe/source/WholeFrameAnalysisResult.h"
#include "wholeframe/source/WholeFrameMotionReader.h"

namespace velmora {

enum class WholeFrameJobState { idle, analyzing, completed, cancelled, invalidated, failed };

template <>
struct EnumRaw<WholeFrameJobState> {
    static constexpr std::array table{std::pair{WholeFrameJobState::idle, std::string_view("idle")},
                                      std::pair{WholeFrameJobState::analyzing, std::string_view("analyzing")},
                                      std::pair{WholeFrameJobState::completed, std::string_view("completed")},
                                      std::pair{WholeFrameJobState::cancelled, std::string_view("cancelled")},
                                      std::pair{WholeFrameJobState::invalidated, std::string_view("invalidated")},
                                      std::pair{WholeFrameJobState::failed, std::string_view("failed")}};
};

// Why a material's analysis is forgotten. Every reason makes older jobs
// stale; they differ in what survives:
//   reset              results cleared, source revision kept
//   removed            results cleared, source revision renewed
//   reanalysis         results kept,    source revision kept
//   sourceReplacement  results cleared, source revision renewed
//   rangeChanged       results cleared, source revision kept
enum class WholeFrameInvalidationReason { reset, removed, reanalysis, sourceReplacement, rangeChanged };

template <>
struct EnumRaw<WholeFrameInvalidationReason> {
    static constexpr std::array table{
        std::pair{WholeFrameInvalidationReason::reset, std::string_view("reset")},
        std::pair{WholeFrameInvalidationReason::removed, std::string_view("removed")},
        std::pair{WholeFrameInvalidationReason::reanalysis, std::string_view("reanalysis")},
        std::pair{WholeFrameInvalidationReason::sourceReplacement, std::string_view("sourceReplacement")},
        std::pair{WholeFrameInvalidationReason::rangeChanged, std::string_view("rangeChanged")}};
};

struct WholeFrameAnalysisSlot {
    // Raised (wrapping) by every begin, cancellation and invalidation.
    uint64_t generation = 0;
    // The source as last accepted; renewed when the fingerprint changes at a
    // begin, and by a removal or source replacement.
    Uuid sourceRevision;
    std::optional<WholeFrameAnalysisJob> activeJob;
    WholeFrameJobState state = WholeFrameJobState::idle;
    std::optional<WholeFrameMotionAnalysisResult> motionResult;
    std::optional<WholeFrameAnalysisResult> result;
    // The last failure's or cancellation's message.
    std::optional<std::string> error;

    // Generation 0, a new random source revision, idle, nothing else.
    static WholeFrameAnalysisSlot fresh() {
        WholeFrameAnalysisSlot slot;
        slot.sourceRevision = Uuid::generate();
        return slot;
    }

    friend bool operator==(const WholeFrameAnalysisSlot&, const WholeFrameAnalysisSlot&) = default;
};

}  // namespace velmora
