#pragma once
// The user's global-stabilization range and its mapping onto source samples.
// Pure functions; the timeline turns the errors into its own messages.

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "platform/core/uuid.h"
#include "wholeframe/source/WholeFrameAnalysisSampleRange.h"
#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameSampleTimeline.h"

namespace velmora {

struct WholeFrameStabilityRangeSelection {
    double startSeconds = 0;
    double endSeconds = 0;
    // New for every selection the user makes.
    Uuid revision;

    friend bool operator==(const WholeFrameStabilityRangeSelection&, const WholeFrameStabilityRangeSelection&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("startSeconds", s.startSeconds);
        f("endSeconds", s.endSeconds);
        f("revision", s.revision);
    }
};

VELMORA_RECORD_CODEC(WholeFrameStabilityRangeSelection);

class WholeFrameStabilityRangeError : public std::exception {
public:
    enum class Case { invalidDuration, invalidRange, tooShort, noSourceSamples, fewerThanTwoSourceSamples };

    explicit WholeFrameStabilityRangeError(Case kind) : kind_(kind) {}
    Case kind() const { return kind_; }
    // ASCII name of the case, for logs; the timeline words its own message.
    const char* what() const noexcept override;

private:
    Case kind_;
};

struct WholeFrameStabilityRangeService {
    // Four frames at the given rate, at least 0.1 s; 0.15 s without a usable rate.
    static double minimumDuration(std::optional<double> framesPerSecond);

    // Clamps start and end into the clip and checks the length.
    static WholeFrameStabilityRangeSelection makeSelection(double startSeconds, double endSeconds,
                                                           double clipDurationSeconds,
                                                           std::optional<double> framesPerSecond, Uuid revision);

    // The first and last samples inside the selection, in seconds from the
    // first presented sample, both ends inclusive (1 µs tolerance).
    static WholeFrameAnalysisSampleRange sampleRange(const WholeFrameStabilityRangeSelection& selection,
                                                     const std::vector<WholeFrameSampleTiming>& samples);
};

}  // namespace velmora
