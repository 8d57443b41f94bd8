#pragma once
// How a track's stored pictures become upright: quarter turns and mirrors only.

#include <cstdint>

#include "platform/core/json.h"
#include "wholeframe/core/WholeFrameMatrix.h"
#include "wholeframe/core/WholeFrameSize.h"

namespace velmora {

// A 2-D affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct WholeFrameAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

struct WholeFrameOrientation {
    WholeFrameSize encodedSize;
    WholeFrameSize displaySize;
    double rotationRadians = 0;
    bool mirrored = false;
    WholeFrameMatrix preferredTransform = WholeFrameMatrix::identity();
    // Maps encoded pixel centres onto display pixel centres.
    WholeFrameMatrix encodedToDisplay = WholeFrameMatrix::identity();

    // Throws unsupportedOrientation for anything but the eight quarter-turn and
    // mirror forms (or a non-finite transform), invalidSize for an encoded or
    // display size below one pixel.
    static WholeFrameOrientation make(int64_t encodedWidth, int64_t encodedHeight,
                                      const WholeFrameAffineTransform& preferred);

    friend bool operator==(const WholeFrameOrientation&, const WholeFrameOrientation&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("encodedSize", s.encodedSize);
        f("displaySize", s.displaySize);
        f("rotationRadians", s.rotationRadians);
        f("mirrored", s.mirrored);
        f("preferredTransform", s.preferredTransform);
        f("encodedToDisplay", s.encodedToDisplay);
    }
};

VELMORA_RECORD_CODEC(WholeFrameOrientation);

}  // namespace velmora
