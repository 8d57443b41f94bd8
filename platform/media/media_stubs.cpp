// Placeholder bodies so that callers can build against the media headers
// while the FFmpeg implementation lands.
#include "platform/media/media_error.h"
#include "platform/media/media_orientation.h"
#include "platform/media/media_probe.h"
#include "platform/media/packet_time_index.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"

namespace velmora {

namespace {
// Because this never returns, functions below that promise a value or a reference can consist of
// this call alone. The internal code is outside the errors the headers list for probeMedia() and
// readPacketTimeIndex(), so a caller that switches on the code can tell it from trouble with the
// movie file.
[[noreturn]] void notYet() { throw MediaError(MediaErrorCode::internal, "media layer not implemented yet"); }
}  // namespace

int PreferredTransform::clockwiseDegrees() const { notYet(); }
// VideoStreamInfo::displayWidth() and displayHeight() call this and so throw too, while
// isIdentity() is inline in the header and still answers.
bool PreferredTransform::swapsWidthAndHeight() const { notYet(); }
const VideoStreamInfo& MediaProbe::requireVideo() const { notYet(); }
const AudioStreamInfo* MediaProbe::audioByTrackId(int64_t) const { notYet(); }
MediaProbe probeMedia(const std::filesystem::path&) { notYet(); }

// Defined ahead of the destructor and the moves, so that Impl is a complete type where their
// defaulted bodies are generated.
struct VideoReader::Impl {};
// A throwing constructor leaves no object behind, so ~VideoReader() does not run after it.
VideoReader::VideoReader(const std::filesystem::path&, VideoReadOptions) { notYet(); }
VideoReader::~VideoReader() = default;
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
const MediaProbe& VideoReader::probe() const { notYet(); }
const VideoStreamInfo& VideoReader::stream() const { notYet(); }
std::optional<VideoFrame> VideoReader::next() { notYet(); }
int64_t VideoReader::forEach(const std::function<bool(VideoFrame&)>&) { notYet(); }
// Cancelling does nothing and raises no state: isCancelled() stays false and both frame counts
// stay 0.
void VideoReader::cancel() {}
bool VideoReader::isCancelled() const { return false; }
int64_t VideoReader::deliveredFrames() const { return 0; }
int64_t VideoReader::skippedFrames() const { return 0; }
std::vector<FrameTiming> readFrameTimings(const std::filesystem::path&, VideoReadOptions) { notYet(); }

std::vector<MediaTime> PacketTimeIndex::presentationOrder() const { notYet(); }
PacketTimeIndex readPacketTimeIndex(const std::filesystem::path&, std::optional<int64_t>, const CancelToken&) { notYet(); }

AacFormat aacFormatFor(int, int) { notYet(); }
struct VideoWriter::Impl {};
// As with the reader, the caller gets the exception here, before any append() or finish().
VideoWriter::VideoWriter(const std::filesystem::path&, VideoWriterSettings) { notYet(); }
VideoWriter::~VideoWriter() = default;
void VideoWriter::append(const cv::Mat&, MediaTime) { notYet(); }
VideoWriteResult VideoWriter::finish() { notYet(); }
void VideoWriter::cancel() {}
int64_t VideoWriter::frameCount() const { return 0; }
const std::filesystem::path& VideoWriter::temporaryPath() const { notYet(); }

cv::Mat applyPreferredTransform(const cv::Mat&, const PreferredTransform&) { notYet(); }
cv::Mat makeThumbnail(const std::filesystem::path&, MediaTime, int, int) { notYet(); }

}  // namespace velmora
