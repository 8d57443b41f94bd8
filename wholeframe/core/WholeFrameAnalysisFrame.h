#pragma once
// The identity of one decoded analysis frame: which material, job generation
// and source revision it belongs to, where it sits in the timeline and shot
// plan, and the geometry it was resampled with.

#include <cstdint>
#include <optional>

#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameAnalysisGeometry.h"
#include "wholeframe/core/WholeFrameMotionQuality.h"
#include "wholeframe/core/WholeFrameOrientation.h"
#include "wholeframe/core/WholeFrameTime.h"

namespace velmora {

struct WholeFrameAnalysisFrame {
    Uuid mediaID;
    int64_t sourceSampleIndex = 0;
    WholeFrameTime pts;
    std::optional<WholeFrameTime> duration;
    int64_t shotID = 0;
    WholeFrameOrientation orientation;
    WholeFrameAnalysisGeometry geometry;
    uint64_t mediaGeneration = 0;
    Uuid sourceRevision;
    WholeFrameMotionQuality basicQuality;

    friend bool operator==(const WholeFrameAnalysisFrame&, const WholeFrameAnalysisFrame&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("mediaID", s.mediaID);
        f("sourceSampleIndex", s.sourceSampleIndex);
        f("pts", s.pts);
        f("duration", s.duration);
        f("shotID", s.shotID);
        f("orientation", s.orientation);
        f("geometry", s.geometry);
        f("mediaGeneration", s.mediaGeneration);
        f("sourceRevision", s.sourceRevision);
        f("basicQuality", s.basicQuality);
    }
};

VELMORA_RECORD_CODEC(WholeFrameAnalysisFrame);

}  // namespace velmora
