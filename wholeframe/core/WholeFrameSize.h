#pragma once
// A pixel size of the whole-frame engine.

#include <cstdint>

#include "platform/core/json.h"

namespace velmora {

struct WholeFrameSize {
    int64_t width = 0;
    int64_t height = 0;

    // Throws WholeFrameError.invalidSize when width or height is below 1.
    static WholeFrameSize make(int64_t width, int64_t height);

    friend bool operator==(const WholeFrameSize&, const WholeFrameSize&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("width", s.width);
        f("height", s.height);
    }
};

// Decoding reads the two keys without a check.
VELMORA_RECORD_CODEC(WholeFrameSize);

}  // namespace velmora
