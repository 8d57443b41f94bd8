// The diagnostic decode: proves that a second decode reproduces the prepared
// timeline exactly and reports what the frames look like at each resolution.
#include <cmath>

#include "platform/log.h"
#include "platform/media/media_error.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

namespace velmora {
namespace {

const QLoggingCategory& logs() { return logCategory("wholeframe-analysis"); }

// The least time between two progress reports: 150 milliseconds.
constexpr auto kProgressInterval = std::chrono::nanoseconds(150000000);

}  // namespace

// Works in one pass over tightly packed rows. For a 2 by 2 frame with rows 10, 20 and 30, 40 the
// mean is 25, the variance is 3000 / 4 - 625 = 125, and the differences 10, 10, 20 and 20 over 4
// pairs give a gradient of 15.
WholeFrameGrayStatistics WholeFrameGrayStatistics::measure(const WholeFrameGrayFrame& frame) {
    const int w = frame.width(), h = frame.height();
    const uint8_t* p = frame.pixels.data();
    double sum = 0, squares = 0, differences = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = p[y * w + x];
            sum += v;
            squares += static_cast<double>(v) * v;
            // Each pixel is compared with its right and its upper neighbour only, so each adjacent
            // pair counts once.
            if (x + 1 < w) differences += std::abs(v - p[y * w + x + 1]);
            if (y > 0) differences += std::abs(v - p[(y - 1) * w + x]);
        }
    }
    const double n = static_cast<double>(w) * h;
    // The number of adjacent pairs, across and down; it must match the comparisons made in the
    // loop.
    const double terms = static_cast<double>(h) * (w - 1) + static_cast<double>(h - 1) * w;
    WholeFrameGrayStatistics s;
    s.mean = sum / n;
    // Rounding can make the difference slightly negative for an even frame, so it is held at zero.
    s.variance = std::max(0.0, squares / n - s.mean * s.mean);
    // A frame of one pixel has no pairs, and dividing would give NaN.
    s.meanAbsoluteGradient = terms > 0 ? differences / terms : 0;
    return s;
}

// Compares job, file and track with the prepared source, decodes each frame once and measures it
// at each resolution, then checks the file again and builds the result. An error or a cancellation
// leaves no partial result.
WholeFrameAnalysisResult WholeFrameDiagnosticReader::analyze(const WholeFrameAnalysisJob& job,
                                                             const WholeFramePreparedSource& source,
                                                             const WholeFrameProgressHandler& progress,
                                                             const CancelToken& cancel) {
    checkCancellation(cancel);
    const auto& fingerprint = source.fingerprint;
    if (job.sourceFingerprint != fingerprint) {
        logInfo(logs(), "diagnostic job was made for another source fingerprint");
        throw WholeFrameError::sourceChanged();
    }
    // Paired with the same check after the decode: the first avoids work on a replaced file, the
    // second catches a change made while it was being read.
    if (WholeFrameFileStamp::current(source.url) != fingerprint.file) {
        logInfo(logs(), "source %s changed since it was prepared", privateArg(source.url.string()).c_str());
        throw WholeFrameError::sourceChanged();
    }
    const auto& samples = source.timeline.samples();
    const auto sampleCount = static_cast<int64_t>(samples.size());
    // Shot starts are sample indices, so a start equal to the sample count already lies past the
    // end.
    for (int64_t start : job.config.shotPlan.startSampleIndices())
        if (start >= sampleCount) throw WholeFrameError::invalidShotPlan();

    VideoReadOptions readOptions;
    readOptions.cancel = cancel;
    auto track = openTrackReader(source.url, fingerprint.trackID, std::move(readOptions));
    const auto& t = track.track().transform;
    // Made from the prepared encoded size and the transform that the opened track reports now, so
    // a changed transform shows up as a different orientation.
    const auto orientation = WholeFrameOrientation::make(fingerprint.orientation.encodedSize.width,
                                                         fingerprint.orientation.encodedSize.height,
                                                         {t.a, t.b, t.c, t.d, t.tx, t.ty});
    if (orientation != fingerprint.orientation) {
        logInfo(logs(), "the track's orientation differs from the prepared one");
        throw WholeFrameError::sourceChanged();
    }
    const auto& assetDuration = track.probe().duration;
    if (!assetDuration) throw WholeFrameError::invalidTime();
    if (WholeFrameTime(*assetDuration) != fingerprint.assetDuration) {
        logInfo(logs(), "the asset's duration differs from the prepared one");
        throw WholeFrameError::sourceChanged();
    }

    // Running sums for one resolution. Only the statistics are kept, so memory doesn't grow with
    // the length of the clip.
    struct PerResolution {
        WholeFrameResolution resolution;
        WholeFrameAnalysisGeometry geometry;
        std::optional<WholeFrameGrayStatistics> first, last;
        double meanSum = 0, varianceSum = 0, gradientSum = 0;
    };
    std::vector<PerResolution> perResolution;
    for (auto r : job.config.resolutions) {
        PerResolution k;
        k.resolution = r;
        k.geometry = WholeFrameAnalysisGeometry::make(orientation, r);
        perResolution.push_back(k);
    }

    // Timing starts after the track is opened and checked, so elapsedSeconds leaves out that part.
    const auto start = WholeFrameClock::now();
    auto lastReport = start;
    int64_t reports = 0;
    checkCancellation(cancel);

    // The index of the next expected sample, and at the same time the number of frames finished at
    // all resolutions.
    int64_t R = 0;
    try {
        while (auto frame = track.reader.next()) {
            // Stops at the first surplus frame, before the timeline is indexed: with 3 prepared
            // samples a fourth frame throws sampleMismatch(3). Too few frames are found after the
            // loop.
            if (R >= sampleCount) throw WholeFrameError::sampleMismatch(R);
            const auto timing = sampleTiming(*frame, R);
            // The timing must be equal, not merely close, and a frame without pixels counts as a
            // mismatch too.
            if (!(timing == samples[static_cast<size_t>(R)]) || frame->bgra.empty())
                throw WholeFrameError::sampleMismatch(R);
            for (auto& k : perResolution) {
                checkCancellation(cancel);
                const auto frameIdentity = analysisFrame(job, timing, job.config.shotPlan.shotIndex(R), orientation,
                                                         k.geometry);
                // The gray frame is a temporary, released before the next resolution is measured.
                const auto stats = WholeFrameGrayStatistics::measure(grayFrame(frame->bgra, frameIdentity));
                // Set by the first frame only, while last is overwritten each time; a clip of one
                // frame has equal first and last statistics.
                if (!k.first) k.first = stats;
                k.last = stats;
                k.meanSum += stats.mean;
                k.varianceSum += stats.variance;
                k.gradientSum += stats.meanAbsoluteGradient;
            }
            R += 1;
            const auto now = WholeFrameClock::now();
            // Measured from the previous report, so a fast decode doesn't flood the handler. The
            // first report comes no earlier than one interval after the start.
            if (now - lastReport >= kProgressInterval) {
                if (progress) progress({job.jobID, job.generation, R, sampleCount});
                ++reports;
                lastReport = now;
            }
            checkCancellation(cancel);
        }
    } catch (const MediaError& e) {
        // The log keeps the reader's own message and the number of finished samples before the
        // error is turned into the one that callers get.
        logWarning(logs(), "diagnostic decode failed after %lld samples: %s", static_cast<long long>(R), e.what());
        throw WholeFrameDiagnosticReader::readError(e);
    }
    // Comes before the count check, so a decode that ended early because of a cancellation is
    // reported as cancelled and not as incomplete.
    checkCancellation(cancel);
    if (R != sampleCount) throw WholeFrameError::readerFailure("解码未完整结束");
    if (WholeFrameFileStamp::current(source.url) != fingerprint.file) {
        logInfo(logs(), "source %s changed during the diagnostic decode", privateArg(source.url.string()).c_str());
        throw WholeFrameError::sourceChanged();
    }

    WholeFrameAnalysisResult result(job, source);
    for (const auto& k : perResolution) {
        WholeFrameResolutionDiagnostic d;
        d.resolution = k.resolution;
        d.geometry = k.geometry;
        d.frameCount = R;
        d.firstStatistics = *k.first;
        d.lastStatistics = *k.last;
        d.meanLuminance = k.meanSum / static_cast<double>(R);
        d.meanVariance = k.varianceSum / static_cast<double>(R);
        d.meanAbsoluteGradient = k.gradientSum / static_cast<double>(R);
        d.peakGrayBytes = k.geometry.analysisSize.width * k.geometry.analysisSize.height;
        result.resolutions.push_back(d);
    }

    // The prepared samples can stand for the decoded ones, since each frame has been found equal
    // to its sample by now.
    const auto intervals = ptsIntervals(samples);
    std::optional<MediaTime> minInterval, maxInterval;
    for (const auto& interval : intervals) {
        if (!minInterval || interval < *minInterval) minInterval = interval;
        if (!maxInterval || interval > *maxInterval) maxInterval = interval;
    }
    const double seconds = (fingerprint.lastPTS.mediaTime() - fingerprint.firstPTS.mediaTime()).seconds();
    // Sent whatever the time since the last report, so a handler ends on full counts even when the
    // final frames fell inside one interval.
    if (progress) progress({job.jobID, job.generation, R, R});
    ++reports;

    result.decodedSampleCount = R;
    for (const auto& s : samples)
        if (!s.duration) ++result.unknownDurationCount;
    if (minInterval) {
        result.minPTSInterval = WholeFrameTime(*minInterval);
        result.maxPTSInterval = WholeFrameTime(*maxInterval);
    }
    // Counts intervals, not samples: 101 samples whose first and last times lie 4 seconds apart
    // give 100 / 4 = 25.
    if (R >= 2 && seconds > 0) result.observedMeanFPS = static_cast<double>(R - 1) / seconds;
    result.elapsedSeconds = secondsSince(start);
    // The loop holds one decoded frame at a time, so this is a fixed value and not a measurement.
    result.peakRetainedSourceBuffers = 1;
    result.progressUpdateCount = reports;
    return result;
}

}  // namespace velmora
