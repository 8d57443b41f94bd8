#pragma once
// A still picture of a video at a time, as displayed.

#include <filesystem>

#include <opencv2/core.hpp>

#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"

namespace velmora {

// Which frame a picture of a time shows.
enum class ThumbnailFrame {
    // The frame displayed at the time (the last frame not after it; the
    // first frame for earlier times, the last frame for later ones).
    exact,
    // The key frame at or before the time where one can be reached (else as
    // exact): a picture for a strip or a card, which costs one key frame's
    // decode instead of every frame from the key frame up to the time.
    keyFrameAtOrBefore,
};

// What making a picture cost.
struct ThumbnailStats {
    // Pictures decoded for it (see VideoReader::decodedPictures()): one for a
    // key-frame picture found from the packets.
    int64_t decodedPictures = 0;
};

// The frame `which` picks at `time`, turned by the stream's display
// transform and scaled down, keeping its aspect, to fit in maxWidth x
// maxHeight (0 or less: no limit on that side; never scaled up). Returns
// CV_8UC4 BGRA. Throws MediaError as VideoReader, and invalidTime for a time
// that is not numeric; cancelling `cancel` stops the decode as
// VideoReader::cancel() does. With `stats`, what it cost is put there.
cv::Mat makeThumbnail(const std::filesystem::path& path, MediaTime time, int maxWidth, int maxHeight,
                      const CancelToken& cancel = {}, ThumbnailFrame which = ThumbnailFrame::exact,
                      ThumbnailStats* stats = nullptr);

}  // namespace velmora
