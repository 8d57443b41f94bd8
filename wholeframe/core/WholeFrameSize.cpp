/*
 * Builds a size after checking both sides; filling the struct directly or decoding it skips this
 * check.
 */
#include "wholeframe/core/WholeFrameSize.h"

#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

WholeFrameSize WholeFrameSize::make(int64_t width, int64_t height) {
    if (width < 1 || height < 1) throw WholeFrameError::invalidSize();
    return {width, height};
}

}  // namespace velmora
