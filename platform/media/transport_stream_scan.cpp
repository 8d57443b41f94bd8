#include "platform/media/transport_stream_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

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

// The decode time (else the presentation time) of a PES whose header starts
// the payload `p` of `n` bytes.
std::optional<int64_t> pesTime(const uint8_t* p, size_t n) {
    if (n < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1) return std::nullopt;
    const int flags = p[7] >> 6;
    if (flags == 3 && n >= 19) return timestampAt(p + 14);
    if (flags >= 2) return timestampAt(p + 9);
    return std::nullopt;
}

// Decode times one after the other on one packet id go forward by less
// than this: a longer step forward, as any step back, leaves the time line.
constexpr int64_t kLongestStep = 10 * 90000;
// PES in a row on a time line of their own before it counts as one: fewer
// are damaged times, which the next sound time leaves behind.
constexpr int kLineLength = 8;
// The latest times on the line a time may go on from.
constexpr size_t kRecent = 4;

// The times seen on one packet id: the time line they follow, and the PES
// that left it, while they may yet prove to be damage.
struct Track {
    std::vector<int64_t> recent;   // the latest times on the line, up to kRecent
    int lineLength = 0;            // PES on it so far (up to kLineLength)
    std::vector<std::pair<int64_t, int64_t>> left;   // (offset, time) of PES in a row off the line
};

bool continues(int64_t from, int64_t t) {
    const int64_t step = clockStep(from, t);
    return step >= 0 && step < kLongestStep;
}

// True when the PES at `offset` with time `t` confirms that the times start
// again elsewhere (back, or far forward), at the offset then in `restart`.
bool noteTime(Track& track, int64_t t, int64_t offset, int64_t& restart) {
    // Going on from one of the latest times: those after it were damaged ones.
    for (size_t i = track.recent.size(); i-- > 0;) {
        if (!continues(track.recent[i], t)) continue;
        track.recent.resize(i + 1);
        track.recent.push_back(t);
        if (track.recent.size() > kRecent) track.recent.erase(track.recent.begin());
        track.lineLength = std::min(track.lineLength + 1, kLineLength);
        track.left.clear();   // what left the line was damage
        return false;
    }
    if (track.recent.empty()) {
        track.recent.push_back(t);
        track.lineLength = 1;
        return false;
    }
    if (!track.left.empty() && !continues(track.left.back().second, t)) track.left.clear();
    track.left.emplace_back(offset, t);
    if (int(track.left.size()) < kLineLength) return false;
    if (track.lineLength < kLineLength) {
        // The line itself was too short to be one: the first times were the damaged ones.
        track.recent = {t};
        track.lineLength = kLineLength;
        track.left.clear();
        return false;
    }
    restart = track.left.front().first;
    return true;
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

std::optional<int64_t> transportStreamRestart(int fd, int64_t size, const std::vector<int>& pids,
                                              const std::atomic<bool>* interrupt) {
    std::map<int, Track> tracks;
    for (int pid : pids) tracks[pid];
    std::vector<uint8_t> buffer(kChunk + 2 * (kTsPacket + 16));
    size_t held = 0;            // bytes in the buffer
    int64_t bufferStart = 0;    // file offset of buffer[0]
    int64_t readAt = 0;
    size_t stride = 0;          // of the 188-byte packets; 0 until found
    size_t syncOffset = 0;      // of the sync byte in each stride (4 in M2TS)
    size_t p = 0;               // the next packet's start in the buffer
    while (true) {
        if (interrupt && interrupt->load(std::memory_order_relaxed)) return std::nullopt;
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
            if (!found) return std::nullopt;
            stride = found->first;
            syncOffset = found->second % stride;
            p = found->second - syncOffset;
        }
        for (; p + stride <= held; p += stride) {
            const uint8_t* ts = buffer.data() + p + syncOffset;
            if (ts[0] != kSync) {
                // Lost sync (damage): on to the next place where two packets follow each other.
                size_t next = p + 1;
                while (next + syncOffset + stride < held &&
                       !(buffer[next + syncOffset] == kSync && buffer[next + syncOffset + stride] == kSync))
                    ++next;
                p = next - stride;   // the loop adds the stride back
                continue;
            }
            if (!(ts[1] & 0x40)) continue;   // no PES starts here
            const int pid = (ts[1] & 0x1f) << 8 | ts[2];
            auto track = tracks.find(pid);
            if (track == tracks.end()) continue;
            const int control = (ts[3] >> 4) & 3;
            if (!(control & 1)) continue;    // no payload
            size_t payload = 4;
            if (control & 2) payload += 1 + size_t(ts[4]);
            if (payload >= kTsPacket) continue;
            const std::optional<int64_t> t = pesTime(ts + payload, kTsPacket - payload);
            int64_t restart = 0;
            if (t && noteTime(track->second, *t, bufferStart + int64_t(p), restart)) return restart;
        }
        if (atEnd) return std::nullopt;
    }
}

}  // namespace velmora::media_detail
