#pragma once
// What a movie file holds, read from its headers without decoding pictures.
//
// Opening goes through the layer's one guarded open: local files only, a
// fixed list of movie containers (MOV/MP4/M4V/3GP, Matroska/WebM, AVI,
// MPEG-TS). A playlist or concat list renamed to .mp4 is refused and never
// makes the demuxer open another file or the network.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/media_time.h"

namespace velmora {

// An exact rational number as FFmpeg keeps it (frame rates, time bases, aspect).
struct MediaRational {
    int num = 0;
    int den = 1;
    double value() const { return den != 0 ? double(num) / double(den) : 0.0; }
    friend bool operator==(const MediaRational&, const MediaRational&) = default;
};

// The display transform of a video track in the field order of a 2-D affine
// transform: a displayed point is (a*x + c*y + tx, b*x + d*y + ty) for a
// stored point (x, y), y pointing down. It is the stream's display matrix
// taken over unchanged (identity when the file has none).
//
// Angles: atan2(b, a) is the clockwise turn on screen. FFmpeg's rotation
// helper reports the counter-clockwise angle, so a stream that ffprobe calls
// "rotation=90" has (a, b, c, d) = (0, -1, 1, 0), a clockwise turn of 270.
struct PreferredTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool isIdentity() const { return *this == PreferredTransform{}; }
    // atan2(b, a) in whole degrees (rounded), normalized to [0, 360).
    int clockwiseDegrees() const;
    // True for 90 and 270 degree turns (45..134 and 225..314 after rounding),
    // where the displayed width is the stored height.
    bool swapsWidthAndHeight() const;
    friend bool operator==(const PreferredTransform&, const PreferredTransform&) = default;
};

struct VideoStreamInfo {
    int streamIndex = -1;           // FFmpeg's stream index in the container
    // The container's own track id (MP4/MOV track ID, MPEG-TS PID); for
    // containers without one (Matroska, AVI) the 1-based stream position.
    int64_t trackId = 0;
    std::string codecName;          // FFmpeg's short codec name: "h264", "hevc", "mpeg4", "cinepak", ...
    std::string codecLongName;      // FFmpeg's descriptive name, e.g. "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"
    // Four-character code with its first character in the most significant
    // byte ('avc1' is 0x61766331). From the file when it stores one (MP4/MOV
    // sample entry, AVI fourcc), otherwise the MOV code of the codec; absent
    // when there is neither.
    std::optional<uint32_t> fourCC;
    bool fourCCFromFile = false;
    std::optional<std::string> profile;   // FFmpeg's profile name: "High", "Main 10", ...
    std::optional<int> level;             // codec level as coded (H.264 level 4.0 is 40, HEVC level 4 is 120)

    int codedWidth = 0;             // stored picture size, the size of decoded frames
    int codedHeight = 0;
    PreferredTransform transform;
    bool hasDisplayMatrix = false;
    // Coded size after the transform: width and height exchanged for quarter turns.
    int displayWidth() const { return transform.swapsWidthAndHeight() ? codedHeight : codedWidth; }
    int displayHeight() const { return transform.swapsWidthAndHeight() ? codedWidth : codedHeight; }

    // The average frame rate, else the stream's real base rate; absent when
    // both are zero or invalid.
    std::optional<MediaRational> nominalFrameRate;
    std::optional<double> nominalFrameRateValue() const {
        if (!nominalFrameRate) return std::nullopt;
        return nominalFrameRate->value();
    }
    // Bits per second: as the container states it, else estimated from the
    // sizes of the stream's packets over their time span.
    std::optional<int64_t> bitRate;

    // Colour facts by FFmpeg's names (av_color_*_name); absent when unspecified.
    std::optional<std::string> colorPrimaries;   // "bt709", "bt2020", "smpte432", ...
    std::optional<std::string> colorTransfer;    // "bt709", "arib-std-b67" (HLG), "smpte2084" (PQ), "iec61966-2-1" (sRGB), ...
    std::optional<std::string> colorMatrix;      // "bt709", "bt2020nc", "smpte170m", "bt470bg", ...
    std::optional<std::string> colorRange;       // "tv" (limited) or "pc" (full)
    std::optional<std::string> pixelFormat;      // FFmpeg's pixel format name: "yuv420p", "yuv420p10le", ...
    std::optional<int> bitDepth;                 // bits per component of the first component
    std::optional<std::string> chromaSubsampling;  // "4:2:0", "4:2:2", "4:4:4" (or "4:1:1", "4:4:0"); absent for RGB/gray
    std::optional<MediaRational> pixelAspectRatio; // horizontal : vertical spacing, when the file states it

    MediaRational timeBase;                       // unit of the stream's timestamps
    std::optional<MediaTime> startTime;           // first presentation time, when known
    std::optional<MediaTime> duration;            // stream duration, when known
    std::optional<int64_t> frameCountHint;        // frame count the container claims; not a promise
    // Where the stored pictures end, when the file is cut short: the time of
    // the first sample its index lists whose bytes are not all in the file.
    // Absent when every indexed sample is there (or there is no index).
    // A copy cut off mid-way keeps its header's duration; this is what decodes.
    std::optional<MediaTime> storedEnd;
    // The end of the stream's last packet (its time plus its duration), when
    // the probe read the packets (to estimate a bit rate the file does not
    // state); where a container states no stream length (Matroska), this is it.
    std::optional<MediaTime> packetEnd;
};

struct AudioStreamInfo {
    int streamIndex = -1;
    int64_t trackId = 0;
    std::string codecName;          // "aac", "mp3", "ac3", "pcm_s16le", ...
    std::string codecLongName;
    std::optional<uint32_t> fourCC; // as for video ('mp4a' for AAC in MP4/MOV)
    bool fourCCFromFile = false;
    std::optional<std::string> profile;   // "LC", "HE-AAC", ...
    int sampleRate = 0;             // Hz, 0 when unknown
    int channels = 0;               // 0 when unknown
    std::string channelLayout;      // FFmpeg's layout text: "mono", "stereo", "5.1(side)", ...
    std::optional<int64_t> bitRate;       // as for video: stated, else estimated from packets
    MediaRational timeBase;
    std::optional<MediaTime> startTime;
    std::optional<MediaTime> duration;
};

struct MediaProbe {
    std::string containerName;      // FFmpeg's demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2", "avi", "matroska,webm"
    std::string containerLongName;
    std::optional<MediaTime> duration;   // of the whole file, in microseconds (timescale 1000000)
    std::optional<int64_t> bitRate;      // of the whole file, bits per second
    int64_t fileSize = 0;                // bytes

    // The clip's video: the first video stream that is not cover art (an
    // attached picture, or a one-picture track beside one that holds more),
    // a default track before one that is not.
    std::optional<VideoStreamInfo> video;
    int videoStreamCount = 0;            // video streams other than cover art
    std::vector<AudioStreamInfo> audio;  // in container order

    // The video stream, or MediaError noVideoStream.
    const VideoStreamInfo& requireVideo() const;
    // The audio stream with this track id; nullptr when there is none.
    const AudioStreamInfo* audioByTrackId(int64_t trackId) const;
};

// Opens the file through the guarded open and reads its stream facts. Reads
// packets only where the container needs that to learn its streams, and,
// when a stream's header states no bit rate, the packets (not decoded) to
// estimate it.
// Throws MediaError (fileNotFound, fileUnreadable, unsupportedContainer,
// invalidMedia). A file without video is not an error here: `video` is absent.
MediaProbe probeMedia(const std::filesystem::path& path);
// The same description without waiting for a read of a whole transport
// stream: its times are checked around what the probe reads (see
// VideoReadOptions::checkWholeFile), which gives the same description, but
// recordings joined end to end after that may be described as one. For
// showing a clip at once; checkWholeRecording() tells the rest.
MediaProbe probeMediaToShow(const std::filesystem::path& path);
// Throws MediaError joinedRecordings for recordings joined end to end, as
// probeMedia would; reads a transport stream whole (once per file and
// process: a read checked whole after it reads it no more). Throws the
// probe's other errors too.
void checkWholeRecording(const std::filesystem::path& path);

// A clip's time line: where its first picture lies in the stored times and
// where its last picture ends. The player, the reader, tracking and export
// name frames by their stored times; a time shown to the user counts from
// the first picture (shown = stored - start), so a clip whose stored times
// begin at 1.4 s or 100 s (MPEG-TS, an MP4 with an empty first edit) reads
// 00:00:00.000 at its first picture, as every other clip does.
struct ClipTimeLine {
    double startSeconds = 0;    // stored time of the first picture
    double lengthSeconds = 0;   // from the first picture to the end of the last, > 0
    double endSeconds() const { return startSeconds + lengthSeconds; }
    friend bool operator==(const ClipTimeLine&, const ClipTimeLine&) = default;
};

// The one rule for every place that needs a clip's time line (import, the
// media description, the tracking reader, the batch's whole-clip range):
// it starts at the video stream's start time (0 when unknown) and ends at
// the latest end any source states (the stream's start plus its length,
// the end of its last packet when the probe read them, the file's length,
// counted from the start in MPEG-TS and from 0 elsewhere), cut to where the
// stored pictures end when the file is cut short; nothing unless the length
// is positive and every figure finite.
std::optional<ClipTimeLine> clipTimeLine(const MediaProbe& probe);
// The time line's length in seconds.
std::optional<double> clipDurationSeconds(const MediaProbe& probe);

}  // namespace velmora
