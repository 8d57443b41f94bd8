/*
 * Builds frame times from a media time, raw fields or JSON, passing each through one check for a
 * numeric value and a timescale of at least 1.
 */
#include "wholeframe/core/WholeFrameTime.h"

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

const MediaTime& checked(const MediaTime& t) {
    if (!t.isNumeric() || t.timescale() < 1) throw WholeFrameError::invalidTime();
    return t;
}

}  // namespace

// The check runs in the initializer, so a refused time throws before any object exists.
WholeFrameTime::WholeFrameTime(const MediaTime& t) : time_(checked(t)) {}

WholeFrameTime WholeFrameTime::fromFields(int64_t value, int32_t timescale, uint32_t flags, int64_t epoch) {
    auto t = MediaTime::fromFields(value, timescale, flags, epoch);
    // Fields that form no media time give the same error as a time that fails the check.
    if (!t) throw WholeFrameError::invalidTime();
    return WholeFrameTime(*t);
}

Json JsonCodec<WholeFrameTime>::encode(const WholeFrameTime& t) { return toJson(t.mediaTime()); }

WholeFrameTime JsonCodec<WholeFrameTime>::decode(const Json& j) {
    return WholeFrameTime::fromFields(getField<int64_t>(j, "value"), getField<int32_t>(j, "timescale"),
                                      getField<uint32_t>(j, "flags"), getField<int64_t>(j, "epoch"));
}

}  // namespace velmora
