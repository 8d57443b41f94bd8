#pragma once
// When a track's last sample stops being shown: the one definition that
// analysis, export and read-back share, so that they agree on which samples
// a clip has and how long its last one lasts.
//
// The track's stated end is taken when it lies after the last sample. A
// demuxer often states an end that stops at the last sample's time, or even
// before it (a variable-rate stream whose stated duration is its nominal
// frame count over the nominal rate): the sample still exists and is shown
// for its own duration, else for the interval before it.

#include <optional>

#include "platform/core/media_time.h"

namespace velmora {

// `last`: the last sample's time; `lastDuration`: its duration when known;
// `previous`: the time of the sample before it, when there is one;
// `statedEnd`: the track's stated end (start + duration), when known.
// Invalid when none of them gives an end after `last`.
MediaTime endOfLastSample(const MediaTime& last, const std::optional<MediaTime>& lastDuration,
                          const std::optional<MediaTime>& previous, const std::optional<MediaTime>& statedEnd);

}  // namespace velmora
