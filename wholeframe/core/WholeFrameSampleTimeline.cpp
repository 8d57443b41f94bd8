/*
 * Checks a list of sample timings on construction, so a built timeline has indices running from 0
 * without gaps and strictly increasing times. JSON decoding ends in the same constructor, so
 * stored data meets the same rules.
 */
#include "wholeframe/core/WholeFrameSampleTimeline.h"

#include "wholeframe/core/WholeFrameError.h"
#include "platform/core/json.h"

namespace velmora {
namespace {

const std::vector<WholeFrameSampleTiming>& checked(const std::vector<WholeFrameSampleTiming>& samples) {
    if (samples.empty()) throw WholeFrameError::readerFailure("没有源样本");
    const WholeFrameTime zero(MediaTime(0, 1));
    for (size_t k = 0; k < samples.size(); ++k) {
        const auto& s = samples[k];
        const auto index = static_cast<int64_t>(k);
        // A WholeFrameTime is numeric by construction, so the time rule needs no test here.
        if (s.sourceSampleIndex != index) throw WholeFrameError::sampleMismatch(index);
        if (s.duration && WholeFrameTime::compare(*s.duration, zero) <= 0)
            throw WholeFrameError::invalidDuration(index);
        // Equal instants fail too: 2/60 after 1/30 compares equal here, although the two differ
        // under ==.
        if (k > 0 && WholeFrameTime::compare(s.pts, samples[k - 1].pts) <= 0)
            throw WholeFrameError::nonMonotonicPTS(index);
    }
    return samples;
}

}  // namespace

WholeFrameSampleTimeline::WholeFrameSampleTimeline(std::vector<WholeFrameSampleTiming> samples)
    : samples_(std::move(samples)) {
    // The check must read the member, because the parameter has already been moved from.
    checked(samples_);
}

Json JsonCodec<WholeFrameSampleTimeline>::encode(const WholeFrameSampleTimeline& t) {
    return Json{{"samples", encodeArray(t.samples())}};
}

WholeFrameSampleTimeline JsonCodec<WholeFrameSampleTimeline>::decode(const Json& j) {
    return WholeFrameSampleTimeline(getArrayField<WholeFrameSampleTiming>(j, "samples"));
}

}  // namespace velmora
