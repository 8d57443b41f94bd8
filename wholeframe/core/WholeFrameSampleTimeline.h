#pragma once
// The presentation time and duration of every video sample of a track, in the
// order the reader delivers them. Later stages address frames by position.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

struct WholeFrameSampleTiming {
    int64_t sourceSampleIndex = 0;
    WholeFrameTime pts;
    std::optional<WholeFrameTime> duration;

    friend bool operator==(const WholeFrameSampleTiming&, const WholeFrameSampleTiming&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("sourceSampleIndex", s.sourceSampleIndex);
        f("pts", s.pts);
        f("duration", s.duration);
    }
};

class WholeFrameSampleTimeline {
public:
    // Throws the first broken rule: readerFailure("没有源样本") for no samples;
    // per position k: sampleMismatch(k) for a wrong index, invalidDuration(k)
    // for a known duration <= 0, nonMonotonicPTS(k) for a time not later than
    // the previous one.
    explicit WholeFrameSampleTimeline(std::vector<WholeFrameSampleTiming> samples);

    const std::vector<WholeFrameSampleTiming>& samples() const { return samples_; }

    friend bool operator==(const WholeFrameSampleTimeline&, const WholeFrameSampleTimeline&) = default;

private:
    std::vector<WholeFrameSampleTiming> samples_;
};

VELMORA_RECORD_CODEC(WholeFrameSampleTiming);

// Decoding applies the timeline's check and throws its WholeFrameError.
template <>
struct JsonCodec<WholeFrameSampleTimeline> {
    static Json encode(const WholeFrameSampleTimeline& t);
    static WholeFrameSampleTimeline decode(const Json& j);
};

}  // namespace velmora
