#pragma once
// A point in pixels; the centre of pixel (i, j) is the point (i, j).

#include "platform/core/json.h"

namespace velmora {

struct WholeFramePixelPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const WholeFramePixelPoint&, const WholeFramePixelPoint&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("x", s.x);
        f("y", s.y);
    }
};

VELMORA_RECORD_CODEC(WholeFramePixelPoint);

}  // namespace velmora
