#include "platform/media/video_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libavutil/opt.h>
}

#include "platform/core/channel.h"
#include "platform/core/scratch_file.h"
#include "platform/media/audio_track_copier.h"
#include "platform/media/bgra_converter.h"
#include "platform/media/ffmpeg_support.h"

namespace velmora {

using namespace media_detail;
namespace fs = std::filesystem;

namespace {

// Pictures converted ahead of the encoder: one being filled by append(), one
// being read by the encoder, one spare so that neither waits for the other.
constexpr int kPicturesInFlight = 3;

// libx264's frame threads and look-ahead for large pictures. Each frame
// thread holds pictures of its own, and the look-ahead holds as many more
// as it looks ahead: left to libx264 (one and a half threads per core, a
// look-ahead of 40), a 1080p export on 16 cores peaked at 1.15 GB
// resident. Fewer threads cost time where the encoder sets the export's
// pace (8 threads: some 1.5 times as long), so large pictures keep the
// encoder's thread count up to 16 and shorten the look-ahead instead, which
// saves most of the memory at no measurable time and only slightly changes
// where the rate control spends its bits (1080p: 770 MB, 4K: 2.3 GB, from
// 1.14 and 3.45 GB). Smaller pictures hold little per thread and keep the
// encoder's own choice.
struct EncoderTuning {
    int threads = 0;     // zero leaves the count to the encoder, for the machine
    int lookahead = -1;  // frames; a negative count leaves the encoder's default
};
constexpr int kMaxEncoderThreads = 16;
constexpr int kLargePictureLookahead = 15;
constexpr int64_t kTunedFromPixels = int64_t{1920} * 1080 * 3 / 4;

// A developer override, "threads:lookahead" (0 and -1 for the encoder's
// own choices), read by export_bench to compare settings in one run.
std::optional<EncoderTuning> tuningOverride() {
    const char* text = std::getenv("VELMORA_ENCODER_TUNING");
    if (!text || !*text) return std::nullopt;
    const std::string_view v(text);
    const auto colon = v.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    EncoderTuning t;
    const auto a = std::from_chars(v.data(), v.data() + colon, t.threads);
    const auto b = std::from_chars(v.data() + colon + 1, v.data() + v.size(), t.lookahead);
    if (a.ec != std::errc{} || a.ptr != v.data() + colon || b.ec != std::errc{} || b.ptr != v.data() + v.size() ||
        t.threads < 0 || t.threads > 64 || t.lookahead < -1 || t.lookahead > 250)
        return std::nullopt;
    return t;
}

EncoderTuning encoderTuning(int width, int height) {
    if (const auto t = tuningOverride()) return *t;
    if (int64_t{width} * height < kTunedFromPixels) return {};
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = cores == 0 ? kMaxEncoderThreads : std::clamp(static_cast<int>(cores * 3 / 2), 1, kMaxEncoderThreads);
    return {threads, kLargePictureLookahead};
}

// The frame rate the encoder plans its bits for when the caller gives no
// nominal frame duration.
constexpr int kAssumedFrameRate = 30;

// The muxer writes through the descriptor that created the scratch file,
// never by reopening its name: a name swapped for a symbolic link in the
// meantime would be followed.
constexpr int kOutputBufferBytes = 1 << 16;

int writeToDescriptor(void* opaque, uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR(EIO);
        done += static_cast<int>(n);
    }
    return done;
}

int64_t seekDescriptor(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

struct OutputContextDeleter {
    void operator()(AVFormatContext* oc) const {
        if (!oc) return;
        if (oc->pb) {
            av_freep(&oc->pb->buffer);
            avio_context_free(&oc->pb);
        }
        avformat_free_context(oc);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

// Completes the timing of encoded packets. Every packet gets the length of
// its frame's presentation slot, from its time to the next frame's time:
// players and demuxers take a track's end from its last sample's duration,
// and without one the last frame is cut off. The encoder reorders frames and
// may emit a packet before the next frame is known, so packets wait here, in
// decode order, until their duration is.
class PacketTiming {
public:
    // Units of the encoder's time base. `nominal`: the last frame's duration
    // when given; `lone`: a single frame's when nothing else tells.
    PacketTiming(std::optional<int64_t> nominal, int64_t lone) : nominal_(nominal), lone_(lone) {}

    // Frames in presentation order, as they go to the encoder.
    void frameQueued(int64_t pts) {
        if (!first_) first_ = pts;
        if (last_) {
            ends_[*last_] = pts;
            previousInterval_ = pts - *last_;
        }
        ends_.emplace(pts, std::nullopt);
        last_ = pts;
    }

    void noMoreFrames() {
        if (!last_) return;
        ends_[*last_] = *last_ + nominal_.value_or(previousInterval_.value_or(lone_));
    }

    void add(PacketPtr packet) { pending_.push_back(std::move(packet)); }

    // The oldest packet, its timing completed, once its duration is known.
    PacketPtr takeReady() {
        if (pending_.empty()) return nullptr;
        AVPacket* p = pending_.front().get();
        const auto it = ends_.find(p->pts);
        if (it == ends_.end()) fail(MediaErrorCode::encodeFailed, "the encoder returned a frame time it was not given");
        if (!it->second) return nullptr;
        p->duration = *it->second - it->first;
        ends_.erase(it);
        checkDecodeTime(p);
        PacketPtr ready = std::move(pending_.front());
        pending_.pop_front();
        return ready;
    }

    bool empty() const { return pending_.empty(); }

private:
    // libx265 leaves the decode times of a stream shorter than its B-frame
    // delay uninitialised (values far off, which the muxer refuses). Such a
    // stream comes out unreordered, so each frame then decodes at its own
    // time. A real decode time lies between the frame's time and the first
    // frame's time minus the encoder's reorder delay (at most the span of
    // the frames it has seen), and increases.
    void checkDecodeTime(AVPacket* p) {
        const int64_t earliest = 2 * *first_ - *last_;
        const bool plausible = p->dts != AV_NOPTS_VALUE && p->dts <= p->pts && p->dts >= earliest &&
                               (!lastDts_ || p->dts > *lastDts_);
        if (!plausible) {
            if (lastDts_ && p->pts <= *lastDts_)
                fail(MediaErrorCode::encodeFailed, "the encoder returned decode times out of order");
            p->dts = p->pts;
        }
        lastDts_ = p->dts;
    }

    std::optional<int64_t> nominal_;
    int64_t lone_;
    std::optional<int64_t> first_, last_;
    std::optional<int64_t> previousInterval_;
    std::optional<int64_t> lastDts_;
    std::map<int64_t, std::optional<int64_t>> ends_;   // frame time -> next frame time
    std::deque<PacketPtr> pending_;
};

// The track's colour description: the given one where FFmpeg knows the
// name (and, for the matrix, swscale can convert with it), else BT.709.
AVColorPrimaries colourPrimaries(const VideoColour& c) {
    const int v = c.primaries ? av_color_primaries_from_name(c.primaries->c_str()) : -1;
    return v > 0 && v != AVCOL_PRI_UNSPECIFIED && v != AVCOL_PRI_RESERVED ? static_cast<AVColorPrimaries>(v)
                                                                          : AVCOL_PRI_BT709;
}
AVColorTransferCharacteristic colourTransfer(const VideoColour& c) {
    const int v = c.transfer ? av_color_transfer_from_name(c.transfer->c_str()) : -1;
    return v > 0 && v != AVCOL_TRC_UNSPECIFIED && v != AVCOL_TRC_RESERVED
               ? static_cast<AVColorTransferCharacteristic>(v)
               : AVCOL_TRC_BT709;
}
AVColorSpace colourMatrix(const VideoColour& c) {
    const int v = c.matrix ? av_color_space_from_name(c.matrix->c_str()) : -1;
    return v > 0 && YuvFromBgraConverter::supportsMatrix(static_cast<AVColorSpace>(v)) ? static_cast<AVColorSpace>(v)
                                                                                       : AVCOL_SPC_BT709;
}

}  // namespace

VideoColour colourOf(const VideoStreamInfo& stream) {
    VideoColour c{stream.colorPrimaries, stream.colorTransfer, stream.colorMatrix, stream.colorRange};
    // A stream that states no matrix is decoded with the usual one for its
    // size (BT.601 below HD): the file says which, so it shows the same.
    if (!c.matrix)
        c.matrix = av_color_space_name(BgraConverter::effectiveMatrix(AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED,
                                                                      stream.codedWidth, stream.codedHeight));
    // The deprecated full-range formats say their range by their name.
    if (!c.range && stream.pixelFormat && stream.pixelFormat->starts_with("yuvj")) c.range = "pc";
    return c;
}

bool writesYuvUnconverted(const VideoStreamInfo& stream, const VideoColour& colour) {
    const bool yuvj = stream.pixelFormat == std::optional<std::string>("yuvj420p");
    if (!yuvj && stream.pixelFormat != std::optional<std::string>("yuv420p")) return false;
    const bool sourceFull = yuvj || stream.colorRange == std::optional<std::string>("pc");
    const bool outputFull = colour.range == std::optional<std::string>("pc");
    if (sourceFull != outputFull) return false;
    const int named = stream.colorMatrix ? av_color_space_from_name(stream.colorMatrix->c_str()) : -1;
    const AVColorSpace decoded = BgraConverter::effectiveMatrix(
        named > 0 ? static_cast<AVColorSpace>(named) : AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED,
        stream.codedWidth, stream.codedHeight);
    return decoded == colourMatrix(colour);
}

struct VideoWriter::Impl {
    fs::path target;
    std::optional<ScratchFile> ownScratch;   // unless the caller gave its own
    ScratchFile* scratch = nullptr;          // the file being written
    int outputFd = -1;                       // its descriptor, read by the muxer's callbacks
    VideoWriterSettings settings;
    StopFlag cancelFlag;   // raised by the caller's token (see the constructor) and by cancel()
    // Wakes the encoding thread and an append() waiting for a picture: on
    // cancel, on clean-up and when the encoding thread fails.
    CancelToken stop = CancelToken::create();

    std::mutex operationMutex;   // held by append/finish/cleanup
    std::mutex muxMutex;         // serializes the muxer between video and audio
    OutputContextPtr output;
    CodecContextPtr encoder;
    AVStream* videoStream = nullptr;
    AVRational encoderTimeBase{1, 600};
    std::unique_ptr<YuvFromBgraConverter> converter;
    std::optional<int64_t> lastTimestamp;
    MediaTime firstTime, lastTime;
    std::atomic<int64_t> count{0};
    bool broken = false;     // a failed encode or write: the file is useless
    bool done = false;       // finished or cleaned up

    // The encoding thread takes converted pictures from `queued` and gives
    // them back through `spare`; `timing` belongs to it.
    Channel<FramePtr> spare;
    Channel<FramePtr> queued;
    std::optional<PacketTiming> timing;
    std::thread videoThread;
    std::mutex videoErrorMutex;
    std::exception_ptr videoError;

    std::unique_ptr<AudioTrackCopier> audio;
    AVStream* audioStream = nullptr;
    std::thread audioThread;
    std::mutex audioErrorMutex;
    std::exception_ptr audioError;

    Impl(const fs::path& t, VideoWriterSettings s) : target(t), settings(std::move(s)) {}

    void writePacket(AVPacket* pkt, AVRational from, AVStream* stream) {
        av_packet_rescale_ts(pkt, from, stream->time_base);
        pkt->stream_index = stream->index;
        std::lock_guard lock(muxMutex);
        const int r = av_interleaved_write_frame(output.get(), pkt);
        if (r < 0) fail(MediaErrorCode::writeFailed, "writing to the output failed", r);
    }

    // Takes what the encoder has ready and writes every packet whose duration is known.
    void drainVideo() {
        while (true) {
            PacketPtr packet = makePacket();
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) fail(MediaErrorCode::encodeFailed, "video encoding failed", r);
            timing->add(std::move(packet));
        }
        while (PacketPtr ready = timing->takeReady()) writePacket(ready.get(), encoderTimeBase, videoStream);
    }

    int64_t unitsOf(const MediaTime& t) const { return timestampFromTime(t, encoderTimeBase, false); }

    void open() {
        quietFfmpegLogging();
        if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
            fail(MediaErrorCode::invalidArgument, "the frame size must be positive and even");
        if (settings.timeScale <= 0) fail(MediaErrorCode::invalidArgument, "the time scale must be positive");
        if (settings.averageBitRate && *settings.averageBitRate <= 0)
            fail(MediaErrorCode::invalidArgument, "the average bit rate must be positive");
        const std::optional<MediaTime>& nominal = settings.frameDuration;
        if (nominal && (!nominal->isNumeric() || !(*nominal > MediaTime::zero())))
            fail(MediaErrorCode::invalidArgument, "the frame duration must be positive");
        if (target.empty() || target.filename().empty()) fail(MediaErrorCode::invalidArgument, "no output file name");
        std::error_code ec;
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        if (!fs::is_directory(dir, ec)) fail(MediaErrorCode::writeFailed, "the output folder does not exist");
        if (fs::is_directory(target, ec)) fail(MediaErrorCode::writeFailed, "the output path is a folder");

        // The audio source is opened first: its errors need no clean-up here.
        if (settings.audio) audio = std::make_unique<AudioTrackCopier>(*settings.audio, cancelFlag.get());

        const char* encoderName = settings.codec == VideoCodec::h264 ? "libx264" : "libx265";
        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
        if (!codec) fail(MediaErrorCode::unsupportedCodec, std::string("no ") + encoderName + " encoder");

        if (settings.scratch) {
            scratch = settings.scratch;
        } else {
            try {
                ownScratch.emplace(target, "partial");
            } catch (const std::system_error& e) {
                fail(MediaErrorCode::writeFailed, "cannot create a temporary file beside the target",
                     AVERROR(e.code().value()));
            }
            scratch = &*ownScratch;
        }
        outputFd = scratch->descriptor();
        if (outputFd < 0) fail(MediaErrorCode::writeFailed, "the output file is no longer open");
        AVFormatContext* oc = nullptr;
        int r = avformat_alloc_output_context2(&oc, nullptr, settings.container == VideoContainer::mp4 ? "mp4" : "mov",
                                               nullptr);
        if (r < 0 || !oc) fail(MediaErrorCode::internal, "cannot set up the muxer", r);
        output.reset(oc);

        encoder.reset(avcodec_alloc_context3(codec));
        if (!encoder) fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
        encoderTimeBase = AVRational{1, settings.timeScale};
        encoder->width = settings.width;
        encoder->height = settings.height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = encoderTimeBase;
        // The encoders' rate control spends its bits per frame at this rate;
        // left to them, they take it from the time base (600 or 90000
        // frames a second), and a requested bit rate comes out many times
        // too low.
        encoder->framerate = AVRational{kAssumedFrameRate, 1};
        if (nominal) {
            AVRational rate{0, 1};
            av_reduce(&rate.num, &rate.den, nominal->timescale(), nominal->value(), INT_MAX);
            if (rate.num > 0 && rate.den > 0) encoder->framerate = rate;
        }
        encoder->sample_aspect_ratio = AVRational{1, 1};
        encoder->color_primaries = colourPrimaries(settings.colour);
        encoder->color_trc = colourTransfer(settings.colour);
        encoder->colorspace = colourMatrix(settings.colour);
        encoder->color_range = settings.colour.range == std::optional<std::string>("pc") ? AVCOL_RANGE_JPEG
                                                                                           : AVCOL_RANGE_MPEG;
        // Frame threads: they keep the output identical to a single-threaded
        // encode's order and need no slices (libx265 runs its own frame
        // threads and pools).
        const EncoderTuning tuning = encoderTuning(settings.width, settings.height);
        encoder->thread_count = tuning.threads;
        encoder->thread_type = FF_THREAD_FRAME;
        if (settings.averageBitRate) encoder->bit_rate = *settings.averageBitRate;
        if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        if (settings.codec == VideoCodec::h264 && tuning.lookahead >= 0)
            av_dict_set_int(&opts, "rc-lookahead", tuning.lookahead, 0);
        if (settings.codec == VideoCodec::hevc)
            av_dict_set(&opts, "x265-params", settings.repeatable ? "log-level=error:frame-threads=1" : "log-level=error",
                        0);
        r = avcodec_open2(encoder.get(), codec, &opts);
        av_dict_free(&opts);
        if (r < 0) fail(MediaErrorCode::unsupportedCodec, std::string("cannot open the ") + encoderName + " encoder", r);

        videoStream = avformat_new_stream(oc, nullptr);
        if (!videoStream) fail(MediaErrorCode::internal, "cannot add the video track", AVERROR(ENOMEM));
        r = avcodec_parameters_from_context(videoStream->codecpar, encoder.get());
        if (r < 0) fail(MediaErrorCode::internal, "cannot describe the video track", r);
        if (settings.codec == VideoCodec::hevc) videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        videoStream->time_base = encoderTimeBase;
        if (settings.transform && !settings.transform->isIdentity()) {
            auto* m = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!m) fail(MediaErrorCode::internal, "cannot store the display matrix", AVERROR(ENOMEM));
            const PreferredTransform& t = *settings.transform;
            const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
            m[0] = fixed(t.a);
            m[1] = fixed(t.b);
            m[2] = 0;
            m[3] = fixed(t.c);
            m[4] = fixed(t.d);
            m[5] = 0;
            m[6] = fixed(t.tx);
            m[7] = fixed(t.ty);
            m[8] = 1 << 30;
        }
        if (audio) audioStream = audio->addStream(oc);

        auto* buffer = static_cast<uint8_t*>(av_malloc(kOutputBufferBytes));
        if (!buffer) fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
        oc->pb = avio_alloc_context(buffer, kOutputBufferBytes, 1, &outputFd, nullptr, writeToDescriptor, seekDescriptor);
        if (!oc->pb) {
            av_free(buffer);
            fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
        }
        // Edit lists count in the movie's time scale: a multiple of the
        // frames' keeps a first frame after zero exactly where it was put.
        AVDictionary* muxOpts = nullptr;
        const int64_t scale = settings.timeScale;
        av_dict_set_int(&muxOpts, "movie_timescale", scale * ((999 + scale) / scale), 0);
        r = avformat_write_header(oc, &muxOpts);
        av_dict_free(&muxOpts);
        if (r < 0) fail(MediaErrorCode::writeFailed, "cannot write the output header", r);

        converter = std::make_unique<YuvFromBgraConverter>(settings.width, settings.height, AV_PIX_FMT_YUV420P,
                                                           encoder->colorspace, 0,
                                                           encoder->color_range == AVCOL_RANGE_JPEG);
        for (int i = 0; i < kPicturesInFlight; ++i) {
            FramePtr picture = makeFrame();
            picture->format = AV_PIX_FMT_YUV420P;
            picture->width = settings.width;
            picture->height = settings.height;
            r = av_frame_get_buffer(picture.get(), 0);
            if (r < 0) fail(MediaErrorCode::internal, "out of memory", r);
            spare.send(std::move(picture));
        }
        const int64_t oneThirtieth = std::max<int64_t>(1, unitsOf(MediaTime(1, 30)));
        std::optional<int64_t> lastDuration;
        if (nominal) lastDuration = std::max<int64_t>(1, unitsOf(*nominal));
        timing.emplace(lastDuration, oneThirtieth);

        videoThread = std::thread([this] { runVideo(); });
        if (audio) audioThread = std::thread([this] { runAudio(); });
    }

    // The encoding thread: encodes and muxes the queued pictures in order;
    // once the queue is closed (finish), drains the encoder.
    void runVideo() {
        try {
            while (std::optional<FramePtr> picture = queued.receive(stop)) {
                timing->frameQueued((*picture)->pts);
                const int r = avcodec_send_frame(encoder.get(), picture->get());
                if (r < 0) fail(MediaErrorCode::encodeFailed, "the encoder refused a frame", r);
                spare.send(std::move(*picture));
                drainVideo();
            }
            if (stop.isCancelled()) return;
            timing->noMoreFrames();
            const int r = avcodec_send_frame(encoder.get(), nullptr);
            if (r < 0) fail(MediaErrorCode::encodeFailed, "cannot drain the video encoder", r);
            drainVideo();
            if (!timing->empty()) fail(MediaErrorCode::internal, "encoded frames were left without a duration");
        } catch (...) {
            {
                std::lock_guard lock(videoErrorMutex);
                videoError = std::current_exception();
            }
            stop.cancel();
        }
    }

    void runAudio() {
        try {
            audio->run([this](AVPacket* pkt, AVRational tb) { writePacket(pkt, tb, audioStream); });
        } catch (...) {
            std::lock_guard lock(audioErrorMutex);
            audioError = std::current_exception();
        }
    }

    void joinThreads() {
        if (videoThread.joinable()) videoThread.join();
        if (audioThread.joinable()) audioThread.join();
    }

    void rethrowThreadError(std::mutex& m, const std::exception_ptr& error) {
        std::lock_guard lock(m);
        if (error) std::rethrow_exception(error);
    }

    // Stops everything and removes the file being written. Caller holds operationMutex.
    void cleanUp() {
        if (done) return;
        done = true;
        cancelFlag.raise();
        stop.cancel();
        joinThreads();
        encoder.reset();
        output.reset();
        if (scratch) scratch->discard();
    }

    void checkUsable() {
        if (cancelFlag.isRaised()) {
            cleanUp();
            fail(MediaErrorCode::cancelled, "the write was cancelled");
        }
        if (broken) fail(MediaErrorCode::writeFailed, "the writer failed earlier");
        if (done) fail(MediaErrorCode::writeFailed, "the writer has already finished");
        try {
            rethrowThreadError(videoErrorMutex, videoError);
        } catch (...) {
            broken = true;
            cleanUp();
            throw;
        }
    }

    void append(const cv::Mat& bgra, MediaTime time) {
        std::lock_guard lock(operationMutex);
        checkUsable();
        if (bgra.type() != CV_8UC4 || bgra.cols != settings.width || bgra.rows != settings.height)
            fail(MediaErrorCode::invalidArgument, "the frame is not BGRA of the configured size");
        appendPicture(time, [&](AVFrame* picture) { converter->convert(bgra, picture); });
    }

    void appendYuv420(const Yuv420Picture& yuv, MediaTime time) {
        std::lock_guard lock(operationMutex);
        checkUsable();
        const auto plane = [](const cv::Mat& m, int cols, int rows) {
            return m.type() == CV_8UC1 && m.cols == cols && m.rows == rows;
        };
        if (!plane(yuv.y, settings.width, settings.height) || !plane(yuv.u, settings.width / 2, settings.height / 2) ||
            !plane(yuv.v, settings.width / 2, settings.height / 2))
            fail(MediaErrorCode::invalidArgument, "the frame is not 4:2:0 YUV of the configured size");
        appendPicture(time, [&](AVFrame* picture) {
            const cv::Mat* planes[3] = {&yuv.y, &yuv.u, &yuv.v};
            for (int p = 0; p < 3; ++p) {
                const cv::Mat& m = *planes[p];
                cv::Mat into(m.rows, m.cols, CV_8UC1, picture->data[p], static_cast<size_t>(picture->linesize[p]));
                m.copyTo(into);
            }
        });
    }

    // Checks the time, fills a spare encoder picture and queues it.
    // Caller holds operationMutex and has checked the picture.
    template <class Fill>
    void appendPicture(MediaTime time, Fill&& fill) {
        if (!time.isNumeric()) fail(MediaErrorCode::invalidTime, "the frame time is not numeric");
        const int64_t ts = unitsOf(time);
        if (lastTimestamp && ts <= *lastTimestamp)
            fail(MediaErrorCode::invalidTime, "frame times must increase strictly");
        try {
            std::optional<FramePtr> picture = spare.receive(stop);
            if (!picture) {
                checkUsable();   // cancelled, or the encoding thread failed
                fail(MediaErrorCode::internal, "the encoder stopped");
            }
            const int r = av_frame_make_writable(picture->get());
            if (r < 0) fail(MediaErrorCode::internal, "out of memory", r);
            // Filled before returning: the caller may reuse its buffer at once.
            fill(picture->get());
            (*picture)->pts = ts;
            queued.send(std::move(*picture));
        } catch (...) {
            broken = true;
            cleanUp();
            throw;
        }
        if (count == 0) firstTime = time;
        lastTime = time;
        lastTimestamp = ts;
        ++count;
        if (cancelFlag.isRaised()) cleanUp();
    }

    VideoWriteResult finish() {
        std::lock_guard lock(operationMutex);
        checkUsable();
        try {
            if (count == 0) fail(MediaErrorCode::encodeFailed, "no frame was written");
            queued.close();
            joinThreads();
            if (cancelFlag.isRaised()) fail(MediaErrorCode::cancelled, "the write was cancelled");
            rethrowThreadError(videoErrorMutex, videoError);
            rethrowThreadError(audioErrorMutex, audioError);
            int r = av_write_trailer(output.get());
            if (r < 0) fail(MediaErrorCode::writeFailed, "cannot finish the output file", r);
            avio_flush(output->pb);
            if (output->pb->error < 0) fail(MediaErrorCode::writeFailed, "cannot write the output file", output->pb->error);
            if (ownScratch) {
                try {
                    ownScratch->commit(ScratchFile::Commit::replaceTarget);
                } catch (const std::system_error& e) {
                    fail(MediaErrorCode::writeFailed, "cannot move the finished file into place",
                         AVERROR(e.code().value()));
                }
            }
        } catch (...) {
            broken = true;
            cleanUp();
            throw;
        }
        done = true;
        encoder.reset();
        output.reset();
        VideoWriteResult result;
        result.path = target;
        result.frameCount = count;
        result.firstTime = firstTime;
        result.lastTime = lastTime;
        result.hasAudio = audio != nullptr;
        if (audio) result.audioFormat = audio->format();
        return result;
    }

    void cancel() {
        cancelFlag.raise();
        // Wakes an append() waiting for a picture and the encoding thread.
        stop.cancel();
        // An append or finish running on another thread cleans up itself
        // when it sees the flag; otherwise clean up now.
        std::unique_lock lock(operationMutex, std::try_to_lock);
        if (lock.owns_lock()) cleanUp();
    }
};

VideoWriter::VideoWriter(const fs::path& target, VideoWriterSettings settings)
    : impl_(std::make_unique<Impl>(target, std::move(settings))) {
    try {
        impl_->open();
    } catch (...) {
        std::lock_guard lock(impl_->operationMutex);
        impl_->cleanUp();
        throw;
    }
    impl_->cancelFlag.follow(impl_->settings.cancel, [impl = impl_.get()] { impl->cancel(); });
}

VideoWriter::~VideoWriter() {
    if (!impl_) return;
    impl_->cancelFlag.stopFollowing();
    std::lock_guard lock(impl_->operationMutex);
    impl_->cleanUp();
}

void VideoWriter::append(const cv::Mat& bgra, MediaTime time) { impl_->append(bgra, time); }
void VideoWriter::appendYuv420(const Yuv420Picture& picture, MediaTime time) { impl_->appendYuv420(picture, time); }
VideoWriteResult VideoWriter::finish() { return impl_->finish(); }
void VideoWriter::cancel() { impl_->cancel(); }
int64_t VideoWriter::frameCount() const { return impl_->count.load(); }
const fs::path& VideoWriter::temporaryPath() const {
    static const fs::path none;
    return impl_->scratch ? impl_->scratch->path() : none;
}

}  // namespace velmora
