#pragma once
// Stage G1's result: a source file identified exactly, with the validated
// presentation time and duration of every video sample.

#include <filesystem>
#include <optional>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameSampleTimeline.h"
#include "wholeframe/source/WholeFrameSourceFingerprint.h"

namespace velmora {

struct WholeFramePreparedSource {
    // The path that was prepared, made absolute; coded as a file URL.
    std::filesystem::path url;
    WholeFrameSourceFingerprint fingerprint;
    // The track's nominal frame rate as the container states it; absent when
    // it states none (a 0/0 rate is never turned into NaN).
    std::optional<float> nominalFPS;
    WholeFrameSampleTimeline timeline;

    friend bool operator==(const WholeFramePreparedSource&, const WholeFramePreparedSource&) = default;
};

template <>
struct JsonCodec<WholeFramePreparedSource> {
    static Json encode(const WholeFramePreparedSource& s);
    static WholeFramePreparedSource decode(const Json& j);
};

}  // namespace velmora
