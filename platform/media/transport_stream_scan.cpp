#include "platform/media/transport_stream_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <queue>

namespace velmora::media_detail {

namespace {

constexpr uint8_t kSync = 0x47;
constexpr size_t kTsPacket = 188;
// A packet size is taken once this many sync bytes follow each other at it.
constexpr int kSyncRun = 5;
constexpr size_t kChunk = size_t(1) << 20;
constexpr int64_t kWrap = int64_t(1) << 33;

// (b - a) on the 33-bit clock, as the shorter way round: negative when b
// lies before a.
int64_t clockStep(int64_t a, int64_t b) {
    int64_t d = (b - a) % kWrap;
    if (d < 0) d += kWrap;
    return d >= kWrap / 2 ? d - kWrap : d;
}

int64_t timestampAt(const uint8_t* p) {
    return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
           int64_t(p[4] >> 1);
}

// The times a PES header states, with where their fields lie.
struct PesTimes {
    bool header = false;               // a PES header starts the payload
    int64_t time = 0;                  // the decode time, else the presentation time
    std::optional<int64_t> pts, dts;
    int64_t ptsAt = 0, dtsAt = 0;      // file offsets of the fields
    uint8_t ptsPrefix = 0, dtsPrefix = 0;   // the 4 bits before each
    int64_t seq = 0;                   // the PES's number on its packet id
};

// The times of a PES whose header may start the payload `p` of `n` bytes,
// at file offset `at`.
PesTimes pesTimes(const uint8_t* p, size_t n, int64_t at) {
    PesTimes t;
    if (n < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1) return t;
    t.header = true;
    const int flags = p[7] >> 6;
    if (flags < 2) return t;
    t.pts = timestampAt(p + 9);
    t.ptsAt = at + 9;
    t.ptsPrefix = p[9] & 0xf0;
    if (flags == 3 && n >= 19) {
        t.dts = timestampAt(p + 14);
        t.dtsAt = at + 14;
        t.dtsPrefix = p[14] & 0xf0;
    }
    t.time = t.dts.value_or(*t.pts);
    return t;
}

// Decode times one after the other on one packet id go forward by less
// than this: a longer step forward, as any step back, leaves the time line.
constexpr int64_t kLongestStep = 10 * 90000;
// PES in a row on a time line of their own before it counts as one: fewer
// are damaged times, which the next sound time leaves behind. Few, so that
// the short rest of a second recording cut off is still told.
constexpr int kLineLength = 3;
// The latest times on the line a time may go on from.
constexpr size_t kRecent = 4;
// The latest PES kept per id: every one since the line's latest times.
constexpr size_t kHistory = kRecent + kLineLength + 1;
// A damaged time is mended when it lies further than this from where its
// neighbours put it; closer, it is a picture stored out of order.
constexpr int64_t kMendedOffset = 90000;

// The times seen on one packet id: the time line they follow, and the PES
// that left it, while they may yet prove to be damage.
struct Track {
    std::vector<std::pair<int64_t, int64_t>> recent;   // (time, seq) of the latest on the line, up to kRecent
    int lineLength = 0;            // PES on it so far (up to kLineLength)
    // The line's step per PES: the steps it went on by, over the PES they
    // span, leaving out the ones far from where the count of PES put them.
    int64_t stepSum = 0, stepCount = 0;
    struct Off {
        int64_t offset, seq, time;
    };
    std::vector<Off> left;   // PES in a row off the line, up to kLineLength
    std::optional<int64_t> lastOff;   // the time of the latest PES off the line
    // A run a line's length off the line (from `runAt`), not back on it yet:
    // a restart unless a later PES lands where the count of PES puts it on
    // the line.
    std::optional<int64_t> runAt;
    // Where the line went on far ahead of where the count of PES put it, by
    // less than a jump: the latest time before that, its PES's offset, and
    // the line's step then. A later time back where that count puts it
    // shows the ones since to be damaged.
    struct Before {
        int64_t time, seq, offset, stepSum, stepCount;
    };
    std::optional<Before> before;
    std::deque<PesTimes> history;   // the latest PES, in file order: all since the line's latest while a run may be damage
    std::deque<int64_t> offsets;    // the file offsets of the PES in `history`
    int64_t count = 0;
    // How often the line was given up for another, went far ahead of its
    // count, or had a run leave it.
    int64_t lineChanges = 0;
};

bool continues(int64_t from, int64_t t) {
    const int64_t step = clockStep(from, t);
    return step >= 0 && step < kLongestStep;
}

// Whether the time `t` of the PES numbered `seq` lies where the count of PES
// puts it on a line through `from` (of the PES numbered `fromSeq`), going on
// by `stepSum` over `stepCount` PES: within a few steps of it (pictures
// stored out of order), and well within a mend's reach.
bool onCount(int64_t from, int64_t fromSeq, int64_t stepSum, int64_t stepCount, int64_t t, int64_t seq) {
    if (stepCount <= 0 || stepSum <= 0) return false;
    const double step = double(stepSum) / double(stepCount);
    const double off = double(clockStep(from, t)) - step * double(seq - fromSeq);
    return std::abs(off) <= std::min(4 * step, double(kMendedOffset) / 2);
}

int64_t onClock(int64_t t) { return ((t % kWrap) + kWrap) % kWrap; }

void mendField(std::vector<PesTimeMend>& mends, int64_t at, uint8_t prefix, int64_t t) {
    t = onClock(t);
    PesTimeMend m;
    m.offset = at;
    m.bytes = {uint8_t(prefix | uint8_t(t >> 29 & 0x0e) | 1), uint8_t(t >> 22), uint8_t(uint8_t(t >> 14) | 1), uint8_t(t >> 7),
               uint8_t(uint8_t(t << 1) | 1)};
    mends.push_back(m);
}

// Puts the damaged PES `pes` on the time `t`: its decode time, and its
// presentation time with it where the two were moved together.
void mend(const PesTimes& pes, int64_t t, std::vector<PesTimeMend>& mends) {
    const int64_t by = clockStep(pes.time, t);
    if (std::abs(by) <= kMendedOffset) return;
    if (pes.dts) {
        mendField(mends, pes.dtsAt, pes.dtsPrefix, t);
        const int64_t reorder = clockStep(*pes.dts, *pes.pts);
        if (reorder >= 0 && reorder < kLongestStep) mendField(mends, pes.ptsAt, pes.ptsPrefix, *pes.pts + by);
    } else {
        mendField(mends, pes.ptsAt, pes.ptsPrefix, t);
    }
}

// The offset of the first PES of a run off the line that has not come back
// to it: where the times start again, once nothing after it comes back.
std::optional<int64_t> runOffTheLine(const Track& track) { return track.runAt; }

// Whether a later PES may still show PES noted so far to be damaged ones far
// from where they are: a run off the line not back yet, or the line gone on
// far ahead of its count.
bool damageMayShow(const Track& track) { return track.runAt || track.before; }

// Notes the time of the PES `pes` (at file `offset`) on its packet id's
// line. Mends the PES it shows to be damaged: up to two in a row off the
// line that the next time leaves behind, a run of any length off the line
// (or one the line went on to far ahead of its count) that a later time
// leaves where the count of PES puts it on the line, or the first one or
// two of an id that the next three leave behind.
void noteTime(Track& track, const PesTimes& pes, int64_t offset, std::vector<PesTimeMend>& mends) {
    const int64_t t = pes.time;
    track.history.push_back(pes);
    track.history.back().seq = track.count++;
    track.offsets.push_back(offset);
    const int64_t seq = track.history.back().seq;
    // The PES between the ones numbered `after` and `before`.
    const auto between = [&](int64_t after, int64_t before) {
        std::vector<const PesTimes*> found;
        const int64_t first = track.history.front().seq;
        for (int64_t k = std::max(after + 1, first); k < before; ++k) found.push_back(&track.history[size_t(k - first)]);
        return found;
    };
    // Puts the PES between `from` (numbered `fromSeq`) and this one evenly
    // between their times.
    const auto mendBetween = [&](int64_t from, int64_t fromSeq) {
        const std::vector<const PesTimes*> damaged = between(fromSeq, seq);
        const auto n = static_cast<int64_t>(damaged.size());
        const int64_t span = clockStep(from, t);
        for (int64_t k = 0; k < n; ++k) mend(*damaged[size_t(k)], from + span * (k + 1) / (n + 1), mends);
    };
    const auto trim = [&] {
        // What a later time may still show damaged is kept: every PES since
        // the line's latest while a run is off it, since the time before
        // the line went far ahead.
        std::optional<int64_t> keepFrom;
        if (track.runAt && !track.recent.empty()) keepFrom = track.recent.front().second;
        if (track.before) keepFrom = std::min(keepFrom.value_or(track.before->seq), track.before->seq);
        while (track.history.size() > kHistory && (!keepFrom || track.history.front().seq < *keepFrom)) {
            track.history.pop_front();
            track.offsets.pop_front();
        }
    };
    // Back on the line from `i` of the latest times on it: the ones after it were damaged.
    const auto backOn = [&](size_t i) {
        const auto [from, fromSeq] = track.recent[i];
        mendBetween(from, fromSeq);
        const int64_t span = clockStep(from, t), steps = seq - fromSeq;
        const bool counted = track.stepCount == 0 || onCount(from, fromSeq, track.stepSum, track.stepCount, t, seq);
        const bool farAhead = !counted && span - track.stepSum * steps / track.stepCount > kMendedOffset;
        if (farAhead) ++track.lineChanges;
        if (counted) {
            track.stepSum += span;
            track.stepCount += steps;
        } else if (farAhead && !track.before && !track.runAt && track.left.empty() && i + 1 == track.recent.size() &&
                   track.lineLength >= kLineLength && fromSeq >= track.history.front().seq) {
            // Far ahead of the count, yet going on: the times from here may
            // prove damaged, where a later one comes back to the count.
            track.before = Track::Before{from, fromSeq, track.offsets[size_t(fromSeq - track.history.front().seq)],
                                         track.stepSum, track.stepCount};
        }
        if (track.before && fromSeq <= track.before->seq && i + 1 < track.recent.size()) track.before.reset();
        track.recent.resize(i + 1);
        track.recent.emplace_back(t, seq);
        if (track.recent.size() > kRecent) track.recent.erase(track.recent.begin());
        track.lineLength = std::min(track.lineLength + 1, kLineLength);
        track.left.clear();   // what left the line was damage
        track.lastOff.reset();
        track.runAt.reset();
        trim();
    };
    if (track.runAt) {
        // A run off the line: only a time where the count puts it on the line brings it back.
        for (size_t i = track.recent.size(); i-- > 0;)
            if (onCount(track.recent[i].first, track.recent[i].second, track.stepSum, track.stepCount, t, seq)) {
                backOn(i);
                return;
            }
    } else {
        // Going on from one of the latest times: those after it were damaged ones.
        for (size_t i = track.recent.size(); i-- > 0;)
            if (continues(track.recent[i].first, t)) {
                backOn(i);
                return;
            }
    }
    if (track.recent.empty()) {
        track.recent.emplace_back(t, seq);
        track.lineLength = 1;
        trim();
        return;
    }
    if (const std::optional<Track::Before> b = track.before;
        b && onCount(b->time, b->seq, b->stepSum, b->stepCount, t, seq)) {
        // Back where the count puts it on the line before it went far ahead.
        mendBetween(b->time, b->seq);
        track.recent = {{b->time, b->seq}, {t, seq}};
        track.stepSum = b->stepSum + clockStep(b->time, t);
        track.stepCount = b->stepCount + (seq - b->seq);
        track.lineLength = kLineLength;
        track.left.clear();
        track.lastOff.reset();
        track.runAt.reset();
        track.before.reset();
        trim();
        return;
    }
    if (track.lastOff && !continues(*track.lastOff, t)) track.left.clear();
    track.lastOff = t;
    if (int(track.left.size()) < kLineLength) track.left.push_back({offset, seq, t});
    if (int(track.left.size()) < kLineLength || track.runAt) {
        trim();
        return;
    }
    if (track.lineLength < kLineLength) {
        // The line itself was too short to be one: the first times were the
        // damaged ones. They go a step apart before the line's first ones.
        const std::vector<const PesTimes*> damaged = between(-1, track.left.front().seq);
        const int64_t first = track.left[0].time, step = clockStep(first, track.left[1].time);
        const auto n = static_cast<int64_t>(damaged.size());
        if (step > 0)
            for (int64_t k = 0; k < n; ++k) mend(*damaged[size_t(k)], first - step * (n - k), mends);
        track.recent = {{t, seq}};
        track.stepSum = track.stepCount = 0;
        ++track.lineChanges;
        track.lineLength = kLineLength;
        track.left.clear();
        track.lastOff.reset();
        track.before.reset();
        trim();
        return;
    }
    // A line's length of PES off the line: the times start again here,
    // unless a later one comes back.
    track.runAt = track.left.front().offset;
    ++track.lineChanges;
    trim();
}

// The stride (188, 192 or 204) and the first sync byte in `b`, when a run of
// packets starts within the first packet's length.
std::optional<std::pair<size_t, size_t>> findPackets(const uint8_t* b, size_t n) {
    for (const size_t stride : {kTsPacket, kTsPacket + 4, kTsPacket + 16}) {
        for (size_t at = 0; at < stride && at + kSyncRun * stride <= n; ++at) {
            int run = 0;
            while (run < kSyncRun && b[at + size_t(run) * stride] == kSync) ++run;
            if (run == kSyncRun) return std::make_pair(stride, at);
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Calls `pes(pid, offset, times)` for every PES header on one of `pids`, in
// file order (`offset`: of the packet that starts it), until it returns true. False when the bytes are no transport stream or `interrupt` became
// true; true when the walk ended (the end of the file, or `pes` said so).
// Reads the bytes [from, size) only. Once on the packets, it meets the
// same ones as a walk from any earlier byte that is on them there: what it
// calls `pes` with from then on is the same, up to where its bytes end.
template <class OnPes>
bool forEachPes(int fd, int64_t size, const std::vector<int>& pids, const std::atomic<bool>* interrupt, OnPes&& pes,
                int64_t from = 0) {
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(int64_t(kChunk), std::max<int64_t>(size - from, 0))) +
                                2 * (kTsPacket + 16));
    size_t held = 0;            // bytes in the buffer
    int64_t bufferStart = from;    // file offset of buffer[0]
    int64_t readAt = from;
    size_t stride = 0;          // of the 188-byte packets; 0 until found
    size_t syncOffset = 0;      // of the sync byte in each stride (4 in M2TS)
    size_t p = 0;               // the next packet's start in the buffer
    bool searching = false;     // for the packets again, after a lost sync
    while (true) {
        if (interrupt && interrupt->load(std::memory_order_relaxed)) return false;
        // Keep what is left of the buffer and fill it up.
        std::memmove(buffer.data(), buffer.data() + p, held - p);
        bufferStart += static_cast<int64_t>(p);
        held -= p;
        p = 0;
        bool atEnd = false;
        while (held < buffer.size() && readAt < size) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(buffer.size() - held), size - readAt));
            const ssize_t n = ::pread(fd, buffer.data() + held, want, static_cast<off_t>(readAt));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                atEnd = true;
                break;
            }
            held += static_cast<size_t>(n);
            readAt += n;
        }
        atEnd = atEnd || readAt >= size;
        if (!stride) {
            const auto found = findPackets(buffer.data(), held);
            if (!found) return false;
            stride = found->first;
            syncOffset = found->second % stride;
            p = found->second - syncOffset;
        }
        while (true) {
            if (searching) {
                // Lost sync (damage): on to the next place where two packets
                // follow each other. The search goes on over a refill of the
                // buffer, so that where it ends depends on the bytes alone,
                // never on where a read began: every walk over the same
                // bytes meets the same packets after the damage.
                while (p + syncOffset + stride < held &&
                       !(buffer[p + syncOffset] == kSync && buffer[p + syncOffset + stride] == kSync))
                    ++p;
                if (p + syncOffset + stride >= held) break;
                searching = false;
            }
            if (p + stride > held) break;
            const uint8_t* ts = buffer.data() + p + syncOffset;
            if (ts[0] != kSync) {
                searching = true;
                ++p;
                continue;
            }
            const size_t packet = p;
            p += stride;
            if (!(ts[1] & 0x40)) continue;   // no PES starts here
            const int pid = (ts[1] & 0x1f) << 8 | ts[2];
            if (std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
            const int control = (ts[3] >> 4) & 3;
            if (!(control & 1)) continue;    // no payload
            size_t payload = 4;
            if (control & 2) payload += 1 + size_t(ts[4]);
            if (payload >= kTsPacket) continue;
            const int64_t at = bufferStart + int64_t(packet);
            const PesTimes t = pesTimes(ts + payload, kTsPacket - payload, at + int64_t(syncOffset + payload));
            if (t.header && pes(pid, at, t)) return true;
        }
        if (atEnd) return true;
    }
}

// How far back from the first PES whose times are not plain the plain
// stretch is taken to end: far more than any reorder delay.
constexpr int kPlainLookBack = 64;

// Whether a stream's PES times are plain ones, as far as the reader's model
// of its decoder's timestamp guess goes (see VideoTimestampGuess): every PES
// states a presentation time, the decode times rise, and the presentation
// times come out of a reorder queue of the stream's delay rising. Then the
// guess never counts a timestamp as faulty, and what it holds at a key frame
// depends only on the pictures just before it. Past a PES whose times are
// not, it goes on noting, for where they are plain again.
class PlainTimes {
public:
    explicit PlainTimes(int delay) : delay_(size_t(std::max(delay, 0))) {}

    struct Noted {
        bool plain = true;         // every time so far, here
        bool decodePlain = true;   // the decode times
    };
    Noted note(int64_t offset, std::optional<int64_t> pts, std::optional<int64_t> dts) {
        recent_[count_++ % kRecentOffsets] = offset;
        Noted out;
        if (!pts) return {false, false};
        const int64_t decodeRaw = dts ? *dts : *pts;
        if (lastDecodeRaw_) {
            const int64_t step = clockStep(*lastDecodeRaw_, decodeRaw);
            if (step <= 0 || step >= kLongestStep) out = {false, false};
            decode_ += step;
        }
        lastDecodeRaw_ = decodeRaw;
        const int64_t shown = decode_ + clockStep(decodeRaw, *pts);
        queue_.push(shown);
        if (queue_.size() > delay_ && !pop()) out.plain = false;
        return out;
    }
    bool finish() {
        bool plain = true;
        while (!queue_.empty()) plain = pop() && plain;
        return plain;
    }
    // The offset of a PES well before the one noted last: every picture the
    // guess brings out before it is timed as the times up to there say.
    int64_t plainBefore() const {
        return count_ > kRecentOffsets ? recent_[count_ % kRecentOffsets] : 0;
    }
    int64_t noted() const { return int64_t(count_); }

private:
    static constexpr size_t kRecentOffsets = kPlainLookBack;
    // False when the picture's time is not above every one before it: the
    // guess counts it as faulty, or the full read skips it.
    bool pop() {
        const int64_t t = queue_.top();
        queue_.pop();
        if (lastShown_ && t <= *lastShown_) return false;
        lastShown_ = t;
        return true;
    }
    size_t delay_;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> queue_;
    std::optional<int64_t> lastDecodeRaw_, lastShown_;
    int64_t decode_ = 0;   // the decode time, unwrapped
    size_t count_ = 0;
    int64_t recent_[kRecentOffsets] = {};
};

// The stretches of file offsets around PES whose times are not plain, as
// they are noted in file order: each from kPlainLookBack PES before such a
// PES to as many after the last of a run of them.
class IrregularStretches {
public:
    void note(bool plain, const PlainTimes& times, int64_t offset) {
        if (!plain) {
            if (!open_) {
                const int64_t from = times.plainBefore();
                if (!stretches_.empty() && stretches_.back().second >= from) {
                    open_ = stretches_.back().first;
                    stretches_.pop_back();
                } else {
                    open_ = from;
                }
            }
            last_ = times.noted();
        } else if (open_ && times.noted() - last_ > kPlainLookBack) {
            stretches_.emplace_back(*open_, offset);
            open_.reset();
        }
    }
    // The stretches, one still open ending at `end`.
    std::vector<std::pair<int64_t, int64_t>> finish(int64_t end) {
        if (open_) stretches_.emplace_back(*open_, end);
        open_.reset();
        return std::move(stretches_);
    }

private:
    std::vector<std::pair<int64_t, int64_t>> stretches_;
    std::optional<int64_t> open_;
    int64_t last_ = 0;
};

}  // namespace

TransportStreamTimes scanTransportStreamTimes(int fd, int64_t size, const std::vector<VideoPid>& videos,
                                              const std::atomic<bool>* interrupt) {
    TransportStreamTimes out;
    std::vector<int> pids;
    std::map<int, Track> tracks;
    std::map<int, PlainTimes> plain;
    for (const VideoPid& v : videos) {
        pids.push_back(v.pid);
        tracks[v.pid];
        plain.emplace(v.pid, PlainTimes(v.reorderDelay));
    }
    std::map<int, bool> stillPlain;
    for (int pid : pids) stillPlain[pid] = true;
    const bool walked = forEachPes(fd, size, pids, interrupt, [&](int pid, int64_t offset, const PesTimes& t) {
        if (t.pts) noteTime(tracks[pid], t, offset, out.mends);
        if (stillPlain[pid] && !plain.at(pid).note(offset, t.pts, t.dts).plain) {
            stillPlain[pid] = false;
            out.plainBefore[pid] = plain.at(pid).plainBefore();
        }
        return false;
    });
    out.complete = walked && !(interrupt && interrupt->load(std::memory_order_relaxed));
    // A run off the line that no later time brought back: the times start again there.
    for (const auto& [pid, track] : tracks)
        if (const std::optional<int64_t> at = runOffTheLine(track)) out.restart = std::min(out.restart.value_or(*at), *at);
    if (!out.complete) out.restart.reset();
    if (!walked || out.restart) out.mends.clear();
    std::sort(out.mends.begin(), out.mends.end(),
              [](const PesTimeMend& a, const PesTimeMend& b) { return a.offset < b.offset; });
    for (int pid : pids) {
        if (!stillPlain[pid]) continue;
        if (out.complete && !out.restart && plain.at(pid).finish()) out.plainBefore[pid] = INT64_MAX;
        else out.plainBefore[pid] = plain.at(pid).plainBefore();
    }
    return out;
}

namespace {

// PES in a row, each going on from the one before it, after which the scan
// of the whole file and one from the first of them follow the same line
// whatever came before: a line's worth for the line itself, and the latest
// times on it that a later time may go on from.
constexpr int kAgreeingRun = kLineLength + int(kRecent) - 1;

}  // namespace

std::optional<bool> pesTimesGoOnWithin(int fd, int64_t from, int64_t to, const std::vector<VideoPid>& videos,
                                       int64_t fileSize, const std::atomic<bool>* interrupt, int64_t* vouchedFrom,
                                       int64_t* vouchedTo, std::vector<PesTimeMend>* mends) {
    // Per id: its time line as the scan of the whole file follows it, the
    // run of PES going on from each other that makes the two agree, and the
    // offsets of its latest PES.
    struct Seen {
        Track track;
        std::optional<int64_t> lastTime;
        std::vector<std::pair<int64_t, int64_t>> run;   // (time, offset) of its first PES, up to kAgreeingRun
        std::optional<int64_t> agreesFrom;   // where what it tells is the whole scan's
        // Away from the file's first byte: its first PES, or its line before
        // the run, were left off or given up. The whole scan may hold
        // another line there (a run of damaged times that comes back).
        bool unsure = false;
        int64_t count = 0;
        std::deque<std::pair<int64_t, int64_t>> offsets;   // (seq, offset) of the latest PES
    };
    std::vector<int> pids;
    std::map<int, Seen> seen;
    for (const VideoPid& v : videos) pids.push_back(v.pid);
    std::vector<PesTimeMend> found;
    const bool walked = forEachPes(
        fd, to, pids, interrupt,
        [&](int pid, int64_t at, const PesTimes& t) {
            if (!t.pts) return false;   // no time to leave a line with
            Seen& s = seen[pid];
            const bool agreed = s.agreesFrom.has_value();
            if (!s.agreesFrom) {
                if (s.lastTime && !continues(*s.lastTime, t.time)) s.run.clear();
                s.run.emplace_back(t.time, at);
                if (int(s.run.size()) == kAgreeingRun) {
                    // After such a run the two scans hold the same line and
                    // mend nothing in it but its first PES before the
                    // line's length, had they left a line before: those are
                    // put between the line and the run's PES at the line's
                    // length, so they agree when they lie within a mend's
                    // reach of it.
                    const int64_t third = s.run[kLineLength - 1].first;
                    size_t i = 0;
                    while (clockStep(s.run[i].first, third) > kMendedOffset) ++i;
                    s.agreesFrom = s.run[i].second;
                    if (i > 0 && from > 0) s.unsure = true;
                }
            }
            s.lastTime = t.time;
            s.offsets.emplace_back(s.count++, at);
            if (s.offsets.size() > kHistory) s.offsets.pop_front();
            const int64_t changes = s.track.lineChanges;
            noteTime(s.track, t, at, found);
            if (from > 0 && !agreed && s.track.lineChanges != changes) s.unsure = true;
            return false;
        },
        from);
    if (!walked) return false;
    if (interrupt && interrupt->load(std::memory_order_relaxed)) return false;
    // Where the stretch's first PES may lie on another line than the whole
    // scan's, only a stretch that reaches further back tells. Where the line
    // went far ahead and stays there, a longer one may bring it back (else
    // the PES before may be a run of damaged times the whole scan holds off
    // its line, and only the whole scan tells).
    for (const auto& [pid, s] : seen)
        if (s.unsure || (from > 0 && s.track.before)) {
            *vouchedFrom = s.unsure ? to : from;
            return std::nullopt;
        }
    // A run off the line that nothing up to the file's end brings back: a
    // restart in the stretch. Before the end a later time may bring it back.
    for (const auto& [pid, s] : seen)
        if (runOffTheLine(s.track)) {
            if (to >= fileSize) return false;
            *vouchedFrom = from;
            return std::nullopt;
        }
    // From the file's first byte the stretch is read as the whole scan reads
    // it. Elsewhere the line before it is not seen: what it tells holds from
    // where each id's run makes the two scans agree.
    *vouchedFrom = from;
    for (int pid : pids) {
        const auto it = seen.find(pid);
        if (it == seen.end()) {
            if (from == 0 && to >= fileSize) continue;
            *vouchedFrom = INT64_MAX;
            return std::nullopt;
        }
        if (from == 0) continue;
        if (!it->second.agreesFrom) {
            *vouchedFrom = INT64_MAX;
            return std::nullopt;
        }
        *vouchedFrom = std::max(*vouchedFrom, *it->second.agreesFrom);
    }
    // A time off its line at the end is judged only once it is back on the
    // line (or the file ends): else what the stretch tells is not known yet.
    for (const auto& [pid, s] : seen)
        if (!s.track.left.empty() && to < fileSize) return std::nullopt;
    // The steps after each id's last PES here are not seen, and a PES after
    // the earliest of the latest times on the line may yet prove damaged (a
    // later time that goes on from before it): what follows that one is
    // vouched for by a stretch that holds it too.
    *vouchedTo = to;
    if (to < fileSize)
        for (int pid : pids) {
            const auto it = seen.find(pid);
            if (it == seen.end()) continue;
            const Seen& s = it->second;
            int64_t at = s.offsets.front().second;
            if (!s.track.recent.empty())
                for (const auto& [seq, offset] : s.offsets)
                    if (seq == s.track.recent.front().second) at = offset;
            // Where the line went far ahead, a later time may show the ones since damaged.
            if (s.track.before) at = std::min(at, s.track.before->offset);
            *vouchedTo = std::min(*vouchedTo, at + 1);
        }
    if (*vouchedTo <= *vouchedFrom) return std::nullopt;
    if (mends) {
        // Only the mends of what it vouches for: one outside may be another
        // than the whole scan's, and would stay where no stretch mends it.
        std::erase_if(found, [&](const PesTimeMend& m) { return m.offset < *vouchedFrom || m.offset >= *vouchedTo; });
        std::sort(found.begin(), found.end(), [](const PesTimeMend& a, const PesTimeMend& b) { return a.offset < b.offset; });
        *mends = std::move(found);
    }
    return true;
}

namespace {

// Whether `pos` lies in one of `stretches` (apart, in order), and where the
// latest one before it ends (0: none).
std::pair<bool, int64_t> stretchAt(const std::vector<std::pair<int64_t, int64_t>>& stretches, int64_t pos) {
    auto after = std::upper_bound(stretches.begin(), stretches.end(), pos,
                                  [](int64_t p, const std::pair<int64_t, int64_t>& s) { return p < s.first; });
    if (after == stretches.begin()) return {false, 0};
    const auto& s = *(after - 1);
    return {pos < s.second, s.second};
}

// PES held back before their times are noted, so that every mend of them is
// known by then: a damaged time is told within a line's length of PES.
constexpr size_t kMendDelay = 2 * kHistory;

}  // namespace

std::optional<TimesRegularity::Start> TimesRegularity::startFor(int64_t pos) const {
    if (!read || pos >= answeredBefore) return std::nullopt;
    if (const auto [in, end] = stretchAt(irregular, pos); !in) return Start{end, false};
    if (const auto [in, end] = stretchAt(decodeIrregular, pos); !in) return Start{end, true};
    return std::nullopt;
}

TimesRegularity readTimesRegularity(int fd, int64_t size, const VideoPid& video, int64_t upTo,
                                    const std::atomic<bool>* interrupt) {
    PlainTimes plain(video.reorderDelay);
    IrregularStretches any, decode;
    // The mends the scan of the whole file makes, found as it finds them.
    Track track;
    std::vector<PesTimeMend> mends;
    std::map<int64_t, int64_t> mended;   // by the offset of the time's field
    std::deque<std::pair<int64_t, PesTimes>> held;
    bool stopped = false;
    int after = 0;
    const auto noteHeld = [&] {
        auto [offset, t] = held.front();
        held.pop_front();
        if (const auto it = mended.find(t.ptsAt); t.pts && it != mended.end()) t.pts = it->second;
        if (const auto it = mended.find(t.dtsAt); t.dts && it != mended.end()) t.dts = it->second;
        const PlainTimes::Noted n = plain.note(offset, t.pts, t.dts);
        any.note(n.plain, plain, offset);
        decode.note(n.decodePlain, plain, offset);
    };
    const int wanted = kPlainLookBack + int(kMendDelay);
    const bool walked = forEachPes(fd, size, {video.pid}, interrupt, [&](int, int64_t offset, const PesTimes& t) {
        if (t.pts) {
            const size_t before = mends.size();
            noteTime(track, t, offset, mends);
            for (size_t i = before; i < mends.size(); ++i) mended[mends[i].offset] = timestampAt(mends[i].bytes.data());
        }
        held.emplace_back(offset, t);
        // While a later time may still show the ones held to be damaged,
        // they wait for it.
        if (damageMayShow(track)) return false;
        while (held.size() > kMendDelay) noteHeld();
        stopped = offset > upTo && ++after >= wanted;
        return stopped;
    });
    TimesRegularity out;
    if (!walked || (interrupt && interrupt->load(std::memory_order_relaxed))) return out;
    out.read = true;
    if (runOffTheLine(track)) {
        // Recordings joined: no model of one time line goes past the join.
        any.note(false, plain, 0);
        decode.note(false, plain, 0);
        out.answeredBefore = INT64_MAX;
    } else if (!stopped) {
        while (!held.empty()) noteHeld();
        if (!plain.finish()) any.note(false, plain, 0);
        out.answeredBefore = INT64_MAX;
    } else {
        out.answeredBefore = upTo + 1;
    }
    out.irregular = any.finish(INT64_MAX);
    out.decodeIrregular = decode.finish(INT64_MAX);
    return out;
}

void applyPesTimeMends(const std::vector<PesTimeMend>& mends, int64_t at, uint8_t* buffer, size_t n) {
    const int64_t end = at + static_cast<int64_t>(n);
    auto m = std::lower_bound(mends.begin(), mends.end(), at - 4,
                              [](const PesTimeMend& mend, int64_t offset) { return mend.offset < offset; });
    for (; m != mends.end() && m->offset < end; ++m)
        for (int64_t i = 0; i < 5; ++i)
            if (m->offset + i >= at && m->offset + i < end) buffer[m->offset + i - at] = m->bytes[size_t(i)];
}

}  // namespace velmora::media_detail
