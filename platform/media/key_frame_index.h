#pragma once
// Where a clip's key frames are, as the reads of it have met them, kept for
// the reads that follow. Private to platform/media.
//
// A ranged read opens the file again and seeks; what an earlier read learnt
// about the same file is kept here, per file identity (device, inode, size,
// modification time) and stream, for as long as the process runs: bounded
// (the clips used last) and shared by every thread under one lock.
//
// - An MPEG transport stream has no index: FFmpeg's seek there lands on any
//   packet, usually inside a GOP, and its decoder then starts at the next
//   key frame, after the start. Here the reader finds the key frame at or
//   before the start from the packets alone (stepping back from the start in
//   growing steps, each scanning only what the last did not), seeks to its
//   byte position and decodes from there; the key frames scanned are kept,
//   so a later read seeks straight to the one it needs.
// - Matroska without cues is indexed by its demuxer while it reads; a fresh
//   demuxer knows nothing and reads every cluster from the start up to a seek
//   target. The index entries a demuxer made are kept when it closes and
//   given to the next one that opens the file.
// Other containers carry a full index; their demuxer's own seek is used.
// - What a check of a whole transport stream found (see knownTransportStreamTimes)
//   is kept as well, so that it is paid once per file, and so is the count
//   of a track's pictures where the file states none (knownPacketsUpToTwo).

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/cancel_token.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/transport_stream_scan.h"

namespace velmora::media_detail {

struct KeyFrameSeek {
    // The demuxer was moved; when false it may be anywhere, so read from the start.
    bool seeked = false;
    // The presentation timestamp of the key packet the demuxer now stands
    // on, where it is known (transport streams).
    std::optional<int64_t> keyPts;
};

// Moves the demuxer so that the stream's next packet is the key frame at or
// before `targetTs` (stream time base): for a transport stream the latest
// such key packet; elsewhere where the demuxer's backward seek lands. Not
// seeked when no key frame lies at or before the target, or on cancel.
KeyFrameSeek seekToKeyFrame(InputFile& input, AVStream* stream, int64_t targetTs, const StopFlag& cancel);

// What a scan of a transport stream's times found (a restart, the damaged
// times to mend), which takes a read of the whole file: kept per file. Null
// while the file was not scanned.
std::shared_ptr<const TransportStreamTimes> knownTransportStreamTimes(const FileIdentity& file);
void keepTransportStreamTimes(const FileIdentity& file, std::shared_ptr<const TransportStreamTimes> times);
// The same read's finding on a video stream's times (see
// TransportStreamTimes::plainBefore): the file offset before which they
// are plain; kept per file and stream.
std::optional<int64_t> knownTimesPlainBefore(const FileIdentity& file, int stream);
void keepTimesPlainBefore(const FileIdentity& file, int stream, int64_t offset);
// Where the full read's guess may count a stream's timestamp as faulty, from
// the read of its PES headers that answered for the most offsets (see
// readTimesRegularity); kept per file and stream. Null when none was read.
std::shared_ptr<const TimesRegularity> knownTimesRegularity(const FileIdentity& file, int stream);
void keepTimesRegularity(const FileIdentity& file, int stream, std::shared_ptr<const TimesRegularity> read);
// The stretches of a transport stream whose video times were found to go on
// from each other (see pesTimesGoOnWithin), without a read of the whole file:
// the one (as far as they join up) that holds the byte at `offset`, with the
// damaged times those stretches showed, mended as the scan of the whole file
// would mend them (in file order; null when none was found). The two are
// kept and given together, so that no demuxer reads a stretch without them.
std::optional<std::pair<int64_t, int64_t>> knownTimesGoOnAt(const FileIdentity& file, int64_t offset,
                                                            std::shared_ptr<const std::vector<PesTimeMend>>* mends);
std::shared_ptr<const std::vector<PesTimeMend>> keepTimesGoOnOver(const FileIdentity& file, int64_t from, int64_t to,
                                                                  const std::vector<PesTimeMend>& mends);
// The mends alone, for a demuxer about to open the file.
std::shared_ptr<const std::vector<PesTimeMend>> knownNearMends(const FileIdentity& file);

// How many packets a stream holds, counted up to two (a track that states
// neither its length nor its frame count, see InputFile); kept per file
// and stream.
std::optional<int> knownPacketsUpToTwo(const FileIdentity& file, int stream);
void keepPacketsUpToTwo(const FileIdentity& file, int stream, int count);

// Which key packet: its file position and presentation timestamp (an edit
// list that plays a part twice gives the same packet again with another time).
struct KeyPacketAt {
    int64_t pos = -1;
    int64_t pts = 0;
    friend auto operator<=>(const KeyPacketAt&, const KeyPacketAt&) = default;
};

// What the full read's timestamp guess (VideoTimestampGuess) holds just
// before it hands out the picture of the key packet `key`,
// the time it then gives that picture and whether it delivers it, as a scan of the packets from the
// stream's start found them: kept per file and stream.
struct GuessAtKey {
    VideoTimestampGuess before;
    // The latest time the full read delivered before that picture, if any.
    std::optional<int64_t> lastShown;
    int64_t keyTimestamp = 0;
    // An edit list leaves the key picture out (the lead-in of a later edit):
    // the decoder drops it, and the guess never sees it.
    bool discarded = false;
    // The full read delivers it: not left out, and its time advances past lastShown.
    bool shown() const { return !discarded && (!lastShown || keyTimestamp > *lastShown); }
};
std::optional<GuessAtKey> knownGuessAt(const FileIdentity& file, int stream, const KeyPacketAt& key);
void keepGuessesAt(const FileIdentity& file, int stream, const std::vector<std::pair<KeyPacketAt, GuessAtKey>>& guesses);
// The first key packet kept at a file position in [from, to), with
// `takingDecodeTimes` one where the guess takes the decode timestamps.
std::optional<std::pair<KeyPacketAt, GuessAtKey>> firstKnownGuessIn(const FileIdentity& file, int stream, int64_t from,
                                                                    int64_t to, bool takingDecodeTimes);

// Matroska: gives a demuxer just opened the index entries earlier demuxers
// of the same file made, and keeps those of one about to close.
void restoreDemuxerIndex(const InputFile& input);
void keepDemuxerIndex(const InputFile& input);

}  // namespace velmora::media_detail
