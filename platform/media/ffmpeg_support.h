#pragma once
// FFmpeg plumbing shared by the media layer's sources. Private to
// platform/media: public headers never include it, so callers need no
// FFmpeg headers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/core/media_time.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"

namespace velmora::media_detail {

struct PesTimeMend;
struct TransportStreamTimes;
struct VideoPid;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

FramePtr makeFrame();
PacketPtr makePacket();

[[noreturn]] void fail(MediaErrorCode code, std::string message, int ffmpegCode = 0);
MediaError joinedRecordingsError();

// The one definition of a frame or packet time: a timestamp in the stream's
// time base as an exact rational time; the invalid time for AV_NOPTS_VALUE.
// Every time the layer hands out is built here, never through seconds.
MediaTime timeFromTimestamp(int64_t ts, AVRational timeBase);
// A frame's presentation time: its best-effort timestamp.
MediaTime framePresentationTime(const AVFrame* frame, AVRational timeBase);

// The best-effort timestamp of video frames as FFmpeg's decoder forms it
// (its packet's presentation timestamp, or the decode timestamp that brought
// it out once presentation timestamps have gone backwards more often than
// decode timestamps), with its history held here instead of in the decoder.
// A decoder that starts after a seek has seen none of the reordering the
// full read saw before that point; a stream known to need the decode
// timestamps starts with one backward step counted (seedReordered); any
// other starts with a copy of the full read's guess at that point, so a read
// that starts anywhere times every picture as the full read does.
class VideoTimestampGuess {
public:
    void reset();
    void seedReordered();
    int64_t next(int64_t pts, int64_t dts);
    // The guess now takes the decode timestamp where a picture has one.
    bool usesDecodeTimes() const { return faultyPts_ > faultyDts_; }
    // What it has counted, without the timestamps it last saw: the guess of
    // a read that starts where nothing before counts as faulty any more.
    VideoTimestampGuess countsOnly() const {
        VideoTimestampGuess g = *this;
        g.lastPts_ = g.lastDts_ = INT64_MIN;
        return g;
    }

private:
    int64_t faultyPts_ = 0;
    int64_t faultyDts_ = 0;
    int64_t lastPts_ = INT64_MIN;
    int64_t lastDts_ = INT64_MIN;
};
// The timestamp in `timeBase` for a time: rounded down when `roundDown`,
// else to the nearest. Saturates instead of overflowing.
int64_t timestampFromTime(const MediaTime& time, AVRational timeBase, bool roundDown);

// Which file a descriptor reads: the same identity means the same bytes,
// as far as the file system can tell (a rewrite changes its size or time).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A demuxer on a local file, opened the one guarded way: the path is opened
// once and must be a regular file, checked on that descriptor, which is then
// the one read (a FIFO or device put in its place meanwhile is refused, never
// read and never waited on); the container must be one of the movie formats
// below; and the demuxer can open nothing else (no nested inputs, no
// external references, no network). A name such as "concat:a.mp4" stays a
// file name.
//
// A transport stream's times are checked for recordings joined end to end
// and for damaged times (see transport_stream_scan.h) by a read of the whole
// file before the demuxer reads anything, unless the file is opened to show
// it only (`TimesCheck::nearReads`): then only the stretch around each read
// is checked, and the whole file only where such a stretch does not show
// times that go on from each other. Such an opening gives the same pictures
// at the same times, but may read a joined file as one recording: whatever
// keeps a result (a description, tracking, an export) opens the file
// checked whole.
enum class TimesCheck { wholeFile, nearReads };

class InputFile {
public:
    // `interrupt` (may be null) aborts the opening when it becomes true.
    // Once open, a read is never cut short: an interrupted read hands the
    // demuxer's parser the part of a packet read so far (which it reports as
    // a damaged picture), so callers check their flag between packets.
    InputFile(const std::filesystem::path& path, const std::atomic<bool>* interrupt,
              TimesCheck check = TimesCheck::wholeFile);
    // The file an opening checked: its descriptor, closed with the last
    // demuxer (or holder) that reads it.
    struct Descriptor {
        int fd = -1;
        FileIdentity identity;
        std::string extension;   // of the path, for recognizing the container
        ~Descriptor();
    };
    // Another demuxer on the file `file` is, from its first byte, read
    // through that descriptor: the path is not opened again, so whatever has
    // been put there since is never read.
    InputFile(std::shared_ptr<const Descriptor> file, const std::atomic<bool>* interrupt,
              TimesCheck check = TimesCheck::wholeFile);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::shared_ptr<const Descriptor>& descriptor() const { return file_; }
    AVFormatContext* ctx() const { return ctx_.get(); }
    // The size when it was opened.
    int64_t fileSize() const { return identity_.size; }
    const FileIdentity& identity() const { return identity_; }
    // The file's size or modification time is no longer what it was at
    // opening (it was cut short or written to while it was read).
    bool changedSinceOpened() const;
    // A read after the opening (TimesCheck::nearReads) found the file to be
    // recordings joined end to end, and failed.
    bool foundJoinedRecordings() const { return joined_; }

private:
    struct IoDeleter {
        void operator()(AVIOContext* io) const;
    };
    struct FormatDeleter {
        void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
    };
    static int interrupted(void* self);
    static int readBytes(void* self, uint8_t* buffer, int size);
    static int64_t seekBytes(void* self, int64_t offset, int whence);
    void openDescriptor(const std::filesystem::path& path);
    void openDemuxer();
    // True when the file's damaged times were found only now: the demuxer
    // then opens again, so that it reads them mended from the first byte.
    bool refuseJoinedRecordings();
    // True when the video tracks that state neither their length nor their
    // frame count had their packets counted only now: the demuxer then opens
    // again from the first byte. A track found to hold one packet is marked
    // as holding one picture (see isCoverPicture).
    bool countUnstatedPictures();
    // What the scan of the whole file finds (kept per file); null when it
    // was interrupted.
    std::shared_ptr<const TransportStreamTimes> wholeFileTimes(const std::vector<VideoPid>& videos);
    // With TimesCheck::nearReads: whether the bytes [from, to) need no mend
    // but those the stretch around them shows (then kept in nearMends_) and
    // hold no restart.
    bool timesGoOnNear(int64_t from, int64_t to);
    // How many of nearMends_ fall in the bytes the opening read.
    size_t openingMends() const;
    // Before the demuxer gets the bytes [from, to) of an open file: 0, or
    // the error its read fails with (the file is joined recordings, or the
    // check was cancelled).
    int timesReadyFor(int64_t from, int64_t to);

    // Declared in the order they are made, so they are released in reverse.
    std::shared_ptr<const Descriptor> file_;
    std::unique_ptr<AVIOContext, IoDeleter> io_;
    std::unique_ptr<AVFormatContext, FormatDeleter> ctx_;
    FileIdentity identity_;
    const std::atomic<bool>* interrupt_ = nullptr;
    bool opening_ = true;   // only the opening may be interrupted
    int64_t position_ = 0;    // where this demuxer reads the file next
    // A transport stream's damaged times, mended in what the demuxer reads.
    std::shared_ptr<const TransportStreamTimes> mends_;
    // Until the whole file is checked (TimesCheck::nearReads): the damaged
    // times the stretches checked so far showed.
    std::shared_ptr<const std::vector<PesTimeMend>> nearMends_;
    // Packets of the tracks countUnstatedPictures() counted, by stream index.
    std::map<int, int> counted_;
    TimesCheck check_ = TimesCheck::wholeFile;
    // With TimesCheck::nearReads: the video streams' packet ids and reorder
    // delays, once the opening found them (empty: nothing to check); the
    // bytes the opening read before that; the stretch last found to go on.
    std::vector<std::pair<int, int>> videoPids_;
    std::vector<std::pair<int64_t, int64_t>> openingReads_;
    std::pair<int64_t, int64_t> goesOn_{0, 0};
    bool wholeChecked_ = false;   // the scan of the whole file is known
    bool joined_ = false;         // it found a restart after the opening
};

// Lowers FFmpeg's own console logging to errors, once per process: encoder
// statistics and probe chatter are noise in an application.
void quietFfmpegLogging();

// True when the stream's sample index points at data past the end of the
// file: a truncated file whose index survived. Checked at end of demuxing.
bool indexReachesPastEnd(const AVStream* stream, int64_t fileSize);

// Why a read of `stream` that met the end of the file ended early, if it
// did: the file changed since it was opened, its sample index points past
// its end (truncated before it was opened), or it turned out to be
// recordings joined end to end. A read that ends without
// saying so would pass a cut-short source off as a whole one.
std::optional<MediaError> earlyEndOfFile(const InputFile& input, const AVStream* stream);

// The demuxers a source may be read with (FFmpeg's short names).
bool isAllowedContainer(const AVInputFormat* format);

MediaProbe describeInput(const InputFile& input);
VideoStreamInfo describeVideoStream(const AVStream* stream);
AudioStreamInfo describeAudioStream(const AVStream* stream);
bool isVideoStream(const AVStream* stream);
// The container's track id (MP4/MOV track ID, MPEG-TS PID); for containers
// that keep none (Matroska and AVI as FFmpeg reads them) the 1-based
// position of the stream.
int64_t trackIdOf(const AVStream* stream);

// A cover picture kept as a plain video track: one the file states to hold
// a single picture (a frame count of one, or a length of at most one frame
// at its rate), or, where it states neither, that holds one packet, beside
// a video track that holds more. Matroska keeps no attached-picture mark,
// and ffmpeg's documented way of adding cover art there leaves neither
// track marked default (and a Matroska file written as a stream states no
// track's length), so this is all that tells the cover from the clip's video.
bool isCoverPicture(const AVFormatContext* ctx, const AVStream* stream);
// The clip's video, when no track is asked for: the first video stream
// that is neither an attached picture nor a cover picture and is marked as
// a default track, else the first that is neither. Null when there is none.
AVStream* clipVideoStream(const AVFormatContext* ctx);
// The video stream to read: the one with `trackId`, else clipVideoStream().
// Throws noVideoStream.
AVStream* chooseVideoStream(AVFormatContext* ctx, std::optional<int64_t> trackId);

// The picture types of a stream's packets, as the codec's parser reads them
// from each whole packet (no decode), for telling a stream that reorders
// its pictures from one that only may.
class PictureTypes {
public:
    explicit PictureTypes(const AVCodecParameters* par);
    ~PictureTypes();
    PictureTypes(const PictureTypes&) = delete;
    PictureTypes& operator=(const PictureTypes&) = delete;
    void note(const AVPacket* packet);
    // The parser typed the packets noted and none was a B picture.
    bool noneBidirectional() const { return typed_ && !bidirectional_; }

private:
    AVCodecParserContext* parser_ = nullptr;
    CodecContextPtr context_;
    bool typed_ = false;
    bool bidirectional_ = false;
};

// What the decoded pictures are for. A timing-only decoder skips work that
// only shapes pixels (for H.264 the loop filter and error concealment):
// which frames come out, in which order and with which timestamps stays
// exactly as with pictures.
// A verifying decoder decodes pictures and reports every damage it finds
// (bitstream, buffer and checksum errors end decoding with an error).
enum class DecoderUse { pictures, timingOnly, verification };

// A decoder for the stream, opened. Throws unsupportedCodec / internal.
CodecContextPtr openDecoder(const AVStream* stream, int threads, bool frameThreads,
                            DecoderUse use = DecoderUse::pictures);

// Frame buffers for a single-threaded decoder whose pictures nobody looks
// at: laid out as FFmpeg's default buffers, but from pools that do not clear
// them. A decoder fed cut-short slices (below) writes a few macroblocks per
// picture, so most pages of these buffers are never touched, while clearing
// whole pictures would cost more than that decoding. Must outlive the decoder
// it is attached to (frames may outlive both).
class UnclearedFramePools {
public:
    UnclearedFramePools() = default;
    ~UnclearedFramePools();
    UnclearedFramePools(const UnclearedFramePools&) = delete;
    UnclearedFramePools& operator=(const UnclearedFramePools&) = delete;
    void attach(AVCodecContext* decoder);

private:
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    int prepare(AVCodecContext* decoder, const AVFrame* frame);
    void release();
    int format_ = -1;
    int width_ = 0;
    int height_ = 0;
    int linesize_[4] = {};
    AVBufferPool* pools_[4] = {};
};

}  // namespace velmora::media_detail
