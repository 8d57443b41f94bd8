#include "platform/media/ffmpeg_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::media_detail {

namespace fs = std::filesystem;

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) fail(MediaErrorCode::internal, "out of memory allocating a frame", AVERROR(ENOMEM));
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) fail(MediaErrorCode::internal, "out of memory allocating a packet", AVERROR(ENOMEM));
    return p;
}

void fail(MediaErrorCode code, std::string message, int ffmpegCode) {
    throw MediaError(code, std::move(message), ffmpegCode);
}

MediaTime timeFromTimestamp(int64_t ts, AVRational timeBase) {
    if (ts == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return MediaTime::invalid();
    return MediaTime::fromTimestamp(ts, timeBase.num, timeBase.den);
}

MediaTime framePresentationTime(const AVFrame* frame, AVRational timeBase) {
    return timeFromTimestamp(frame->best_effort_timestamp, timeBase);
}

int64_t timestampFromTime(const MediaTime& time, AVRational timeBase, bool roundDown) {
    // ts = value / timescale * den / num, exactly in 128 bits.
    const __int128 num = static_cast<__int128>(time.value()) * timeBase.den;
    const __int128 den = static_cast<__int128>(time.timescale()) * timeBase.num;
    if (den <= 0) return AV_NOPTS_VALUE;
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0) { q -= 1; r += den; }   // floor
    if (!roundDown && 2 * r >= den) q += 1;
    const __int128 lo = INT64_MIN + 1, hi = INT64_MAX;
    if (q < lo) q = lo;
    if (q > hi) q = hi;
    return static_cast<int64_t>(q);
}

// ---------------------------------------------------------------------------
// Guarded open

namespace {

constexpr std::array<std::string_view, 4> kAllowedDemuxers = {
    "mov,mp4,m4a,3gp,3g2,mj2",
    "matroska,webm",
    "avi",
    "mpegts",
};
constexpr const char* kFormatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts";

int interruptCallback(void* opaque) {
    const auto* flag = static_cast<const std::atomic<bool>*>(opaque);
    return flag && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

// A demuxer that wants a second input (playlists, references to other
// files) gets a refusal instead.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

struct DictionaryGuard {
    AVDictionary* dict = nullptr;
    ~DictionaryGuard() { av_dict_free(&dict); }
};

}  // namespace

void quietFfmpegLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

bool indexReachesPastEnd(const AVStream* stream, int64_t fileSize) {
    const int n = avformat_index_get_entries_count(stream);
    for (int i = n - 1; i >= 0 && i >= n - 64; --i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
        if (e && e->pos >= 0 && e->pos + e->size > fileSize) return true;
    }
    return false;
}

bool isAllowedContainer(const AVInputFormat* format) {
    if (!format || !format->name) return false;
    for (std::string_view name : kAllowedDemuxers)
        if (name == format->name) return true;
    return false;
}

InputFile::InputFile(const fs::path& path, const std::atomic<bool>* interrupt) {
    quietFfmpegLogging();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) fail(MediaErrorCode::fileNotFound, "no file at the given path");
    if (!fs::is_regular_file(status)) fail(MediaErrorCode::fileNotFound, "the path is not a regular file");
    const auto size = fs::file_size(path, ec);
    if (ec) fail(MediaErrorCode::fileUnreadable, "cannot read the file's size");
    fileSize_ = static_cast<int64_t>(size);
    if (fileSize_ == 0) fail(MediaErrorCode::invalidMedia, "the file is empty");

    // "file:" in front keeps a name such as "concat:a.mp4" a plain file name.
    const std::string url = "file:" + fs::absolute(path, ec).string();
    AVIOInterruptCB cb{&interruptCallback, const_cast<std::atomic<bool>*>(interrupt)};
    {
        DictionaryGuard opts;
        av_dict_set(&opts.dict, "protocol_whitelist", "file", 0);
        const int r = avio_open2(&io_, url.c_str(), AVIO_FLAG_READ, &cb, &opts.dict);
        if (r < 0) {
            if (r == AVERROR(ENOENT)) fail(MediaErrorCode::fileNotFound, "no file at the given path", r);
            fail(MediaErrorCode::fileUnreadable, "cannot open the file for reading", r);
        }
    }

    // Recognize the container ourselves first, so that a refused format is
    // reported as such and its demuxer never runs.
    const AVInputFormat* format = nullptr;
    // The demuxer gets a neutral name with the file's extension (for
    // probing): the path itself never reaches FFmpeg's log lines.
    const std::string neutralName = "input" + path.extension().string();
    int r = av_probe_input_buffer2(io_, &format, neutralName.c_str(), nullptr, 0, 0);
    // A guess from the name alone (text called .mp4) is no recognition.
    if (r >= 0 && r <= AVPROBE_SCORE_RETRY) r = AVERROR_INVALIDDATA;
    if (r < 0 || !format) {
        avio_closep(&io_);
        if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
        fail(MediaErrorCode::unsupportedContainer, "not a recognized movie file", r);
    }
    if (!isAllowedContainer(format)) {
        avio_closep(&io_);
        fail(MediaErrorCode::unsupportedContainer,
             std::string("the container format is not accepted: ") + format->name);
    }

    ctx_ = avformat_alloc_context();
    if (!ctx_) {
        avio_closep(&io_);
        fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
    }
    ctx_->pb = io_;
    ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx_->interrupt_callback = cb;
    ctx_->io_open = &refuseNestedOpen;
    {
        DictionaryGuard opts;
        av_dict_set(&opts.dict, "format_whitelist", kFormatWhitelist, 0);
        av_dict_set(&opts.dict, "protocol_whitelist", "file", 0);
        av_dict_set(&opts.dict, "enable_drefs", "0", 0);
        r = avformat_open_input(&ctx_, neutralName.c_str(), format, &opts.dict);
    }
    if (r < 0) {
        // avformat_open_input frees the context on failure; the I/O is ours.
        ctx_ = nullptr;
        avio_closep(&io_);
        if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
        fail(MediaErrorCode::invalidMedia, "the movie file is damaged, truncated or incomplete", r);
    }
    r = avformat_find_stream_info(ctx_, nullptr);
    if (r < 0) {
        avformat_close_input(&ctx_);
        avio_closep(&io_);
        if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
        fail(MediaErrorCode::invalidMedia, "cannot read the streams of the movie file", r);
    }
}

InputFile::~InputFile() {
    avformat_close_input(&ctx_);
    avio_closep(&io_);
}

// ---------------------------------------------------------------------------
// Stream facts

namespace {

std::optional<uint32_t> fourCCOf(const AVCodecParameters* par, const AVCodecTag* movTags, bool& fromFile) {
    uint32_t tag = par->codec_tag;
    fromFile = tag != 0;
    if (!tag && movTags) {
        const AVCodecTag* tables[] = {movTags, nullptr};
        tag = av_codec_get_tag(tables, par->codec_id);
    }
    if (!tag) return std::nullopt;
    // FFmpeg keeps the first character in the lowest byte; we put it first.
    return (tag & 0xffu) << 24 | ((tag >> 8) & 0xffu) << 16 | ((tag >> 16) & 0xffu) << 8 | ((tag >> 24) & 0xffu);
}

std::optional<std::string> nameOrAbsent(const char* name) {
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

std::optional<MediaRational> positiveRational(AVRational r) {
    if (r.num <= 0 || r.den <= 0) return std::nullopt;
    int num = 0, den = 0;
    av_reduce(&num, &den, r.num, r.den, INT32_MAX);
    return MediaRational{num, den};
}

std::optional<std::string> chromaText(const AVPixFmtDescriptor* desc) {
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3) return std::nullopt;
    const int w = desc->log2_chroma_w, h = desc->log2_chroma_h;
    if (w == 1 && h == 1) return "4:2:0";
    if (w == 1 && h == 0) return "4:2:2";
    if (w == 0 && h == 0) return "4:4:4";
    if (w == 2 && h == 0) return "4:1:1";
    if (w == 0 && h == 1) return "4:4:0";
    if (w == 2 && h == 2) return "4:1:0";
    return std::nullopt;
}

std::string codecLongName(AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && d->long_name ? d->long_name : "";
}

std::optional<MediaTime> streamTime(int64_t ts, AVRational tb) {
    const MediaTime t = timeFromTimestamp(ts, tb);
    if (!t.isNumeric()) return std::nullopt;
    return t;
}

}  // namespace

int64_t trackIdOf(const AVStream* stream) { return stream->id != 0 ? stream->id : stream->index + 1; }

namespace {

// The facts video and audio streams share.
template <class Info>
void describeCommon(Info& info, const AVStream* stream, const AVCodecTag* movTags) {
    const AVCodecParameters* par = stream->codecpar;
    info.streamIndex = stream->index;
    info.trackId = trackIdOf(stream);
    info.codecName = avcodec_get_name(par->codec_id);
    info.codecLongName = codecLongName(par->codec_id);
    info.fourCC = fourCCOf(par, movTags, info.fourCCFromFile);
    if (par->profile != FF_PROFILE_UNKNOWN) info.profile = nameOrAbsent(avcodec_profile_name(par->codec_id, par->profile));
    info.timeBase = MediaRational{stream->time_base.num, stream->time_base.den};
    info.startTime = streamTime(stream->start_time, stream->time_base);
    info.duration = streamTime(stream->duration, stream->time_base);
}

}  // namespace

bool isVideoStream(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

VideoStreamInfo describeVideoStream(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    VideoStreamInfo v;
    describeCommon(v, stream, avformat_get_mov_video_tags());
    if (par->level != FF_LEVEL_UNKNOWN && par->level > 0) v.level = par->level;
    v.codedWidth = par->width;
    v.codedHeight = par->height;

    size_t size = 0;
    const uint8_t* sd = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (sd && size >= 9 * sizeof(int32_t)) {
        int32_t m[9];
        std::memcpy(m, sd, sizeof m);
        // Row-major [a b u; c d v; tx ty w], the first two columns in 16.16
        // fixed point: exactly the layout of a preferred transform.
        constexpr double one = 65536.0;
        v.transform = PreferredTransform{m[0] / one, m[1] / one, m[3] / one, m[4] / one, m[6] / one, m[7] / one};
        v.hasDisplayMatrix = true;
    }

    if (auto avg = positiveRational(stream->avg_frame_rate)) v.nominalFrameRate = avg;
    else if (auto real = positiveRational(stream->r_frame_rate)) v.nominalFrameRate = real;
    if (par->bit_rate > 0) v.bitRate = par->bit_rate;

    if (par->color_primaries != AVCOL_PRI_UNSPECIFIED) v.colorPrimaries = nameOrAbsent(av_color_primaries_name(par->color_primaries));
    if (par->color_trc != AVCOL_TRC_UNSPECIFIED) v.colorTransfer = nameOrAbsent(av_color_transfer_name(par->color_trc));
    if (par->color_space != AVCOL_SPC_UNSPECIFIED) v.colorMatrix = nameOrAbsent(av_color_space_name(par->color_space));
    if (par->color_range != AVCOL_RANGE_UNSPECIFIED) v.colorRange = nameOrAbsent(av_color_range_name(par->color_range));
    if (par->format >= 0) {
        const auto fmt = static_cast<AVPixelFormat>(par->format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
        v.pixelFormat = nameOrAbsent(av_get_pix_fmt_name(fmt));
        if (desc && desc->nb_components > 0 && !(desc->flags & AV_PIX_FMT_FLAG_PAL)) v.bitDepth = desc->comp[0].depth;
        v.chromaSubsampling = chromaText(desc);
    }
    if (auto sar = positiveRational(stream->sample_aspect_ratio)) v.pixelAspectRatio = sar;
    else if (auto csar = positiveRational(par->sample_aspect_ratio)) v.pixelAspectRatio = csar;

    if (stream->nb_frames > 0) v.frameCountHint = stream->nb_frames;
    return v;
}

AudioStreamInfo describeAudioStream(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    AudioStreamInfo a;
    describeCommon(a, stream, avformat_get_mov_audio_tags());
    a.sampleRate = par->sample_rate > 0 ? par->sample_rate : 0;
    a.channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 0;
    char layout[128] = {};
    if (a.channels > 0 && av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) a.channelLayout = layout;
    if (par->bit_rate > 0) a.bitRate = par->bit_rate;
    return a;
}

MediaProbe describeInput(const InputFile& input) {
    const AVFormatContext* ctx = input.ctx();
    MediaProbe p;
    p.containerName = ctx->iformat->name ? ctx->iformat->name : "";
    p.containerLongName = ctx->iformat->long_name ? ctx->iformat->long_name : "";
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0) p.duration = MediaTime(ctx->duration, AV_TIME_BASE);
    if (ctx->bit_rate > 0) p.bitRate = ctx->bit_rate;
    p.fileSize = input.fileSize();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (isVideoStream(st)) {
            if (!p.video) p.video = describeVideoStream(st);
            ++p.videoStreamCount;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            p.audio.push_back(describeAudioStream(st));
        }
    }
    return p;
}

AVStream* chooseVideoStream(AVFormatContext* ctx, std::optional<int64_t> trackId) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (!isVideoStream(st)) continue;
        if (!trackId || trackIdOf(st) == *trackId) return st;
    }
    fail(MediaErrorCode::noVideoStream, trackId ? "no video track with the requested track id" : "the file has no video track");
}

namespace {

// Decoder settings that change pixels only. Checked in FFmpeg 5.1's H.264
// decoder: the loop filter and error concealment only repaint macroblocks.
// Elsewhere the same options may decide whether a frame is output at all
// (VP6 drops damaged frames when concealment is off), and for HEVC and
// MPEG-4 skipping the loop filter or the inverse transforms gained nothing
// measurable, so other codecs keep their defaults.
void skipPixelOnlyWork(AVCodecContext* dec) {
    if (dec->codec_id != AV_CODEC_ID_H264) return;
    dec->skip_loop_filter = AVDISCARD_ALL;
    // Also essential for cut-short slices: concealment would repaint each
    // whole picture from its neighbours.
    dec->error_concealment = 0;
}

}  // namespace

CodecContextPtr openDecoder(const AVStream* stream, int threads, bool frameThreads, DecoderUse use) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail(MediaErrorCode::unsupportedCodec,
             std::string("no decoder for codec ") + avcodec_get_name(stream->codecpar->codec_id));
    CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec) fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
    int r = avcodec_parameters_to_context(dec.get(), stream->codecpar);
    if (r < 0) fail(MediaErrorCode::internal, "cannot set up the decoder", r);
    dec->pkt_timebase = stream->time_base;
    dec->thread_count = threads;   // 0: FFmpeg picks from the cores
    dec->thread_type = frameThreads ? FF_THREAD_FRAME : FF_THREAD_SLICE;
    if (use == DecoderUse::timingOnly) skipPixelOnlyWork(dec.get());
    r = avcodec_open2(dec.get(), codec, nullptr);
    if (r < 0) fail(MediaErrorCode::unsupportedCodec, "cannot open the decoder", r);
    return dec;
}

// ---------------------------------------------------------------------------
// Frame buffers nobody looks at

UnclearedFramePools::~UnclearedFramePools() { release(); }

void UnclearedFramePools::release() {
    for (AVBufferPool*& pool : pools_) av_buffer_pool_uninit(&pool);
    format_ = -1;
}

void UnclearedFramePools::attach(AVCodecContext* decoder) {
    if (!(decoder->codec->capabilities & AV_CODEC_CAP_DR1)) return;
    decoder->opaque = this;
    decoder->get_buffer2 = &UnclearedFramePools::getBuffer;
}

// The layout of FFmpeg's default buffers (libavcodec/get_buffer.c).
int UnclearedFramePools::prepare(AVCodecContext* decoder, const AVFrame* frame) {
    if (format_ == frame->format && width_ == frame->width && height_ == frame->height) return 0;
    release();
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(decoder, &w, &h, align);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    for (bool unaligned = true; unaligned;) {
        if (const int r = av_image_fill_linesizes(linesize_, format, w); r < 0) return r;
        w += w & ~(w - 1);
        unaligned = false;
        for (int i = 0; i < 4; ++i) unaligned |= linesize_[i] % align[i] != 0;
    }
    const ptrdiff_t linesizes[4] = {linesize_[0], linesize_[1], linesize_[2], linesize_[3]};
    size_t sizes[4];
    if (const int r = av_image_fill_plane_sizes(sizes, format, h, linesizes); r < 0) return r;
    for (int i = 0; i < 4; ++i) {
        if (!sizes[i]) continue;
        constexpr size_t kPadding = 16 + 64 - 1;
        if (sizes[i] > size_t(INT_MAX) - kPadding) return AVERROR(EINVAL);
        pools_[i] = av_buffer_pool_init(sizes[i] + kPadding, &av_buffer_alloc);
        if (!pools_[i]) return AVERROR(ENOMEM);
    }
    format_ = frame->format;
    width_ = frame->width;
    height_ = frame->height;
    return 0;
}

int UnclearedFramePools::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* self = static_cast<UnclearedFramePools*>(decoder->opaque);
    if (decoder->hw_frames_ctx || decoder->codec_type != AVMEDIA_TYPE_VIDEO)
        return avcodec_default_get_buffer2(decoder, frame, flags);
    if (const int r = self->prepare(decoder, frame); r < 0) return r;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = nullptr;
        frame->linesize[i] = 0;
    }
    for (int i = 0; i < 4 && self->pools_[i]; ++i) {
        frame->linesize[i] = self->linesize_[i];
        frame->buf[i] = av_buffer_pool_get(self->pools_[i]);
        if (!frame->buf[i]) {
            av_frame_unref(frame);
            return AVERROR(ENOMEM);
        }
        frame->data[i] = frame->buf[i]->data;
    }
    frame->extended_data = frame->data;
    return 0;
}

// ---------------------------------------------------------------------------
// Timing-only H.264 feeding
//
// The readers below mirror FFmpeg 5.1's H.264 decoder (h2645_parse.c,
// h264_ps.c, h264_slice.c, h264_refs.c, h264_parse.c). The rule that keeps a
// trimmed slice exact: it keeps every bit the decoder reads for its header.
// So a header is read here with the parameter sets the decoder holds, bit for
// bit as the decoder reads it, and anything that could make the two differ
// (a code the decoder reads its own way, a parameter set it might reject and
// retry, a redefinition, a packet it would split differently) makes us send
// bytes whole.

namespace {

constexpr int kSpsCount = 32;
constexpr int kPpsCount = 256;
// Leading zero bits up to which FFmpeg's Exp-Golomb readers decode a code the
// standard way: get_ue_golomb_31 (a 9-bit table), get_ue_golomb and
// get_se_golomb (a 25-bit window), the _long readers (32 bits).
constexpr int kShortCode = 4;
constexpr int kCode = 12;
constexpr int kLongCode = 31;
// What follows a kept slice header: two bytes that FFmpeg's CABAC decoder
// refuses to start on (its offset would exceed its range), so it leaves the
// slice at once without decoding a macroblock, then a stop bit. (Cut after
// the header alone, CABAC would go on decoding the zeros beyond the end, and
// it consumes them slowly: whole rows of macroblocks. A CAVLC slice reads
// the 16 one bits as a few trivial macroblocks and ends.)
constexpr uint8_t kSliceEnd[] = {0xff, 0xff, 0x80};
// Bytes of a slice read for its header; a longer one (huge weight tables)
// leaves the slice whole.
constexpr size_t kHeaderWindow = 1024;

struct Unreadable {};

uint32_t readBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// True when the bytes hold 00 00 01 or 00 00 02. FFmpeg ends a NAL unit there
// and searches the rest of it for start codes, so it would not see the
// length-prefixed units we see.
bool hasStartCodePattern(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i + 2 < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if (!((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) {   // no zero byte
                i += 8;
                continue;
            }
        }
        for (const size_t end = std::min(i + 8, n - 2); i < end; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && (p[i + 2] == 1 || p[i + 2] == 2)) return true;
    }
    return false;
}

// The payload as FFmpeg hands it to its parsers: each 00 00 03 loses its 03.
void unescape(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t i = 0; i < n;) {
        if (i + 2 < n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 3) {
            out.push_back(0);
            out.push_back(0);
            i += 3;
        } else {
            out.push_back(p[i++]);
        }
    }
}

// How many escaped bytes yield the first `count` payload bytes (or a byte more).
size_t escapedLength(const uint8_t* p, size_t n, size_t count) {
    size_t i = 0;
    for (size_t produced = 0; i < n && produced < count;) {
        const bool escape = i + 2 < n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 3;
        produced += escape ? 2 : 1;
        i += escape ? 3 : 1;
    }
    return i;
}

// A payload's size in bits as FFmpeg counts it: trailing zero bytes (unless
// `stripZeros` is off) and the stop bit left out; 0 makes it skip the unit.
int64_t payloadBits(const std::vector<uint8_t>& rbsp, bool stripZeros) {
    size_t size = rbsp.size();
    while (stripZeros && size > 0 && rbsp[size - 1] == 0) --size;
    if (size == 0) return 0;
    if (size == 1) return 8;
    const uint8_t last = rbsp[size - 1];
    return int64_t(size) * 8 - (last ? std::countr_zero(last) + 1 : 0);
}

// Reads a payload; any read past its end, and any Exp-Golomb code longer than
// the given limit, throws Unreadable.
class BitReader {
public:
    BitReader(const std::vector<uint8_t>& data, int64_t sizeBits) : data_(data), size_(sizeBits) {}
    // The next bit, also past the end (the stop bit, then zeros).
    bool peek() const {
        const size_t byte = size_t(pos_ >> 3);
        return byte < data_.size() && ((data_[byte] >> (7 - (pos_ & 7))) & 1);
    }
    uint32_t bits(int n) {
        if (pos_ + n > size_) throw Unreadable{};
        uint32_t v = 0;
        for (int k = 0; k < n; ++k, ++pos_) v = v << 1 | uint32_t(peek());
        return v;
    }
    bool bit() { return bits(1) != 0; }
    uint32_t ue(int maxZeros) {
        int zeros = 0;
        while (!bit())
            if (++zeros > maxZeros) throw Unreadable{};
        return zeros ? (1u << zeros) - 1 + bits(zeros) : 0;
    }
    int32_t se(int maxZeros) {
        const uint32_t u = ue(maxZeros);
        return u & 1 ? int32_t(u / 2 + 1) : -int32_t(u / 2);
    }
    int64_t left() const { return size_ - pos_; }
    int64_t position() const { return pos_; }

private:
    const std::vector<uint8_t>& data_;
    int64_t size_;
    int64_t pos_ = 0;
};

// What a slice header's layout depends on.
struct Sps {
    std::vector<uint8_t> raw;   // the NAL unit as stored, to tell a repeat from a redefinition
    int profileIdc = 0;
    int constraintFlags = 0;    // constraint_set0_flag in bit 0
    int chromaFormatIdc = 1;
    int bitDepth = 8;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    bool frameMbsOnly = true;
};

struct Pps {
    std::vector<uint8_t> raw;
    int spsId = 0;
    std::shared_ptr<const Sps> sps;   // as it stood when the PPS came: the decoder keeps that one too
    bool cabac = false;
    bool picOrderPresent = false;
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    bool deblockingControl = false;
    bool redundantPicCount = false;
    uint32_t refCount[2] = {1, 1};
};

enum class Slot { absent, known, doubtful };

template <class T>
struct ParamSlot {
    Slot slot = Slot::absent;
    std::shared_ptr<const T> value;
};

void readScalingList(BitReader& r, int size) {
    if (!r.bit()) return;
    int last = 8, next = 8;
    for (int i = 0; i < size; ++i) {
        if (next) {
            const int delta = r.se(kCode);
            if (delta < -128 || delta > 127) throw Unreadable{};
            next = (last + delta) & 0xff;
        }
        if (i == 0 && next == 0) break;
        if (next) last = next;
    }
}

void readScalingMatrices(BitReader& r, bool inSps, bool transform8x8, int chromaFormatIdc) {
    if (!r.bit()) return;
    for (int i = 0; i < 6; ++i) readScalingList(r, 16);
    if (!inSps && !transform8x8) return;
    for (int i = 0; i < (chromaFormatIdc == 3 ? 6 : 2); ++i) readScalingList(r, 64);
}

void readHrd(BitReader& r) {
    const uint32_t cpbCount = r.ue(kShortCode) + 1;
    if (cpbCount > 32) throw Unreadable{};
    r.bits(8);
    for (uint32_t i = 0; i < cpbCount; ++i) {
        r.ue(kLongCode);
        r.ue(kLongCode);
        r.bit();
    }
    r.bits(20);
}

void readVui(BitReader& r) {
    if (r.bit()) {   // aspect ratio
        const uint32_t idc = r.bits(8);
        if (idc == 255) r.bits(32);
        else if (idc >= 17) throw Unreadable{};
    }
    if (r.bit()) r.bit();   // overscan
    if (r.bit()) {          // video signal type
        r.bits(4);
        if (r.bit()) r.bits(24);
    }
    if (r.bit()) {   // chroma location
        r.ue(kShortCode);
        r.ue(kShortCode);
    }
    if (r.peek() && r.left() < 10) return;   // the decoder takes a VUI cut short here as complete
    if (r.bit()) {   // timing
        r.bits(32);
        r.bits(32);
        r.bit();
    }
    const bool nalHrd = r.bit();
    if (nalHrd) readHrd(r);
    const bool vclHrd = r.bit();
    if (vclHrd) readHrd(r);
    if (nalHrd || vclHrd) r.bit();
    r.bit();   // pic_struct_present_flag
    if (r.left() == 0) return;
    if (r.bit()) {   // bitstream restriction
        r.bit();
        for (int i = 0; i < 4; ++i) r.ue(kShortCode);
        const uint32_t reorderFrames = r.ue(kShortCode);
        r.ue(kShortCode);
        if (reorderFrames > 16) throw Unreadable{};
    }
}

// Reads an SPS and fails wherever FFmpeg's first reading of it fails (it
// then retries on other bits, which we do not follow). `id` is set as soon
// as it is known.
Sps readSps(BitReader& r, int& id) {
    Sps s;
    s.profileIdc = int(r.bits(8));
    for (int k = 0; k < 6; ++k) s.constraintFlags |= int(r.bit()) << k;
    r.bits(10);   // reserved_zero_2bits, level_idc
    const uint32_t spsId = r.ue(kShortCode);
    if (spsId >= kSpsCount) throw Unreadable{};
    id = int(spsId);
    static constexpr int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 144};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), s.profileIdc) != std::end(kHighProfiles)) {
        s.chromaFormatIdc = int(r.ue(kShortCode));
        if (s.chromaFormatIdc > 3) throw Unreadable{};
        if (s.chromaFormatIdc == 3 && r.bit()) throw Unreadable{};   // separate colour planes: refused
        const uint32_t luma = r.ue(kShortCode) + 8, chroma = r.ue(kShortCode) + 8;
        if (luma != chroma || luma > 14) throw Unreadable{};
        s.bitDepth = int(luma);
        r.bit();   // qpprime_y_zero_transform_bypass_flag
        readScalingMatrices(r, true, false, s.chromaFormatIdc);
    }
    const uint32_t frameNumBits = r.ue(kShortCode);
    if (frameNumBits > 12) throw Unreadable{};
    s.log2MaxFrameNum = int(frameNumBits) + 4;
    s.pocType = int(r.ue(kShortCode));
    if (s.pocType == 0) {
        const uint32_t pocBits = r.ue(kShortCode);
        if (pocBits > 12) throw Unreadable{};
        s.log2MaxPocLsb = int(pocBits) + 4;
    } else if (s.pocType == 1) {
        s.deltaPicOrderAlwaysZero = r.bit();
        r.se(kLongCode);
        r.se(kLongCode);
        const uint32_t cycle = r.ue(kCode);
        if (cycle >= 256) throw Unreadable{};
        for (uint32_t i = 0; i < cycle; ++i) r.se(kLongCode);
    } else if (s.pocType != 2) {
        throw Unreadable{};
    }
    if (r.ue(kShortCode) > 16) throw Unreadable{};   // max_num_ref_frames
    r.bit();                                          // gaps_in_frame_num_value_allowed_flag
    const uint64_t mbWidth = r.ue(kCode) + 1, mapHeight = r.ue(kCode) + 1;
    s.frameMbsOnly = r.bit();
    const uint64_t mbHeight = mapHeight * (s.frameMbsOnly ? 1 : 2);
    if (!s.frameMbsOnly) r.bit();   // mb_adaptive_frame_field_flag
    // av_image_check_size(16 * mbWidth, 16 * mbHeight), without its log line.
    const uint64_t width = 16 * mbWidth, height = 16 * mbHeight;
    if ((8 * width + 1024) * (height + 128) >= uint64_t(INT_MAX)) throw Unreadable{};
    r.bit();   // direct_8x8_inference_flag
    if (r.bit()) {   // frame cropping
        uint64_t crop[4];
        for (uint64_t& c : crop) c = r.ue(kCode);
        const uint64_t stepX = s.chromaFormatIdc == 1 || s.chromaFormatIdc == 2 ? 2 : 1;
        const uint64_t stepY = (s.frameMbsOnly ? 1u : 2u) << (s.chromaFormatIdc == 1 ? 1 : 0);
        if ((crop[0] + crop[1]) * stepX >= width || (crop[2] + crop[3]) * stepY >= height) throw Unreadable{};
    }
    if (r.bit()) readVui(r);
    return s;
}

bool moreRbspDataInPps(const Sps& sps) {
    const bool constrainedBaseline = (sps.profileIdc == 66 || sps.profileIdc == 77 || sps.profileIdc == 88) &&
                                     (sps.constraintFlags & 7);
    return !constrainedBaseline;
}

// Reads the rest of a PPS after its ids, failing wherever FFmpeg fails, and
// also where FFmpeg would read past the end (it takes zeros there; we give up).
void readPpsBody(BitReader& r, Pps& p) {
    const Sps& sps = *p.sps;
    if (sps.bitDepth == 11 || sps.bitDepth == 13) throw Unreadable{};
    p.cabac = r.bit();
    p.picOrderPresent = r.bit();
    if (r.ue(kCode) != 0) throw Unreadable{};   // slice groups: refused
    p.refCount[0] = r.ue(kCode) + 1;
    p.refCount[1] = r.ue(kCode) + 1;
    if (p.refCount[0] > 32 || p.refCount[1] > 32) throw Unreadable{};
    p.weightedPred = r.bit();
    p.weightedBipredIdc = int(r.bits(2));
    r.se(kCode);   // pic_init_qp_minus26
    r.se(kCode);   // pic_init_qs_minus26
    const int chromaQpOffset = r.se(kCode);
    if (chromaQpOffset < -12 || chromaQpOffset > 12) throw Unreadable{};
    p.deblockingControl = r.bit();
    r.bit();   // constrained_intra_pred_flag
    p.redundantPicCount = r.bit();
    if (r.left() > 0 && moreRbspDataInPps(sps)) {
        const bool transform8x8 = r.bit();
        readScalingMatrices(r, false, transform8x8, sps.chromaFormatIdc);
        const int secondOffset = r.se(kCode);
        if (secondOffset < -12 || secondOffset > 12) throw Unreadable{};
    }
}

void readWeight(BitReader& r) {
    const int weight = r.se(kCode), offset = r.se(kCode);
    if (weight < -128 || weight > 127 || offset < -128 || offset > 127) throw Unreadable{};
}

enum : uint32_t { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

}  // namespace

struct H264TimingTrimmer::State {
    std::array<ParamSlot<Sps>, kSpsCount> sps;
    std::array<ParamSlot<Pps>, kPpsCount> pps;
    bool active = true;   // false: everything goes whole from now on
    bool isAvc = true;    // the decoder's view: length-prefixed, or a byte stream
    int64_t trimmed = 0;
    PacketPtr out = makePacket();
    std::vector<uint8_t> rbsp;
    struct Unit {
        size_t offset;   // of the payload, after the length
        size_t length;
        size_t keep;     // bytes sent; `length` when whole
    };
    std::vector<Unit> units;

    void doubtSps(int id) {
        sps[size_t(id)] = {Slot::doubtful, nullptr};
        for (auto& p : pps)
            if (p.slot == Slot::known && p.value->spsId == id) p = {Slot::doubtful, nullptr};
    }

    template <class T>
    static bool define(ParamSlot<T>& slot, T value) {
        if (slot.slot == Slot::absent) {
            slot = {Slot::known, std::make_shared<const T>(std::move(value))};
            return true;
        }
        return slot.slot == Slot::known && slot.value->raw == value.raw;   // a repeat changes nothing
    }

    // Takes an SPS or PPS the decoder is about to read. False when its
    // reading here is in doubt: the ids it touches are doubtful from now on
    // (or everything is, when not even the id could be read).
    bool noteParameterSet(const uint8_t* nal, size_t n, bool stripZeros) {
        unescape(nal, n, rbsp);
        const int64_t bits = payloadBits(rbsp, stripZeros);
        if (bits <= 0) return true;   // the decoder skips the unit
        const bool isSps = (nal[0] & 0x1f) == 7;
        int id = -1;
        try {
            BitReader r(rbsp, bits);
            r.bits(8);
            if (isSps) {
                Sps s = readSps(r, id);
                s.raw.assign(nal, nal + n);
                if (define(sps[size_t(id)], std::move(s))) return true;
                doubtSps(id);
                return false;
            }
            Pps p;
            const uint32_t ppsId = r.ue(kCode);
            if (ppsId >= kPpsCount) throw Unreadable{};
            id = int(ppsId);
            const uint32_t spsId = r.ue(kShortCode);
            if (spsId >= kSpsCount || sps[spsId].slot != Slot::known) throw Unreadable{};
            p.spsId = int(spsId);
            p.sps = sps[spsId].value;
            readPpsBody(r, p);
            p.raw.assign(nal, nal + n);
            if (define(pps[size_t(id)], std::move(p))) return true;
        } catch (const Unreadable&) {
            if (id < 0) {
                active = false;
                return false;
            }
            if (isSps) {
                doubtSps(id);
                return false;
            }
        }
        pps[size_t(id)] = {Slot::doubtful, nullptr};
        return false;
    }

    // Where the decoder's reading of a slice header ends, in bits; throws
    // Unreadable where that is not certain.
    int64_t sliceHeaderEnd(BitReader& r, int nalType, int refIdc) const {
        r.bits(8);
        r.ue(kLongCode);   // first_mb_in_slice
        uint32_t type = r.ue(kShortCode);
        if (type > 9) throw Unreadable{};
        if (type > 4) type -= 5;
        const bool b = type == kSliceB, intra = type == kSliceI || type == kSliceSI;
        const bool p = type == kSliceP || type == kSliceSP;
        if (nalType == 5 && !intra) throw Unreadable{};
        const uint32_t ppsId = r.ue(kCode);
        if (ppsId >= kPpsCount || pps[ppsId].slot != Slot::known) throw Unreadable{};
        const Pps& pp = *pps[ppsId].value;
        const Sps& sp = *pp.sps;
        r.bits(sp.log2MaxFrameNum);
        bool field = false;
        if (!sp.frameMbsOnly && r.bit()) {
            field = true;
            r.bit();   // bottom_field_flag
        }
        if (nalType == 5) r.ue(kLongCode);   // idr_pic_id
        if (sp.pocType == 0) {
            r.bits(sp.log2MaxPocLsb);
            if (pp.picOrderPresent && !field) r.se(kCode);
        }
        if (sp.pocType == 1 && !sp.deltaPicOrderAlwaysZero) {
            r.se(kCode);
            if (pp.picOrderPresent && !field) r.se(kCode);
        }
        if (pp.redundantPicCount) r.ue(kCode);
        if (b) r.bit();   // direct_spatial_mv_pred_flag
        uint32_t refCount[2] = {pp.refCount[0], pp.refCount[1]};
        if (!intra) {
            if (r.bit()) {
                refCount[0] = r.ue(kCode) + 1;
                refCount[1] = b ? r.ue(kCode) + 1 : 1;
            }
            const uint32_t max = field ? 32 : 16;
            if (refCount[0] > max || (b && refCount[1] > max)) throw Unreadable{};
            for (int list = 0; list < (b ? 2 : 1); ++list) {
                if (!r.bit()) continue;   // no reordering of this list
                for (uint32_t index = 0;; ++index) {
                    const uint32_t op = r.ue(kShortCode);
                    if (op == 3) break;
                    if (index >= refCount[list] || op > 2) throw Unreadable{};
                    r.ue(kLongCode);
                }
            }
        }
        if ((pp.weightedPred && p) || (pp.weightedBipredIdc == 1 && b)) {
            r.ue(kShortCode);
            if (sp.chromaFormatIdc) r.ue(kShortCode);
            for (int list = 0; list < (b ? 2 : 1); ++list) {
                for (uint32_t i = 0; i < refCount[list]; ++i) {
                    if (r.bit()) readWeight(r);
                    if (sp.chromaFormatIdc && r.bit()) {
                        readWeight(r);
                        readWeight(r);
                    }
                }
            }
        }
        if (refIdc) {   // reference picture marking
            if (nalType == 5) {
                r.bits(2);
            } else if (r.bit()) {
                bool ended = false;
                for (int i = 0; i < 66 && !ended; ++i) {
                    const uint32_t op = r.ue(kShortCode);
                    if (op == 1 || op == 3) r.ue(kLongCode);
                    if (op == 2 || op == 3 || op == 4 || op == 6) {
                        const uint32_t arg = r.ue(kShortCode);
                        if (arg >= 32 || (arg >= 16 && !(op == 4 && arg == 16) && !(op == 2 && field)))
                            throw Unreadable{};
                    }
                    if (op > 6) throw Unreadable{};
                    ended = op == 0;
                }
                if (!ended) throw Unreadable{};
            }
        }
        if (!intra && pp.cabac && r.ue(kShortCode) > 2) throw Unreadable{};
        r.se(kCode);   // slice_qp_delta
        if (type == kSliceSP) r.bit();
        if (type == kSliceSP || type == kSliceSI) r.se(kCode);
        if (pp.deblockingControl) {
            const uint32_t idc = r.ue(kShortCode);
            if (idc > 2) throw Unreadable{};
            if (idc != 1) {
                r.se(kCode);
                r.se(kCode);
            }
        }
        return r.position();
    }

    // Bytes of a slice NAL unit to send: all of them, or its header and a few more.
    size_t sliceKeep(const uint8_t* nal, size_t n) {
        unescape(nal, std::min(n, kHeaderWindow), rbsp);
        int64_t headerBits = 0;
        try {
            BitReader r(rbsp, int64_t(rbsp.size()) * 8);
            headerBits = sliceHeaderEnd(r, nal[0] & 0x1f, (nal[0] >> 5) & 3);
        } catch (const Unreadable&) {
            return n;
        }
        // The byte holding the header's last bit is kept whole: for CABAC its
        // remaining bits are the alignment ones.
        const size_t keep = escapedLength(nal, n, size_t(headerBits + 7) / 8);
        // The dropped bytes must hold the original stop bit, so that the
        // decoder reads the kept ones as payload either way.
        if (keep + sizeof kSliceEnd >= n || std::all_of(nal + keep, nal + n, [](uint8_t v) { return v == 0; })) return n;
        return keep;
    }
};

H264TimingTrimmer::H264TimingTrimmer(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264TimingTrimmer::~H264TimingTrimmer() = default;

std::unique_ptr<H264TimingTrimmer> H264TimingTrimmer::create(const AVCodecParameters* par) {
    const uint8_t* data = par->extradata;
    const size_t size = par->extradata_size > 0 ? size_t(par->extradata_size) : 0;
    // avcC with 4-byte lengths: the decoder's guess between length prefixes
    // and start codes, mirrored in trim(), is made for those only.
    if (par->codec_id != AV_CODEC_ID_H264 || !data || size < 7 || data[0] != 1 || (data[4] & 3) != 3) return nullptr;
    auto state = std::make_unique<State>();
    const uint8_t* p = data + 6;
    const uint8_t* const end = data + size;
    // The SPS and PPS lists; anything the decoder might take otherwise than
    // we do (it retries a failing one on other bits) means no trimming.
    auto readList = [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (end - p < 2) return false;
            const size_t length = size_t(p[0]) << 8 | p[1];
            if (length < 2 || length > size_t(end - p) - 2) return false;
            const uint8_t* nal = p + 2;
            p += 2 + length;
            if ((nal[0] & 0x80) || hasStartCodePattern(nal, length)) return false;
            const int type = nal[0] & 0x1f;
            if ((type == 7 || type == 8) && !state->noteParameterSet(nal, length, true)) return false;
        }
        return true;
    };
    if (!readList(data[5] & 0x1fu) || p >= end || !readList(*p++)) return nullptr;
    return std::unique_ptr<H264TimingTrimmer>(new H264TimingTrimmer(std::move(state)));
}

const AVPacket* H264TimingTrimmer::trim(const AVPacket* in) {
    State& s = *state_;
    if (!s.active || !in->data || in->size <= 0) return in;
    const uint8_t* const buf = in->data;
    const size_t size = size_t(in->size);
    // A new or in-band decoder configuration: the decoder rereads its lists.
    if (av_packet_get_side_data(in, AV_PKT_DATA_NEW_EXTRADATA, nullptr) || (s.isAvc && buf[0] == 1)) {
        s.active = false;
        return in;
    }
    if (size > 8 && readBE32(buf) == 1 && readBE32(buf + 5) > size) s.isAvc = false;
    else if (size > 3 && readBE32(buf) > 1 && readBE32(buf) <= size) s.isAvc = true;
    // Only packets that split cleanly into length-prefixed units are followed.
    s.units.clear();
    for (size_t pos = 0; s.isAvc && pos < size;) {
        const uint32_t length = size - pos > 4 ? readBE32(buf + pos) : 0;
        if (length == 0 || length > size - pos - 4 || hasStartCodePattern(buf + pos + 4, length)) {
            s.isAvc = false;
            break;
        }
        s.units.push_back({pos + 4, length, length});
        pos += 4 + length;
    }
    if (!s.isAvc) {
        s.active = false;
        return in;
    }
    size_t outSize = 0;
    int64_t cut = 0;
    for (size_t k = 0; k < s.units.size(); ++k) {
        State::Unit& u = s.units[k];
        const uint8_t* nal = buf + u.offset;
        const int type = nal[0] & 0x1f;
        if (!(nal[0] & 0x80)) {   // the decoder skips units with the forbidden bit set
            if (type == 7 || type == 8) {
                // The decoder keeps trailing zero bytes of a unit followed by 00 00 01 E0.
                const size_t next = u.offset + u.length;
                const bool stripZeros = !(size - next >= 4 && readBE32(buf + next) == 0x000001E0);
                if (!s.noteParameterSet(nal, u.length, stripZeros) && !s.active) return in;
            } else if ((type == 1 || type == 5) &&
                       // The next four bytes of a unit ending in zero decide whether the decoder
                       // keeps that zero (see above): they must stay as they are.
                       (k == 0 || buf[s.units[k - 1].offset + s.units[k - 1].length - 1] != 0)) {
                u.keep = s.sliceKeep(nal, u.length);
            }
        }
        if (u.keep < u.length) ++cut;
        outSize += 4 + (u.keep < u.length ? u.keep + sizeof kSliceEnd : u.length);
    }
    if (cut == 0) return in;
    AVPacket* out = s.out.get();
    av_packet_unref(out);
    if (av_new_packet(out, int(outSize)) < 0 || av_packet_copy_props(out, in) < 0) {
        av_packet_unref(out);
        return in;   // the state above holds for the whole packet as well
    }
    uint8_t* w = out->data;
    for (const State::Unit& u : s.units) {
        const bool trimmed = u.keep < u.length;
        const uint32_t length = uint32_t(trimmed ? u.keep + sizeof kSliceEnd : u.length);
        const uint8_t prefix[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
        std::memcpy(w, prefix, 4);
        std::memcpy(w + 4, buf + u.offset, trimmed ? u.keep : u.length);
        w += 4 + (trimmed ? u.keep : u.length);
        if (trimmed) {
            std::memcpy(w, kSliceEnd, sizeof kSliceEnd);
            w += sizeof kSliceEnd;
        }
    }
    s.trimmed += cut;
    return out;
}

void H264TimingTrimmer::stop() { state_->active = false; }
int64_t H264TimingTrimmer::trimmedSlices() const { return state_->trimmed; }

}  // namespace velmora::media_detail
