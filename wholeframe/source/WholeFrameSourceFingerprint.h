#pragma once
// Which video track of which file, with which geometry and sample timing.
// The global pipeline identifies a source by the digest of this record's JSON,
// so its keys, nesting and types are part of that identity.

#include <cstdint>
#include <string>
#include <vector>

#include "wholeframe/source/WholeFrameFileStamp.h"
#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameOrientation.h"
#include "wholeframe/core/WholeFrameSampleTimeline.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

struct WholeFrameSourceFingerprint {
    int64_t schemaVersion = 1;
    WholeFrameFileStamp file;
    int64_t trackID = 0;
    WholeFrameOrientation orientation;
    WholeFrameTime assetDuration;
    WholeFrameTime trackStart;
    WholeFrameTime trackDuration;
    int64_t sampleCount = 0;
    WholeFrameTime firstPTS;
    WholeFrameTime lastPTS;
    std::string timingSHA256;

    // SHA-256 (lower-case hex) of one line per sample:
    // "index:value:timescale:flags:epoch:" + the duration's four fields joined
    // by ":" (or "未知" when unknown) + "\n".
    static std::string timingDigest(const std::vector<WholeFrameSampleTiming>& samples);

    friend bool operator==(const WholeFrameSourceFingerprint&, const WholeFrameSourceFingerprint&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("schemaVersion", s.schemaVersion);
        f("file", s.file);
        f("trackID", s.trackID);
        f("orientation", s.orientation);
        f("assetDuration", s.assetDuration);
        f("trackStart", s.trackStart);
        f("trackDuration", s.trackDuration);
        f("sampleCount", s.sampleCount);
        f("firstPTS", s.firstPTS);
        f("lastPTS", s.lastPTS);
        f("timingSHA256", s.timingSHA256);
    }
};

VELMORA_RECORD_CODEC(WholeFrameSourceFingerprint);

}  // namespace velmora
