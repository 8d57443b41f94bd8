/*
 * Reads a video track once from end to end and turns it into a sample timeline plus a fingerprint
 * that identifies the source. prepare drives the work: it stamps the file, opens the track,
 * collects one timing per frame, and compares the stamp again before it builds the result. The
 * smaller functions translate the media layer's optional times, frames and errors into whole-frame
 * types. Cancellation is polled between steps and after each frame.
 */
#include "wholeframe/source/WholeFrame诊断读取器.h"

#include <cmath>

#include "platform/log.h"
#include "platform/media/media_error.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

const QLoggingCategory& logs() { return logCategory("wholeframe-analysis"); }

// Turns a time the container may leave out into a required one, so absence ends the run with
// invalidTime.
WholeFrameTime checkedTime(const std::optional<MediaTime>& t) {
    if (!t) throw WholeFrameError::invalidTime();
    return WholeFrameTime(*t);
}

// The video track's time range. Containers that do not state the stream's
// start or duration get the span of the decoded samples instead, so the track
// end still lies after the last sample.
std::pair<WholeFrameTime, WholeFrameTime> trackRange(const VideoStreamInfo& track,
                                                     const std::vector<WholeFrameSampleTiming>& samples) {
    // Needs at least one sample, as front() and back() are undefined on an empty vector; prepare
    // rejects an empty read before it gets here.
    const WholeFrameTime start = track.startTime ? WholeFrameTime(*track.startTime) : samples.front().pts;
    if (track.duration) return {start, WholeFrameTime(*track.duration)};
    const auto& last = samples.back();
    // Without the last sample's duration the end of the track cannot be derived, so this fails
    // instead of guessing one.
    if (!last.duration) throw WholeFrameError::invalidTime();
    // Measured from the track start, not from zero: start 1 s, last sample at 4.96 s lasting 0.04
    // s, gives 4 s.
    const MediaTime span = last.pts.mediaTime() + last.duration->mediaTime() - start.mediaTime();
    return {start, WholeFrameTime(span)};
}

}  // namespace

void WholeFrameDiagnosticReader::checkCancellation(const CancelToken& cancel) {
    if (cancel.isCancelled()) throw WholeFrameError::cancelled();
}

WholeFrameTrackReader WholeFrameDiagnosticReader::openTrackReader(const std::filesystem::path& url,
                                                                  std::optional<int64_t> trackID,
                                                                  VideoReadOptions options) {
    options.trackId = trackID;
    try {
        return WholeFrameTrackReader{VideoReader(url, std::move(options))};
    } catch (const MediaError& e) {
        // Only cancellation and a missing track get a whole-frame error here; the bare throw below
        // passes every other MediaError on unchanged, so callers of openTrackReader must expect
        // both types.
        if (e.code() == MediaErrorCode::cancelled) throw WholeFrameError::cancelled();
        if (e.code() != MediaErrorCode::noVideoStream) throw;
        logInfo(logs(), "no matching video track: %s", e.what());
        throw WholeFrameError::readerFailure("无匹配视频轨道");
    }
}

WholeFrameError WholeFrameDiagnosticReader::readError(const MediaError& error) {
    if (error.code() == MediaErrorCode::sourceChanged) return WholeFrameError::sourceChanged();
    return WholeFrameError::readerFailure(std::string(mediaErrorUserMessage(error.code())));
}

WholeFrameSampleTiming WholeFrameDiagnosticReader::sampleTiming(const VideoFrame& frame, int64_t index) {
    WholeFrameSampleTiming timing{index, WholeFrameTime(frame.time), std::nullopt};
    // An absent or non-numeric duration is accepted and stays empty in the timing; only a known
    // one is held to be positive.
    if (frame.duration && frame.duration->isNumeric()) {
        if (!(*frame.duration > MediaTime::zero())) throw WholeFrameError::invalidDuration(index);
        timing.duration = WholeFrameTime(*frame.duration);
    }
    return timing;
}

WholeFrameAnalysisFrame WholeFrameDiagnosticReader::analysisFrame(const WholeFrameAnalysisJob& job,
                                                                  const WholeFrameSampleTiming& timing, int64_t shotID,
                                                                  const WholeFrameOrientation& orientation,
                                                                  const WholeFrameAnalysisGeometry& geometry) {
    // Media ID, generation and source revision come from the job, index and times from the sample;
    // fields not assigned here keep their defaults.
    WholeFrameAnalysisFrame frame;
    frame.mediaID = job.mediaID;
    frame.sourceSampleIndex = timing.sourceSampleIndex;
    frame.pts = timing.pts;
    frame.duration = timing.duration;
    frame.shotID = shotID;
    frame.orientation = orientation;
    frame.geometry = geometry;
    frame.mediaGeneration = job.generation;
    frame.sourceRevision = job.sourceRevision;
    return frame;
}

std::vector<MediaTime> WholeFrameDiagnosticReader::ptsIntervals(const std::vector<WholeFrameSampleTiming>& samples) {
    std::vector<MediaTime> intervals;
    // Starting at 1 makes an empty or single-sample list yield no intervals. Times 0, 0.04 and
    // 0.10 s yield 0.04 and 0.06 s.
    for (size_t i = 1; i < samples.size(); ++i)
        intervals.push_back(samples[i].pts.mediaTime() - samples[i - 1].pts.mediaTime());
    return intervals;
}

WholeFramePreparedSource WholeFrameDiagnosticReader::prepare(const std::filesystem::path& url,
                                                             const WholeFramePrepareOptions& options) {
    const auto& cancel = options.cancel;
    checkCancellation(cancel);
    const auto path = std::filesystem::absolute(url);
    // Taken before the file is opened, so that a change during opening or reading shows up in the
    // comparison after the read.
    const auto startStamp = WholeFrameFileStamp::current(path);

    VideoReadOptions readOptions;
    readOptions.mode = options.convertPixels ? VideoReadMode::bgra : VideoReadMode::timingOnly;
    readOptions.cancel = cancel;
    auto track = openTrackReader(path, std::nullopt, std::move(readOptions));
    const PreferredTransform transform = track.track().transform;
    // A source without a stated overall duration is rejected here, before any frame is read.
    const WholeFrameTime assetDuration = checkedTime(track.probe().duration);
    const std::optional<double> nominalRate = track.track().nominalFrameRateValue();
    checkCancellation(cancel);

    std::vector<WholeFrameSampleTiming> samples;
    std::optional<WholeFrameSize> size;
    try {
        while (auto frame = track.reader.next()) {
            // The count before the push serves as the index, so samples are numbered 0, 1, 2 in
            // the order the reader delivers them.
            auto timing = sampleTiming(*frame, static_cast<int64_t>(samples.size()));
            // Empty pixels are an error only when conversion was requested; the timing-only pass
            // does not look at them.
            if (options.convertPixels && frame->bgra.empty()) throw WholeFrameError::readerFailure("无像素缓冲");
            const auto frameSize = WholeFrameSize::make(frame->width, frame->height);
            // The first frame sets the size and each later one must match it, because a single
            // orientation is derived for the whole track.
            if (size && frameSize != *size) throw WholeFrameError::readerFailure("片内编码尺寸变化");
            size = frameSize;
            samples.push_back(std::move(timing));
            if (options.sampleObserver) options.sampleObserver(static_cast<int64_t>(samples.size()));
            // Comes after the observer, so a cancellation made inside that callback takes effect
            // before the next frame is read.
            checkCancellation(cancel);
        }
    } catch (const MediaError& e) {
        logWarning(logs(), "source read failed after %zu samples: %s", samples.size(), e.what());
        // The sample count is logged first, as the translated error does not carry how far the
        // read got.
        throw readError(e);
    }
    // The reader ends early, without an error, when it is cancelled.
    checkCancellation(cancel);
    // Guards everything below: one sample means that size is set and that front() and back() are
    // valid.
    if (samples.empty()) throw WholeFrameError::readerFailure("源读取未完成");

    // The local vector is moved from here, so later steps must read the samples through the
    // timeline.
    WholeFrameSampleTimeline timeline(std::move(samples));
    const auto orientation = WholeFrameOrientation::make(
        size->width, size->height, {transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty});
    // Runs after the last frame was read; a mismatch discards the whole result, since its timings
    // may mix two states of the file.
    if (WholeFrameFileStamp::current(path) != startStamp) {
        logInfo(logs(), "source %s changed while it was prepared", privateArg(path.string()).c_str());
        throw WholeFrameError::sourceChanged();
    }
    const auto [trackStart, trackDuration] = trackRange(track.track(), timeline.samples());

    WholeFrameSourceFingerprint fingerprint;
    fingerprint.file = startStamp;
    fingerprint.trackID = track.track().trackId;
    fingerprint.orientation = orientation;
    fingerprint.assetDuration = assetDuration;
    fingerprint.trackStart = trackStart;
    fingerprint.trackDuration = trackDuration;
    fingerprint.sampleCount = static_cast<int64_t>(timeline.samples().size());
    fingerprint.firstPTS = timeline.samples().front().pts;
    fingerprint.lastPTS = timeline.samples().back().pts;
    // Count, first and last time would match for two sources that differ only in between; the
    // digest is computed from the full sample list.
    fingerprint.timingSHA256 = WholeFrameSourceFingerprint::timingDigest(timeline.samples());

    std::optional<float> nominalFPS;
    // Unlike the duration, a missing or non-finite rate is no error and leaves the value empty.
    if (nominalRate && std::isfinite(*nominalRate)) nominalFPS = static_cast<float>(*nominalRate);
    // The timeline is moved only now, after the fingerprint has taken its count, end times and
    // digest from it.
    return {path, std::move(fingerprint), nominalFPS, std::move(timeline)};
}

}  // namespace velmora
