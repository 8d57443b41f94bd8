#pragma once
// Writes BGRA (or ready 4:2:0) frames at caller-given times into an MP4 or
// MOV file with one H.264 or HEVC video track and, optionally, one AAC track
// taken from a source file's audio.
//
// The output is written to a scratch file beside the target (through the
// descriptor that created it) and moved into place only by finish(), after
// it has been flushed to disk. A failure, a cancel, or destroying the writer
// before finish() removes the scratch file; a file already at the target is
// never touched until the rename replaces it.
//
// Every frame lasts until the next one's time (the last one as described at
// VideoWriterSettings::frameDuration), so a file of N frames reads back as N
// frames at exactly the appended times, and the track ends where its last
// frame does.
//
// append() converts the frame to the encoder's YUV on swscale's slice threads
// (the bytes do not depend on the thread count) and hands it to the writer's
// own encoding thread, which runs libx264/libx265 with their frame threads;
// the caller can prepare its next frame while earlier ones are encoded. An
// encoder or disk failure on that thread is reported by a later append() or
// by finish().

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"
#include "platform/media/yuv_picture.h"

namespace velmora {

class ScratchFile;

enum class VideoCodec { h264, hevc };             // libx264; libx265 tagged hvc1
enum class VideoContainer { mp4, mov };

// Audio copied into the output: a source file's audio track over a time
// window, shifted so that `start` becomes output time zero, resampled and
// encoded as AAC (see aacFormatFor).
struct AudioSource {
    std::filesystem::path path;
    std::optional<int64_t> trackId;   // the first audio stream when absent
    MediaTime start;                  // source window [start, end)
    MediaTime end;
};

struct AacFormat {
    int sampleRate = 48000;   // 32000 and 44100 are kept, anything else becomes 48000
    int channels = 2;         // mono stays mono, anything else becomes stereo
    int bitRate = 192000;     // 96 kbit/s mono, 192 kbit/s otherwise
    friend bool operator==(const AacFormat&, const AacFormat&) = default;
};
AacFormat aacFormatFor(int sourceSampleRate, int sourceChannels);

// The colour description of the written track, by FFmpeg's names as
// VideoStreamInfo reports them: what the BGRA frames' values mean, so a
// source's description passed on keeps its colours (an HLG or PQ picture in
// BT.2020 stays one). The frames are converted to YUV with `matrix` and
// `range`. Absent, unknown or unconvertible names: BT.709 primaries,
// transfer and matrix, limited range.
struct VideoColour {
    std::optional<std::string> primaries;   // "bt709", "bt2020", ...
    std::optional<std::string> transfer;    // "bt709", "arib-std-b67", "smpte2084", ...
    std::optional<std::string> matrix;      // "bt709", "bt2020nc", "smpte170m", ...
    std::optional<std::string> range;       // "tv" (limited) or "pc" (full)
    friend bool operator==(const VideoColour&, const VideoColour&) = default;
};
// The stream's description; without a stated matrix, the one a reader
// decodes it with (BT.709 from HD sizes up, BT.601 "smpte170m" below);
// without a stated range, full for the yuvj formats.
VideoColour colourOf(const VideoStreamInfo& stream);

// Whether the stream's decoded frames can go to a writer of this colour as
// they stand (VideoWriter::appendYuv420): 8-bit planar 4:2:0 whose matrix,
// as the reader converts it, and range are the ones the writer writes.
bool writesYuvUnconverted(const VideoStreamInfo& stream, const VideoColour& colour);

struct VideoWriterSettings {
    VideoCodec codec = VideoCodec::h264;
    VideoContainer container = VideoContainer::mp4;
    int width = 0;                            // even, > 0
    int height = 0;                           // even, > 0
    // Frame times are written in units of 1/timeScale s (the muxer may use a
    // multiple of it). A time that is not a whole number of units is rounded
    // to the nearest unit; after rounding, times must still increase.
    int32_t timeScale = 600;
    // How long one frame lasts, when the caller knows (a fixed output rate,
    // or the source's nominal rate). Each frame lasts until the next one;
    // this decides only the last frame's duration, which is otherwise the
    // interval before it (1/30 s for a lone frame), rounded to the nearest
    // unit, at least one. It also gives the encoder the frame rate its rate
    // control plans for (30 fps when absent), which matters for
    // averageBitRate.
    std::optional<MediaTime> frameDuration;
    std::optional<int64_t> averageBitRate;    // bits per second; absent: the encoder's default quality
    // The same frames give the same bytes however busy the machine is.
    // libx264 is repeatable anyway; libx265 then encodes one frame at a
    // time (still on its wavefront threads), because with several frame
    // threads its rate control reads how far the other frames have got, so
    // a requested bit rate comes out some 20% differently under load.
    bool repeatable = false;
    VideoColour colour;
    // Display matrix written into the track; identity when absent.
    std::optional<PreferredTransform> transform;
    std::optional<AudioSource> audio;
    // Cancelling it is the same as calling VideoWriter::cancel().
    CancelToken cancel;
    // The caller's own scratch file (see platform/core/scratch_file.h),
    // written through its descriptor in place of a temporary file of the
    // writer's; the target path then only names the file in errors.
    // finish() leaves committing it to the caller (who checks it first); a
    // failure, a cancel, or destroying the writer before finish() discards
    // it. It must outlive the writer.
    ScratchFile* scratch = nullptr;
};

struct VideoWriteResult {
    std::filesystem::path path;   // the target
    int64_t frameCount = 0;
    MediaTime firstTime;          // as appended
    MediaTime lastTime;
    bool hasAudio = false;
    std::optional<AacFormat> audioFormat;
};

class VideoWriter {
public:
    // Checks the settings, opens the encoder and creates the temporary file;
    // with audio, opens the source audio and starts its own writing thread.
    // Throws MediaError: invalidArgument (size not even and positive,
    // timeScale <= 0, frameDuration not positive, empty audio window),
    // unsupportedCodec, noAudioStream, writeFailed, and the errors of
    // opening the audio source.
    VideoWriter(const std::filesystem::path& target, VideoWriterSettings settings);
    // Without finish(): the same as cancel().
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Encodes one frame, CV_8UC4 BGRA of exactly the configured size (any
    // row stride), at `time`. Times must be numeric and strictly increasing;
    // otherwise invalidTime and the frame is not written (the writer stays
    // usable). The pixels are taken before it returns: the caller may reuse
    // its buffer at once. Waits while the encoder is a few frames behind.
    // Throws encodeFailed / writeFailed (also for an earlier frame that
    // failed on the encoding thread) / cancelled.
    void append(const cv::Mat& bgra, MediaTime time);
    // The same for a picture already in the encoder's format: its planes
    // (luma of exactly the configured size, chroma of half of it, any row
    // strides) are copied as they stand, with no colour conversion, so they
    // must mean what VideoWriterSettings::colour and its range say. Same
    // checks, timing and errors as append().
    void appendYuv420(const Yuv420Picture& picture, MediaTime time);

    // Drains the encoders, waits for the audio, closes the file and renames
    // it onto the target. Throws MediaError (encodeFailed with no frame
    // appended, the audio thread's error, writeFailed, cancelled); on any
    // throw nothing is left behind and an existing target is untouched.
    VideoWriteResult finish();

    // Safe from any thread: stops writing and removes the temporary file.
    // A later append() or finish() throws cancelled. Idempotent.
    void cancel();

    int64_t frameCount() const;
    // The scratch file being written (for diagnostics and tests).
    const std::filesystem::path& temporaryPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
