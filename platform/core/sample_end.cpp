/*
 * Tries the stated end, the sample's own duration and the preceding interval in that order, and
 * returns the first numeric result after the last sample.
 */
#include "platform/core/sample_end.h"

namespace velmora {

MediaTime endOfLastSample(const MediaTime& last, const std::optional<MediaTime>& lastDuration,
                          const std::optional<MediaTime>& previous, const std::optional<MediaTime>& statedEnd) {
    if (!last.isNumeric()) return MediaTime::invalid();
    if (statedEnd && statedEnd->isNumeric() && *statedEnd > last) return *statedEnd;
    if (lastDuration && lastDuration->isNumeric() && *lastDuration > MediaTime::zero()) {
        const MediaTime end = last + *lastDuration;
        // Differing epochs make the sum invalid and overflow makes it infinite; both would sort
        // after `last`, so isNumeric must reject them.
        if (end.isNumeric() && end > last) return end;
    }
    if (previous && previous->isNumeric() && *previous < last) {
        const MediaTime end = last + (last - *previous);
        if (end.isNumeric() && end > last) return end;
    }
    return MediaTime::invalid();
}

}  // namespace velmora
