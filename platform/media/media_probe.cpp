#include "platform/media/media_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>
#include <limits>
#include <map>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/matroska_tail.h"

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

namespace {

using namespace media_detail;

struct PacketTally {
    int64_t bytes = 0;
    int64_t first = std::numeric_limits<int64_t>::max();   // earliest packet start, stream time base
    int64_t last = std::numeric_limits<int64_t>::min();    // latest packet end
};

// Bits per second of each stream from its packets: the bytes stored over the
// span from the first packet's start to the last packet's end, the stream's
// stated duration standing in when the packets carry no usable times.
// Reads packets without decoding them.
struct PacketFigures {
    std::map<int, int64_t> rates;
    std::map<int, MediaTime> ends;   // the end of each stream's last packet
};

// The streams `tally` names, with every other stream set aside, tallied
// from where the demuxer stands to the end of the file (or to damage: the
// figures then come from what was read). Gives the file position of the
// first packet read (-1: none told).
int64_t tallyPackets(AVFormatContext* ctx, std::map<int, PacketTally>& tally) {
    int64_t firstPos = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (!tally.count(static_cast<int>(i))) ctx->streams[i]->discard = AVDISCARD_ALL;
    PacketPtr packet = makePacket();
    for (;;) {
        const int r = av_read_frame(ctx, packet.get());
        if (r == AVERROR(EAGAIN)) continue;
        if (r < 0) break;
        if (firstPos < 0) firstPos = packet->pos;
        auto it = tally.find(packet->stream_index);
        if (it != tally.end() && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            PacketTally& t = it->second;
            t.bytes += packet->size;
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                t.first = std::min(t.first, ts);
                t.last = std::max(t.last, ts + std::max<int64_t>(packet->duration, 0));
            }
        }
        av_packet_unref(packet.get());
    }
    return firstPos;
}

std::map<int, PacketTally> emptyTally(const std::vector<int>& streams) {
    std::map<int, PacketTally> tally;
    for (int index : streams) tally[index];
    return tally;
}

PacketFigures estimatedBitRates(AVFormatContext* ctx, const std::vector<int>& streams) {
    std::map<int, PacketTally> tally = emptyTally(streams);
    tallyPackets(ctx, tally);
    PacketFigures figures;
    std::map<int, int64_t>& rates = figures.rates;
    for (const auto& [index, t] : tally) {
        const AVStream* st = ctx->streams[index];
        if (t.last > t.first) figures.ends[index] = timeFromTimestamp(t.last, st->time_base);
        double seconds = 0;
        if (t.last > t.first) seconds = double(t.last - t.first) * av_q2d(st->time_base);
        if (!(seconds > 0) && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            seconds = double(st->duration) * av_q2d(st->time_base);
        if (t.bytes > 0 && seconds > 0 && std::isfinite(seconds))
            rates[index] = static_cast<int64_t>(std::llround(double(t.bytes) * 8.0 / seconds));
    }
    return figures;
}

// A transport stream's packets are its only index, and a long one holds
// gigabytes: its figures come from its last packets and its size instead of
// a read of every packet. The last pictures are among the last packets (a
// decoder's reorder delay apart), so the end is the one a read of every
// packet finds; each stream's rate is its share of the bytes read there,
// of the file's size, over the stream's span from its start to that end.
// The stretch read grows until it holds a few seconds of every stream asked
// for (not a track's last packets only: one that ends early), up to the
// whole file. A Matroska file with cues and a stated length is read the
// same way, its stretch found by a seek to a time that far before its end.
PacketFigures tailFigures(AVFormatContext* ctx, const std::vector<int>& streams, int64_t fileSize, bool byTime) {
    constexpr int64_t kFirstTail = int64_t(4) << 20;
    constexpr int64_t kFirstTailSeconds = 8;
    constexpr double kLeastSpanSeconds = 2;
    const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    bool wholeNext = false;
    for (int64_t round = 0;; ++round) {
        int64_t from = 0;
        if (byTime) {
            const int64_t target = start + ctx->duration - (kFirstTailSeconds * AV_TIME_BASE << (2 * round));
            const bool whole = target <= start || wholeNext;
            if (av_seek_frame(ctx, -1, whole ? start : target, AVSEEK_FLAG_BACKWARD) < 0) return {};
            if (whole) from = -1;
        } else {
            from = std::max<int64_t>(0, fileSize - (kFirstTail << (2 * round)));
            if (av_seek_frame(ctx, -1, from, AVSEEK_FLAG_BYTE) < 0) return {};
        }
        std::map<int, PacketTally> tally = emptyTally(streams);
        const int64_t firstPos = tallyPackets(ctx, tally);
        if (byTime) from = from < 0 ? 0 : std::max<int64_t>(firstPos, 0);
        const bool every = std::all_of(tally.begin(), tally.end(), [&](const auto& entry) {
            const auto& [index, t] = entry;
            if (t.last == std::numeric_limits<int64_t>::min()) return false;
            const AVStream* st = ctx->streams[index];
            return double(t.last - t.first) * av_q2d(st->time_base) >= kLeastSpanSeconds ||
                   (st->start_time != AV_NOPTS_VALUE && t.first <= st->start_time);
        });
        // Each stream's share of the bytes read stands for its share of the
        // file only where every one goes on up to the file's end: else the
        // whole file is read.
        const int64_t fileEnd = start + ctx->duration;
        const bool endTogether = !byTime || std::all_of(tally.begin(), tally.end(), [&](const auto& entry) {
            const auto& [index, t] = entry;
            return t.last != std::numeric_limits<int64_t>::min() &&
                   av_rescale_q(t.last, ctx->streams[index]->time_base, AV_TIME_BASE_Q) >=
                       fileEnd - int64_t(kLeastSpanSeconds * AV_TIME_BASE);
        });
        if (!endTogether && from > 0) {
            wholeNext = true;
            continue;
        }
        if (!every && from > 0) continue;
        PacketFigures figures;
        const double read = double(fileSize - from);
        for (const auto& [index, t] : tally) {
            if (t.last == std::numeric_limits<int64_t>::min()) continue;
            const AVStream* st = ctx->streams[index];
            figures.ends[index] = timeFromTimestamp(t.last, st->time_base);
            const double seconds =
                st->start_time != AV_NOPTS_VALUE ? double(t.last - st->start_time) * av_q2d(st->time_base) : 0.0;
            if (t.bytes > 0 && read > 0 && seconds > 0 && std::isfinite(seconds))
                figures.rates[index] =
                    static_cast<int64_t>(std::llround(double(t.bytes) / read * double(fileSize) * 8.0 / seconds));
        }
        return figures;
    }
}

// A Matroska file whose cues index its video, and that states its length:
// a seek to a time near its end reads only what lies after it. The demuxer
// reads the cues at its first seek, which here goes to the start (where a
// read of every packet begins, when there are none).
bool seeksByCues(AVFormatContext* ctx) {
    if (std::strcmp(ctx->iformat->name, "matroska,webm") != 0 || ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0)
        return false;
    const int video = av_find_default_stream_index(ctx);
    if (video < 0) return false;
    const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    if (av_seek_frame(ctx, -1, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    return avformat_index_get_entries_count(ctx->streams[video]) > 1;
}

// A Matroska file without cues: its figures come from the blocks of its last
// clusters, read from their headers (see matroska_tail.h), the stretch
// growing 4 times over from the last 4 MB until it holds at least 2 s of
// every video and audio stream (or reaches its start), up to the whole file.
// The video's end is its latest block end there, as a read of every packet
// finds it. A stream's rate is what it stores per second there, scaled so
// that the streams over their whole spans fill the file as its tail says
// the frames fill it: so sound that runs on after the picture, alone at the
// very end, counts for its own seconds only. None (read every packet) where
// the tail does not parse as clusters of the tracks the demuxer read, or
// the video's blocks do not state how long they last.
std::optional<PacketFigures> matroskaTailFigures(const InputFile& input, const std::vector<int>& streams) {
    constexpr int64_t kFirstTail = int64_t(4) << 20;
    constexpr double kLeastSpanSeconds = 2;
    const AVFormatContext* ctx = input.ctx();
    const int fd = input.descriptor()->fd;
    const int64_t size = input.fileSize();
    const std::optional<MatroskaHead> head = readMatroskaHead(fd, size);
    if (!head) return std::nullopt;
    const std::optional<std::map<int, uint64_t>> numbers = matroskaTrackNumbers(ctx, *head);
    if (!numbers) return std::nullopt;
    for (int index : streams)
        if (!numbers->count(index) || ctx->streams[index]->start_time == AV_NOPTS_VALUE) return std::nullopt;
    // A cover picture kept as a track lies at the start only.
    const auto isPictureOrSound = [&](int index) {
        const AVStream* st = ctx->streams[index];
        const AVMediaType type = st->codecpar->codec_type;
        return (type == AVMEDIA_TYPE_VIDEO && !isCoverPicture(ctx, st)) || type == AVMEDIA_TYPE_AUDIO;
    };
    for (int64_t round = 0;; ++round) {
        const int64_t from = std::max<int64_t>(0, size - (kFirstTail << std::min<int64_t>(2 * round, 40)));
        const std::optional<MatroskaTail> tail = tallyMatroskaTail(fd, size, from, *head);
        if (!tail) {
            if (from == 0) return std::nullopt;
            continue;
        }
        const auto tallyOf = [&](int index) -> const MatroskaTrackTally* {
            const auto it = tail->tracks.find(numbers->at(index));
            return it == tail->tracks.end() ? nullptr : &it->second;
        };
        bool every = true;
        for (const auto& [index, number] : *numbers) {
            if (!isPictureOrSound(index)) continue;
            const AVStream* st = ctx->streams[index];
            const MatroskaTrackTally* t = tallyOf(index);
            every = every && t && st->start_time != AV_NOPTS_VALUE &&
                    (double(t->last - t->first) * av_q2d(st->time_base) >= kLeastSpanSeconds || t->first <= st->start_time);
        }
        if (!every && from > 0) continue;
        if (!every) return std::nullopt;
        // Every block stored is of a track the demuxer read.
        for (const auto& [number, t] : tail->tracks)
            if (std::none_of(numbers->begin(), numbers->end(), [&](const auto& n) { return n.second == number; }))
                return std::nullopt;
        // What the frames of each stream fill per second in the tail, and
        // over the stream's whole span.
        double framesInTail = 0, framesWhole = 0;
        std::map<int, double> perSecond;
        for (const auto& [index, number] : *numbers) {
            const MatroskaTrackTally* t = tallyOf(index);
            if (!t || !isPictureOrSound(index)) continue;
            const AVStream* st = ctx->streams[index];
            const double tailSeconds = double(t->last - t->first) * av_q2d(st->time_base);
            const double wholeSeconds = double(t->last - st->start_time) * av_q2d(st->time_base);
            if (!(tailSeconds > 0) || !(wholeSeconds > 0)) continue;
            perSecond[index] = double(t->bytes) / tailSeconds;
            framesInTail += double(t->bytes);
            framesWhole += perSecond[index] * wholeSeconds;
        }
        const double tailBytes = double(size - tail->from);
        PacketFigures figures;
        for (int index : streams) {
            const MatroskaTrackTally* t = tallyOf(index);
            if (!t) continue;
            const AVStream* st = ctx->streams[index];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !t->timedEnd) return std::nullopt;
            figures.ends[index] = timeFromTimestamp(t->last, st->time_base);
            const auto it = perSecond.find(index);
            if (it == perSecond.end() || !(framesWhole > 0) || !(tailBytes > 0)) continue;
            const double frames = double(size) * framesInTail / tailBytes;   // the file's, by its tail
            const double rate = it->second * frames / framesWhole * 8.0;
            if (std::isfinite(rate) && rate > 0) figures.rates[index] = static_cast<int64_t>(std::llround(rate));
        }
        return figures;
    }
}

// The time of the first indexed sample of `stream` that the file does not
// hold whole. Index entries follow the decode order, whose times rise.
std::optional<MediaTime> storedEnd(AVStream* stream, int64_t fileSize) {
    const int n = avformat_index_get_entries_count(stream);
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        if (e && e->pos >= 0 && e->pos + e->size > fileSize && e->timestamp != AV_NOPTS_VALUE)
            return timeFromTimestamp(e->timestamp, stream->time_base);
    }
    return std::nullopt;
}

}  // namespace

namespace {

MediaProbe probeWith(const std::filesystem::path& path, media_detail::TimesCheck check) {
    media_detail::InputFile input(path, nullptr, check);
    MediaProbe probe = media_detail::describeInput(input);
    if (probe.video)
        probe.video->storedEnd = storedEnd(input.ctx()->streams[probe.video->streamIndex], input.fileSize());
    // Containers such as Matroska state no per-track bit rates; estimate them
    // from the stored packets, as a player's "data rate" would.
    std::vector<int> missing;
    if (probe.video && !probe.video->bitRate) missing.push_back(probe.video->streamIndex);
    for (const AudioStreamInfo& a : probe.audio)
        if (!a.bitRate) missing.push_back(a.streamIndex);
    if (!missing.empty()) {
        std::optional<PacketFigures> fromTail;
        if (probe.containerName == "matroska,webm") fromTail = matroskaTailFigures(input, missing);
        if (!fromTail) {
            const bool byCues = seeksByCues(input.ctx());
            if (probe.containerName == "mpegts" || byCues)
                fromTail = tailFigures(input.ctx(), missing, input.fileSize(), byCues);
        }
        const PacketFigures figures = fromTail ? *fromTail : estimatedBitRates(input.ctx(), missing);
        const auto& rates = figures.rates;
        if (probe.video)
            if (auto it = figures.ends.find(probe.video->streamIndex); it != figures.ends.end())
                probe.video->packetEnd = it->second;
        auto fill = [&rates](int index, std::optional<int64_t>& rate) {
            if (auto it = rates.find(index); !rate && it != rates.end() && it->second > 0) rate = it->second;
        };
        if (probe.video) fill(probe.video->streamIndex, probe.video->bitRate);
        for (AudioStreamInfo& a : probe.audio) fill(a.streamIndex, a.bitRate);
    }
    return probe;
}

}  // namespace

MediaProbe probeMedia(const std::filesystem::path& path) { return probeWith(path, media_detail::TimesCheck::wholeFile); }

MediaProbe probeMediaToShow(const std::filesystem::path& path) {
    return probeWith(path, media_detail::TimesCheck::nearReads);
}

void checkWholeRecording(const std::filesystem::path& path) { media_detail::InputFile input(path, nullptr); }

std::optional<ClipTimeLine> clipTimeLine(const MediaProbe& probe) {
    const auto finiteSeconds = [](const std::optional<MediaTime>& t) -> std::optional<double> {
        if (!t || !t->isNumeric()) return std::nullopt;
        const double s = t->seconds();
        if (std::isfinite(s)) return s;
        return std::nullopt;
    };
    const auto positive = [](std::optional<double> s) { return s && *s > 0 ? s : std::nullopt; };
    const std::optional<VideoStreamInfo>& video = probe.video;
    const double start = video ? finiteSeconds(video->startTime).value_or(0.0) : 0.0;
    // Every place that states where the stream ends, and the latest of them:
    // a stated length can fall short of the pictures (an MP4 remuxed after
    // an empty edit states its track from the decode times), and a time
    // line that ends early hides its last pictures, while one that ends a
    // little late only shows the last picture a little longer.
    std::optional<double> end;
    const auto consider = [&](std::optional<double> e) {
        if (e && *e > start) end = std::max(end.value_or(*e), *e);
    };
    if (video) {
        if (const auto length = positive(finiteSeconds(video->duration))) consider(start + *length);
        consider(finiteSeconds(video->packetEnd));
    }
    // The file's length: MPEG-TS counts it from the earliest start; the
    // other containers (MP4/MOV's movie header, Matroska's segment) from 0.
    if (const auto length = positive(finiteSeconds(probe.duration)))
        consider(probe.containerName == "mpegts" ? start + *length : *length);
    if (!end) return std::nullopt;
    // A file cut short lasts as long as the pictures it really holds, not
    // as long as its header promises.
    if (video && video->storedEnd && video->storedEnd->isNumeric()) {
        const auto stored = finiteSeconds(video->storedEnd);
        if (!stored) return std::nullopt;
        end = std::min(*end, *stored);
    }
    const double length = *end - start;
    if (!std::isfinite(length) || !(length > 0)) return std::nullopt;
    return ClipTimeLine{start, length};
}

std::optional<double> clipDurationSeconds(const MediaProbe& probe) {
    if (const auto line = clipTimeLine(probe)) return line->lengthSeconds;
    return std::nullopt;
}

}  // namespace velmora
