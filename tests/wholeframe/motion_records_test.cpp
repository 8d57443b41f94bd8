// The motion records depend on their inputs alone: the frames prepared ahead
// and tracked on several threads give the records of a plain serial pass, and
// neither the calling thread's random generator, the thread itself nor
// OpenCV's thread count changes them.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <thread>

#include "native/vlm_native.h"
#include "tests/wholeframe/media_clips.h"
#include "wholeframe/core/WholeFrameCameraMotionEstimator.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Timings are measured anew on each run and would make equal records compare unequal, so both
// sides of a comparison have them reset here first. The vector is taken by value, so only this
// copy loses them.
std::vector<WholeFrameMotionRecord> withoutTimings(std::vector<WholeFrameMotionRecord> records) {
    for (auto& r : records) r.timings = {};
    return records;
}

// Every frame decoded, converted and estimated in turn on this thread through
// the plain native entries, nothing prepared ahead: the reader's records as a
// plain loop gives them.
std::vector<WholeFrameMotionRecord> serialRecords(const WholeFrameAnalysisJob& job,
                                                  const WholeFramePreparedSource& source) {
    using Reader = WholeFrameDiagnosticReader;
    auto track = Reader::openTrackReader(source.url, source.fingerprint.trackID, {});
    const auto& orientation = source.fingerprint.orientation;
    const auto geometry = WholeFrameAnalysisGeometry::make(orientation, job.config.resolutions.front());
    // One estimator serves the whole loop, because a record relates its frame to the one before;
    // the frames must therefore reach it in timeline order. The job must carry motion parameters
    // and at least one resolution, both of which motionJob fills in.
    WholeFrameCameraMotionEstimator estimator(*job.config.motionParameters, {});
    const auto& timeline = source.timeline.samples();
    std::vector<WholeFrameMotionRecord> records;
    int64_t tracked = 0;
    while (auto frame = track.reader.next()) {
        // The number of records so far is also the frame's place in the timeline. The loop starts
        // at the first frame and never looks at job.sampleRange, so it can only stand in for a job
        // over the whole clip. A frame beyond the timeline's end makes at() throw.
        const auto position = static_cast<int64_t>(records.size());
        const auto timing = Reader::sampleTiming(*frame, timeline.at(static_cast<size_t>(position)).sourceSampleIndex);
        const auto analysisFrame =
            Reader::analysisFrame(job, timing, job.config.shotPlan.shotIndex(position), orientation, geometry);
        // Must select the same positions as the reader, or the records differ in their sampled
        // tracks: 1, 60, 120 and so on, at most twelve. The cap would end the sampling at 660; a
        // clip of 300 frames gives five, the last at 240.
        const bool recordTracks = position > 0 && tracked < 12 && (position == 1 || position % 60 == 0);
        if (recordTracks) ++tracked;
        records.push_back(estimator.estimate(Reader::grayFrame(frame->bgra, analysisFrame), recordTracks));
    }
    return withoutTimings(std::move(records));
}

std::vector<WholeFrameMotionRecord> readerRecords(const WholeFrameAnalysisJob& job,
                                                  const WholeFramePreparedSource& source) {
    return withoutTimings(WholeFrameMotionReader::analyze(job, source).records);
}

struct OpenCvThreads {
    // Read before the constructor's body changes the count, so the destructor puts back what was
    // set before, also when a failed ASSERT leaves the scope early.
    int saved = cv::getNumThreads();
    explicit OpenCvThreads(int n) { cv::setNumThreads(n); }
    ~OpenCvThreads() { cv::setNumThreads(saved); }
};

// Runs a parity model fit on this thread, which seeds the thread's generator.
void runParityFit() {
    std::vector<VLMParityPoint> from, to;
    // All points shift by (3, -2), except that each seventh one, from i = 0 to 35, goes 25 further
    // in x. These six of the 40 disagree with the rest, so the fit has outliers to reject.
    for (int i = 0; i < 40; ++i) {
        const float x = static_cast<float>(17 * i % 300), y = static_cast<float>(29 * i % 200);
        from.push_back({x, y});
        to.push_back({x + 3.0f + (i % 7 == 0 ? 25.0f : 0.0f), y - 2.0f});
    }
    VLMParityModelResult result{};
    std::vector<uint8_t> mask(from.size());
    ASSERT_EQ(vlm_parity_estimate_model(1, from.data(), to.data(), static_cast<int>(from.size()), 500, 10, &result,
                                        mask.data(), 2.0, 0.99),
              1);
}

}  // namespace

TEST(WholeFrameMotionRecords, PreparedAheadTheyEqualTheSerialPathOnOneThreadOrMany) {
    for (const char* clip : {"shaky_box.mp4", "shaky_walkway.mp4"}) {
        SCOPED_TRACE(clip);
        const auto source = WholeFrameDiagnosticReader::prepare(dataClip(clip));
        const auto job = motionJob(source);
        const auto serial = serialRecords(job, source);
        // Shows that the serial pass reached the end of the clip; otherwise two equally short
        // results could pass as equal.
        ASSERT_EQ(serial.size(), source.timeline.samples().size());
        EXPECT_EQ(readerRecords(job, source), serial);
        // Lives to the end of the loop body, so the next clip's first comparison runs at the
        // original thread count again.
        const OpenCvThreads one(1);
        EXPECT_EQ(readerRecords(job, source), serial);
    }
}

TEST(WholeFrameMotionRecords, DependOnlyOnTheirInputs) {
    // Three seconds where the hand moves the box: many fits with outliers.
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("shaky_box.mp4"));
    auto job = motionJob(source);
    const auto selection = WholeFrameStabilityRangeService::makeSelection(
        4.0, 7.0, source.fingerprint.assetDuration.seconds(), source.nominalFPS, Uuid::generate());
    job.sampleRange = WholeFrameStabilityRangeService::sampleRange(selection, source.timeline.samples());
    job.analysisRangeRevision = selection.revision;
    const auto reference = readerRecords(job, source);
    // Guards against a range that selects too little: empty results would equal each other in all
    // the comparisons below.
    ASSERT_GT(reference.size(), 80u);

    // OpenCV keeps one generator per thread. Reseeding it and drawing from it leaves a state
    // unlike the one the reference run met, so a record that used it would change.
    cv::setRNGSeed(12345);
    cv::Mat noise(64, 64, CV_32F);
    cv::randu(noise, 0, 1);
    cv::theRNG().next();
    EXPECT_EQ(readerRecords(job, source), reference) << "after the thread's generator advanced";

    std::vector<WholeFrameMotionRecord> onNewThread;
    // The new thread starts with a generator of its own. Joining before the comparison makes sure
    // the vector, captured by reference, is complete.
    std::thread([&] { onNewThread = readerRecords(job, source); }).join();
    EXPECT_EQ(onNewThread, reference) << "on a new thread";

    {
        const OpenCvThreads one(1);
        EXPECT_EQ(readerRecords(job, source), reference) << "with one OpenCV thread";
    }
    {
        // hardware_concurrency() may return 0 when the count is unknown; the lower bound of two
        // still makes this a run with several threads.
        const OpenCvThreads many(std::max(2u, std::thread::hardware_concurrency()));
        EXPECT_EQ(readerRecords(job, source), reference) << "with many OpenCV threads";
    }

    runParityFit();
    EXPECT_EQ(readerRecords(job, source), reference) << "after a parity fit on this thread";
}
