/*
 * Makes a still by opening a reader on a range of a single instant, taking one frame, turning it
 * upright and shrinking it to the limits. Failure to get a frame throws, so a returned picture
 * comes from a decoded one.
 */
#include "platform/media/thumbnail.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/media_orientation.h"
#include "platform/media/video_reader.h"

namespace velmora {

cv::Mat makeThumbnail(const std::filesystem::path& path, MediaTime time, int maxWidth, int maxHeight,
                      const CancelToken& cancel, ThumbnailFrame which, ThumbnailStats* stats) {
    if (!time.isNumeric()) media_detail::fail(MediaErrorCode::invalidTime, "the thumbnail time is not numeric");
    VideoReadOptions options;
    options.rangeStart = time;
    options.rangeEnd = time;
    options.cancel = cancel;
    options.checkWholeFile = false;   // a picture to show
    if (which == ThumbnailFrame::keyFrameAtOrBefore) {
        options.startAtKeyFrame = true;
        // One picture: frame threads would decode a picture per thread before
        // handing out the first.
        options.decoderThreads = 1;
    }
    VideoReader reader(path, options);
    std::optional<VideoFrame> frame = reader.next();
    if (!frame) media_detail::fail(MediaErrorCode::decodeFailed, "no frame could be decoded for the thumbnail");
    // Written only once a frame has arrived; on a throw before this the caller's stats stay
    // untouched.
    if (stats) stats->decodedPictures = reader.decodedPictures();
    // Turning comes before measuring, so the limits apply to the displayed sides, which a quarter
    // turn exchanges.
    cv::Mat shown = applyPreferredTransform(frame->bgra, reader.stream().transform);

    double scale = 1.0;
    // The tighter side wins: 1920x1080 within 320x320 gives min(0.167, 0.296), so 320x180.
    if (maxWidth > 0) scale = std::min(scale, double(maxWidth) / shown.cols);
    if (maxHeight > 0) scale = std::min(scale, double(maxHeight) / shown.rows);
    if (scale >= 1.0) return shown;
    // At least one pixel per side: 4000x10 limited to width 100 would otherwise round its height
    // of 0.25 to 0.
    const int w = std::max(1, static_cast<int>(std::lround(shown.cols * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(shown.rows * scale)));
    cv::Mat out;
    cv::resize(shown, out, cv::Size(std::min(w, maxWidth > 0 ? maxWidth : w), std::min(h, maxHeight > 0 ? maxHeight : h)),
               0, 0, cv::INTER_AREA);
    return out;
}

}  // namespace velmora
