#pragma once
// The values a player hands out.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"

namespace velmora {

enum class PlayerItemStatus { unknown, readyToPlay, failed };

// A decoded frame: BGRA (CV_8UC4), stored orientation (never rotated).
struct PlayerFrame {
    MediaTime time;
    std::optional<MediaTime> duration;
    cv::Mat bgra;
};

// Facts of the item, known once it is ready.
struct PlayerItemInfo {
    std::optional<MediaTime> duration;
    int naturalWidth = 0;    // stored (encoded) picture size
    int naturalHeight = 0;
    int displayWidth = 0;    // after the preferred transform
    int displayHeight = 0;
    PreferredTransform preferredTransform;
    std::optional<double> nominalFrameRate;
    bool playsAudio = false;
};

// Figures of the playback since the item was opened.
struct PlaybackStats {
    int64_t framesShown = 0;
    int64_t framesLate = 0;          // shown more than one frame interval after their time
    int64_t framesDropped = 0;       // skipped to catch up (only when far behind)
    double worstLateSeconds = 0;
};

}  // namespace velmora
