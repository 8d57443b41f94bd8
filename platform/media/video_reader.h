#pragma once
// Decodes one video stream of a file into 8-bit BGRA frames in presentation
// order, each with its exact presentation time.
//
// Frame times come from the one definition the whole application shares:
// the decoder's best-effort timestamp in the stream's time base, as an exact
// MediaTime (edit lists applied by the demuxer, discarded packets skipped).
// Analysis, tracking, preview, export and read-back therefore agree on the
// time of every frame, and plans can be looked up by exact time.
//
// Delivered times are numeric and strictly increasing: a frame with no time,
// or one whose time does not advance past the previous delivered frame, is
// skipped and counted in skippedFrames(), never delivered. The decoder hands
// pictures out in display order, so a sound stream loses none of them. Where
// B-frames are stored without composition offsets (the test clip box.mp4),
// every picture after the first is timed by the decode timestamp that brought
// it out, a fixed reorder delay late (0, 0.101, 0.134 ... s: nothing is
// missing at 0.034 or 0.067 s). Whether a stream is timed so is decided once
// from its packets, not from what a decoder started after a seek happens to
// have seen, so a read that starts anywhere gives each picture the full
// read's time. Likewise, where repeated times switch the full read to the
// decode timestamps part-way, a read that starts at a key frame starts with
// the full read's guess as it stood there (found once per file from the
// packets), and skips that key frame where the full read does.
// In a stream stored without composition offsets the last pictures, flushed
// out at the end without a decode timestamp, have no time of their own and
// follow the last delivered one by the frame step; elsewhere a flushed
// picture keeps its time.
//
// A ranged read that finds a picture it fed the decoder for its start never
// came out (a decoder started at an open GOP's last key frame may hold back
// the pictures after it to the end) steps back to an earlier key frame; so
// does one that, delivering, meets a picture of its range that went in and
// never came out while a later one did (or the end came): it decodes again
// from further back and goes on after the last frame it delivered. In
// an HEVC or H.264 stream whose edit list makes the demuxer go back (a later
// edit's lead-in starting at or before packets an earlier one fed), a
// ranged read that would start at or just after the going back starts at an
// earlier key frame, fed in file order for a whole turn of the decoder's
// picture buffer before the demuxer goes back, or at the first packet: only
// such a decoder holds the earlier edit's pictures as the full read's does
// (HEVC refuses the second copies; H.264 after an open GOP's I picture
// builds the next pictures partly from them). A read further on starts at
// its own key frame.
//
// Every decode, from the start or after a seek, begins at a key packet: a
// picture whose references the decoder never had (a seek in MPEG-TS lands on
// any packet) is never delivered, on any codec.
//
// Frames are never rotated: the picture is the stored one; apply
// VideoStreamInfo::transform (see media_orientation.h) where a displayed
// picture is wanted.
//
// Decoding runs on FFmpeg's frame threads and the BGRA conversion on the
// process's worker pool (platform/core/parallel_for.h); a reader is used by one thread at a time (only
// cancel() may come from another).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"
#include "platform/media/yuv_picture.h"

namespace velmora {

enum class VideoReadMode {
    bgra,        // decode and convert every delivered frame to BGRA
    // Decode, but convert no pixels: frames carry times and sizes only. The
    // times are exactly those of a bgra read (a damaged packet that yields
    // no frame is left out here too), so this mode still runs the decoder,
    // on work that decides frame output only: H.264 in MP4, MOV or Matroska
    // then lists about as fast as opening the file; other streams cost a
    // decode without its pixel-only steps. readPacketTimeIndex() is the
    // decode-free approximation.
    timingOnly,
    // Decode every frame's pixels, convert none, and treat any damage as an
    // error: a packet the decoder rejects, a frame it had to conceal or
    // marks corrupt, fails the read with decodeFailed. For reading back a
    // file just written, which must decode cleanly from end to end.
    verify,
    // Decode every frame; an 8-bit planar 4:2:0 frame (yuv420p, yuvj420p)
    // with a chroma siting Yuv420Picture knows comes as its decoder planes
    // (VideoFrame::yuv, no pixel conversion), any other as BGRA.
    yuv420,
};

struct VideoReadOptions {
    VideoReadMode mode = VideoReadMode::bgra;
    // Ranged read. With a start, the first frame delivered is the one
    // displayed at the start (the largest time not after it; the first frame
    // when the start lies before it), even when it lies after the end. With
    // an end, every later frame whose time is not after end + 1e-6 s is
    // delivered. Either may be left out. A ranged read seeks a little before
    // the start and decodes up to it, so every frame carries the same time
    // as in a full read.
    std::optional<MediaTime> rangeStart;
    std::optional<MediaTime> rangeEnd;
    // With a range start: the one frame delivered is the last key frame at
    // or before the start, not the frame shown there. Where the packets tell
    // which key frame that is, it is the only picture decoded and carries its
    // packet's time (in a stream timed by its decode timestamps, a little
    // before the full read's). Where no key frame lies at or before the
    // start (an edit list may hide the first one), the frame shown at the
    // start, as in an exact read. For still pictures.
    bool startAtKeyFrame = false;
    // The video stream with this container track id; the clip's video
    // (MediaProbe::video: never cover art) when absent.
    std::optional<int64_t> trackId;
    // Cancelling it is the same as calling VideoReader::cancel().
    CancelToken cancel;
    // A transport stream is checked for recordings joined end to end by a
    // read of the whole file before the first picture (true), or only around
    // the bytes this read reads (false: the same pictures at the same times,
    // without waiting for the whole file, but a joined file may be read as
    // one recording). For reads that only show the clip (the player,
    // thumbnails); a read whose result is kept checks the whole file.
    bool checkWholeFile = true;
    // Decoder threads (frame threading); 0 picks from the machine's cores.
    // A timing-only read of H.264 in MP4, MOV or Matroska decodes on one.
    int decoderThreads = 0;
};

struct VideoFrame {
    int64_t index = 0;                    // 0, 1, 2 ... among delivered frames of this read
    MediaTime time;                       // presentation time, stream time base
    std::optional<MediaTime> duration;    // the packet's duration when the container gives one (> 0)
    int width = 0;                        // coded size of this frame
    int height = 0;
    bool keyFrame = false;                // a picture a decode can start from (the decoder's key flag)
    // CV_8UC4 BGRA, width x height, colour converted with the stream's matrix
    // and range; rows may be padded (use step). Empty in timing-only and
    // verify modes.
    // The frame owns its pixels; keep or share it as long as needed.
    cv::Mat bgra;
    // In yuv420 mode, the decoder's planes instead of `bgra` (shared with
    // the decoder's buffer, which they keep alive: read only).
    std::optional<Yuv420Picture> yuv;
    double decodeSeconds = 0;             // wall time spent producing this frame (decode + convert)
};

class VideoReader {
public:
    // Opens the file (guarded open), picks the stream and prepares the
    // decoder; with a range start it seeks there. Throws MediaError:
    // fileNotFound, fileUnreadable, unsupportedContainer, invalidMedia,
    // noVideoStream, unsupportedCodec, invalidArgument (range end before
    // start), cancelled (the token was cancelled while the file was opening).
    explicit VideoReader(const std::filesystem::path& path, VideoReadOptions options = {});
    ~VideoReader();
    VideoReader(VideoReader&&) noexcept;
    VideoReader& operator=(VideoReader&&) noexcept;
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const MediaProbe& probe() const;
    const VideoStreamInfo& stream() const;   // the stream being read

    // The next frame, or nullopt at the end of the stream or range and once
    // cancelled. Throws MediaError decodeFailed when decoding cannot go on;
    // damaged packets that the decoder conceals or drops are not errors. A
    // read that meets the end of a file which changed since it was opened,
    // or whose index reaches past its end, throws invalidMedia once every
    // picture decoded up to there is delivered.
    // A reader reads once: after nullopt it stays at the end.
    std::optional<VideoFrame> next();

    // Calls `handler` for every frame until it returns false, the end, or a
    // cancel. Returns the number of frames delivered. Errors as for next();
    // the handler's exceptions pass through.
    int64_t forEach(const std::function<bool(VideoFrame&)>& handler);

    // Safe from any thread, also while next() runs on another: next() then
    // returns nullopt within one frame. Idempotent. Every other member is
    // for the one thread that reads.
    void cancel();
    bool isCancelled() const;

    int64_t deliveredFrames() const;
    // Frames dropped because they had no time or their time did not advance.
    int64_t skippedFrames() const;
    // Pictures the decoder handed out during this read, delivered or not:
    // every pass counts, also those a ranged read decodes while it looks for
    // its start and those of a pass it then steps back from.
    int64_t decodedPictures() const;
    // Packets read, without decoding them, by the demuxers the read opens
    // beside its own to learn how the packets before its start are timed.
    int64_t scannedPackets() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct FrameTiming {
    MediaTime time;
    std::optional<MediaTime> duration;
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameTiming&, const FrameTiming&) = default;
};

// Times (and sizes) of every frame a full read would deliver, without
// converting pixels: the same times as VideoReader in bgra mode. Returns an
// empty list when cancelled before the end (check the token). Throws as
// VideoReader.
std::vector<FrameTiming> readFrameTimings(const std::filesystem::path& path, VideoReadOptions options = {});

}  // namespace velmora
