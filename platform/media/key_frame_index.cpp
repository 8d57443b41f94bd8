#include "platform/media/key_frame_index.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "platform/media/matroska_tail.h"

namespace velmora::media_detail {

namespace {

// Clips remembered, and key frames remembered per clip: a clip of hours
// with a key frame a second stays far below the latter.
constexpr size_t kMaxClips = 32;
constexpr size_t kMaxKeysPerClip = 1 << 17;
constexpr size_t kMaxStretchesPerClip = 4096;

struct KeyPacket {
    int64_t pts = 0;
    int64_t pos = -1;
};

struct KeyEntry {
    KeyPacket packet;
    // The entry after this one is the stream's next key packet (for the last
    // entry: no key packet follows it), as one scan saw them.
    bool nextKnown = false;
};

struct DemuxerEntry {
    int64_t pos, timestamp;
    int size, distance, flags;
};

struct ClipKey {
    FileIdentity file;
    int stream = -1;
    friend bool operator==(const ClipKey&, const ClipKey&) = default;
};

struct ClipRecord {
    ClipKey key;
    std::vector<KeyEntry> keys;   // presentation timestamps ascending
    // Key times that do not rise in file order (recordings joined, a
    // damaged stream): the packets cannot tell the key frame before a time,
    // so the demuxer's own seek is used.
    bool unordered = false;
    std::vector<DemuxerEntry> demuxer;
    std::shared_ptr<const TransportStreamTimes> times;   // kept in the record of stream -1: it is the file's
    std::optional<int64_t> timesPlainBefore;
    std::shared_ptr<const TimesRegularity> regularity;
    std::vector<std::pair<int64_t, int64_t>> timesGoOn;   // in the record of stream -1
    std::shared_ptr<const std::vector<PesTimeMend>> nearMends;   // likewise
    std::map<KeyPacketAt, GuessAtKey> guesses;
    std::optional<int> packetsUpToTwo;
};

// The latest key frame known at or before a time, and whether the record
// knows that no other key frame lies between it and that time.
struct Lookup {
    std::optional<KeyPacket> key;
    bool exact = false;
    int64_t widestGap = 0;   // between known neighbours: how far apart key frames lie
    bool unordered = false;
};

// Key packets met by one scan, in file order, with what the scan saw after them.
struct ScanRun {
    std::vector<KeyPacket> keys;
    int64_t firstPos = -1;        // of the first packet of the stream read
    bool reachedEnd = false;      // the stream ended after the last key packet
    bool reachedEarlierScan = false;   // it went on where an earlier scan began
    std::optional<KeyPacket> followedBy;   // the next key packet after the last, known from an earlier scan
    bool unordered = false;
};

class KeyFrameCache {
public:
    Lookup lookup(const ClipKey& key, int64_t ts) {
        std::lock_guard lock(mutex_);
        Lookup out;
        ClipRecord* record = find(key);
        if (!record) return out;
        out.unordered = record->unordered;
        const auto& keys = record->keys;
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i - 1].nextKnown) out.widestGap = std::max(out.widestGap, keys[i].packet.pts - keys[i - 1].packet.pts);
        auto after = std::upper_bound(keys.begin(), keys.end(), ts,
                                      [](int64_t t, const KeyEntry& e) { return t < e.packet.pts; });
        if (after == keys.begin()) return out;
        const KeyEntry& at = *(after - 1);
        out.key = at.packet;
        out.exact = at.nextKnown;
        return out;
    }

    void record(const ClipKey& key, const ScanRun& run) {
        std::lock_guard lock(mutex_);
        ClipRecord& record = findOrAdd(key);
        if (run.unordered) record.unordered = true;
        if (record.unordered) {
            record.keys.clear();
            return;
        }
        std::vector<KeyPacket> chain = run.keys;
        if (run.followedBy) chain.push_back(*run.followedBy);
        std::vector<size_t> at;
        for (const KeyPacket& k : chain) {
            auto it = std::lower_bound(record.keys.begin(), record.keys.end(), k.pts,
                                       [](const KeyEntry& e, int64_t t) { return e.packet.pts < t; });
            if (it == record.keys.end() || it->packet.pts != k.pts) {
                if (record.keys.size() >= kMaxKeysPerClip) return;
                it = record.keys.insert(it, KeyEntry{k, false});
                // An entry inserted behind one that knew its successor breaks that link.
                if (it != record.keys.begin() && (it - 1)->nextKnown) {
                    record.unordered = true;
                    record.keys.clear();
                    return;
                }
            } else if (it->packet.pos != k.pos) {
                record.unordered = true;
                record.keys.clear();
                return;
            }
            for (size_t& i : at)
                if (i >= size_t(it - record.keys.begin())) ++i;
            at.push_back(size_t(it - record.keys.begin()));
        }
        for (size_t i = 1; i < at.size(); ++i)
            if (at[i] == at[i - 1] + 1) record.keys[at[i - 1]].nextKnown = true;
        if (run.reachedEnd && !run.keys.empty() && !run.followedBy && at.back() + 1 == record.keys.size())
            record.keys.back().nextKnown = true;
    }

    std::shared_ptr<const TransportStreamTimes> times(const ClipKey& key) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        return record ? record->times : nullptr;
    }

    void keepTimes(const ClipKey& key, std::shared_ptr<const TransportStreamTimes> times) {
        std::lock_guard lock(mutex_);
        findOrAdd(key).times = std::move(times);
    }

    std::optional<int64_t> timesPlainBefore(const ClipKey& key) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        return record ? record->timesPlainBefore : std::nullopt;
    }

    void keepTimesPlainBefore(const ClipKey& key, int64_t offset) {
        std::lock_guard lock(mutex_);
        findOrAdd(key).timesPlainBefore = offset;
    }

    std::optional<int> packetsUpToTwo(const ClipKey& key) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        return record ? record->packetsUpToTwo : std::nullopt;
    }

    void keepPacketsUpToTwo(const ClipKey& key, int count) {
        std::lock_guard lock(mutex_);
        findOrAdd(key).packetsUpToTwo = count;
    }

    std::shared_ptr<const TimesRegularity> regularity(const ClipKey& key) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        return record ? record->regularity : nullptr;
    }

    void keepRegularity(const ClipKey& key, std::shared_ptr<const TimesRegularity> read) {
        std::lock_guard lock(mutex_);
        ClipRecord& record = findOrAdd(key);
        if (!record.regularity || record.regularity->answeredBefore < read->answeredBefore)
            record.regularity = std::move(read);
    }

    std::optional<std::pair<int64_t, int64_t>> timesGoOnAt(const ClipKey& key, int64_t offset,
                                                           std::shared_ptr<const std::vector<PesTimeMend>>* mends) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        if (!record) return std::nullopt;
        const auto& stretches = record->timesGoOn;
        auto after = std::upper_bound(stretches.begin(), stretches.end(), std::make_pair(offset, INT64_MAX));
        if (after == stretches.begin() || (after - 1)->second <= offset) return std::nullopt;
        *mends = record->nearMends;
        return *(after - 1);
    }

    // Stretches that overlap are one: each ends just after a PES of every
    // id, so the one that overlaps its end holds those PES and the steps
    // after them.
    std::shared_ptr<const std::vector<PesTimeMend>> keepTimesGoOn(const ClipKey& key, int64_t from, int64_t to,
                                                                  const std::vector<PesTimeMend>& mends) {
        std::lock_guard lock(mutex_);
        ClipRecord& record = findOrAdd(key);
        keepNearMends(record, mends);
        auto& stretches = record.timesGoOn;
        std::vector<std::pair<int64_t, int64_t>> kept;
        for (const auto& r : stretches) {
            if (r.first < to && from < r.second) {
                from = std::min(from, r.first);
                to = std::max(to, r.second);
            } else {
                kept.push_back(r);
            }
        }
        if (kept.size() >= kMaxStretchesPerClip) kept.erase(kept.begin());
        kept.insert(std::upper_bound(kept.begin(), kept.end(), std::make_pair(from, to)), {from, to});
        stretches = std::move(kept);
        return record.nearMends;
    }

    std::shared_ptr<const std::vector<PesTimeMend>> nearMends(const ClipKey& key) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        return record ? record->nearMends : nullptr;
    }

    // A new list, so that the one a reader holds never changes under it.
    static void keepNearMends(ClipRecord& record, const std::vector<PesTimeMend>& mends) {
        if (mends.empty()) return;
        std::map<int64_t, PesTimeMend> all;
        if (record.nearMends)
            for (const PesTimeMend& m : *record.nearMends) all[m.offset] = m;
        const size_t before = all.size();
        for (const PesTimeMend& m : mends) all[m.offset] = m;
        if (record.nearMends && all.size() == before) return;
        auto merged = std::make_shared<std::vector<PesTimeMend>>();
        for (const auto& [offset, m] : all) merged->push_back(m);
        record.nearMends = std::move(merged);
    }

    std::optional<GuessAtKey> guessAt(const ClipKey& key, const KeyPacketAt& pos) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        if (!record) return std::nullopt;
        const auto it = record->guesses.find(pos);
        if (it == record->guesses.end()) return std::nullopt;
        return it->second;
    }

    std::optional<std::pair<KeyPacketAt, GuessAtKey>> firstGuessIn(const ClipKey& key, int64_t from, int64_t to,
                                                                   bool takingDecodeTimes) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        if (!record) return std::nullopt;
        for (auto it = record->guesses.lower_bound(KeyPacketAt{from, INT64_MIN});
             it != record->guesses.end() && it->first.pos < to; ++it)
            if (!takingDecodeTimes || it->second.before.usesDecodeTimes()) return *it;
        return std::nullopt;
    }

    void keepGuesses(const ClipKey& key, const std::vector<std::pair<KeyPacketAt, GuessAtKey>>& guesses) {
        std::lock_guard lock(mutex_);
        ClipRecord& record = findOrAdd(key);
        for (const auto& [pos, guess] : guesses) {
            if (record.guesses.size() >= kMaxKeysPerClip) return;
            record.guesses.insert_or_assign(pos, guess);
        }
    }

    std::vector<DemuxerEntry> demuxerEntries(const ClipKey& key) {
        std::lock_guard lock(mutex_);
        ClipRecord* record = find(key);
        return record ? record->demuxer : std::vector<DemuxerEntry>{};
    }

    void keepDemuxerEntries(const ClipKey& key, std::vector<DemuxerEntry> entries) {
        std::lock_guard lock(mutex_);
        ClipRecord& record = findOrAdd(key);
        if (entries.size() > record.demuxer.size()) record.demuxer = std::move(entries);
    }

private:
    // Most recently used first.
    ClipRecord* find(const ClipKey& key) {
        for (auto it = clips_.begin(); it != clips_.end(); ++it) {
            if (!(it->key == key)) continue;
            clips_.splice(clips_.begin(), clips_, it);
            return &clips_.front();
        }
        return nullptr;
    }
    ClipRecord& findOrAdd(const ClipKey& key) {
        if (ClipRecord* r = find(key)) return *r;
        // The same file rewritten is another identity: its old record goes.
        clips_.remove_if([&](const ClipRecord& r) {
            return r.key.stream == key.stream && r.key.file.device == key.file.device && r.key.file.inode == key.file.inode;
        });
        ClipRecord record;
        record.key = key;
        clips_.push_front(std::move(record));
        if (clips_.size() > kMaxClips) clips_.pop_back();
        return clips_.front();
    }

    std::mutex mutex_;
    std::list<ClipRecord> clips_;
};

KeyFrameCache& cache() {
    static KeyFrameCache instance;
    return instance;
}

// The stream's next packet is the one at `pos`.
bool seekToPosition(AVFormatContext* ctx, int64_t pos) { return av_seek_frame(ctx, -1, pos, AVSEEK_FLAG_BYTE) >= 0; }

// Reads the stream's packets from where the demuxer stands, without
// decoding, up to the first key packet after `targetTs` (kept too), the end,
// or a packet at or past `stopPos` (where an earlier scan began).
ScanRun scanKeyPackets(AVFormatContext* ctx, const AVStream* stream, int64_t targetTs, int64_t stopPos,
                       const StopFlag& cancel) {
    ScanRun run;
    PacketPtr packet = makePacket();
    bool first = true;
    while (!cancel.isRaised()) {
        const int r = av_read_frame(ctx, packet.get());
        if (r == AVERROR(EAGAIN)) continue;
        if (r == AVERROR_EOF) run.reachedEnd = true;
        if (r < 0) break;
        const bool ours = packet->stream_index == stream->index;
        const int64_t pos = packet->pos;
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) && !(packet->flags & AV_PKT_FLAG_DISCARD);
        const int64_t pts = packet->pts;
        av_packet_unref(packet.get());
        if (!ours) continue;
        if (first) run.firstPos = pos;
        first = false;
        if (stopPos >= 0 && pos >= stopPos) {
            run.reachedEarlierScan = true;
            break;
        }
        if (!key) continue;
        if (pts == AV_NOPTS_VALUE || pos < 0) {
            // A key packet the scan cannot place: leave it to the demuxer's seek.
            run.unordered = true;
            break;
        }
        if (!run.keys.empty() && pts <= run.keys.back().pts) {
            run.unordered = true;
            break;
        }
        run.keys.push_back({pts, pos});
        if (pts > targetTs) break;
    }
    return run;
}

std::optional<KeyPacket> latestAtOrBefore(const std::vector<KeyPacket>& keys, int64_t ts) {
    std::optional<KeyPacket> found;
    for (const KeyPacket& k : keys)
        if (k.pts <= ts) found = k;
    return found;
}

KeyFrameSeek standAt(AVFormatContext* ctx, const KeyPacket& key) {
    if (!seekToPosition(ctx, key.pos)) return {};
    return {true, key.pts};
}

bool isTransportStream(const AVFormatContext* ctx) { return std::strcmp(ctx->iformat->name, "mpegts") == 0; }
bool isMatroska(const AVFormatContext* ctx) { return std::strcmp(ctx->iformat->name, "matroska,webm") == 0; }

// Matroska without cues: the key frames around the target, found from the
// clusters' headers (see matroskaKeyFramesAround) and indexed as the demuxer
// indexes them when it reads those clusters, so that its seek goes to the
// one it would have reached by reading every cluster before it.
void indexMatroskaKeyFramesAround(const InputFile& input, AVStream* stream, int64_t targetTs) {
    const int fd = input.descriptor()->fd;
    const std::optional<MatroskaHead> head = readMatroskaHead(fd, input.fileSize());
    if (!head || head->cuesListed || head->firstCluster < 0) return;
    const std::optional<std::map<int, uint64_t>> numbers = matroskaTrackNumbers(input.ctx(), *head);
    if (!numbers || !numbers->count(stream->index)) return;
    const uint64_t number = numbers->at(stream->index);
    const auto track = std::find_if(head->tracks.begin(), head->tracks.end(),
                                    [&](const MatroskaHead::Track& t) { return t.number == number; });
    if (track == head->tracks.end() || track->delayed || track->scaled) return;
    for (const MatroskaKeyFrame& k :
         matroskaKeyFramesAround(fd, input.fileSize(), *head, number, head->firstCluster, targetTs))
        av_add_index_entry(stream, k.cluster, k.time, 0, 0, AVINDEX_KEYFRAME);
}

}  // namespace

KeyFrameSeek seekToKeyFrame(InputFile& input, AVStream* stream, int64_t targetTs, const StopFlag& cancel) {
    AVFormatContext* ctx = input.ctx();
    auto demuxerSeek = [&](int64_t ts) {
        return KeyFrameSeek{av_seek_frame(ctx, stream->index, ts, AVSEEK_FLAG_BACKWARD) >= 0, std::nullopt};
    };
    if (isMatroska(ctx)) indexMatroskaKeyFramesAround(input, stream, targetTs);
    if (!isTransportStream(ctx)) return demuxerSeek(targetTs);
    const ClipKey key{input.identity(), stream->index};
    const Lookup known = cache().lookup(key, targetTs);
    if (known.unordered) return demuxerSeek(targetTs);
    if (known.key && known.exact) return standAt(ctx, *known.key);

    // Step back from the target until a scan meets a key frame at or before
    // it: each step twice the last, starting from the widest known distance
    // between key frames, and each scan stopping where the last one began.
    const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, stream->time_base));
    int64_t step = std::max(second, known.widestGap);
    const int64_t streamStart = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    int64_t landing = targetTs;
    int64_t stopPos = -1;
    std::optional<KeyPacket> followedBy;
    while (!cancel.isRaised()) {
        const bool fromKnown = known.key && landing <= known.key->pts;
        bool fromStart = false;
        if (fromKnown) {
            if (!seekToPosition(ctx, known.key->pos)) return {};
        } else if (landing <= streamStart || av_seek_frame(ctx, stream->index, landing, AVSEEK_FLAG_BACKWARD) < 0) {
            if (!seekToPosition(ctx, 0)) return {};
            fromStart = true;
        }
        ScanRun run = scanKeyPackets(ctx, stream, targetTs, stopPos, cancel);
        if (cancel.isRaised()) return {};
        if (run.reachedEarlierScan) run.followedBy = followedBy;
        cache().record(key, run);
        if (run.unordered) return demuxerSeek(targetTs);
        if (const std::optional<KeyPacket> found = latestAtOrBefore(run.keys, targetTs)) return standAt(ctx, *found);
        // No key frame at or before the target from the stream's start (or
        // from a key frame that should have been one): read from the start.
        if (fromStart || fromKnown || run.firstPos < 0) return {};
        stopPos = stopPos < 0 ? run.firstPos : std::min(stopPos, run.firstPos);
        if (!run.keys.empty()) followedBy = run.keys.front();
        landing = targetTs - step;
        step *= 2;
    }
    return {};
}

std::shared_ptr<const TransportStreamTimes> knownTransportStreamTimes(const FileIdentity& file) {
    return cache().times({file, -1});
}

void keepTransportStreamTimes(const FileIdentity& file, std::shared_ptr<const TransportStreamTimes> times) {
    cache().keepTimes({file, -1}, std::move(times));
}

std::optional<int64_t> knownTimesPlainBefore(const FileIdentity& file, int stream) {
    return cache().timesPlainBefore({file, stream});
}

void keepTimesPlainBefore(const FileIdentity& file, int stream, int64_t offset) {
    cache().keepTimesPlainBefore({file, stream}, offset);
}

std::optional<int> knownPacketsUpToTwo(const FileIdentity& file, int stream) {
    return cache().packetsUpToTwo({file, stream});
}

void keepPacketsUpToTwo(const FileIdentity& file, int stream, int count) {
    cache().keepPacketsUpToTwo({file, stream}, count);
}

std::shared_ptr<const TimesRegularity> knownTimesRegularity(const FileIdentity& file, int stream) {
    return cache().regularity({file, stream});
}

void keepTimesRegularity(const FileIdentity& file, int stream, std::shared_ptr<const TimesRegularity> read) {
    cache().keepRegularity({file, stream}, std::move(read));
}

std::optional<std::pair<int64_t, int64_t>> knownTimesGoOnAt(const FileIdentity& file, int64_t offset,
                                                            std::shared_ptr<const std::vector<PesTimeMend>>* mends) {
    return cache().timesGoOnAt({file, -1}, offset, mends);
}

std::shared_ptr<const std::vector<PesTimeMend>> keepTimesGoOnOver(const FileIdentity& file, int64_t from, int64_t to,
                                                                  const std::vector<PesTimeMend>& mends) {
    return cache().keepTimesGoOn({file, -1}, from, to, mends);
}

std::shared_ptr<const std::vector<PesTimeMend>> knownNearMends(const FileIdentity& file) {
    return cache().nearMends({file, -1});
}

std::optional<GuessAtKey> knownGuessAt(const FileIdentity& file, int stream, const KeyPacketAt& key) {
    return cache().guessAt({file, stream}, key);
}

std::optional<std::pair<KeyPacketAt, GuessAtKey>> firstKnownGuessIn(const FileIdentity& file, int stream, int64_t from,
                                                                    int64_t to, bool takingDecodeTimes) {
    return cache().firstGuessIn({file, stream}, from, to, takingDecodeTimes);
}

void keepGuessesAt(const FileIdentity& file, int stream, const std::vector<std::pair<KeyPacketAt, GuessAtKey>>& guesses) {
    cache().keepGuesses({file, stream}, guesses);
}

void restoreDemuxerIndex(const InputFile& input) {
    AVFormatContext* ctx = input.ctx();
    if (!isMatroska(ctx)) return;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (!isVideoStream(st)) continue;
        for (const DemuxerEntry& e : cache().demuxerEntries({input.identity(), st->index}))
            av_add_index_entry(st, e.pos, e.timestamp, e.size, e.distance, e.flags);
    }
}

void keepDemuxerIndex(const InputFile& input) {
    AVFormatContext* ctx = input.ctx();
    if (!ctx || !isMatroska(ctx)) return;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (!isVideoStream(st)) continue;
        const int n = avformat_index_get_entries_count(st);
        if (n <= 0) continue;
        std::vector<DemuxerEntry> entries;
        entries.reserve(size_t(n));
        for (int k = 0; k < n; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(st, k);
            entries.push_back({e->pos, e->timestamp, e->size, e->min_distance, e->flags});
        }
        cache().keepDemuxerEntries({input.identity(), st->index}, std::move(entries));
    }
}

}  // namespace velmora::media_detail
