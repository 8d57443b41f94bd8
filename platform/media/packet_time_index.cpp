/*
 * Builds a list of a video stream's timestamps by demuxing the file to its end without decoding.
 * The reading loop keeps times in delivery order and counts the packets it cannot place; sorting
 * is left to a separate step on the finished index. Cancelling ends the loop early and keeps what
 * was gathered, while a damaged or cut-off file throws.
 */
#include "platform/media/packet_time_index.h"

#include <algorithm>
#include <atomic>

#include "platform/media/ffmpeg_support.h"

namespace velmora {

using namespace media_detail;

std::vector<MediaTime> PacketTimeIndex::presentationOrder() const {
    std::vector<MediaTime> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // std::unique drops only neighbouring repeats, so the sort must come first: 0, 3, 1, 1 becomes
    // 0, 1, 1, 3 and then 0, 1, 3.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

PacketTimeIndex readPacketTimeIndex(const std::filesystem::path& path, std::optional<int64_t> trackId,
                                    const CancelToken& cancel) {
    const StopFlag cancelled(cancel);
    InputFile input(path, cancelled.get());
    AVFormatContext* ctx = input.ctx();
    AVStream* stream = chooseVideoStream(ctx, trackId);
    // The demuxer may then drop other streams' packets; the index check in the loop still filters
    // those that arrive.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i] != stream) ctx->streams[i]->discard = AVDISCARD_ALL;

    PacketTimeIndex index;
    index.streamIndex = stream->index;
    index.trackId = trackIdOf(stream);
    if (stream->nb_frames > 0) index.times.reserve(static_cast<size_t>(stream->nb_frames));
    PacketPtr packet = makePacket();
    while (!cancelled.isRaised()) {
        const int r = av_read_frame(ctx, packet.get());
        if (r == AVERROR_EXIT) break;
        if (r == AVERROR_EOF) {
            if (std::optional<MediaError> early = earlyEndOfFile(input, stream)) throw *early;
            break;
        }
        // Going round again also rechecks the cancel flag.
        if (r == AVERROR(EAGAIN)) continue;
        if (r < 0) fail(MediaErrorCode::invalidMedia, "the movie file is damaged or truncated", r);
        if (packet->stream_index == stream->index) {
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const MediaTime t = timeFromTimestamp(ts, stream->time_base);
            if (t.isNumeric() && !(packet->flags & AV_PKT_FLAG_DISCARD)) index.times.push_back(t);
            else ++index.packetsWithoutTime;
        }
        av_packet_unref(packet.get());
    }
    return index;
}

}  // namespace velmora
