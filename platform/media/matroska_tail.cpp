#include "platform/media/matroska_tail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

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
        case 0x114D9B74:   // seek head
        case kInfo:
        case kTracks:
        case 0x1C53BB6B:   // cues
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
    Bytes(int fd, int64_t size) : fd_(fd), size_(size), window_(kWindow) {}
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
        const size_t want = size_t(std::min<int64_t>(int64_t(kWindow), size_ - pos));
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
        }
        return true;
    });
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
        uint8_t b[13];
        const size_t n = size_t(std::min<int64_t>(e.size, 13));
        if (n < 4 || !bytes_.read(e.data, b, n)) return false;
        const int trackLength = vintLength(b[0], 8);
        if (!trackLength || size_t(trackLength) + 3 > n) return false;
        uint64_t number = b[0] & (0xFF >> trackLength);
        for (int i = 1; i < trackLength; ++i) number = number << 8 | b[i];
        const auto relative = int16_t(uint16_t(b[trackLength] << 8 | b[trackLength + 1]));
        const uint8_t flags = b[trackLength + 2];
        size_t header = size_t(trackLength) + 3;
        uint64_t frames = 1;
        if (flags & 0x06) {   // laced: the count of frames follows
            if (header >= n) return false;
            frames = uint64_t(b[header]) + 1;
            ++header;
        }
        if (int64_t(header) > e.size) return false;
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

}  // namespace

std::optional<MatroskaHead> readMatroskaHead(int fd, int64_t size) {
    Bytes bytes(fd, size);
    const std::optional<Element> ebml = elementAt(bytes, 0, size);
    if (!ebml || ebml->id != kEbmlHeader || ebml->size == kUnknownSize) return std::nullopt;
    const std::optional<Element> segment = elementAt(bytes, ebml->end(), size);
    if (!segment || segment->id != kSegment) return std::nullopt;
    const int64_t end = segment->size == kUnknownSize ? size : segment->end();
    MatroskaHead head;
    bool tracksRead = false;
    int64_t pos = segment->data;
    for (int elements = 0; pos < end && elements < 256; ++elements) {
        const std::optional<Element> e = elementAt(bytes, pos, end);
        if (!e || e->id == kCluster) break;
        if (e->size == kUnknownSize) return std::nullopt;
        if (e->id == kInfo) {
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

}  // namespace velmora::media_detail
