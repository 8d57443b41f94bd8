#include "platform/media/ffmpeg_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/key_frame_index.h"
#include "platform/media/matroska_tail.h"
#include "platform/media/transport_stream_scan.h"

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

MediaError joinedRecordingsError() {
    return MediaError(MediaErrorCode::joinedRecordings, "the times start again part-way: recordings joined end to end");
}

MediaTime timeFromTimestamp(int64_t ts, AVRational timeBase) {
    if (ts == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return MediaTime::invalid();
    return MediaTime::fromTimestamp(ts, timeBase.num, timeBase.den);
}

MediaTime framePresentationTime(const AVFrame* frame, AVRational timeBase) {
    return timeFromTimestamp(frame->best_effort_timestamp, timeBase);
}

void VideoTimestampGuess::reset() { *this = VideoTimestampGuess(); }

void VideoTimestampGuess::seedReordered() {
    reset();
    faultyPts_ = 1;
}

int64_t VideoTimestampGuess::next(int64_t pts, int64_t dts) {
    if (dts != AV_NOPTS_VALUE) {
        faultyDts_ += dts <= lastDts_;
        lastDts_ = dts;
    } else if (pts != AV_NOPTS_VALUE) {
        lastDts_ = pts;
    }
    if (pts != AV_NOPTS_VALUE) {
        faultyPts_ += pts <= lastPts_;
        lastPts_ = pts;
    } else if (dts != AV_NOPTS_VALUE) {
        lastPts_ = dts;
    }
    if ((faultyPts_ <= faultyDts_ || dts == AV_NOPTS_VALUE) && pts != AV_NOPTS_VALUE) return pts;
    return dts;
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

std::optional<MediaError> earlyEndOfFile(const InputFile& input, const AVStream* stream) {
    if (input.foundJoinedRecordings()) return joinedRecordingsError();
    if (input.changedSinceOpened())
        return MediaError(MediaErrorCode::sourceChanged, "the movie file changed while it was read", AVERROR_EOF);
    if (indexReachesPastEnd(stream, input.fileSize()))
        return MediaError(MediaErrorCode::invalidMedia, "the movie file is truncated", AVERROR_EOF);
    return std::nullopt;
}

bool isAllowedContainer(const AVInputFormat* format) {
    if (!format || !format->name) return false;
    for (std::string_view name : kAllowedDemuxers)
        if (name == format->name) return true;
    return false;
}

InputFile::Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

void InputFile::IoDeleter::operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
}

// FFmpeg asks on the reading thread, which is also the one that ends the opening.
int InputFile::interrupted(void* self) {
    const auto* file = static_cast<const InputFile*>(self);
    return file->opening_ && file->interrupt_ && file->interrupt_->load(std::memory_order_relaxed) ? 1 : 0;
}

// Each demuxer keeps its own position: demuxers opened on one descriptor
// (see reopen) read it side by side.
int InputFile::readBytes(void* self, uint8_t* buffer, int size) {
    if (interrupted(self)) return AVERROR_EXIT;
    auto* file = static_cast<InputFile*>(self);
    if (!file->opening_)
        if (const int refused = file->timesReadyFor(file->position_, file->position_ + size)) return refused;
    while (true) {
        const ssize_t n = ::pread(file->file_->fd, buffer, static_cast<size_t>(size), static_cast<off_t>(file->position_));
        if (n > 0) {
            if (file->mends_)
                applyPesTimeMends(file->mends_->mends, file->position_, buffer, static_cast<size_t>(n));
            else if (file->nearMends_)
                applyPesTimeMends(*file->nearMends_, file->position_, buffer, static_cast<size_t>(n));
            if (file->opening_ && file->check_ == TimesCheck::nearReads) {
                auto& reads = file->openingReads_;
                const int64_t from = file->position_, to = from + n;
                if (!reads.empty() && from <= reads.back().second && to >= reads.back().first)
                    reads.back() = {std::min(from, reads.back().first), std::max(to, reads.back().second)};
                else
                    reads.emplace_back(from, to);
            }
            file->position_ += n;
            return static_cast<int>(n);
        }
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t InputFile::seekBytes(void* self, int64_t offset, int whence) {
    auto* file = static_cast<InputFile*>(self);
    whence &= ~AVSEEK_FORCE;
    int64_t at = 0;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        struct stat st {};
        if (::fstat(file->file_->fd, &st) < 0) return AVERROR(errno);
        if (whence == AVSEEK_SIZE) return static_cast<int64_t>(st.st_size);
        at = static_cast<int64_t>(st.st_size) + offset;
    } else if (whence == SEEK_SET) {
        at = offset;
    } else if (whence == SEEK_CUR) {
        at = file->position_ + offset;
    } else {
        return AVERROR(EINVAL);
    }
    if (at < 0) return AVERROR(EINVAL);
    file->position_ = at;
    return at;
}

void InputFile::openDescriptor(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) fail(MediaErrorCode::fileNotFound, "no file at the given path");
    // Refused before it is opened: opening a device may already act on it.
    if (!fs::is_regular_file(status)) fail(MediaErrorCode::fileNotFound, "the path is not a regular file");
    // Without O_NONBLOCK, a FIFO put at the path since would wait here for a
    // writer, where no cancel reaches.
    auto descriptor = std::make_shared<Descriptor>();
    descriptor->extension = path.extension().string();
    descriptor->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    file_ = descriptor;
    if (file_->fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) fail(MediaErrorCode::fileNotFound, "no file at the given path", AVERROR(e));
        if (e == ENXIO) fail(MediaErrorCode::fileNotFound, "the path is not a regular file", AVERROR(e));
        fail(MediaErrorCode::fileUnreadable, "cannot open the file for reading", AVERROR(e));
    }
    struct stat st {};
    if (::fstat(file_->fd, &st) < 0) fail(MediaErrorCode::fileUnreadable, "cannot read the file's size", AVERROR(errno));
    if (!S_ISREG(st.st_mode)) fail(MediaErrorCode::fileNotFound, "the path is not a regular file");
    // Reads of a regular file never wait in the first place; the flag goes
    // only so that the descriptor reads as any other.
    if (const int flags = ::fcntl(file_->fd, F_GETFL); flags >= 0) ::fcntl(file_->fd, F_SETFL, flags & ~O_NONBLOCK);
    identity_.device = static_cast<uint64_t>(st.st_dev);
    identity_.inode = static_cast<uint64_t>(st.st_ino);
    identity_.size = static_cast<int64_t>(st.st_size);
    identity_.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    descriptor->identity = identity_;
    if (identity_.size == 0) fail(MediaErrorCode::invalidMedia, "the file is empty");
}

InputFile::InputFile(const fs::path& path, const std::atomic<bool>* interrupt, TimesCheck check)
    : interrupt_(interrupt), check_(check) {
    quietFfmpegLogging();
    openDescriptor(path);
    openDemuxer();
}

InputFile::InputFile(std::shared_ptr<const Descriptor> file, const std::atomic<bool>* interrupt, TimesCheck check)
    : file_(std::move(file)), identity_(file_->identity), interrupt_(interrupt), check_(check) {
    quietFfmpegLogging();
    openDemuxer();
}

void InputFile::openDemuxer() {
    // Every byte comes through the descriptor checked at the opening; no
    // protocol opens the path again.
    if (auto known = knownTransportStreamTimes(identity_)) {
        wholeChecked_ = true;
        if (!known->mends.empty()) mends_ = std::move(known);
    }
    nearMends_ = wholeChecked_ || check_ != TimesCheck::nearReads ? nullptr : knownNearMends(identity_);
    videoPids_.clear();
    openingReads_.clear();
    position_ = 0;
    constexpr int kBufferSize = 32768;   // what the file protocol reads at a time
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer) io_.reset(avio_alloc_context(buffer, kBufferSize, 0, this, &InputFile::readBytes, nullptr,
                                             &InputFile::seekBytes));
    if (!io_) {
        av_free(buffer);
        fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
    }

    // Recognize the container ourselves first, so that a refused format is
    // reported as such and its demuxer never runs.
    const AVInputFormat* format = nullptr;
    // The demuxer gets a neutral name with the file's extension (for
    // probing): the path itself never reaches FFmpeg's log lines.
    const std::string neutralName = "input" + file_->extension;
    int r = av_probe_input_buffer2(io_.get(), &format, neutralName.c_str(), nullptr, 0, 0);
    // A guess from the name alone (text called .mp4) is no recognition.
    if (r >= 0 && r <= AVPROBE_SCORE_RETRY) r = AVERROR_INVALIDDATA;
    if (r < 0 || !format) {
        if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
        fail(MediaErrorCode::unsupportedContainer, "not a recognized movie file", r);
    }
    if (!isAllowedContainer(format))
        fail(MediaErrorCode::unsupportedContainer,
             std::string("the container format is not accepted: ") + format->name);

    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
    ctx->pb = io_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->interrupt_callback = AVIOInterruptCB{&InputFile::interrupted, this};
    ctx->io_open = &refuseNestedOpen;
    {
        DictionaryGuard opts;
        av_dict_set(&opts.dict, "format_whitelist", kFormatWhitelist, 0);
        av_dict_set(&opts.dict, "protocol_whitelist", "file", 0);
        av_dict_set(&opts.dict, "enable_drefs", "0", 0);
        // On failure this frees the context (and leaves the I/O, which is ours).
        r = avformat_open_input(&ctx, neutralName.c_str(), format, &opts.dict);
    }
    if (r < 0) {
        if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
        fail(MediaErrorCode::invalidMedia, "the movie file is damaged, truncated or incomplete", r);
    }
    ctx_.reset(ctx);
    r = avformat_find_stream_info(ctx, nullptr);
    if (r < 0) {
        if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
        fail(MediaErrorCode::invalidMedia, "cannot read the streams of the movie file", r);
    }
    if (refuseJoinedRecordings() || countUnstatedPictures()) {
        keepDemuxerIndex(*this);
        ctx_.reset();
        io_.reset();
        openDemuxer();
        return;
    }
    opening_ = false;
    restoreDemuxerIndex(*this);
}

namespace {

// AVI files put together with `cat`: the first file's RIFF list is followed
// by another file's header ("RIFF" size "AVI "), where an OpenDML file of
// one recording goes on with "AVIX" lists. The demuxer would read on into
// the second while the header states the first's length.
bool aviRecordingsJoined(int fd, int64_t size) {
    int64_t at = 0;
    for (int list = 0; list < 4096 && at + 12 <= size; ++list) {
        uint8_t head[12];
        if (::pread(fd, head, sizeof head, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof head)) return false;
        if (std::memcmp(head, "RIFF", 4) != 0) return false;
        if (list > 0 && std::memcmp(head + 8, "AVI ", 4) == 0) return true;
        const int64_t length = int64_t(head[4]) | int64_t(head[5]) << 8 | int64_t(head[6]) << 16 | int64_t(head[7]) << 24;
        at += 8 + length + (length & 1);
    }
    return false;
}

}  // namespace

// The demuxer would read joined recordings as one stream whose times stop
// rising where the second begins: every reader of the file would drop or
// misplace its pictures, each in its own way. No reader gets such a file.
bool InputFile::refuseJoinedRecordings() {
    if (std::string_view(ctx_->iformat->name) == "avi") {
        if (aviRecordingsJoined(file_->fd, identity_.size))
            fail(MediaErrorCode::joinedRecordings, "the file holds a second recording after the first: recordings joined end to end");
        return false;
    }
    if (std::string_view(ctx_->iformat->name) == "matroska,webm") {
        if (matroskaFilesJoined(file_->fd, identity_.size))
            fail(MediaErrorCode::joinedRecordings,
                 "the file holds a second Matroska file after the first: recordings joined end to end");
        return false;
    }
    if (std::string_view(ctx_->iformat->name) != "mpegts") return false;
    std::vector<VideoPid> videos;
    for (unsigned i = 0; i < ctx_->nb_streams; ++i)
        if (isVideoStream(ctx_->streams[i]))
            videos.push_back({ctx_->streams[i]->id, ctx_->streams[i]->codecpar->video_delay});
    if (videos.empty()) return false;
    if (!wholeChecked_ && check_ == TimesCheck::nearReads) {
        const size_t mendsInOpening = openingMends();
        for (const VideoPid& v : videos) videoPids_.emplace_back(v.pid, v.reorderDelay);
        if (std::all_of(openingReads_.begin(), openingReads_.end(),
                        [&](const auto& read) { return timesGoOnNear(read.first, read.second); })) {
            // Damaged times the opening read before they were known to be:
            // it opens again, to read them mended from the first byte.
            return openingMends() != mendsInOpening;
        }
        if (interrupted(this)) fail(MediaErrorCode::cancelled, "opening was cancelled", AVERROR_EXIT);
    }
    const std::shared_ptr<const TransportStreamTimes> times = wholeFileTimes(videos);
    if (!times) fail(MediaErrorCode::cancelled, "opening was cancelled", AVERROR_EXIT);
    wholeChecked_ = true;
    if (times->restart) throw joinedRecordingsError();
    return !mends_ && !times->mends.empty();
}

// The check reads the whole file: once per file, not at every open of it.
std::shared_ptr<const TransportStreamTimes> InputFile::wholeFileTimes(const std::vector<VideoPid>& videos) {
    if (auto known = knownTransportStreamTimes(identity_)) return known;
    auto times = std::make_shared<const TransportStreamTimes>(
        scanTransportStreamTimes(file_->fd, identity_.size, videos, interrupt_));
    if (interrupt_ && interrupt_->load(std::memory_order_relaxed)) return nullptr;
    keepTransportStreamTimes(identity_, times);
    // What the same read found of each video stream's times, for its seeks.
    for (unsigned i = 0; i < ctx_->nb_streams; ++i)
        if (const auto it = times->plainBefore.find(ctx_->streams[i]->id);
            isVideoStream(ctx_->streams[i]) && it != times->plainBefore.end())
            keepTimesPlainBefore(identity_, int(i), it->second);
    return times;
}

size_t InputFile::openingMends() const {
    if (!nearMends_) return 0;
    size_t n = 0;
    for (const PesTimeMend& m : *nearMends_)
        n += std::any_of(openingReads_.begin(), openingReads_.end(), [&](const auto& read) {
            return m.offset + int64_t(m.bytes.size()) > read.first && m.offset < read.second;
        });
    return n;
}

bool InputFile::timesGoOnNear(int64_t from, int64_t to) {
    // The first bytes of a read may belong to a packet that starts before it.
    constexpr int64_t kPacketMargin = 256;
    // The stretch checked: from a little before the read to well after it (a
    // demuxer reads on), wider where it holds too few PES; at the widest the
    // whole file is checked instead.
    constexpr int64_t kFirstAhead = int64_t(512) << 10, kMostAhead = int64_t(64) << 20;
    const int64_t a = std::max<int64_t>(0, from - kPacketMargin), b = std::min(identity_.size, to + kPacketMargin);
    if (a >= goesOn_.first && b <= goesOn_.second) return true;
    // What is known to go on is not read again: a new stretch starts a
    // little before the end of the known one its first bytes lie in, which
    // is just after a PES of each id (see pesTimesGoOnWithin).
    std::shared_ptr<const std::vector<PesTimeMend>> knownMends;
    const std::optional<std::pair<int64_t, int64_t>> known = knownTimesGoOnAt(identity_, a, &knownMends);
    if (known && b <= known->second) {
        goesOn_ = *known;
        nearMends_ = std::move(knownMends);
        return true;
    }
    std::vector<VideoPid> videos;
    for (const auto& [pid, delay] : videoPids_) videos.push_back({pid, delay});
    // Where the stretch vouches only from past its first PES (damaged times
    // its own bytes cannot show off the line), it reaches back this many
    // times, each further than the last, before it grows.
    constexpr int kReachesBack = 4;
    for (int64_t ahead = kFirstAhead; ahead <= kMostAhead; ahead *= 4) {
        // Going on from a known stretch, the new one starts inside it, and
        // as far back as a fresh one would: a damaged time just after it is
        // judged only with the line before it in view.
        const int64_t back = std::max<int64_t>(0, a - ahead / 8);
        int64_t s = known ? std::max(known->first, std::min(known->second - 2 * kPacketMargin, back)) : back;
        const int64_t e = std::min(identity_.size, b + ahead);
        for (int reach = 0;; ++reach) {
            int64_t vouchedFrom = INT64_MAX, vouchedTo = 0;
            std::vector<PesTimeMend> mends;
            const std::optional<bool> goOn =
                pesTimesGoOnWithin(file_->fd, s, e, videos, identity_.size, interrupt_, &vouchedFrom, &vouchedTo, &mends);
            if (goOn && !*goOn) return false;
            const bool joinsKnown = known && vouchedFrom < known->second;
            const int64_t coveredFrom = joinsKnown ? std::min(known->first, vouchedFrom) : vouchedFrom;
            if (goOn && vouchedTo >= b && coveredFrom <= a) {
                nearMends_ = keepTimesGoOnOver(identity_, vouchedFrom, vouchedTo, mends);
                goesOn_ = {coveredFrom, vouchedTo};
                return true;
            }
            // Without a run on some id anywhere in it, only a longer stretch tells.
            if (coveredFrom <= a || vouchedFrom == INT64_MAX || s == 0 || reach == kReachesBack) break;
            s = std::max<int64_t>(0, s - std::min(ahead, std::max(a - s + kPacketMargin, 4 * (vouchedFrom - s))));
        }
        if (s == 0 && e == identity_.size) return false;
    }
    return false;
}

int InputFile::timesReadyFor(int64_t from, int64_t to) {
    if (joined_) return AVERROR_INVALIDDATA;
    if (check_ != TimesCheck::nearReads || wholeChecked_ || videoPids_.empty()) return 0;
    if (timesGoOnNear(from, to)) return 0;
    std::vector<VideoPid> videos;
    for (const auto& [pid, delay] : videoPids_) videos.push_back({pid, delay});
    const std::shared_ptr<const TransportStreamTimes> times = wholeFileTimes(videos);
    if (!times) return AVERROR_EXIT;
    wholeChecked_ = true;
    nearMends_.reset();
    if (times->restart) {
        joined_ = true;
        return AVERROR_INVALIDDATA;
    }
    if (!times->mends.empty()) mends_ = times;
    return 0;
}

bool InputFile::changedSinceOpened() const {
    struct stat st {};
    if (::fstat(file_->fd, &st) < 0) return true;
    const int64_t modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return static_cast<int64_t>(st.st_size) != identity_.size || modifiedNs != identity_.modifiedNs;
}

InputFile::~InputFile() {
    try {
        keepDemuxerIndex(*this);
    } catch (...) {
        // Out of memory: the next read of the file indexes it again.
    }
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
    if (const AVStream* video = clipVideoStream(ctx)) p.video = describeVideoStream(video);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (isVideoStream(st)) {
            if (!isCoverPicture(ctx, st)) ++p.videoStreamCount;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            p.audio.push_back(describeAudioStream(st));
        }
    }
    return p;
}

namespace {

// How long the file states the stream lasts from its first picture, in
// seconds: its duration, else from its start to the end a Matroska muxer
// writes per track in its DURATION tag ("00:00:00.063000000", counted from 0).
std::optional<double> statedSeconds(const AVStream* st) {
    if (st->time_base.num <= 0 || st->time_base.den <= 0) return std::nullopt;
    if (st->duration != AV_NOPTS_VALUE && st->duration >= 0) return double(st->duration) * av_q2d(st->time_base);
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    if (!tag || !tag->value) return std::nullopt;
    int hours = 0, minutes = 0;
    double seconds = 0;
    if (std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3 || hours < 0 || minutes < 0 ||
        !(seconds >= 0))
        return std::nullopt;
    const double start = st->start_time != AV_NOPTS_VALUE ? double(st->start_time) * av_q2d(st->time_base) : 0.0;
    return hours * 3600.0 + minutes * 60.0 + seconds - start;
}

// A track the file states to hold one picture: a frame count of one, or a
// length of at most one frame at its rate.
bool holdsOnePicture(const AVStream* st) {
    if (st->nb_frames == 1) return true;
    const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                    : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return false;
    const std::optional<double> length = statedSeconds(st);
    return length && *length <= av_q2d(av_inv_q(rate)) * (1 + 1e-6);
}

}  // namespace

// A second video track beside the clip's that states neither its length
// nor its frame count can only be told from it by its packets: each such
// track's are counted once per file, up to two, reading the whole file when
// one holds a single packet (a cover picture, placed first). Only where the
// demuxer read to the end is a single packet taken for a single picture.
bool InputFile::countUnstatedPictures() {
    AVFormatContext* ctx = ctx_.get();
    std::vector<AVStream*> videos, unstated;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (!isVideoStream(st)) continue;
        videos.push_back(st);
        if (st->nb_frames <= 0 && !statedSeconds(st)) unstated.push_back(st);
    }
    if (videos.size() < 2 || unstated.empty()) return false;
    // Counted by this opening's first demuxer, else by an earlier opening.
    std::map<int, int> counts = counted_;
    for (AVStream* st : unstated)
        if (const std::optional<int> known = knownPacketsUpToTwo(identity_, st->index); known && !counts.count(st->index))
            counts[st->index] = *known;
    if (std::all_of(unstated.begin(), unstated.end(), [&](const AVStream* st) { return counts.count(st->index) > 0; })) {
        for (AVStream* st : unstated)
            if (counts[st->index] == 1) st->nb_frames = 1;
        return false;
    }
    counts.clear();
    for (AVStream* st : unstated) counts[st->index] = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (!counts.count(int(i))) ctx->streams[i]->discard = AVDISCARD_ALL;
    PacketPtr packet = makePacket();
    const auto allCounted = [&] {
        return std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.second >= 2; });
    };
    int r = 0;
    while (!allCounted()) {
        r = av_read_frame(ctx, packet.get());
        if (r == AVERROR(EAGAIN)) continue;
        if (r < 0) break;
        if (auto it = counts.find(packet->stream_index); it != counts.end()) it->second = std::min(it->second + 1, 2);
        av_packet_unref(packet.get());
    }
    if (r == AVERROR_EXIT) fail(MediaErrorCode::cancelled, "opening was cancelled", r);
    for (auto& [index, count] : counts) {
        if (r < 0 && r != AVERROR_EOF) count = std::max(count, 2);
        keepPacketsUpToTwo(identity_, index, count);
    }
    counted_ = counts;
    return true;
}

bool isCoverPicture(const AVFormatContext* ctx, const AVStream* stream) {
    if (!isVideoStream(stream) || !holdsOnePicture(stream)) return false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (isVideoStream(ctx->streams[i]) && !holdsOnePicture(ctx->streams[i])) return true;
    return false;
}

AVStream* clipVideoStream(const AVFormatContext* ctx) {
    AVStream* first = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (!isVideoStream(st) || isCoverPicture(ctx, st)) continue;
        if (st->disposition & AV_DISPOSITION_DEFAULT) return st;
        if (!first) first = st;
    }
    return first;
}

AVStream* chooseVideoStream(AVFormatContext* ctx, std::optional<int64_t> trackId) {
    if (!trackId) {
        if (AVStream* st = clipVideoStream(ctx)) return st;
    } else {
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            AVStream* st = ctx->streams[i];
            if (isVideoStream(st) && trackIdOf(st) == *trackId) return st;
        }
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

PictureTypes::PictureTypes(const AVCodecParameters* par) {
    parser_ = av_parser_init(par->codec_id);
    if (!parser_) return;
    parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    context_.reset(avcodec_alloc_context3(nullptr));
    if (!context_ || avcodec_parameters_to_context(context_.get(), par) < 0) {
        av_parser_close(parser_);
        parser_ = nullptr;
    }
}

PictureTypes::~PictureTypes() {
    if (parser_) av_parser_close(parser_);
}

void PictureTypes::note(const AVPacket* packet) {
    if (!parser_ || bidirectional_ || !packet->data || packet->size <= 0) return;
    uint8_t* out = nullptr;
    int outSize = 0;
    parser_->pict_type = AV_PICTURE_TYPE_NONE;
    if (av_parser_parse2(parser_, context_.get(), &out, &outSize, packet->data, packet->size, packet->pts,
                         packet->dts, packet->pos) < 0)
        return;
    if (parser_->pict_type == AV_PICTURE_TYPE_NONE) return;
    typed_ = true;
    bidirectional_ = parser_->pict_type == AV_PICTURE_TYPE_B;
}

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
    if (use == DecoderUse::verification) {
        dec->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
        // Every slice is still parsed and reconstructed; the deblocking
        // pass over the finished pictures cannot fail and nobody looks at them.
        dec->skip_loop_filter = AVDISCARD_ALL;
    }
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

}  // namespace velmora::media_detail
