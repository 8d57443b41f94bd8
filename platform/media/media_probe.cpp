#include "platform/media/media_probe.h"

#include <cmath>

#include "platform/media/ffmpeg_support.h"

namespace velmora {

int PreferredTransform::clockwiseDegrees() const {
    const double degrees = std::atan2(b, a) * 180.0 / M_PI;
    if (!std::isfinite(degrees)) return 0;
    long whole = std::lround(degrees) % 360;
    if (whole < 0) whole += 360;
    return static_cast<int>(whole);
}

bool PreferredTransform::swapsWidthAndHeight() const {
    const int deg = clockwiseDegrees();
    return (deg >= 45 && deg <= 134) || (deg >= 225 && deg <= 314);
}

const VideoStreamInfo& MediaProbe::requireVideo() const {
    if (!video) media_detail::fail(MediaErrorCode::noVideoStream, "the file has no video track");
    return *video;
}

const AudioStreamInfo* MediaProbe::audioByTrackId(int64_t trackId) const {
    for (const AudioStreamInfo& a : audio)
        if (a.trackId == trackId) return &a;
    return nullptr;
}

MediaProbe probeMedia(const std::filesystem::path& path) {
    media_detail::InputFile input(path, nullptr);
    return media_detail::describeInput(input);
}

}  // namespace velmora
