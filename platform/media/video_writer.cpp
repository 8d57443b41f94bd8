#include "platform/media/video_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <random>
#include <thread>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include "platform/media/audio_track_copier.h"
#include "platform/media/ffmpeg_support.h"

namespace velmora {

using namespace media_detail;
namespace fs = std::filesystem;

namespace {

struct OutputContextDeleter {
    void operator()(AVFormatContext* oc) const {
        if (!oc) return;
        if (oc->pb) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

// A fresh name beside the target, created exclusively so that no other
// file is ever overwritten.
fs::path createTemporaryBeside(const fs::path& target) {
    std::random_device rd;
    std::mt19937_64 rng((uint64_t(rd()) << 32) ^ rd());
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[17];
        const uint64_t v = rng();
        for (int i = 0; i < 16; ++i) suffix[i] = "0123456789abcdef"[(v >> (4 * i)) & 0xf];
        suffix[16] = 0;
        fs::path candidate = dir / ("." + target.filename().string() + "." + suffix + ".partial");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) break;
    }
    fail(MediaErrorCode::writeFailed, "cannot create a temporary file beside the target");
}

}  // namespace

struct VideoWriter::Impl {
    fs::path target;
    fs::path temporary;
    VideoWriterSettings settings;
    std::atomic<bool> cancelFlag{false};
    CancelRegistration registration;

    std::mutex operationMutex;   // held by append/finish/cleanup
    std::mutex muxMutex;         // serializes the muxer between video and audio
    OutputContextPtr output;
    CodecContextPtr encoder;
    AVStream* videoStream = nullptr;
    SwsPtr sws;
    FramePtr yuv = makeFrame();
    PacketPtr packet = makePacket();
    AVRational encoderTimeBase{1, 600};
    std::optional<int64_t> lastTimestamp;
    MediaTime firstTime, lastTime;
    std::atomic<int64_t> count{0};
    bool broken = false;     // a failed encode or write: the file is useless
    bool done = false;       // finished or cleaned up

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

    void drainVideo() {
        while (true) {
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) fail(MediaErrorCode::encodeFailed, "video encoding failed", r);
            writePacket(packet.get(), encoderTimeBase, videoStream);
        }
    }

    void open() {
        quietFfmpegLogging();
        if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
            fail(MediaErrorCode::invalidArgument, "the frame size must be positive and even");
        if (settings.timeScale <= 0) fail(MediaErrorCode::invalidArgument, "the time scale must be positive");
        if (settings.averageBitRate && *settings.averageBitRate <= 0)
            fail(MediaErrorCode::invalidArgument, "the average bit rate must be positive");
        if (target.empty() || target.filename().empty()) fail(MediaErrorCode::invalidArgument, "no output file name");
        std::error_code ec;
        const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
        if (!fs::is_directory(dir, ec)) fail(MediaErrorCode::writeFailed, "the output folder does not exist");
        if (fs::is_directory(target, ec)) fail(MediaErrorCode::writeFailed, "the output path is a folder");

        // The audio source is opened first: its errors need no clean-up here.
        if (settings.audio) audio = std::make_unique<AudioTrackCopier>(*settings.audio, &cancelFlag);

        const char* encoderName = settings.codec == VideoCodec::h264 ? "libx264" : "libx265";
        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
        if (!codec) fail(MediaErrorCode::unsupportedCodec, std::string("no ") + encoderName + " encoder");

        temporary = createTemporaryBeside(target);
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
        encoder->sample_aspect_ratio = AVRational{1, 1};
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_range = AVCOL_RANGE_MPEG;
        if (settings.averageBitRate) encoder->bit_rate = *settings.averageBitRate;
        if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* opts = nullptr;
        if (settings.codec == VideoCodec::hevc) av_dict_set(&opts, "x265-params", "log-level=error", 0);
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

        AVDictionary* ioOpts = nullptr;
        av_dict_set(&ioOpts, "protocol_whitelist", "file", 0);
        r = avio_open2(&oc->pb, ("file:" + temporary.string()).c_str(), AVIO_FLAG_WRITE, nullptr, &ioOpts);
        av_dict_free(&ioOpts);
        if (r < 0) fail(MediaErrorCode::writeFailed, "cannot open the temporary output file", r);
        r = avformat_write_header(oc, nullptr);
        if (r < 0) fail(MediaErrorCode::writeFailed, "cannot write the output header", r);

        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = settings.width;
        yuv->height = settings.height;
        r = av_frame_get_buffer(yuv.get(), 0);
        if (r < 0) fail(MediaErrorCode::internal, "out of memory", r);
        sws.reset(sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGRA, settings.width, settings.height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws) fail(MediaErrorCode::internal, "cannot set up the colour conversion");
        sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);

        if (audio) {
            audioThread = std::thread([this] { runAudio(); });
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

    void joinAudio() {
        if (audioThread.joinable()) audioThread.join();
    }

    // Stops everything and removes the temporary file. Caller holds operationMutex.
    void cleanUp() {
        if (done) return;
        done = true;
        cancelFlag.store(true);
        joinAudio();
        encoder.reset();
        output.reset();
        if (!temporary.empty()) {
            std::error_code ec;
            fs::remove(temporary, ec);
        }
    }

    void checkUsable() {
        if (cancelFlag.load()) {
            cleanUp();
            fail(MediaErrorCode::cancelled, "the write was cancelled");
        }
        if (broken) fail(MediaErrorCode::writeFailed, "the writer failed earlier");
        if (done) fail(MediaErrorCode::writeFailed, "the writer has already finished");
    }

    void append(const cv::Mat& bgra, MediaTime time) {
        std::lock_guard lock(operationMutex);
        checkUsable();
        if (bgra.type() != CV_8UC4 || bgra.cols != settings.width || bgra.rows != settings.height)
            fail(MediaErrorCode::invalidArgument, "the frame is not BGRA of the configured size");
        if (!time.isNumeric()) fail(MediaErrorCode::invalidTime, "the frame time is not numeric");
        const int64_t ts = timestampFromTime(time, encoderTimeBase, false);
        if (lastTimestamp && ts <= *lastTimestamp)
            fail(MediaErrorCode::invalidTime, "frame times must increase strictly");
        try {
            int r = av_frame_make_writable(yuv.get());
            if (r < 0) fail(MediaErrorCode::internal, "out of memory", r);
            const uint8_t* src[4] = {bgra.data, nullptr, nullptr, nullptr};
            const int srcStride[4] = {static_cast<int>(bgra.step[0]), 0, 0, 0};
            sws_scale(sws.get(), src, srcStride, 0, settings.height, yuv->data, yuv->linesize);
            yuv->pts = ts;
            r = avcodec_send_frame(encoder.get(), yuv.get());
            if (r < 0) fail(MediaErrorCode::encodeFailed, "the encoder refused a frame", r);
            drainVideo();
        } catch (...) {
            broken = true;
            cleanUp();
            throw;
        }
        if (count == 0) firstTime = time;
        lastTime = time;
        lastTimestamp = ts;
        ++count;
        if (cancelFlag.load()) cleanUp();
    }

    VideoWriteResult finish() {
        std::lock_guard lock(operationMutex);
        checkUsable();
        try {
            if (count == 0) fail(MediaErrorCode::encodeFailed, "no frame was written");
            int r = avcodec_send_frame(encoder.get(), nullptr);
            if (r < 0) fail(MediaErrorCode::encodeFailed, "cannot drain the video encoder", r);
            drainVideo();
            joinAudio();
            {
                std::lock_guard errorLock(audioErrorMutex);
                if (audioError) std::rethrow_exception(audioError);
            }
            if (cancelFlag.load()) fail(MediaErrorCode::cancelled, "the write was cancelled");
            r = av_write_trailer(output.get());
            if (r < 0) fail(MediaErrorCode::writeFailed, "cannot finish the output file", r);
            r = avio_closep(&output->pb);
            if (r < 0) fail(MediaErrorCode::writeFailed, "cannot close the output file", r);
            std::error_code ec;
            fs::rename(temporary, target, ec);
            if (ec) fail(MediaErrorCode::writeFailed, "cannot move the finished file into place: " + ec.message());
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
        cancelFlag.store(true);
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
    impl_->registration = impl_->settings.cancel.onCancel([impl = impl_.get()] { impl->cancel(); });
}

VideoWriter::~VideoWriter() {
    if (!impl_) return;
    impl_->registration.reset();
    std::lock_guard lock(impl_->operationMutex);
    impl_->cleanUp();
}

void VideoWriter::append(const cv::Mat& bgra, MediaTime time) { impl_->append(bgra, time); }
VideoWriteResult VideoWriter::finish() { return impl_->finish(); }
void VideoWriter::cancel() { impl_->cancel(); }
int64_t VideoWriter::frameCount() const { return impl_->count.load(); }
const fs::path& VideoWriter::temporaryPath() const { return impl_->temporary; }

}  // namespace velmora
