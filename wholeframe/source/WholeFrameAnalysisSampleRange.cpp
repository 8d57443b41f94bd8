/*
 * Turns an inclusive range of sample indices into the samples themselves or into a media time
 * range. The time range relies on the slice's checks, so both refuse a range that doesn't fit the
 * timeline.
 */
#include "wholeframe/source/WholeFrameAnalysisSampleRange.h"

#include "platform/core/sample_end.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/source/WholeFramePreparedSource.h"

namespace velmora {

std::vector<WholeFrameSampleTiming> WholeFrameAnalysisSampleRange::timelineSlice(
    const std::vector<WholeFrameSampleTiming>& samples, const WholeFrameAnalysisSampleRange& range) {
    const int64_t first = range.firstSourceSampleIndex, last = range.lastSourceSampleIndex;
    const auto count = static_cast<int64_t>(samples.size());
    // The bounds come first, so that the comparisons after them never index outside the list.
    const bool valid = first >= 0 && first <= last && last < count &&
                       samples[static_cast<size_t>(first)].sourceSampleIndex == first &&
                       samples[static_cast<size_t>(first)].pts == range.firstPTS &&
                       samples[static_cast<size_t>(last)].sourceSampleIndex == last &&
                       samples[static_cast<size_t>(last)].pts == range.lastPTS;
    if (!valid) throw WholeFrameError::sampleMismatch(first);
    // The end iterator is exclusive, hence the extra one: first 2 and last 4 give three samples.
    return {samples.begin() + first, samples.begin() + last + 1};
}

WholeFrameMediaTimeRange WholeFrameAnalysisSampleRange::timeRange(const WholeFramePreparedSource& source,
                                                                  const WholeFrameAnalysisSampleRange& range) {
    const auto& samples = source.timeline.samples();
    // Called only for its checks; the code below indexes with last and relies on them.
    timelineSlice(samples, range);
    const auto last = static_cast<size_t>(range.lastSourceSampleIndex);
    MediaTime end;
    // The start of the next sample is used even when the last one has a duration, so a gap between
    // the two belongs to the range.
    if (last + 1 < samples.size()) {
        end = samples[last + 1].pts.mediaTime();
    } else {
        const auto& s = samples[last];
        end = endOfLastSample(s.pts.mediaTime(),
                              s.duration ? std::optional<MediaTime>(s.duration->mediaTime()) : std::nullopt,
                              last > 0 ? std::optional<MediaTime>(samples[last - 1].pts.mediaTime()) : std::nullopt,
                              source.fingerprint.trackStart.mediaTime() + source.fingerprint.trackDuration.mediaTime());
    }
    // The end must lie strictly after the last time, so an empty or reversed range is never
    // returned.
    if (!end.isNumeric() || !(end > range.lastPTS.mediaTime())) throw WholeFrameError::invalidTime();
    return {range.firstPTS.mediaTime(), end};
}

}  // namespace velmora
