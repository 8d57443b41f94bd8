/*
 * Pulls compressed audio from a file and hands it out as float blocks at the asked rate and
 * channel count. The constructor picks the track, opens the decoder and seeks; next() then loops
 * through decoder, file and resampler until a block is ready, the end is reached or cancel() was
 * called. Samples ahead of the range start are cut in convert(), so the seek may land early. Once
 * the input ends, the decoder is drained before next() reports the end.
 */
#include "platform/media/audio_reader.h"

#include <algorithm>
#include <atomic>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/media/ffmpeg_support.h"

namespace velmora {

using namespace media_detail;

struct AudioReader::Impl {
    AudioReadOptions options;
    std::atomic<bool> cancelled{false};
    // Is given the address of cancelled, which is declared earlier and so is destroyed after it.
    std::unique_ptr<InputFile> input;
    AVStream* stream = nullptr;
    CodecContextPtr decoder;
    SwrPtr swr;
    AVChannelLayout outLayout{};
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    bool draining = false;
    bool finished = false;

    // Called on the first usable frame, whose format, rate and layout are the ones the decoder
    // really delivers.
    void setUpResampler(const AVFrame* f) {
        SwrContext* s = nullptr;
        int r = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_FLT, options.sampleRate, const_cast<AVChannelLayout*>(&f->ch_layout),
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (r < 0 || !s) fail(MediaErrorCode::internal, "cannot set up the audio resampler", r);
        swr.reset(s);
        r = swr_init(s);
        if (r < 0) fail(MediaErrorCode::internal, "cannot start the audio resampler", r);
    }

    // One decoded frame as a block, cut at the range start.
    std::optional<AudioBlock> convert(const AVFrame* f) {
        MediaTime time = framePresentationTime(f, stream->time_base);
        if (!time.isNumeric() || f->sample_rate <= 0 || f->nb_samples <= 0) return std::nullopt;
        if (!swr) setUpResampler(f);
        // An upper bound that counts samples still held inside the resampler; the block shrinks to
        // the real number below.
        const int outMax = swr_get_out_samples(swr.get(), f->nb_samples);
        AudioBlock block;
        block.samples.resize(static_cast<size_t>(std::max(outMax, 0)) * options.channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(block.samples.data())};
        const int got = swr_convert(swr.get(), out, outMax, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got <= 0) return std::nullopt;
        block.samples.resize(static_cast<size_t>(got) * options.channels);
        block.time = time;
        if (options.rangeStart && time < *options.rangeStart) {
            // A block at 2 s with the range starting at 2.015625 s loses 750 sample frames at
            // 48000 Hz, 1500 floats in stereo, and its time moves on by 750/48000 s.
            const double cut = (*options.rangeStart - time).seconds() * options.sampleRate;
            const auto drop = static_cast<size_t>(std::clamp(cut, 0.0, double(got)));
            if (drop >= static_cast<size_t>(got)) return std::nullopt;
            block.samples.erase(block.samples.begin(), block.samples.begin() + drop * options.channels);
            block.time = time + MediaTime(static_cast<int64_t>(drop), options.sampleRate);
        }
        return block;
    }
};

AudioReader::AudioReader(const std::filesystem::path& path, AudioReadOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    if (options.sampleRate <= 0 || options.channels < 1 || options.channels > 2)
        fail(MediaErrorCode::invalidArgument, "unsupported audio output format");
    m.options = options;
    av_channel_layout_default(&m.outLayout, options.channels);
    // The player's sound: shown (heard) only, as its pictures are.
    m.input = std::make_unique<InputFile>(path, &m.cancelled, TimesCheck::nearReads);
    AVFormatContext* ctx = m.input->ctx();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (options.trackId && trackIdOf(st) != *options.trackId) continue;
        m.stream = st;
        break;
    }
    if (!m.stream) fail(MediaErrorCode::noAudioStream, "the file has no such audio track");
    // Lets the demuxer skip packets of the other tracks.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i] != m.stream) ctx->streams[i]->discard = AVDISCARD_ALL;
    m.decoder = openDecoder(m.stream, 1, false);
    if (options.rangeStart && options.rangeStart->isNumeric()) {
        // A little early, so the block that holds the start is decoded whole.
        const MediaTime target = *options.rangeStart - MediaTime(1, 2);
        // The timestamp is in the stream's own time base because its index is passed. The decoder
        // has been sent nothing yet, so it needs no flush.
        av_seek_frame(ctx, m.stream->index, timestampFromTime(target, m.stream->time_base, true), AVSEEK_FLAG_BACKWARD);
    }
}

AudioReader::~AudioReader() { av_channel_layout_uninit(&impl_->outLayout); }

void AudioReader::cancel() { impl_->cancelled.store(true); }
int AudioReader::sampleRate() const { return impl_->options.sampleRate; }
int AudioReader::channels() const { return impl_->options.channels; }

std::optional<AudioBlock> AudioReader::next() {
    Impl& m = *impl_;
    while (!m.finished && !m.cancelled.load(std::memory_order_relaxed)) {
        // Frames are taken before more input is sent: one packet may yield several, and a full
        // decoder would refuse the next.
        const int r = avcodec_receive_frame(m.decoder.get(), m.frame.get());
        if (r == 0) {
            auto block = m.convert(m.frame.get());
            av_frame_unref(m.frame.get());
            if (block) return block;
            continue;
        }
        if (r == AVERROR_EOF) {
            m.finished = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) fail(MediaErrorCode::decodeFailed, "audio decoding failed", r);
        // No more input will come, so a decoder that asks for some is done.
        if (m.draining) {
            m.finished = true;
            break;
        }
        const int rr = av_read_frame(m.input->ctx(), m.packet.get());
        if (rr == AVERROR(EAGAIN)) continue;
        if (rr < 0) {
            m.draining = true;
            // A null packet makes the decoder give out the frames it still holds.
            avcodec_send_packet(m.decoder.get(), nullptr);
            continue;
        }
        // The result is not checked, so a packet the decoder rejects is passed over and reading
        // goes on.
        if (m.packet->stream_index == m.stream->index) avcodec_send_packet(m.decoder.get(), m.packet.get());
        av_packet_unref(m.packet.get());
    }
    return std::nullopt;
}

}  // namespace velmora
