/*
 * Cuts a window out of one decoded audio track and re-encodes it as AAC, handing each packet to a
 * sink. The constructor opens the source and settles the output format, addStream then builds the
 * encoder and the FIFO, and run needs both to be in place. In run, take trims decoded frames and
 * fills gaps, resample converts them into the FIFO, and encodeFromFifo slices that into encoder
 * frames for sendToEncoder. Two clocks run through this: nextSample counts at the source rate,
 * outSamples at the output rate.
 */
#include "platform/media/audio_track_copier.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace velmora {

// Keeps 32000 and 44100 Hz and turns every other rate into 48000; anything but mono becomes
// stereo. A 96000 Hz source with six channels thus gives 48000 Hz, 2 channels, 192000 bit/s.
AacFormat aacFormatFor(int sourceSampleRate, int sourceChannels) {
    AacFormat f;
    f.sampleRate = (sourceSampleRate == 32000 || sourceSampleRate == 44100) ? sourceSampleRate : 48000;
    f.channels = sourceChannels == 1 ? 1 : 2;
    f.bitRate = f.channels == 1 ? 96000 : 192000;
    return f;
}

namespace media_detail {

namespace {

struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// A gap in the source's timestamps longer than this is filled with silence,
// so that the audio stays in step with the video.
constexpr int kGapToleranceDivisor = 100;   // 10 ms

}  // namespace

struct AudioTrackCopier::Impl {
    AudioSource source;
    const std::atomic<bool>* cancel;
    std::unique_ptr<InputFile> input;
    AVStream* stream = nullptr;
    CodecContextPtr decoder;
    CodecContextPtr encoder;
    AVStream* outStream = nullptr;
    SwrPtr swr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    AVChannelLayout outLayout{};
    int inRate = 0;
    int64_t startSample = 0;   // window in source samples
    int64_t endSample = 0;
    int64_t nextSample = 0;    // next source sample expected
    // Silence, in source samples, owed from before the resampler exists; setUpResampler pays it
    // in.
    int64_t pendingSilence = 0;
    int64_t outSamples = 0;    // encoded so far, output rate
    // Shared by the demuxing in run and the encoding in sendToEncoder; each unrefs it before the
    // other fills it again.
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    // Runs at the first frame that is kept, since the input layout and sample format come from
    // that frame. The output side needs the encoder from addStream.
    void setUpResampler(const AVFrame* f) {
        AVChannelLayout inLayout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&inLayout, std::max(1, f->ch_layout.nb_channels));
        } else {
            av_channel_layout_copy(&inLayout, &f->ch_layout);
        }
        SwrContext* s = nullptr;
        int r = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate, &inLayout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || !s) fail(MediaErrorCode::internal, "cannot set up the audio resampler", r);
        swr.reset(s);
        r = swr_init(s);
        if (r < 0) fail(MediaErrorCode::internal, "cannot set up the audio resampler", r);
        // The context must be initialized before silence goes in, and the silence must precede the
        // first real samples, or the audio would start too early in the output.
        if (pendingSilence > 0) {
            swr_inject_silence(s, static_cast<int>(pendingSilence));
            pendingSilence = 0;
        }
    }

    // Resamples `count` samples starting at `offset` of the decoded frame
    // (count 0 and frame null: drain) into the FIFO.
    void resample(const AVFrame* f, int offset, int count) {
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        if (f) {
            const auto fmt = static_cast<AVSampleFormat>(f->format);
            const int bytes = av_get_bytes_per_sample(fmt);
            const bool planar = av_sample_fmt_is_planar(fmt);
            const int planes = planar ? f->ch_layout.nb_channels : 1;
            // Bytes to step per sample in one plane. Interleaved 16-bit stereo has one plane and a
            // stride of 4, so offset 100 starts 400 bytes in; the same audio in planar form has
            // two planes, each starting 200 bytes in.
            const int stride = planar ? bytes : bytes * f->ch_layout.nb_channels;
            for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p) in[p] = f->extended_data[p] + offset * stride;
        }
        // An upper bound that counts samples still held inside the resampler, so swr_convert has
        // room for all of its output; `got` is the real number.
        const int outMax = swr_get_out_samples(swr.get(), count);
        if (outMax <= 0) return;
        std::vector<uint8_t*> out(static_cast<size_t>(encoder->ch_layout.nb_channels));
        FramePtr buf = makeFrame();
        buf->nb_samples = outMax;
        buf->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&buf->ch_layout, &encoder->ch_layout);
        int r = av_frame_get_buffer(buf.get(), 0);
        if (r < 0) fail(MediaErrorCode::internal, "out of memory resampling audio", r);
        const int got = swr_convert(swr.get(), buf->extended_data, outMax, f ? in : nullptr, f ? count : 0);
        if (got < 0) fail(MediaErrorCode::encodeFailed, "audio resampling failed", got);
        if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(buf->extended_data), got) < got)
            fail(MediaErrorCode::internal, "out of memory buffering audio");
    }

    // Takes whole encoder frames out of the FIFO and leaves a remainder for the next call; with
    // `final` set the remainder goes out as a short last frame. With 2500 samples waiting and a
    // frame size of 1024, an ordinary call encodes two frames and keeps 452, while a final one
    // encodes those too.
    void encodeFromFifo(const PacketSink& sink, bool final) {
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (final && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            FramePtr f = makeFrame();
            f->nb_samples = n;
            f->format = AV_SAMPLE_FMT_FLTP;
            f->sample_rate = encoder->sample_rate;
            av_channel_layout_copy(&f->ch_layout, &encoder->ch_layout);
            int r = av_frame_get_buffer(f.get(), 0);
            if (r < 0) fail(MediaErrorCode::internal, "out of memory encoding audio", r);
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->extended_data), n);
            // The encoder's time base is one output sample, so the running sample count is the
            // timestamp: 0, 1024, 2048 and so on.
            f->pts = outSamples;
            outSamples += n;
            sendToEncoder(f.get(), sink);
        }
    }

    // Sends one frame, or null to flush, then collects packets until the encoder wants more input
    // or is finished. Emptying it each time is what keeps the next send from being refused with
    // EAGAIN.
    void sendToEncoder(const AVFrame* f, const PacketSink& sink) {
        int r = avcodec_send_frame(encoder.get(), f);
        if (r < 0 && r != AVERROR_EOF) fail(MediaErrorCode::encodeFailed, "the AAC encoder refused audio", r);
        while (true) {
            r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) fail(MediaErrorCode::encodeFailed, "AAC encoding failed", r);
            sink(packet.get(), encoder->time_base);
            av_packet_unref(packet.get());
        }
    }

    // Takes the part of a decoded frame that lies in the window. Returns
    // false once the window's end has been reached.
    bool take(const AVFrame* f) {
        if (f->sample_rate != inRate) fail(MediaErrorCode::invalidMedia, "the audio sample rate changes mid-stream");
        int64_t first = nextSample;
        const MediaTime t = framePresentationTime(f, stream->time_base);
        if (t.isNumeric()) first = timestampFromTime(t, AVRational{1, inRate}, false);
        if (first >= endSample) return false;
        // At 48000 Hz the tolerance is 480 samples. With nextSample at 96000, a frame at 96500
        // puts 500 samples of silence in first, while one at 96400 is joined on as if it began at
        // 96000.
        if (first > nextSample + inRate / kGapToleranceDivisor) {
            const int64_t silence = std::min(first, endSample) - nextSample;
            if (swr) swr_inject_silence(swr.get(), static_cast<int>(silence));
            else pendingSilence += silence;
            nextSample += silence;
        } else if (first > nextSample) {
            first = nextSample;   // jitter within the tolerance: continuous
        }
        // Samples before nextSample (before the window, or overlapping what
        // was taken) are dropped.
        const int64_t skip = std::max<int64_t>(0, nextSample - first);
        // Wholly before nextSample, as happens with frames decoded between the seek point and the
        // window: go on to the next. With nextSample at 96000, a frame of 1024 samples at 95500
        // instead loses its first 500 and keeps 524.
        if (skip >= f->nb_samples) return true;
        const int64_t count = std::min<int64_t>(f->nb_samples - skip, endSample - nextSample);
        if (count <= 0) return false;
        if (!swr) setUpResampler(f);
        resample(f, static_cast<int>(skip), static_cast<int>(count));
        nextSample += count;
        return nextSample < endSample;
    }
};

AudioTrackCopier::AudioTrackCopier(const AudioSource& source, const std::atomic<bool>* cancel)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.source = source;
    m.cancel = cancel;
    if (!source.start.isNumeric() || !source.end.isNumeric() || !(source.start < source.end))
        fail(MediaErrorCode::invalidArgument, "the audio window is empty or not numeric");
    m.input = std::make_unique<InputFile>(source.path, cancel);
    AVFormatContext* ctx = m.input->ctx();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        if (!source.trackId || trackIdOf(st) == *source.trackId) {
            m.stream = st;
            break;
        }
    }
    if (!m.stream)
        fail(MediaErrorCode::noAudioStream,
             source.trackId ? "no audio track with the requested track id" : "the source has no audio track");
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i] != m.stream) ctx->streams[i]->discard = AVDISCARD_ALL;
    m.decoder = openDecoder(m.stream, 1, false);
    m.inRate = m.decoder->sample_rate;
    if (m.inRate <= 0) fail(MediaErrorCode::invalidMedia, "the audio track has no sample rate");
    format_ = aacFormatFor(m.inRate, m.decoder->ch_layout.nb_channels);
    m.startSample = timestampFromTime(source.start, AVRational{1, m.inRate}, false);
    m.endSample = timestampFromTime(source.end, AVRational{1, m.inRate}, false);
    m.nextSample = m.startSample;
}

AudioTrackCopier::~AudioTrackCopier() {
    if (impl_) av_channel_layout_uninit(&impl_->outLayout);
}

AVStream* AudioTrackCopier::addStream(AVFormatContext* output) {
    Impl& m = *impl_;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) fail(MediaErrorCode::unsupportedCodec, "no AAC encoder");
    m.encoder.reset(avcodec_alloc_context3(codec));
    if (!m.encoder) fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
    av_channel_layout_default(&m.outLayout, format_.channels);
    av_channel_layout_copy(&m.encoder->ch_layout, &m.outLayout);
    m.encoder->sample_rate = format_.sampleRate;
    m.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.encoder->bit_rate = format_.bitRate;
    m.encoder->time_base = AVRational{1, format_.sampleRate};
    // Containers such as MP4 keep the codec configuration in their header; the flag has to be set
    // before the encoder opens to have any effect.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) m.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(m.encoder.get(), codec, nullptr);
    if (r < 0) fail(MediaErrorCode::unsupportedCodec, "cannot open the AAC encoder", r);
    m.outStream = avformat_new_stream(output, nullptr);
    if (!m.outStream) fail(MediaErrorCode::internal, "cannot add the audio track", AVERROR(ENOMEM));
    r = avcodec_parameters_from_context(m.outStream->codecpar, m.encoder.get());
    if (r < 0) fail(MediaErrorCode::internal, "cannot describe the audio track", r);
    m.outStream->time_base = m.encoder->time_base;
    m.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, format_.channels, 4096));
    if (!m.fifo) fail(MediaErrorCode::internal, "out of memory", AVERROR(ENOMEM));
    return m.outStream;
}

void AudioTrackCopier::run(const PacketSink& sink) {
    Impl& m = *impl_;
    AVFormatContext* ctx = m.input->ctx();
    // Start a little before the window so that the first kept sample is decoded cleanly.
    const MediaTime seekTo = m.source.start - MediaTime(1, 2);
    // A window starting within the first half second is read without seeking. The backward seek
    // may land earlier than asked, which take makes up for by dropping samples.
    if (seekTo > MediaTime::zero())
        av_seek_frame(ctx, m.stream->index, timestampFromTime(seekTo, m.stream->time_base, true), AVSEEK_FLAG_BACKWARD);

    bool more = true;
    bool demuxDone = false;
    bool flushSent = false;
    while (more && !m.cancelled()) {
        // Frames already decoded are collected before another packet is sent, so the decoder has
        // room whenever one is.
        int r = avcodec_receive_frame(m.decoder.get(), m.frame.get());
        if (r == 0) {
            more = m.take(m.frame.get());
            av_frame_unref(m.frame.get());
            m.encodeFromFifo(sink, false);
            continue;
        }
        if (r == AVERROR_EOF) break;
        if (r != AVERROR(EAGAIN)) continue;   // a damaged audio packet: its samples are skipped
        // At the end of the file one null packet makes the decoder release the frames it still
        // holds; flushSent keeps it from being sent twice.
        if (demuxDone) {
            if (flushSent) break;
            avcodec_send_packet(m.decoder.get(), nullptr);
            flushSent = true;
            continue;
        }
        r = av_read_frame(ctx, m.packet.get());
        if (r == AVERROR_EOF) {
            demuxDone = true;
            continue;
        }
        if (r == AVERROR_EXIT) break;
        if (r < 0) fail(MediaErrorCode::invalidMedia, "the audio source is damaged or truncated", r);
        if (m.packet->stream_index == m.stream->index) {
            avcodec_send_packet(m.decoder.get(), m.packet.get());
        }
        av_packet_unref(m.packet.get());
    }
    if (m.cancelled()) return;
    // The order follows the data: resampler tail into the FIFO, FIFO remainder into the encoder,
    // then the encoder's own delayed packets. Without a kept frame there is no resampler to drain.
    if (m.swr) m.resample(nullptr, 0, 0);
    m.encodeFromFifo(sink, true);
    m.sendToEncoder(nullptr, sink);
}

}  // namespace media_detail
}  // namespace velmora
