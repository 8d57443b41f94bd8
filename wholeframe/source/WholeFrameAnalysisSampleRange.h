#pragma once
// The analysed part of a clip as the first and last source samples it covers.

#include <cstdint>
#include <vector>

#include "platform/core/media_time.h"
#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameSampleTimeline.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

struct WholeFramePreparedSource;

// A media time range: the first instant and the instant just after the last sample.
struct WholeFrameMediaTimeRange {
    MediaTime start;
    MediaTime end;
};

struct WholeFrameAnalysisSampleRange {
    int64_t firstSourceSampleIndex = 0;
    int64_t lastSourceSampleIndex = 0;  // inclusive
    WholeFrameTime firstPTS;
    WholeFrameTime lastPTS;

    int64_t sampleCount() const { return lastSourceSampleIndex - firstSourceSampleIndex + 1; }

    // The samples from first to last inclusive. Throws
    // WholeFrameError.sampleMismatch(firstSourceSampleIndex) unless both ends
    // lie in the list and carry exactly these indices and times, so a range
    // made for another version of the source never reads a wrong slice.
    static std::vector<WholeFrameSampleTiming> timelineSlice(const std::vector<WholeFrameSampleTiming>& samples,
                                                             const WholeFrameAnalysisSampleRange& range);

    // From firstPTS to the time of the sample after the last one (for the
    // final sample, its end as endOfLastSample defines it). Throws the
    // slice's error, and invalidTime when there is no end after lastPTS.
    static WholeFrameMediaTimeRange timeRange(const WholeFramePreparedSource& source,
                                              const WholeFrameAnalysisSampleRange& range);

    friend bool operator==(const WholeFrameAnalysisSampleRange&, const WholeFrameAnalysisSampleRange&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("firstSourceSampleIndex", s.firstSourceSampleIndex);
        f("lastSourceSampleIndex", s.lastSourceSampleIndex);
        f("firstPTS", s.firstPTS);
        f("lastPTS", s.lastPTS);
    }
};

VELMORA_RECORD_CODEC(WholeFrameAnalysisSampleRange);

}  // namespace velmora
