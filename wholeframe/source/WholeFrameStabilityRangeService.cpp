/*
 * Checks a start and end in seconds against a clip, then maps an accepted selection onto the
 * source samples inside it. makeSelection comes first and its result is what sampleRange takes,
 * together with the list of samples. sampleRange checks finiteness and order again, because a
 * selection is a plain struct that can also be filled in directly. No state is kept between calls,
 * and each rejection is thrown as one exception type carrying its case.
 */
#include "wholeframe/source/WholeFrameStabilityRangeService.h"

#include <algorithm>
#include <cmath>

namespace velmora {

const char* WholeFrameStabilityRangeError::what() const noexcept {
    switch (kind_) {
    case Case::invalidDuration: return "invalidDuration";
    case Case::invalidRange: return "invalidRange";
    case Case::tooShort: return "tooShort";
    case Case::noSourceSamples: return "noSourceSamples";
    case Case::fewerThanTwoSourceSamples: return "fewerThanTwoSourceSamples";
    }
    return "unknown";
}

double WholeFrameStabilityRangeService::minimumDuration(std::optional<double> fps) {
    // The 0.1 s floor takes over above 40 fps: 25 fps gives 4 / 25 = 0.16 s, while 60 fps gives
    // 0.067 s and is raised to 0.1 s.
    if (fps && std::isfinite(*fps) && *fps > 0) return std::max(4.0 / *fps, 0.1);
    return 0.15;
}

WholeFrameStabilityRangeSelection WholeFrameStabilityRangeService::makeSelection(double start, double end,
                                                                                 double duration,
                                                                                 std::optional<double> fps,
                                                                                 Uuid revision) {
    using E = WholeFrameStabilityRangeError;
    if (!std::isfinite(duration) || !(duration > 0)) throw E(E::Case::invalidDuration);
    // Has to precede the clamps, since a NaN passes through std::clamp unchanged.
    if (!std::isfinite(start) || !std::isfinite(end)) throw E(E::Case::invalidRange);
    start = std::clamp(start, 0.0, duration);
    end = std::clamp(end, 0.0, duration);
    // A range wholly outside the clip collapses here: 12 to 15 s in a 10 s clip clamps to 10 and
    // 10.
    if (!(start < end)) throw E(E::Case::invalidRange);
    // Measures the clamped length, so -1 to 0.05 s counts as 0.05 s and is too short.
    if (!(end - start >= minimumDuration(fps))) throw E(E::Case::tooShort);
    return {start, end, revision};
}

WholeFrameAnalysisSampleRange WholeFrameStabilityRangeService::sampleRange(
    const WholeFrameStabilityRangeSelection& selection, const std::vector<WholeFrameSampleTiming>& samples) {
    using E = WholeFrameStabilityRangeError;
    const double start = selection.startSeconds, end = selection.endSeconds;
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) throw E(E::Case::invalidRange);
    if (samples.empty()) throw E(E::Case::noSourceSamples);
    const double base = samples.front().pts.seconds();
    auto relative = [&](const WholeFrameSampleTiming& s) { return s.pts.seconds() - base; };

    size_t first = samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        if (relative(samples[i]) >= start - 0.000001) {
            first = i;
            break;
        }
    }
    if (first == samples.size()) throw E(E::Case::noSourceSamples);
    std::optional<size_t> last;
    for (size_t i = samples.size(); i-- > 0;) {
        if (relative(samples[i]) <= end + 0.000001) {
            last = i;
            break;
        }
    }
    // A selection can fall between two samples: with samples at 0, 0.04 and 0.08 s, 0.05 to 0.07 s
    // gives first = 2 and last = 1.
    if (!last || *last < first) throw E(E::Case::noSourceSamples);
    if (*last == first) throw E(E::Case::fewerThanTwoSourceSamples);
    return {samples[first].sourceSampleIndex, samples[*last].sourceSampleIndex, samples[first].pts, samples[*last].pts};
}

}  // namespace velmora
