#pragma once
// A frame time of the whole-frame engine: the shared rational media time,
// held only when it is numeric with a timescale of at least 1.
//
// Equality is field-wise (1/30 and 2/60 are different values, and so are two
// times whose flags differ), because stored plans are looked up by the exact
// time the media layer produced for a frame. Ordering is by instant.

#include <compare>
#include <cstdint>

#include "platform/core/json.h"
#include "platform/core/media_time.h"

namespace velmora {

class WholeFrameTime {
public:
    // Zero seconds at timescale 1: a checked value, so records that hold a
    // time can be built field by field.
    WholeFrameTime() : time_(0, 1) {}
    // Throws WholeFrameError.invalidTime unless `t` is numeric with timescale >= 1.
    explicit WholeFrameTime(const MediaTime& t);
    // The same check on raw fields, as read from a stored record.
    static WholeFrameTime fromFields(int64_t value, int32_t timescale, uint32_t flags, int64_t epoch);

    int64_t value() const { return time_.value(); }
    int32_t timescale() const { return time_.timescale(); }
    uint32_t flags() const { return time_.flags(); }
    int64_t epoch() const { return time_.epoch(); }

    const MediaTime& mediaTime() const { return time_; }
    double seconds() const { return time_.seconds(); }

    // Order of the instants (1/30 and 2/60 compare equal here).
    static std::strong_ordering compare(const WholeFrameTime& a, const WholeFrameTime& b) {
        return a.time_ <=> b.time_;
    }

    friend bool operator==(const WholeFrameTime& a, const WholeFrameTime& b) {
        return a.time_.identicalTo(b.time_);
    }

private:
    MediaTime time_;
};

// Decoding re-checks the time's rule and throws WholeFrameError.invalidTime.
template <>
struct JsonCodec<WholeFrameTime> {
    static Json encode(const WholeFrameTime& t);
    static WholeFrameTime decode(const Json& j);
};

}  // namespace velmora
