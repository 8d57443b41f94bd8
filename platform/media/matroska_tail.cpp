#include "platform/media/matroska_tail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace velmora::media_detail {

namespace {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kTrackTimestampScale = 0x23314F;
constexpr uint32_t kCodecDelay = 0x56AA;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kReferenceBlock = 0xFB;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kBlockDuration = 0x9B;
constexpr uint8_t kClusterBytes[4] = {0x1F, 0x43, 0xB6, 0x75};

// The segment's top-level elements other than clusters: they may lie
// between clusters or after the last one.
bool isTopLevel(uint32_t id) {
    switch (id) {
        case kSeekHead:
        case kInfo:
        case kTracks:
        case kCues:
        case 0x1941A469:   // attachments
        case 0x1043A770:   // chapters
        case 0x1254C367:   // tags
            return true;
        default:
            return false;
    }
}

// Reads of the file through a window, so that the element headers of one
// stretch cost one read of it.
class Bytes {
public:
    // A smaller window where the reads jump about (a bisection).
    Bytes(int fd, int64_t size, size_t window = kWindow) : fd_(fd), size_(size), window_(window) {}
    int64_t size() const { return size_; }
    // The `n` bytes (at most 16) at `pos`, or false where the file holds fewer.
    bool read(int64_t pos, uint8_t* out, size_t n) {
        if (pos < 0 || n > 16 || pos + int64_t(n) > size_) return false;
        if ((pos < start_ || pos + int64_t(n) > start_ + int64_t(held_)) && !fill(pos)) return false;
        if (pos + int64_t(n) > start_ + int64_t(held_)) return false;
        std::memcpy(out, window_.data() + (pos - start_), n);
        return true;
    }
    // The first place at or after `pos` where `pattern` (4 bytes) starts;
    // -1 where none does.
    int64_t find(int64_t pos, const uint8_t* pattern) {
        while (pos + 4 <= size_) {
            if (!fill(pos) || held_ < 4) return -1;
            for (size_t i = 0; i + 4 <= held_; ++i)
                if (std::memcmp(window_.data() + i, pattern, 4) == 0) return pos + int64_t(i);
            pos += int64_t(held_) - 3;
        }
        return -1;
    }

private:
    // The window from `pos` on; false on a read error.
    bool fill(int64_t pos) {
        start_ = pos;
        held_ = 0;
        const size_t want = size_t(std::min<int64_t>(int64_t(window_.size()), size_ - pos));
        while (held_ < want) {
            const ssize_t r = ::pread(fd_, window_.data() + held_, want - held_, off_t(pos + int64_t(held_)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            held_ += size_t(r);
        }
        return true;
    }
    static constexpr size_t kWindow = size_t(1) << 18;
    int fd_;
    int64_t size_;
    std::vector<uint8_t> window_;
    int64_t start_ = 0;
    size_t held_ = 0;
};

constexpr int64_t kUnknownSize = -1;

struct Element {
    uint32_t id = 0;
    int64_t data = 0;   // where its content starts
    int64_t size = 0;   // kUnknownSize: runs on to the end of what holds it
    int64_t end() const { return data + size; }
};

// The length of an EBML number from its first byte (0: invalid).
int vintLength(uint8_t first, int most) {
    for (int n = 1; n <= most; ++n)
        if (first & (0x80 >> (n - 1))) return n;
    return 0;
}

// The element header at `pos`, whose content must end by `end`.
std::optional<Element> elementAt(Bytes& bytes, int64_t pos, int64_t end) {
    uint8_t b[12];
    const size_t avail = size_t(std::min<int64_t>(12, bytes.size() - pos));
    if (avail < 2 || !bytes.read(pos, b, avail)) return std::nullopt;
    const int idLength = vintLength(b[0], 4);
    if (!idLength || size_t(idLength) >= avail) return std::nullopt;
    Element e;
    for (int i = 0; i < idLength; ++i) e.id = e.id << 8 | b[i];
    const int sizeLength = vintLength(b[idLength], 8);
    if (!sizeLength || size_t(idLength + sizeLength) > avail) return std::nullopt;
    uint64_t size = b[idLength] & (0xFF >> sizeLength);
    bool allOnes = size == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        size = size << 8 | b[idLength + i];
        allOnes = allOnes && b[idLength + i] == 0xFF;
    }
    e.data = pos + idLength + sizeLength;
    if (allOnes) {
        e.size = kUnknownSize;
        return e;
    }
    if (size > uint64_t(INT64_MAX) || int64_t(size) > end - e.data) return std::nullopt;
    e.size = int64_t(size);
    return e;
}

std::optional<uint64_t> unsignedIn(Bytes& bytes, const Element& e) {
    if (e.size < 0 || e.size > 8) return std::nullopt;
    uint8_t b[8];
    if (e.size > 0 && !bytes.read(e.data, b, size_t(e.size))) return std::nullopt;
    uint64_t v = 0;
    for (int64_t i = 0; i < e.size; ++i) v = v << 8 | b[i];
    return v;
}

std::optional<double> floatIn(Bytes& bytes, const Element& e) {
    if (e.size == 0) return 0.0;
    if (e.size != 4 && e.size != 8) return std::nullopt;
    const std::optional<uint64_t> v = unsignedIn(bytes, e);
    if (!v) return std::nullopt;
    if (e.size == 4) {
        float f;
        const auto u = uint32_t(*v);
        std::memcpy(&f, &u, 4);
        return double(f);
    }
    double d;
    std::memcpy(&d, &*v, 8);
    return d;
}

// Calls `child(element)` for each element in [from, end); false where one
// does not parse or `child` says so.
template <class OnChild>
bool forEachChild(Bytes& bytes, int64_t from, int64_t end, OnChild&& child) {
    for (int64_t pos = from; pos < end;) {
        const std::optional<Element> e = elementAt(bytes, pos, end);
        if (!e || e->size == kUnknownSize || !child(*e)) return false;
        pos = e->end();
    }
    return true;
}

bool readTrackEntry(Bytes& bytes, const Element& entry, MatroskaHead::Track& track) {
    return forEachChild(bytes, entry.data, entry.end(), [&](const Element& e) {
        if (e.id == kTrackNumber || e.id == kTrackType || e.id == kDefaultDuration) {
            const std::optional<uint64_t> v = unsignedIn(bytes, e);
            if (!v) return false;
            (e.id == kTrackNumber ? track.number : e.id == kTrackType ? track.type : track.defaultDuration) = *v;
        } else if (e.id == kCodecId) {
            track.hasCodec = e.size > 0;
        } else if (e.id == kTrackTimestampScale) {
            const std::optional<double> scale = floatIn(bytes, e);
            track.scaled = !scale || *scale != 1.0;
        } else if (e.id == kCodecDelay) {
            const std::optional<uint64_t> delay = unsignedIn(bytes, e);
            track.delayed = !delay || *delay != 0;
        }
        return true;
    });
}

// The track number, time and flags at the start of a block's content, the
// header's length and the count of frames it holds (none where a laced
// block's count is cut off).
struct BlockHead {
    uint64_t number = 0;
    int16_t relative = 0;
    uint8_t flags = 0;
    size_t header = 0;
    std::optional<uint64_t> frames;
};
std::optional<BlockHead> blockHeadIn(Bytes& bytes, const Element& e) {
    uint8_t b[13];
    const size_t n = size_t(std::min<int64_t>(e.size, 13));
    if (n < 4 || !bytes.read(e.data, b, n)) return std::nullopt;
    const int trackLength = vintLength(b[0], 8);
    if (!trackLength || size_t(trackLength) + 3 > n) return std::nullopt;
    BlockHead h;
    h.number = b[0] & (0xFF >> trackLength);
    for (int i = 1; i < trackLength; ++i) h.number = h.number << 8 | b[i];
    h.relative = int16_t(uint16_t(b[trackLength] << 8 | b[trackLength + 1]));
    h.flags = b[trackLength + 2];
    h.header = size_t(trackLength) + 3;
    h.frames = 1;
    if (h.flags & 0x06) {   // laced: the count of frames follows
        if (h.header < n) h.frames = uint64_t(b[h.header]) + 1;
        else h.frames.reset();
        ++h.header;
    }
    return h;
}

// Cluster by cluster, what their blocks hold.
class TailTally {
public:
    TailTally(Bytes& bytes, const MatroskaHead& head) : bytes_(bytes), head_(head) {}

    // The cluster whose header is `cluster`; where it ends, or none.
    std::optional<int64_t> cluster(const Element& cluster) {
        std::optional<uint64_t> time;
        const bool sized = cluster.size != kUnknownSize;
        const int64_t end = sized ? cluster.end() : bytes_.size();
        int64_t pos = cluster.data;
        while (pos < end) {
            const std::optional<Element> e = elementAt(bytes_, pos, end);
            if (!e) return std::nullopt;
            // A cluster of unknown size ends where the segment's next element starts.
            if (!sized && (e->id == kCluster || isTopLevel(e->id))) return pos;
            if (e->size == kUnknownSize) return std::nullopt;
            if (e->id == kClusterTimestamp) {
                time = unsignedIn(bytes_, *e);
                if (!time || *time > uint64_t(INT64_MAX / 4)) return std::nullopt;
            } else if (e->id == kSimpleBlock) {
                if (!time || !block(*e, *time, std::nullopt)) return std::nullopt;
            } else if (e->id == kBlockGroup) {
                std::optional<Element> inner;
                std::optional<uint64_t> duration;
                if (!forEachChild(bytes_, e->data, e->end(), [&](const Element& c) {
                        if (c.id == kBlock) inner = c;
                        if (c.id == kBlockDuration) duration = unsignedIn(bytes_, c);
                        return c.id != kBlockDuration || duration.has_value();
                    }))
                    return std::nullopt;
                if (inner && (!time || !block(*inner, *time, duration))) return std::nullopt;
            }
            pos = e->end();
        }
        return end;
    }

    std::map<uint64_t, MatroskaTrackTally> tracks;

private:
    bool block(const Element& e, uint64_t clusterTime, std::optional<uint64_t> duration) {
        const std::optional<BlockHead> head = blockHeadIn(bytes_, e);
        if (!head || !head->frames || int64_t(head->header) > e.size) return false;
        const uint64_t number = head->number;
        const int16_t relative = head->relative;
        const size_t header = head->header;
        const uint64_t frames = *head->frames;
        const auto track = std::find_if(head_.tracks.begin(), head_.tracks.end(),
                                        [&](const MatroskaHead::Track& t) { return t.number == number; });
        if (track == head_.tracks.end()) return false;
        MatroskaTrackTally& t = tracks[number];
        const int64_t time = int64_t(clusterTime) + relative;
        int64_t length = 0;
        if (duration) {
            if (*duration > uint64_t(INT64_MAX / 4)) return false;
            length = int64_t(*duration);
        } else if (track->defaultDuration && head_.timestampScale) {
            if (track->defaultDuration > uint64_t(INT64_MAX) / 256) return false;
            length = int64_t(track->defaultDuration * frames / head_.timestampScale);
        } else {
            t.timedEnd = false;
        }
        t.bytes += e.size - int64_t(header);
        t.first = std::min(t.first, time);
        t.last = std::max(t.last, time + length);
        return true;
    }

    Bytes& bytes_;
    const MatroskaHead& head_;
};

// One cluster parsed through: its time, where it ends, and the key frames
// of one track in it, in file order, as the demuxer indexes them.
struct ClusterKeys {
    int64_t pos = 0;
    int64_t end = 0;
    int64_t time = 0;
    std::vector<int64_t> keys;
};


// The sized cluster whose header is at `pos`, when its elements parse up to
// its end, its blocks are on the head's tracks, and what follows it is the
// file's end or an element of the segment.
std::optional<ClusterKeys> clusterKeysAt(Bytes& bytes, const MatroskaHead& head, uint64_t number, int64_t pos) {
    const std::optional<Element> c = elementAt(bytes, pos, bytes.size());
    if (!c || c->id != kCluster || c->size == kUnknownSize) return std::nullopt;
    ClusterKeys out;
    out.pos = pos;
    out.end = c->end();
    std::optional<uint64_t> time;
    const auto known = [&](uint64_t n) {
        return std::any_of(head.tracks.begin(), head.tracks.end(), [&](const MatroskaHead::Track& t) { return t.number == n; });
    };
    // A key frame the demuxer indexes: one whose time is not before 0.
    const auto note = [&](const BlockHead& b, bool key) {
        if (!known(b.number)) return false;
        const int64_t t = int64_t(*time) + b.relative;
        if (b.number == number && key && t >= 0) out.keys.push_back(t);
        return true;
    };
    const bool parsed = forEachChild(bytes, c->data, c->end(), [&](const Element& e) {
        if (e.id == kClusterTimestamp) {
            time = unsignedIn(bytes, e);
            return time && *time <= uint64_t(INT64_MAX / 4);
        }
        if (e.id == kSimpleBlock) {
            const std::optional<BlockHead> b = time ? blockHeadIn(bytes, e) : std::nullopt;
            return b && note(*b, b->flags & 0x80);
        }
        if (e.id == kBlockGroup) {
            std::optional<Element> inner;
            bool referenced = false;
            if (!forEachChild(bytes, e.data, e.end(), [&](const Element& g) {
                    if (g.id == kBlock) inner = g;
                    referenced = referenced || g.id == kReferenceBlock;
                    return true;
                }))
                return false;
            if (!inner) return true;
            const std::optional<BlockHead> b = time ? blockHeadIn(bytes, *inner) : std::nullopt;
            return b && note(*b, !referenced);
        }
        return true;
    });
    if (!parsed || !time) return std::nullopt;
    out.time = int64_t(*time);
    if (out.end == bytes.size()) return out;
    const std::optional<Element> next = elementAt(bytes, out.end, bytes.size());
    if (!next || !(next->id == kCluster || isTopLevel(next->id) || next->id == 0xEC)) return std::nullopt;
    return out;
}

// The first cluster at or after `pos` and before `limit` that parses (a
// cluster's four bytes may also occur inside a frame).
std::optional<ClusterKeys> clusterKeysFrom(Bytes& bytes, const MatroskaHead& head, uint64_t number, int64_t pos,
                                           int64_t limit) {
    constexpr int kMostTries = 64;
    for (int tries = 0; tries < kMostTries; ++tries, ++pos) {
        pos = bytes.find(pos, kClusterBytes);
        if (pos < 0 || pos >= limit) return std::nullopt;
        if (std::optional<ClusterKeys> c = clusterKeysAt(bytes, head, number, pos)) return c;
    }
    return std::nullopt;
}

// The cluster that follows `c`, past the segment's other elements.
std::optional<ClusterKeys> nextClusterKeys(Bytes& bytes, const MatroskaHead& head, uint64_t number, const ClusterKeys& c) {
    for (int64_t pos = c.end; pos < bytes.size();) {
        const std::optional<Element> e = elementAt(bytes, pos, bytes.size());
        if (!e) return std::nullopt;
        if (e->id == kCluster) return clusterKeysAt(bytes, head, number, pos);
        if (!(isTopLevel(e->id) || e->id == 0xEC) || e->size == kUnknownSize) return std::nullopt;
        pos = e->end();
    }
    return std::nullopt;
}

}  // namespace

std::optional<MatroskaHead> readMatroskaHead(int fd, int64_t size) {
    Bytes bytes(fd, size);
    const std::optional<Element> ebml = elementAt(bytes, 0, size);
    if (!ebml || ebml->id != kEbmlHeader || ebml->size == kUnknownSize) return std::nullopt;
    const std::optional<Element> segment = elementAt(bytes, ebml->end(), size);
    if (!segment || segment->id != kSegment) return std::nullopt;
    const int64_t end = segment->size == kUnknownSize ? size : segment->end();
    MatroskaHead head;
    head.segmentEnd = end;
    bool tracksRead = false;
    int64_t pos = segment->data;
    for (int elements = 0; pos < end && elements < 256; ++elements) {
        const std::optional<Element> e = elementAt(bytes, pos, end);
        if (!e) break;
        if (e->id == kCluster) {
            head.firstCluster = pos;
            break;
        }
        if (e->size == kUnknownSize) return std::nullopt;
        if (e->id == kCues) head.cuesListed = true;
        if (e->id == kSeekHead) {
            // An entry that does not parse may list anything: count it as cues.
            if (!forEachChild(bytes, e->data, e->end(), [&](const Element& seek) {
                    if (seek.id != kSeek) return true;
                    return forEachChild(bytes, seek.data, seek.end(), [&](const Element& c) {
                        if (c.id != kSeekId) return true;
                        uint8_t id[4];
                        if (c.size != 4 || !bytes.read(c.data, id, 4)) return false;
                        if ((uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3]) == kCues)
                            head.cuesListed = true;
                        return true;
                    });
                }))
                head.cuesListed = true;
        } else if (e->id == kInfo) {
            if (!forEachChild(bytes, e->data, e->end(), [&](const Element& c) {
                    if (c.id != kTimestampScale) return true;
                    const std::optional<uint64_t> v = unsignedIn(bytes, c);
                    if (v) head.timestampScale = *v;
                    return v && *v > 0;
                }))
                return std::nullopt;
        } else if (e->id == kTracks) {
            if (!forEachChild(bytes, e->data, e->end(), [&](const Element& c) {
                    if (c.id != kTrackEntry) return true;
                    MatroskaHead::Track track;
                    if (!readTrackEntry(bytes, c, track)) return false;
                    head.tracks.push_back(track);
                    return true;
                }))
                return std::nullopt;
            tracksRead = true;
        }
        pos = e->end();
    }
    if (!tracksRead || head.tracks.empty()) return std::nullopt;
    return head;
}

bool matroskaFilesJoined(int fd, int64_t size) {
    // Element headers only: a small window, refilled at each.
    Bytes bytes(fd, size, 64);
    const std::optional<Element> ebml = elementAt(bytes, 0, size);
    if (!ebml || ebml->id != kEbmlHeader || ebml->size == kUnknownSize) return false;
    const std::optional<Element> segment = elementAt(bytes, ebml->end(), size);
    if (!segment || segment->id != kSegment) return false;
    if (segment->size != kUnknownSize) {
        const std::optional<Element> next = elementAt(bytes, segment->end(), size);
        return next && next->id == kEbmlHeader;
    }
    for (int64_t pos = segment->data; pos < size;) {
        const std::optional<Element> e = elementAt(bytes, pos, size);
        if (!e || e->size == kUnknownSize) return false;
        if (e->id == kEbmlHeader) return true;
        pos = e->end();
    }
    return false;
}

std::optional<MatroskaTail> tallyMatroskaTail(int fd, int64_t size, int64_t from, const MatroskaHead& head) {
    Bytes bytes(fd, size);
    // A cluster's four bytes may also occur inside a frame: a place counts
    // as a cluster's start only where the clusters from it run to the end.
    constexpr int kMostTries = 64;
    int64_t at = std::max<int64_t>(0, from);
    for (int tries = 0; tries < kMostTries; ++tries, ++at) {
        at = bytes.find(at, kClusterBytes);
        if (at < 0) return std::nullopt;
        TailTally tally(bytes, head);
        int64_t pos = at;
        bool parsed = true;
        while (parsed && pos < size) {
            const std::optional<Element> e = elementAt(bytes, pos, size);
            if (!e) {
                parsed = false;
            } else if (e->id == kCluster) {
                const std::optional<int64_t> end = tally.cluster(*e);
                parsed = end.has_value();
                if (parsed) pos = *end;
            } else if (isTopLevel(e->id) || e->id == 0xEC) {   // or a void element
                parsed = e->size != kUnknownSize;
                if (parsed) pos = e->end();
            } else {
                parsed = false;
            }
        }
        if (parsed && pos == size) return MatroskaTail{std::move(tally.tracks), at};
    }
    return std::nullopt;
}

std::vector<MatroskaKeyFrame> matroskaKeyFramesAround(int fd, int64_t size, const MatroskaHead& head, uint64_t number,
                                                      int64_t from, int64_t target) {
    size = std::min(size, head.segmentEnd);
    Bytes bytes(fd, size, size_t(1) << 15);
    const std::optional<ClusterKeys> first = clusterKeysAt(bytes, head, number, from);
    if (!first || first->time > target) return {};
    // Bisected down to this many bytes, the clusters are read one by one.
    constexpr int64_t kClose = int64_t(1) << 20;
    // Where the clusters read hold no key frame at or before the target, the
    // aim steps back from where they began, a second at first, each step
    // twice the last.
    int64_t step = std::max<int64_t>(1, int64_t(1000000000 / std::max<uint64_t>(1, head.timestampScale)));
    int64_t aim = target;
    // Where the walk of the round before began: the clusters from there on
    // were read, and hold no key frame at or before the target.
    int64_t limit = size;
    std::vector<MatroskaKeyFrame> later;
    for (int round = 0; round < 48; ++round) {
        ClusterKeys lo = *first;
        int64_t hi = limit;
        for (int probes = 0; probes < 64 && hi - lo.end > kClose; ++probes) {
            const int64_t mid = lo.end + (hi - lo.end) / 2;
            std::optional<ClusterKeys> c = clusterKeysFrom(bytes, head, number, mid, hi);
            if (c && c->time <= aim) lo = std::move(*c);
            else hi = mid;
        }
        std::vector<MatroskaKeyFrame> keys;
        bool pastTarget = false;
        for (ClusterKeys c = lo;;) {
            for (int64_t t : c.keys) {
                keys.push_back({c.pos, t});
                pastTarget = pastTarget || t > target;
            }
            if (pastTarget || c.time > target || c.end >= limit) break;
            std::optional<ClusterKeys> next = nextClusterKeys(bytes, head, number, c);
            // Times that go back: the bisection cannot be trusted there.
            if (!next || next->time < c.time) return {};
            c = std::move(*next);
        }
        const auto atOrBefore =
            std::find_if(keys.rbegin(), keys.rend(), [&](const MatroskaKeyFrame& k) { return k.time <= target; });
        if (atOrBefore != keys.rend()) {
            std::vector<MatroskaKeyFrame> out(keys.end() - (atOrBefore - keys.rbegin()) - 1, keys.end());
            if (!pastTarget) out.insert(out.end(), later.begin(), later.end());
            return out;
        }
        if (lo.pos == first->pos || lo.time <= first->time) return {};
        keys.insert(keys.end(), later.begin(), later.end());
        later = std::move(keys);
        aim = lo.time - step;
        step *= 2;
        limit = lo.pos;
    }
    return {};
}

// The streams a Matroska demuxer made of the tracks in the file's header,
// by stream index: one for each track of a kind it reads that names its
// codec, in their order, with the attachments (files, or pictures) after
// them. None where the
// streams are not those, or a stream's times are not in the file's ticks.
std::optional<std::map<int, uint64_t>> matroskaTrackNumbers(const AVFormatContext* ctx, const MatroskaHead& head) {
    std::map<int, uint64_t> numbers;
    unsigned next = 0;
    for (const MatroskaHead::Track& t : head.tracks) {
        if (!t.hasCodec || !(t.type == 1 || t.type == 2 || t.type == 0x11 || t.type == 0x21)) continue;
        if (t.scaled || next >= ctx->nb_streams) return std::nullopt;
        const AVMediaType type = ctx->streams[next]->codecpar->codec_type;
        if ((t.type == 1 && type != AVMEDIA_TYPE_VIDEO) || (t.type == 2 && type != AVMEDIA_TYPE_AUDIO) ||
            (t.type == 0x11 && type != AVMEDIA_TYPE_SUBTITLE))
            return std::nullopt;
        numbers[int(next++)] = t.number;
    }
    for (unsigned i = next; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT &&
            !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return std::nullopt;
    if (head.timestampScale > uint64_t(INT_MAX)) return std::nullopt;
    AVRational tick{};
    av_reduce(&tick.num, &tick.den, int64_t(head.timestampScale), 1000000000, INT_MAX);
    for (const auto& [index, number] : numbers)
        if (av_cmp_q(ctx->streams[index]->time_base, tick) != 0) return std::nullopt;
    return numbers;
}

}  // namespace velmora::media_detail
