/*
 * Writes the quality through the shared record helper, but reads it field by field so that a
 * missing verdict is accepted.
 */
#include "wholeframe/core/WholeFrameMotionQuality.h"

namespace velmora {

Json JsonCodec<WholeFrameMotionQuality>::encode(const WholeFrameMotionQuality& q) { return encodeRecord(q); }

WholeFrameMotionQuality JsonCodec<WholeFrameMotionQuality>::decode(const Json& j) {
    WholeFrameMotionQuality q;
    WholeFrameMotionQuality::eachField(q, [&](const char* key, auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Optional fields go to readField whole; the rest, the three verdicts, are assigned only
        // when their key is found.
        if constexpr (IsOptional<T>::value) {
            readField(j, key, v);
        } else if (auto present = getOptionalField<T>(j, key)) {
            v = *present;  // a missing verdict keeps its default
        }
    });
    return q;
}

}  // namespace velmora
