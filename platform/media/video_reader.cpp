#include "platform/media/video_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <queue>
#include <set>
#include <utility>
#include <variant>

#include "platform/media/bgra_converter.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/h264_timing_trimmer.h"
#include "platform/media/key_frame_index.h"
#include "platform/media/transport_stream_scan.h"

namespace velmora {

using namespace media_detail;

namespace {

// How far before the range start a seek lands, by attempt; after the last
// one decoding starts at the beginning of the file. The first seek goes to
// the key frame at or before the start, which decodes the fewest frames; the
// later ones step back when that seek lands after the start, or the decode
// from there reaches the end without a frame at or before it.
constexpr int64_t kSeekMarginsSeconds[] = {0, 1, 4, 16};
constexpr int kMaxSeekAttempts = static_cast<int>(std::size(kSeekMarginsSeconds));
// Consecutive packets the decoder may reject before the read gives up.
constexpr int kMaxConsecutiveDecodeErrors = 500;
// Packets read at the start of a stream whose decoder reorders pictures, to
// tell whether their presentation timestamps are stored (they then go back
// somewhere among these) or are only the decode order's (B-frames stored
// without composition offsets: they only go forward).
constexpr int kTimingScanPackets = 240;
// How far before a key frame the model of the full read's timestamp guess
// starts at most, where the times before it are plain (fullReadGuessAt).
constexpr int64_t kMostGuessWindowSeconds = 128;
// Packets after which a decoder holds none of the pictures it held before
// them: an H.264 or HEVC picture buffer holds at most 16 pictures, which
// take their turn out at the latest when as many references came after them
// (with up to three pictures between two references) and the pictures
// waiting to be shown went out.
constexpr int kPictureBufferTurn = 16 * 4 + 16;
// Seeks tried on the way back to a fresh start before the read takes the first packet.
constexpr int kFreshStartProbes = 4;

// Whether an HEVC packet's picture is a leading one (RADL or RASL: shown
// before the key frame it follows in decode order), from the type of its
// first slice's NAL unit; nullopt where the packet does not tell. Packets
// are stored with NAL unit lengths (the decoder configuration's size) or,
// without one, with start codes.
std::optional<bool> hevcLeadingPicture(const AVPacket* packet, const AVCodecParameters* par) {
    const uint8_t* data = packet->data;
    const size_t size = packet->size > 0 ? size_t(packet->size) : 0;
    if (!data) return std::nullopt;
    const bool lengths = par->extradata_size >= 23 && par->extradata[0] == 1;
    const size_t lengthSize = lengths ? size_t(par->extradata[21] & 3) + 1 : 0;
    // The type of the NAL unit at `at`, if it is a slice.
    const auto sliceType = [&](size_t at) -> std::optional<int> {
        if (at + 2 > size) return std::nullopt;
        const int type = (data[at] >> 1) & 0x3f;
        return type < 32 ? std::optional<int>(type) : std::nullopt;
    };
    std::optional<int> type;
    if (lengths) {
        for (size_t at = 0; !type && at + lengthSize <= size;) {
            size_t n = 0;
            for (size_t k = 0; k < lengthSize; ++k) n = n << 8 | data[at + k];
            at += lengthSize;
            if (n == 0 || n > size - at) return std::nullopt;
            type = sliceType(at);
            at += n;
        }
    } else {
        for (size_t at = 0; !type && at + 3 <= size; ++at)
            if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) type = sliceType(at + 3);
    }
    if (!type) return std::nullopt;
    return *type >= 6 && *type <= 9;
}

}  // namespace

struct VideoReader::Impl {
    std::filesystem::path path;
    VideoReadOptions options;
    StopFlag cancelFlag;

    std::shared_ptr<const InputFile::Descriptor> file;   // the one the first opening checked
    std::unique_ptr<InputFile> input;
    MediaProbe probe;
    VideoStreamInfo info;
    AVStream* stream = nullptr;
    AVRational timeBase{0, 1};
    UnclearedFramePools framePools;   // before the decoder: outlives it
    CodecContextPtr decoder;
    std::unique_ptr<H264TimingTrimmer> trimmer;   // timing-only reads of H.264
    PacketPtr packet = makePacket();
    FramePtr scratch = makeFrame();
    int64_t framesDecoded = 0;     // over every pass of the read
    int64_t packetsScanned = 0;    // by scanInput, over the read

    std::optional<MediaTime> endLimit;
    AVRational frameRate{0, 1};
    std::deque<std::pair<FramePtr, MediaTime>> ready;
    std::optional<MediaTime> lastTime;   // the time of the latest frame delivered
    // Why the read met the end of the file early (see earlyEndOfFile): thrown
    // once every picture decoded up to there is delivered.
    std::optional<MediaError> endedEarly;

    // Where the decoder's input stands.
    enum class Feed {
        packets,    // the demuxer's packets go in
        demuxed,    // the demuxer is done; the end of the stream goes in once the decoder asks for more
        flushing,   // the end of the stream went in: the decoder hands out what it still holds
    };
    // One decode from one opening of the file: from its first packet, or
    // from where a seek put the demuxer, to the end (or until the read
    // steps back and opens the file again).
    struct Pass {
        Feed feed = Feed::packets;
        VideoTimestampGuess timestamps;
        // A stream timed by its decode timestamps, after a seek: the first
        // packet tells whether the full read has seen reordering by then.
        bool awaitingFirstPacket = false;
        bool seekedAway = false;   // the pass began where a seek put the demuxer
        int attempt = 0;           // the seek attempt it was opened for (kSeekMarginsSeconds)
        // A pass opened again after frames went out: its frames up to the
        // last one delivered were delivered already, and go nowhere.
        std::optional<MediaTime> resumedAfter;
        std::optional<MediaTime> lastResumed;   // the latest such frame
        // A key packet went in. Before it, packets are left out: a decoder that
        // starts elsewhere (a seek in MPEG-TS lands on any packet) hands out
        // pictures built on references it never had, and not every decoder
        // holds them back (HEVC, MPEG-4 part 2 do not). From a key packet on
        // the decoder itself leaves out what cannot be built (H.264 until its
        // recovery point, HEVC the skipped leading pictures of a CRA).
        bool keyPacketSent = false;
        std::optional<MediaTime> lastAccepted;   // the time of the latest frame delivered or held
        std::optional<MediaTime> lastStep;       // from the one before it
        int consecutiveErrors = 0;
        // Counted per pass: a pass that steps back leaves its own errors behind,
        // so a read ends as the pass that decodes from the start ends.
        int64_t decodeErrors = 0;
        int64_t framesDecoded = 0;
        // The packets that went in after the first key packet to be shown
        // after it (by their presentation timestamps; those an edit list
        // discards left out), and the pictures that came out of them; where
        // packets state no presentation time, every packet and picture.
        std::optional<int64_t> keyPts;
        std::optional<int64_t> nextKeyPts;   // of the key packet after the first
        int64_t packetsShownAfterKey = 0;
        int64_t picturesShownAfterKey = 0;
        int64_t packetsWithoutPts = 0;
        // After a seek, from the first key packet on: the presentation
        // timestamps of the packets that went in whose pictures have not come
        // out (see lostPictureUpTo, lostPictureInRange).
        std::multiset<int64_t> unanswered;
        // Pictures held while their times may be damaged ones (see admit), and
        // those timed, in order, for the phase to take.
        std::vector<std::pair<FramePtr, MediaTime>> offLine;
        std::deque<std::pair<FramePtr, MediaTime>> timed;
    };
    Pass pass;

    // The frames a ranged read keeps while it looks for its start: the one
    // shown at the start is only known once a later frame (or the end) is seen.
    struct Held {
        FramePtr shown;   // the latest frame not after the range start
        MediaTime shownTime;
        FramePtr key;     // with startAtKeyFrame: the latest key frame not after it
        MediaTime keyTime;
    };
    // The phases of a read, each with what it needs. A full read delivers
    // from the start. A ranged read looks for its start frame after a seek;
    // when the seek landed too late it steps back (opens the file again, a
    // larger margin before the start) and at last reads from the start; once
    // the start frame is found it delivers. Each pass ends by flushing the
    // decoder (Feed).
    // A key-frame read before its packets were looked at (see keyFrameFromPackets).
    struct KeyFramePackets {
        int attempt = 0;
    };
    // Looking for the start frame after a seek `attempt` margins back: a
    // start the decode does not find is looked for by stepping back.
    struct AfterSeek {
        int attempt = 0;
        Held held;
    };
    // Looking for the start frame decoding from the stream's first packet:
    // what this finds is the answer.
    struct FromStart {
        Held held;
    };
    // Every frame goes out up to the range end.
    struct Delivering {};
    struct Finished {};
    using Phase = std::variant<KeyFramePackets, AfterSeek, FromStart, Delivering, Finished>;
    Phase phase = Delivering{};

    // Whether the stream's pictures are timed by their decode timestamps
    // (see kTimingScanPackets), decided once, the first time a read seeks.
    std::optional<bool> timedByDecodeOrder;
    // Where a decoder started with nothing times and shows the pictures as
    // the full read does (see historyFeed), found once; where the demuxer
    // feeds its packets by its index (MP4, MOV), entry by entry.
    struct HistoryFeed {
        bool decides = false;   // the demuxer goes back within a turn of the picture buffer
        // A ranged read starts only at a fresh start: where the history
        // decides, and for HEVC whose feed goes back over a key entry.
        bool seeksToFreshStarts = false;
        // By index entry: a key entry where a decoder started with nothing
        // decodes every later packet as the full read's decoder does. The
        // demuxer feeds it and the packets after it in file order for at
        // least a whole turn of the decoder's picture buffer
        // (kPictureBufferTurn), so that when it next goes back both decoders
        // hold the same pictures.
        std::vector<bool> freshStart;
    };
    std::optional<HistoryFeed> history;
    std::unique_ptr<InputFile> scanInput;   // see scanStream()
    AVStream* scanned = nullptr;
    int64_t firstPacketPos = -1;   // file position of the stream's first packet
    // The presentation timestamp of the key packet this pass's seek stood on, where known.
    std::optional<int64_t> landedKeyPts;
    int64_t delivered = 0;
    int64_t skipped = 0;
    BgraConverter converter;
    AVColorRange streamRange = AVCOL_RANGE_UNSPECIFIED;
    MatPool pool;

    Impl(const std::filesystem::path& p, VideoReadOptions o) : path(p), options(std::move(o)) {
        if (options.rangeStart && !options.rangeStart->isNumeric())
            fail(MediaErrorCode::invalidArgument, "the range start is not a numeric time");
        if (options.rangeEnd && !options.rangeEnd->isNumeric())
            fail(MediaErrorCode::invalidArgument, "the range end is not a numeric time");
        if (options.rangeStart && options.rangeEnd && *options.rangeEnd < *options.rangeStart)
            fail(MediaErrorCode::invalidArgument, "the range ends before it starts");
        if (options.rangeEnd) endLimit = *options.rangeEnd + MediaTime(1, 1000000);
        cancelFlag.follow(options.cancel);
        openAt(0);
        if (options.rangeStart && options.startAtKeyFrame) phase = KeyFramePackets{0};
        probe = describeInput(*input);
    }

    // (Re)opens the file and the decoder, positioned for seek attempt `attempt`.
    // Every opening after the first reads the descriptor the first one
    // checked, never the path again.
    void openInput() {
        if (input) file = input->descriptor();
        input.reset();   // first: it hands its index on (see keepDemuxerIndex)
        input = file ? std::make_unique<InputFile>(file, cancelFlag.get(), timesCheck())
                     : std::make_unique<InputFile>(path, cancelFlag.get(), timesCheck());
        AVFormatContext* ctx = input->ctx();
        stream = chooseVideoStream(ctx, options.trackId);
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (ctx->streams[i] != stream) ctx->streams[i]->discard = AVDISCARD_ALL;
    }

    TimesCheck timesCheck() const { return options.checkWholeFile ? TimesCheck::wholeFile : TimesCheck::nearReads; }

    // Reordered pictures whose packets' times only go forward: their times
    // are the decode order's, not the pictures' own (see kTimingScanPackets).
    bool storedWithoutCompositionOffsets() {
        if (!timedByDecodeOrder) decideTiming();
        return *timedByDecodeOrder;
    }

    // A demuxer of its own on the file, for looking at packets while the
    // reader's demuxer stays where it is; opened once per read.
    AVStream* scanStream() {
        if (!scanInput) {
            scanInput = std::make_unique<InputFile>(input->descriptor(), cancelFlag.get(), timesCheck());
            scanned = chooseVideoStream(scanInput->ctx(), options.trackId);
            for (unsigned i = 0; i < scanInput->ctx()->nb_streams; ++i)
                if (scanInput->ctx()->streams[i] != scanned) scanInput->ctx()->streams[i]->discard = AVDISCARD_ALL;
        }
        return scanned;
    }

    // What the full read's timestamp guess holds just before it hands out
    // the picture of the key packet `key`, and the time it gives that
    // picture, found from the packets alone: from the stream's first packet
    // the decoder hands pictures out a reorder delay after their packets
    // went in, each with the decode timestamp of the packet that brought it
    // out, every picture decoded before a key frame ahead of that key frame
    // and what follows it, and in presentation order between key frames.
    // Where the times go back (an edit list's later edit, whose discarded
    // lead-in may repeat times the earlier edit showed) this is the
    // decoder's order, not the order of the times. A decoder started at the key packet has
    // seen none of the times before it, where a repeated time may have
    // switched the full read to the decode timestamps (VideoTimestampGuess).
    // Kept per file and stream, for every key packet met, so that a file is
    // scanned once up to the latest start read. None where the packets
    // cannot tell (no file positions, a packet without a presentation time).
    std::optional<GuessAtKey> fullReadGuessAt(const AVPacket* key) {
        if (key->pos < 0) return std::nullopt;
        const KeyPacketAt wanted{key->pos, key->pts};
        if (auto known = knownGuessAt(input->identity(), stream->index, wanted)) return known;
        if (const std::optional<TimesRegularity::Start> regular = modelStartFor(key->pos)) {
            // No timestamp between where the times are regular again and the
            // key frame counts as faulty (or, with decodeOnly, none the guess
            // still follows), so the guess there depends only on what it
            // counted before and the pictures just before the key frame:
            // modelled from an earlier key frame, further back until there is
            // one, with those counts, which a model from the first packet
            // finds at the first key frame where the times are regular.
            ModelStart from;
            from.fromKeyFrame = true;
            if (regular->from > 0 || regular->decodeOnly) {
                const std::optional<std::pair<KeyPacketAt, GuessAtKey>> anchor = regularAnchor(*regular, wanted);
                if (auto known = knownGuessAt(input->identity(), stream->index, wanted)) return known;
                if (anchor) {
                    from.startFrom = anchor->first.pos;
                    from.seed = anchor->second.before.countsOnly();
                } else {
                    from.fromKeyFrame = false;
                }
            }
            const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, timeBase));
            const int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            for (int64_t margin = 2 * second; from.fromKeyFrame && margin <= kMostGuessWindowSeconds * second;
                 margin *= 2) {
                if (key->pts - margin <= first) break;
                scanInput.reset();
                AVStream* s = scanStream();
                if (av_seek_frame(scanInput->ctx(), s->index, key->pts - margin, AVSEEK_FLAG_BACKWARD) < 0) break;
                const GuessScan scan = modelGuess(wanted, from);
                if (scan.stopped) return std::nullopt;
                if (scan.startedAtWanted) continue;
                if (!scan.readable) return std::nullopt;
                if (scan.answer) return scan.answer;
                break;
            }
        }
        scanInput.reset();   // from the first packet on
        const GuessScan scan = modelGuess(wanted, ModelStart{});
        if (!scan.readable || scan.stopped) return std::nullopt;
        return scan.answer;
    }

    // Where a model of the full read's guess at a key packet at file offset
    // `pos` may start (see TimesRegularity::startFor): a transport stream's
    // plain times as the check of the whole file found them, else as a read
    // of the file's PES headers up to a little past `pos` finds them.
    std::optional<TimesRegularity::Start> modelStartFor(int64_t pos) {
        if (std::strcmp(input->ctx()->iformat->name, "mpegts") != 0) return std::nullopt;
        if (const std::optional<int64_t> plainBefore = knownTimesPlainBefore(input->identity(), stream->index);
            plainBefore && pos < *plainBefore)
            return TimesRegularity::Start{};
        std::shared_ptr<const TimesRegularity> read = knownTimesRegularity(input->identity(), stream->index);
        if (!read || pos >= read->answeredBefore) {
            auto fresh = std::make_shared<TimesRegularity>(readTimesRegularity(
                input->descriptor()->fd, input->fileSize(), VideoPid{stream->id, stream->codecpar->video_delay}, pos,
                cancelFlag.get()));
            if (!fresh->read) return std::nullopt;
            keepTimesRegularity(input->identity(), stream->index, fresh);
            read = std::move(fresh);
        }
        return read->startFor(pos);
    }

    // The first key packet from `regular.from` on, before `wanted`, where
    // the full read's guess is known (with decodeOnly: where it takes the
    // decode timestamps, which it then does up to `wanted`), found by a
    // model from the first packet where no earlier read kept one. That
    // model stops at `wanted` when it comes first, and keeps it.
    std::optional<std::pair<KeyPacketAt, GuessAtKey>> regularAnchor(const TimesRegularity::Start& regular,
                                                                    const KeyPacketAt& wanted) {
        const FileIdentity& id = input->identity();
        if (auto kept = firstKnownGuessIn(id, stream->index, regular.from, wanted.pos, regular.decodeOnly)) return kept;
        scanInput.reset();   // from the first packet on
        ModelStart from;
        from.anchorFrom = regular.from;
        from.anchorTakingDecodeTimes = regular.decodeOnly;
        const GuessScan scan = modelGuess(wanted, from);
        if (!scan.readable || scan.stopped) return std::nullopt;
        return firstKnownGuessIn(id, stream->index, regular.from, wanted.pos, regular.decodeOnly);
    }

    // Where a model of the guess starts: from the stream's first packet, or
    // with `fromKeyFrame` at the first key packet it meets at a file
    // position from `startFrom` on, with the guess's counts `seed`. A model
    // from the first packet stops at the first key packet from `anchorFrom`
    // on (with `anchorTakingDecodeTimes`, one where the guess takes the
    // decode timestamps), where set.
    struct ModelStart {
        bool fromKeyFrame = false;
        int64_t startFrom = 0;
        std::optional<VideoTimestampGuess> seed;
        std::optional<int64_t> anchorFrom;
        bool anchorTakingDecodeTimes = false;
    };

    struct GuessScan {
        std::optional<GuessAtKey> answer;
        bool readable = true;
        bool stopped = false;           // cancelled
        bool startedAtWanted = false;   // a scan from a key frame met none before the one wanted
    };

    // The model of fullReadGuessAt over the packets scanInput reads from
    // where it stands: from the stream's first packet, or, with
    // `fromKeyFrame`, from the first key packet it meets (see ModelStart).
    // Such a scan starts with nothing the pictures before that key frame
    // left, so what it finds at that first key frame is not kept; at the
    // ones after it, it holds what the scan from the first packet would,
    // where no timestamp between counts as faulty.
    GuessScan modelGuess(const KeyPacketAt& wanted, const ModelStart& start) {
        const bool fromKeyFrame = start.fromKeyFrame;
        AVStream* s = scanStream();
        GuessScan out;
        const size_t delay = static_cast<size_t>(std::max(s->codecpar->video_delay, 0));
        struct Waiting {
            int64_t keysBefore, pts, rank, pos;   // keysBefore: key packets up to and with this one
            bool key, discard;
        };
        // By key frame, then presentation order; pictures sharing a time in
        // decode order, except that the leading pictures of a key frame
        // (decoded after it, before the first picture shown after it) are
        // shown before it.
        const auto later = [](const Waiting& a, const Waiting& b) {
            if (a.keysBefore != b.keysBefore) return a.keysBefore > b.keysBefore;
            return a.pts != b.pts ? a.pts > b.pts : a.rank > b.rank;
        };
        std::priority_queue<Waiting, std::vector<Waiting>, decltype(later)> waiting(later);
        VideoTimestampGuess guess = start.seed.value_or(VideoTimestampGuess{});
        std::optional<int64_t> lastShown;
        std::vector<std::pair<KeyPacketAt, GuessAtKey>> met;
        bool anchored = false;
        std::optional<KeyPacketAt> startKey;
        const auto bringOut = [&](int64_t dts) {
            const Waiting w = waiting.top();
            waiting.pop();
            GuessAtKey at{guess, lastShown, w.pts};
            // A picture the edit list leaves out is dropped by the decoder: the
            // guess never sees it. A read that starts at such a key packet (a
            // later edit's lead-in) still starts where the full read stands.
            at.discarded = w.discard;
            if (!w.discard) {
                at.keyTimestamp = flushedTime(guess, guess.next(w.pts, dts), dts, lastShown);
                if (at.keyTimestamp != AV_NOPTS_VALUE && at.shown()) lastShown = at.keyTimestamp;
            }
            if (!w.key || w.pos < 0) return;
            const KeyPacketAt here{w.pos, w.pts};
            if (startKey && here == *startKey) return;   // begun without what came before it
            met.emplace_back(here, at);
            if (here == wanted) out.answer = at;
            if (start.anchorFrom && here.pos >= *start.anchorFrom &&
                (!start.anchorTakingDecodeTimes || at.before.usesDecodeTimes()))
                anchored = true;
        };
        PacketPtr p = makePacket();
        bool& readable = out.readable;
        // The latest key frame's time and rank while its leading pictures may follow.
        bool leading = false;
        int64_t keyPts = 0, keyRank = 0, keys = 0;
        for (int64_t order = 0; !out.answer && !anchored && readable && !cancelFlag.isRaised();) {
            const int r = av_read_frame(scanInput->ctx(), p.get());
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) break;
            ++packetsScanned;
            if (p->stream_index == s->index) {
                const bool isKey = (p->flags & AV_PKT_FLAG_KEY) != 0;
                if (fromKeyFrame && !startKey) {
                    if (!isKey || p->pos < start.startFrom) {
                        av_packet_unref(p.get());
                        continue;
                    }
                    startKey = KeyPacketAt{p->pos, p->pts};
                    if (p->pos >= wanted.pos) {
                        out.startedAtWanted = true;
                        return out;
                    }
                }
                readable = p->pts != AV_NOPTS_VALUE;
                int64_t rank = 2 * order++;
                if (isKey) {
                    ++keys;
                    leading = true;
                    keyPts = p->pts;
                    keyRank = rank;
                } else if (leading && p->pts > keyPts) {
                    leading = false;
                } else if (leading && p->pts == keyPts) {
                    // A picture that shares the key frame's time is a leading
                    // one, unless the stream marks it as following the key frame.
                    const std::optional<bool> leads =
                        s->codecpar->codec_id == AV_CODEC_ID_HEVC ? hevcLeadingPicture(p.get(), s->codecpar)
                                                                  : std::nullopt;
                    if (leads && !*leads) leading = false;
                    else rank = keyRank - 1;
                }
                waiting.push({keys, p->pts, rank, p->pos, isKey, (p->flags & AV_PKT_FLAG_DISCARD) != 0});
                if (readable && waiting.size() > delay) bringOut(p->dts);
            }
            av_packet_unref(p.get());
        }
        if (cancelFlag.isRaised()) out.stopped = true;
        if (!readable || out.stopped) return out;
        if (!anchored)
            while (!out.answer && !waiting.empty()) bringOut(AV_NOPTS_VALUE);   // flushed at the end
        keepGuessesAt(input->identity(), stream->index, met);
        return out;
    }

    // A stream whose edit list makes the demuxer go back (a later edit's
    // lead-in starts at or before packets an earlier edit fed a moment
    // before): the full read's decoder still holds the earlier edit's
    // pictures when the lead-in begins. HEVC refuses the second copies
    // ("duplicate POC"), which shifts which pictures come out and when;
    // H.264 after an open GOP's I picture builds the next pictures partly
    // from them. A decoder started at the lead-in has neither, and the
    // packets alone cannot tell what the full read makes of them: a ranged
    // read that would start there starts at an earlier key frame where a
    // decoder started with nothing comes to hold what the full read's holds
    // before the demuxer goes back (see HistoryFeed), or at the first packet.
    // An HEVC decoder that starts at a key picture other than an IDR one
    // skips, for the rest of its decode, every leading picture (RASL) whose
    // picture order count is at most that key picture's, until a leading
    // picture that others refer to comes after it (with one B-frame between
    // references none does). A later edit whose lead-in goes back to or
    // before that key picture steps its picture order counts back as well
    // (or, from further back, may wrap them to below it) and so loses such
    // pictures, which the full read's decoder, started at the first picture,
    // shows: a key entry the feed goes back over later is no fresh start for
    // HEVC, however far back the feed goes.
    const HistoryFeed& historyFeed() {
        if (history) return *history;
        history.emplace();
        const AVCodecID codec = stream->codecpar->codec_id;
        if (codec != AV_CODEC_ID_HEVC && codec != AV_CODEC_ID_H264) return *history;
        const int n = avformat_index_get_entries_count(stream);
        if (n <= 1) return *history;
        std::vector<const AVIndexEntry*> entries;
        for (int i = 0; i < n; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(stream, i);
            if (!e || e->pos < 0) return *history;   // not a demuxer that feeds by its index
            entries.push_back(e);
        }
        // An entry at or before a position fed within the last turn goes back;
        // the feed goes on going back until it passes them all.
        std::vector<bool> goesBack(size_t(n), false);
        std::deque<int64_t> recent;
        for (int i = 0; i < n; ++i) {
            const int64_t pos = entries[size_t(i)]->pos;
            goesBack[size_t(i)] = !recent.empty() && pos <= *std::max_element(recent.begin(), recent.end());
            recent.push_back(pos);
            if (recent.size() > size_t(kPictureBufferTurn)) recent.pop_front();
        }
        // HEVC: a key entry the feed goes back to, or before, later on.
        std::vector<bool> goneBackOver(size_t(n), false);
        if (codec == AV_CODEC_ID_HEVC) {
            int64_t leastLater = INT64_MAX;   // the least position fed after entry i
            for (int i = n - 1; i >= 0; --i) {
                const AVIndexEntry* e = entries[size_t(i)];
                goneBackOver[size_t(i)] = (e->flags & AVINDEX_KEYFRAME) && leastLater <= e->pos;
                leastLater = std::min(leastLater, e->pos);
            }
            goneBackOver[0] = false;   // the first packet: where the full read starts
        }
        const auto any = [](const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) != v.end(); };
        history->decides = any(goesBack);
        history->seeksToFreshStarts = history->decides || any(goneBackOver);
        if (!history->seeksToFreshStarts) return *history;
        history->freshStart.assign(size_t(n), false);
        int nextGoingBack = n;   // the first entry after i that goes back
        for (int i = n - 1; i >= 0; --i) {
            history->freshStart[size_t(i)] = (entries[size_t(i)]->flags & AVINDEX_KEYFRAME) && !goesBack[size_t(i)] &&
                                             !goneBackOver[size_t(i)] && nextGoingBack - i > kPictureBufferTurn;
            if (goesBack[size_t(i)]) nextGoingBack = i;
        }
        // The first packet: the full read starts there as well.
        history->freshStart[0] = true;
        return *history;
    }
    bool decodeHistoryDecides() { return historyFeed().decides; }

    // The timestamp a ranged read seeks to in place of `ts` where it starts
    // only at a fresh start (see HistoryFeed): one the demuxer, seeking back from
    // it, lands on a fresh start at or before where `ts` would have taken
    // it, checked on scanInput. Nothing: read from the first packet.
    std::optional<int64_t> seekThatDecodesAsTheFullRead(int64_t ts) {
        const HistoryFeed& h = historyFeed();
        if (!h.seeksToFreshStarts) return ts;
        const int n = avformat_index_get_entries_count(stream);
        // The entry a seek to `ts` lands on, found by seeking scanInput there.
        auto landing = [&](int64_t at) -> std::optional<int> {
            scanInput.reset();
            AVStream* s = scanStream();
            PacketPtr p = makePacket();
            std::optional<int> found;
            if (av_seek_frame(scanInput->ctx(), s->index, at, AVSEEK_FLAG_BACKWARD) >= 0) {
                while (av_read_frame(scanInput->ctx(), p.get()) >= 0) {
                    ++packetsScanned;
                    const bool ours = p->stream_index == s->index;
                    if (ours)
                        for (int i = 0; i < n && !found; ++i) {
                            const AVIndexEntry* e = avformat_index_get_entry(stream, i);
                            if (e->pos == p->pos && e->timestamp == p->dts) found = i;
                        }
                    av_packet_unref(p.get());
                    if (ours) break;
                }
            }
            scanInput.reset();
            return found;
        };
        std::optional<int> at = landing(ts);
        for (int probe = 0; probe < kFreshStartProbes && at; ++probe) {
            if (h.freshStart[size_t(*at)]) return ts;
            int start = *at;
            while (start > 0 && !h.freshStart[size_t(start)]) --start;
            if (start == 0) return std::nullopt;
            const int64_t step = avformat_index_get_entry(stream, *at)->timestamp -
                                 avformat_index_get_entry(stream, start)->timestamp;
            ts -= std::max<int64_t>(step, 1);
            const std::optional<int> next = landing(ts);
            if (next && *next >= *at) return std::nullopt;   // a demuxer that does not seek back by its index
            at = next;
        }
        return std::nullopt;
    }

    // Reads the first packets of the stream in a file of its own (see
    // kTimingScanPackets), leaving the reader's demuxer where it is. A
    // stream whose decoder may hold pictures back but whose packets hold no
    // B picture (where the codec's parser tells) hands them out in decode
    // order: its times are its own, as the full read's guess keeps them.
    void decideTiming() {
        timedByDecodeOrder = false;
        if (stream->codecpar->video_delay <= 0) return;
        scanInput.reset();   // from the first packet on
        AVStream* st = scanStream();
        InputFile& scan = *scanInput;
        PacketPtr p = makePacket();
        PictureTypes types(st->codecpar);
        int64_t lastPts = AV_NOPTS_VALUE;
        int seen = 0;
        bool forwardOnly = true;
        while (seen < kTimingScanPackets && !cancelFlag.isRaised() && av_read_frame(scan.ctx(), p.get()) >= 0) {
            ++packetsScanned;
            if (p->stream_index == st->index) {
                if (seen++ == 0) firstPacketPos = p->pos;
                if (p->pts == AV_NOPTS_VALUE || (lastPts != AV_NOPTS_VALUE && p->pts <= lastPts)) forwardOnly = false;
                lastPts = p->pts;
                types.note(p.get());
            }
            av_packet_unref(p.get());
            if (!forwardOnly) break;
        }
        timedByDecodeOrder = forwardOnly && seen > 1 && !types.noneBidirectional();
    }

    // Opens the file and the decoder for a new pass: a full read from the
    // start, or a ranged read seeking kSeekMarginsSeconds[attempt] before
    // its start (from the start once the margins are used up, the start lies
    // before the stream's first frame, or the seek fails).
    void openAt(int attempt) {
        decoder.reset();
        openInput();
        timeBase = stream->time_base;
        info = describeVideoStream(stream);
        if (info.codedWidth <= 0 || info.codedHeight <= 0)
            fail(MediaErrorCode::invalidMedia, "the video track has no picture size");
        pass = Pass{};
        pass.attempt = attempt;
        pass.lastAccepted = lastTime;
        if (delivered > 0) pass.resumedAfter = lastTime;
        frameRate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                       : stream->r_frame_rate;
        bool seekedAway = false;
        const std::optional<int64_t> previousKey = std::exchange(landedKeyPts, std::nullopt);
        if (options.rangeStart && attempt < kMaxSeekAttempts) {
            const MediaTime target = *options.rangeStart - MediaTime(kSeekMarginsSeconds[attempt], 1);
            const MediaTime first = info.startTime.value_or(MediaTime::zero());
            std::optional<int64_t> ts;
            if (target.isNumeric() && target > first) {
                ts = timestampFromTime(target, timeBase, true);
                // Stepping back from the key frame the last pass started at: the one before it.
                if (attempt > 0 && previousKey) ts = std::min(*ts, *previousKey - 1);
                ts = seekThatDecodesAsTheFullRead(*ts);
            }
            if (ts) {
                if (!timedByDecodeOrder) decideTiming();
                const KeyFrameSeek landing = seekToKeyFrame(*input, stream, *ts, cancelFlag);
                seekedAway = landing.seeked;
                if (seekedAway) landedKeyPts = landing.keyPts;
                // A failed seek may leave the demuxer anywhere, not at the start: read from
                // the start (unless cancelled: next() then ends the read).
                if (!seekedAway && !cancelFlag.isRaised()) openInput();
                pass.awaitingFirstPacket = seekedAway && *timedByDecodeOrder;
                pass.seekedAway = seekedAway;
            }
        }
        // A read that steps back after frames went out goes on delivering.
        if (!options.rangeStart || delivered > 0) phase = Delivering{};
        else if (seekedAway) phase = AfterSeek{attempt, {}};
        else phase = FromStart{};
        const bool timingOnly = options.mode == VideoReadMode::timingOnly;
        trimmer = timingOnly ? H264TimingTrimmer::create(stream->codecpar) : nullptr;
        // Slices cut short leave the decoder little to do per frame, less than
        // handing frames between threads costs, so that decoder runs on one
        // thread (frame threads deliver the same frames and timestamps).
        const bool verify = options.mode == VideoReadMode::verify;
        decoder = openDecoder(stream, trimmer ? 1 : options.decoderThreads, true,
                              timingOnly ? DecoderUse::timingOnly
                                         : verify ? DecoderUse::verification : DecoderUse::pictures);
        if (trimmer) {
            framePools.attach(decoder.get());
            // Every cut-short slice ends in an error by design: keep those out of the log.
            decoder->log_level_offset = AV_LOG_INFO - AV_LOG_ERROR;
        }
        converter.setStreamColour(stream->codecpar->color_space, stream->codecpar->color_range);
        streamRange = stream->codecpar->color_range;
        skipped = 0;
    }

    void noteDecodeError(int r) {
        if (r == AVERROR(ENOMEM)) fail(MediaErrorCode::internal, "out of memory while decoding", r);
        if (options.mode == VideoReadMode::verify) fail(MediaErrorCode::decodeFailed, "a packet does not decode", r);
        ++pass.decodeErrors;
        if (++pass.consecutiveErrors > kMaxConsecutiveDecodeErrors)
            fail(MediaErrorCode::decodeFailed, "the decoder rejects every packet of the video track", r);
    }

    // The next decoded frame in the decoder's output order, or null at the
    // end of the stream or on cancel.
    FramePtr decodeNext() {
        while (true) {
            if (cancelFlag.isRaised()) return nullptr;
            int r = avcodec_receive_frame(decoder.get(), scratch.get());
            if (r == 0) {
                pass.consecutiveErrors = 0;
                if (options.mode == VideoReadMode::verify &&
                    (scratch->decode_error_flags != 0 || (scratch->flags & AV_FRAME_FLAG_CORRUPT)))
                    fail(MediaErrorCode::decodeFailed, "a frame decodes only with damage");
                FramePtr f = makeFrame();
                av_frame_move_ref(f.get(), scratch.get());
                return f;
            }
            if (r == AVERROR_EOF) return nullptr;
            if (r != AVERROR(EAGAIN)) {
                noteDecodeError(r);
                continue;
            }
            if (pass.feed == Feed::flushing) return nullptr;
            if (pass.feed == Feed::demuxed) {
                avcodec_send_packet(decoder.get(), nullptr);
                pass.feed = Feed::flushing;
                continue;
            }
            r = av_read_frame(input->ctx(), packet.get());
            if (r == AVERROR_EOF) {
                // Said once the pictures that are there are out.
                if (!endedEarly) endedEarly = earlyEndOfFile(*input, stream);
                pass.feed = Feed::demuxed;
                continue;
            }
            if (r == AVERROR_EXIT || cancelFlag.isRaised()) return nullptr;
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0 && input->foundJoinedRecordings()) throw joinedRecordingsError();
            if (r < 0) fail(MediaErrorCode::invalidMedia, "the movie file is damaged or truncated", r);
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (pass.awaitingFirstPacket) {
                // Landing anywhere but on the stream's first packet, the full read has
                // seen the reordering that switches its times to the decode timestamps.
                pass.awaitingFirstPacket = false;
                if (packet->pos < 0 || packet->pos != firstPacketPos) pass.timestamps.seedReordered();
            }
            if (!pass.keyPacketSent) {
                if (!(packet->flags & AV_PKT_FLAG_KEY)) {
                    av_packet_unref(packet.get());
                    continue;
                }
                pass.keyPacketSent = true;
                // The decoder starts here with the full read's guess as it stood here,
                // and skips what the full read skips: a key picture whose time repeats
                // the one delivered before it is then looked for further back.
                if (pass.seekedAway && !storedWithoutCompositionOffsets())
                    if (const std::optional<GuessAtKey> full = fullReadGuessAt(packet.get())) {
                        pass.timestamps = full->before;
                        if (full->lastShown) {
                            const MediaTime shown = timeFromTimestamp(*full->lastShown, timeBase);
                            if (shown.isNumeric() && (!pass.lastAccepted || *pass.lastAccepted < shown))
                                pass.lastAccepted = shown;
                        }
                    }
            } else if ((packet->flags & AV_PKT_FLAG_KEY) && !pass.nextKeyPts && packet->pts != AV_NOPTS_VALUE) {
                pass.nextKeyPts = packet->pts;
            }
            if (!(packet->flags & AV_PKT_FLAG_DISCARD)) {
                if (packet->pts != AV_NOPTS_VALUE && pass.seekedAway) pass.unanswered.insert(packet->pts);
                if (packet->pts == AV_NOPTS_VALUE) ++pass.packetsWithoutPts;
                else if (!pass.keyPts) pass.keyPts = packet->pts;
                else if (packet->pts > *pass.keyPts) ++pass.packetsShownAfterKey;
            }
            r = avcodec_send_packet(decoder.get(), trimmer ? trimmer->trim(packet.get()) : packet.get());
            av_packet_unref(packet.get());
            if (r == AVERROR(EAGAIN) && trimmer) trimmer->stop();
            if (r < 0 && r != AVERROR(EAGAIN)) noteDecodeError(r);
        }
    }

    // The frame's planes when it is 8-bit 4:2:0 with a siting the picture
    // can state; the picture then owns the frame.
    std::optional<Yuv420Picture> planesOf(FramePtr& frame) {
        if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return std::nullopt;
        Yuv420Picture p;
        switch (frame->chroma_location) {
        case AVCHROMA_LOC_UNSPECIFIED:
        case AVCHROMA_LOC_LEFT: p.siting = ChromaSiting::left; break;
        case AVCHROMA_LOC_CENTER: p.siting = ChromaSiting::centre; break;
        case AVCHROMA_LOC_TOPLEFT: p.siting = ChromaSiting::topLeft; break;
        default: return std::nullopt;
        }
        const AVColorRange range = frame->color_range != AVCOL_RANGE_UNSPECIFIED ? frame->color_range : streamRange;
        p.fullRange = frame->format == AV_PIX_FMT_YUVJ420P || range == AVCOL_RANGE_JPEG;
        const int w = frame->width, h = frame->height;
        p.y = cv::Mat(h, w, CV_8UC1, frame->data[0], static_cast<size_t>(frame->linesize[0]));
        p.u = cv::Mat((h + 1) / 2, (w + 1) / 2, CV_8UC1, frame->data[1], static_cast<size_t>(frame->linesize[1]));
        p.v = cv::Mat((h + 1) / 2, (w + 1) / 2, CV_8UC1, frame->data[2], static_cast<size_t>(frame->linesize[2]));
        p.owner = std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* f) {
            AVFrame* owned = const_cast<AVFrame*>(f);
            av_frame_free(&owned);
        });
        return p;
    }

    VideoFrame deliver(FramePtr frame, const MediaTime& time, std::chrono::steady_clock::time_point t0) {
        VideoFrame out;
        out.index = delivered++;
        out.time = time;
        if (frame->pkt_duration > 0) {
            const MediaTime d = timeFromTimestamp(frame->pkt_duration, timeBase);
            if (d.isNumeric()) out.duration = d;
        }
        out.width = frame->width;
        out.height = frame->height;
        out.keyFrame = frame->key_frame != 0;
        if (options.mode == VideoReadMode::yuv420) out.yuv = planesOf(frame);
        if (options.mode == VideoReadMode::bgra || (options.mode == VideoReadMode::yuv420 && !out.yuv)) {
            out.bgra = pool.take(frame->height, frame->width);
            converter.convert(frame.get(), out.bgra);
        }
        lastTime = time;
        out.decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return out;
    }

    std::optional<VideoFrame> next() {
        const auto t0 = std::chrono::steady_clock::now();
        while (true) {
            if (cancelFlag.isRaised()) {
                phase = Finished{};
                ready.clear();
                return std::nullopt;
            }
            if (!ready.empty()) {
                auto [frame, time] = std::move(ready.front());
                ready.pop_front();
                return deliver(std::move(frame), time, t0);
            }
            if (std::holds_alternative<Finished>(phase)) {
                if (endedEarly) {
                    const MediaError error = *endedEarly;
                    endedEarly.reset();
                    throw error;
                }
                return std::nullopt;
            }
            if (const auto* packets = std::get_if<KeyFramePackets>(&phase)) {
                // The packets read are gone: else decode from the same place.
                if (!keyFrameFromPackets()) openAt(packets->attempt);
                continue;
            }
            if (!pass.timed.empty()) {
                auto [frame, time] = std::move(pass.timed.front());
                pass.timed.pop_front();
                if (std::holds_alternative<Delivering>(phase)) deliverUpToEnd(std::move(frame), time);
                else lookForStart(std::move(frame), time);
                continue;
            }
            FramePtr frame = decodeNext();
            if (!frame) {
                if (cancelFlag.isRaised()) continue;
                if (!pass.offLine.empty()) releaseOffLine();
                else endOfPass();
                continue;
            }
            ++framesDecoded;
            ++pass.framesDecoded;
            if (pass.keyPts && frame->pts != AV_NOPTS_VALUE && frame->pts > *pass.keyPts) ++pass.picturesShownAfterKey;
            if (frame->pts != AV_NOPTS_VALUE)
                if (const auto it = pass.unanswered.find(frame->pts); it != pass.unanswered.end())
                    pass.unanswered.erase(it);
            if (frame->pts != AV_NOPTS_VALUE && lostPictureInRange(frame->pts)) {
                // A picture of the range that went in before this one and is
                // shown before it never came out: decode from further back.
                stepBack(pass.attempt);
                continue;
            }
            admit(std::move(frame));
        }
    }

    // A time this far past the latest, and more than kOffLineSteps of its
    // steps, leaves the time line: the picture is held until the next ones
    // tell a damaged time (they go on from before it) from a jump.
    static constexpr int kOffLineSteps = 8;
    static constexpr size_t kMostOffLinePictures = 3;
    bool leavesLine(const MediaTime& time) const {
        if (!pass.lastAccepted || !pass.lastStep) return false;
        const MediaTime step = time - *pass.lastAccepted;
        return step > MediaTime(1, 1) && step.seconds() > pass.lastStep->seconds() * kOffLineSteps;
    }

    // Times the frame as the read does (see acceptedTime) and queues it in
    // pass.timed, except that a picture whose time leaves the time line (a
    // damaged time in the stream: far ahead, then the next ones go on from
    // before it) is placed on the line its neighbours give, evenly between
    // them, as are up to kMostOffLinePictures such pictures in a row (a
    // time that does not advance is skipped, as ever); and
    // the first picture of a read from the start, whose time the next
    // ones go back from, lies a step before the next one.
    void admit(FramePtr frame) {
        const std::optional<MediaTime> computed = timeOf(frame.get());
        if (!computed) return;
        const MediaTime time = *computed;
        if (pass.resumedAfter && time <= *pass.resumedAfter) {
            // Delivered by the pass before: only its place on the line is
            // kept, as the full read keeps it (a time that does not advance
            // moves nothing).
            if (!pass.lastResumed || time > *pass.lastResumed) {
                if (pass.lastResumed) pass.lastStep = time - *pass.lastResumed;
                pass.lastResumed = time;
            }
            return;
        }
        if (!pass.offLine.empty()) {
            const MediaTime firstOff = pass.offLine.front().second;
            const bool backOnLine = time < firstOff && (!pass.lastAccepted || time > *pass.lastAccepted);
            if (backOnLine && placeOffLine(time)) {
                // The held pictures were damaged times; this one is on the line.
            } else if (time > pass.offLine.back().second && pass.offLine.size() < kMostOffLinePictures) {
                pass.offLine.emplace_back(std::move(frame), time);
                return;
            } else {
                releaseOffLine();
            }
        }
        if (pass.lastAccepted && time <= *pass.lastAccepted) {
            ++skipped;
            return;
        }
        if (leavesLine(time) || (!pass.lastAccepted && !pass.seekedAway && pass.framesDecoded == 1)) {
            pass.offLine.emplace_back(std::move(frame), time);
            return;
        }
        accept(std::move(frame), time);
    }

    void accept(FramePtr frame, const MediaTime& time) {
        if (pass.lastAccepted) pass.lastStep = time - *pass.lastAccepted;
        pass.lastAccepted = time;
        pass.timed.emplace_back(std::move(frame), time);
    }

    // The held pictures go on with their own times (a jump of the time line,
    // or the first picture of the read followed by later ones).
    void releaseOffLine() {
        auto held = std::move(pass.offLine);
        pass.offLine.clear();
        for (auto& [frame, time] : held) {
            if (pass.lastAccepted && time <= *pass.lastAccepted) {
                ++skipped;
                continue;
            }
            accept(std::move(frame), time);
        }
    }

    // Places the held pictures evenly between the latest time on the line
    // (the first picture of the read: a step before `next`) and `next`, in
    // whole ticks of the time base. False when they do not fit.
    bool placeOffLine(const MediaTime& next) {
        const int64_t to = timestampFromTime(next, timeBase, true);
        const auto n = static_cast<int64_t>(pass.offLine.size());
        int64_t from = 0;
        if (pass.lastAccepted) {
            from = timestampFromTime(*pass.lastAccepted, timeBase, true);
        } else {
            const std::optional<MediaTime> step = frameStep(pass.offLine.front().first.get());
            if (!step || n != 1) return false;
            from = to - 2 * timestampFromTime(*step, timeBase, true);
        }
        if (to - from <= n) return false;
        auto held = std::move(pass.offLine);
        pass.offLine.clear();
        for (int64_t k = 1; k <= n; ++k) {
            const MediaTime placed = timeFromTimestamp(from + (to - from) * k / (n + 1), timeBase);
            accept(std::move(held[size_t(k - 1)].first), placed);
        }
        return true;
    }

    // Where repeated times put the read on the decode timestamps, a picture
    // whose own time repeats is timed by the decode timestamp that brings
    // it out, which lies after the time before it; flushed out at the end
    // it has none, and follows the time before it (`last`) by one tick, as
    // its decode timestamp would. Its own time would drop the picture. The
    // read and the model of the full read's guess (modelGuess) time it alike.
    static int64_t flushedTime(const VideoTimestampGuess& guess, int64_t time, int64_t dts,
                               std::optional<int64_t> last) {
        if (dts != AV_NOPTS_VALUE || !last || time == AV_NOPTS_VALUE || time > *last || !guess.usesDecodeTimes())
            return time;
        return *last + 1;
    }

    // The latest time on this pass's line, which a picture flushed out
    // without a decode timestamp follows: while a pass opened again gives
    // once more what went out already, the latest of those (the full read
    // had it just before), not the latest delivered.
    std::optional<MediaTime> timeBefore() const {
        const bool replaying = pass.resumedAfter && pass.lastAccepted && *pass.lastAccepted <= *pass.resumedAfter;
        if (replaying && pass.lastResumed) return pass.lastResumed;
        return pass.lastAccepted;
    }

    // The frame's time in this read, or nullopt when it has none (the frame
    // is then skipped). Whether it advances is admit()'s to tell.
    std::optional<MediaTime> timeOf(const AVFrame* frame) {
        const int64_t guessed = pass.timestamps.next(frame->pts, frame->pkt_dts);
        MediaTime time = timeFromTimestamp(guessed, timeBase);
        const std::optional<MediaTime> before = timeBefore();
        const bool flushedWithoutDecodeTime =
            pass.feed == Feed::flushing && frame->pkt_dts == AV_NOPTS_VALUE && before;
        if (flushedWithoutDecodeTime &&
            (!time.isNumeric() || (time <= *before && storedWithoutCompositionOffsets()))) {
            // A picture flushed out at the end without a decode timestamp, in a
            // stream whose packets carry only decode times, has no time of its
            // own: it is the next one in display order.
            if (const std::optional<MediaTime> step = frameStep(frame)) time = *before + *step;
        } else if (flushedWithoutDecodeTime) {
            time = timeFromTimestamp(
                flushedTime(pass.timestamps, guessed, frame->pkt_dts, timestampFromTime(*before, timeBase, true)),
                timeBase);
        }
        if (!time.isNumeric()) {
            ++skipped;
            return std::nullopt;
        }
        return time;
    }

    void deliverUpToEnd(FramePtr frame, const MediaTime& time) {
        if (endLimit && time > *endLimit) {
            finish();
            return;
        }
        ready.emplace_back(std::move(frame), time);
    }

    // A frame of a ranged read that has not found its start yet.
    void lookForStart(FramePtr frame, const MediaTime& time) {
        auto* afterSeek = std::get_if<AfterSeek>(&phase);
        Held& held = afterSeek ? afterSeek->held : std::get<FromStart>(phase).held;
        if (time <= *options.rangeStart) {
            if (options.startAtKeyFrame && frame->key_frame) {
                held.key = std::move(frame);
                held.keyTime = time;
            } else {
                held.shown = std::move(frame);
                held.shownTime = time;
            }
            return;
        }
        std::optional<std::pair<FramePtr, MediaTime>> chosen = takeStartFrame(held, afterSeek != nullptr);
        if (afterSeek && chosen && lostPictureUpTo(*options.rangeStart)) {
            // The picture shown at the start went in and never came out: the
            // frame held is one before it. Go back further.
            stepBack(afterSeek->attempt);
            return;
        }
        if (!chosen && afterSeek) {
            // The seek landed after the frame shown at the start (or, for a key
            // frame, after the last one at or before it): go back further.
            stepBack(afterSeek->attempt);
            return;
        }
        if (options.startAtKeyFrame) {
            // A key-frame read gives that one picture.
            ready.push_back(chosen ? std::move(*chosen) : std::make_pair(std::move(frame), time));
            finish();
            return;
        }
        phase = Delivering{};
        if (!chosen) {
            // The range starts before the first frame: that frame is the one shown.
            ready.emplace_back(std::move(frame), time);
            return;
        }
        ready.push_back(std::move(*chosen));
        deliverUpToEnd(std::move(frame), time);
    }

    // The decode of this pass reached the end of the stream.
    // A read that meets the end of the stream without a picture to give has
    // an unreadable video track: it says so, as a thumbnail does, rather than
    // ending as if the clip were empty.
    void endOfPass() {
        if (std::holds_alternative<Delivering>(phase)) {
            if (lostPictureInRange(std::nullopt)) {
                stepBack(pass.attempt);
                return;
            }
            finish();
            if (delivered == 0 && ready.empty()) failUnreadable();
            return;
        }
        auto* afterSeek = std::get_if<AfterSeek>(&phase);
        Held& held = afterSeek ? afterSeek->held : std::get<FromStart>(phase).held;
        if (afterSeek && (pass.picturesShownAfterKey < pass.packetsShownAfterKey ||
                          pass.framesDecoded < pass.packetsWithoutPts)) {
            // Fewer pictures to be shown after the key frame came out than went
            // in (where packets carry no presentation time, fewer pictures than
            // packets): a decoder started at this key frame could not build
            // some (an open GOP's tail may refer to pictures before it). The
            // frame held may then not be the one shown at the start: step back.
            stepBack(afterSeek->attempt);
            return;
        }
        if (afterSeek && lostPictureUpTo(*options.rangeStart)) {
            stepBack(afterSeek->attempt);
            return;
        }
        if (auto chosen = takeStartFrame(held, afterSeek != nullptr)) {
            // The range starts after the last frame: that frame is the one shown.
            ready.push_back(std::move(*chosen));
            finish();
            return;
        }
        if (afterSeek) {
            // The seek found nothing at or before the start up to the end: step back.
            stepBack(afterSeek->attempt);
            return;
        }
        finish();
        failUnreadable();
    }

    [[noreturn]] void failUnreadable() {
        // Said once the end of a file that changed or was cut short is told.
        if (endedEarly) {
            const MediaError error = *endedEarly;
            endedEarly.reset();
            throw error;
        }
        fail(MediaErrorCode::decodeFailed, "no frame of the video track could be decoded");
    }

    void finish() {
        phase = Finished{};
        decoder.reset();
        input.reset();
    }

    // The last key frame at or before the range start, found from the
    // packets and decoded alone: the packets read up to the first key packet
    // after the start tell which one it is, so no other picture is decoded.
    // A key packet's time is its presentation time, or where the stream is
    // timed by its decode timestamps, its decode time, which lies a reorder
    // delay before the picture's own: a start closer than that after it is
    // left to the decode. False when the packets cannot tell (a key packet
    // without a time, none at or before the start); the read then decodes.
    bool keyFrameFromPackets() {
        if (decodeHistoryDecides()) return false;
        if (!timedByDecodeOrder) decideTiming();
        const bool byDecodeOrder = *timedByDecodeOrder;
        const int64_t startTs = timestampFromTime(*options.rangeStart, timeBase, true);
        int64_t margin = 0;
        if (byDecodeOrder) {
            if (frameRate.num <= 0 || frameRate.den <= 0) return false;
            margin = av_rescale_q(std::max(stream->codecpar->video_delay, 0) + 1, av_inv_q(frameRate), timeBase);
        }
        PacketPtr candidate = makePacket();
        bool found = false;
        int64_t candidateTs = 0;
        while (!cancelFlag.isRaised()) {
            const int r = av_read_frame(input->ctx(), packet.get());
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) break;
            const bool usable = packet->stream_index == stream->index && (packet->flags & AV_PKT_FLAG_KEY) &&
                                !(packet->flags & AV_PKT_FLAG_DISCARD);
            if (!usable) {
                av_packet_unref(packet.get());
                continue;
            }
            const int64_t ts = byDecodeOrder ? packet->dts : packet->pts;
            if (ts == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                return false;
            }
            if (ts > startTs) {
                // A key frame the full read times before its packet's time (a
                // repeated time switched it to the decode timestamps) may lie at
                // or before the start after all: left to the decode.
                bool timedEarlier = false;
                if (!byDecodeOrder)
                    if (const std::optional<GuessAtKey> full = fullReadGuessAt(packet.get()))
                        timedEarlier = full->shown() && full->keyTimestamp <= startTs;
                av_packet_unref(packet.get());
                if (timedEarlier) return false;
                break;
            }
            av_packet_unref(candidate.get());
            av_packet_move_ref(candidate.get(), packet.get());
            candidateTs = ts;
            found = true;
        }
        if (!found || cancelFlag.isRaised()) return false;
        if (byDecodeOrder && startTs - candidateTs < margin) return false;
        // A key frame the full read times otherwise than by its packet's time (a
        // repeated time switched it to the decode timestamps), or skips (its time
        // repeats the one delivered before it), is left to the decode.
        if (!byDecodeOrder)
            if (const std::optional<GuessAtKey> full = fullReadGuessAt(candidate.get());
                full && (full->keyTimestamp != candidateTs || !full->shown()))
                return false;
        if (avcodec_send_packet(decoder.get(), candidate.get()) < 0) return false;
        avcodec_send_packet(decoder.get(), nullptr);
        FramePtr frame = makeFrame();
        if (avcodec_receive_frame(decoder.get(), frame.get()) < 0) return false;
        const MediaTime time = timeFromTimestamp(candidateTs, timeBase);
        if (!time.isNumeric()) return false;
        ++framesDecoded;
        ready.emplace_back(std::move(frame), time);
        finish();
        return true;
    }

    // The frame a ranged read starts with, once the decode has passed the
    // start or reached the end: the key frame at or before the start where
    // one was asked for and found, else the frame shown at the start; none
    // when neither is at hand (a key frame after a seek may lie further back).
    std::optional<std::pair<FramePtr, MediaTime>> takeStartFrame(Held& held, bool afterSeek) const {
        if (options.startAtKeyFrame && held.key) return std::make_pair(std::move(held.key), held.keyTime);
        if (options.startAtKeyFrame && afterSeek) return std::nullopt;
        if (held.shown) return std::make_pair(std::move(held.shown), held.shownTime);
        return std::nullopt;
    }

    void stepBack(int attempt) { openAt(attempt + 1); }

    // A picture to be shown from the key frame this pass started at up to
    // `start` went into the decoder and never came out, so the frame held
    // for the start may be one before the right one. A decoder started at
    // an open GOP's last key frame can build its leading pictures (before
    // it) from nothing and may also hold back pictures after it up to the
    // end of the stream (H.264 until its recovery point), though every
    // picture shown after the key packet is counted in. Only where the
    // packets' presentation timestamps are the pictures' own, and for an
    // exact start (a key-frame read takes the key frame, which comes out).
    bool lostPictureUpTo(const MediaTime& start) {
        if (options.startAtKeyFrame || !pass.keyPts || storedWithoutCompositionOffsets()) return false;
        const auto it = pass.unanswered.lower_bound(*pass.keyPts);
        return it != pass.unanswered.end() && *it <= timestampFromTime(start, timeBase, true);
    }

    // A picture of the range after its start (up to its end) went into the
    // decoder after a seek and never came out, though a picture shown after
    // it (`shownPts`; at the end of the stream, none) did: a decoder started
    // at an open GOP's last key frame may hold back or leave out pictures
    // after it that the full read's decoder shows (H.264 until its recovery
    // point), also once the start frame is found and delivering began. The
    // read then decodes from further back, going on after the last frame it
    // delivered. Only pictures shown before the pass's next key frame count;
    // as for lostPictureUpTo, only where the packets' presentation
    // timestamps are the pictures' own, and for an exact start.
    bool lostPictureInRange(std::optional<int64_t> shownPts) {
        if (!pass.seekedAway || !options.rangeStart || options.startAtKeyFrame) return false;
        if (!std::holds_alternative<AfterSeek>(phase) && !std::holds_alternative<Delivering>(phase)) return false;
        const auto it = pass.unanswered.upper_bound(timestampFromTime(*options.rangeStart, timeBase, true));
        if (it == pass.unanswered.end() || (shownPts && *it >= *shownPts)) return false;
        // From the next key frame on the decoder holds what the full read's
        // does: a picture left out there is the stream's (a damaged packet),
        // which a decode from further back leaves out as well.
        if (pass.nextKeyPts && *it >= *pass.nextKeyPts) return false;
        if (endLimit && *it > timestampFromTime(*options.rangeEnd, timeBase, true)) return false;
        return !storedWithoutCompositionOffsets();
    }

    // The time from one picture to the next: the step between the two last
    // frames, else the packet's duration, else the stream's frame rate.
    std::optional<MediaTime> frameStep(const AVFrame* frame) const {
        if (pass.lastStep) return pass.lastStep;
        if (frame->pkt_duration > 0) return timeFromTimestamp(frame->pkt_duration, timeBase);
        if (frameRate.num > 0 && frameRate.den > 0) {
            const int64_t ts = av_rescale_q(1, av_inv_q(frameRate), timeBase);
            if (ts > 0) return timeFromTimestamp(ts, timeBase);
        }
        return std::nullopt;
    }
};

VideoReader::VideoReader(const std::filesystem::path& path, VideoReadOptions options)
    : impl_(std::make_unique<Impl>(path, std::move(options))) {}
VideoReader::~VideoReader() = default;
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;

const MediaProbe& VideoReader::probe() const { return impl_->probe; }
const VideoStreamInfo& VideoReader::stream() const { return impl_->info; }
std::optional<VideoFrame> VideoReader::next() { return impl_->next(); }

int64_t VideoReader::forEach(const std::function<bool(VideoFrame&)>& handler) {
    int64_t count = 0;
    while (auto frame = next()) {
        ++count;
        if (!handler(*frame)) break;
    }
    return count;
}

void VideoReader::cancel() { impl_->cancelFlag.raise(); }
bool VideoReader::isCancelled() const { return impl_->cancelFlag.isRaised(); }
int64_t VideoReader::deliveredFrames() const { return impl_->delivered; }
int64_t VideoReader::skippedFrames() const { return impl_->skipped; }
int64_t VideoReader::decodedPictures() const { return impl_->framesDecoded; }
int64_t VideoReader::scannedPackets() const { return impl_->packetsScanned; }

std::vector<FrameTiming> readFrameTimings(const std::filesystem::path& path, VideoReadOptions options) {
    options.mode = VideoReadMode::timingOnly;
    VideoReader reader(path, std::move(options));
    std::vector<FrameTiming> timings;
    while (auto frame = reader.next()) timings.push_back({frame->time, frame->duration, frame->width, frame->height});
    if (reader.isCancelled()) return {};
    return timings;
}

}  // namespace velmora
