#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/wholeframe/media_clips.h"
#include "tests/wholeframe/wholeframe_test_support.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) { ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); }

// Where a static scene point at p in frame i appears in frame j:
// R(a_j)(R(-a_i)(p - O) + c_i - c_j) + O, with R(a) = [cos a, sin a; -sin a, cos a].
WholeFramePixelPoint truePosition(WholeFramePixelPoint p, const test::CameraPathRow& i, const test::CameraPathRow& j, double ox, double oy) {
    const double qx = p.x - ox, qy = p.y - oy;
    double c = std::cos(-i.radians()), s = std::sin(-i.radians());
    const double ux = c * qx + s * qy + i.dx - j.dx;
    const double uy = -s * qx + c * qy + i.dy - j.dy;
    c = std::cos(j.radians());
    s = std::sin(j.radians());
    return {c * ux + s * uy + ox, -s * ux + c * uy + oy};
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

struct Accuracy {
    double median = 0, p95 = 0, reliableShare = 0;
    size_t reliable = 0, ambiguous = 0, pairs = 0;
};

// Over the pairs marked reliable: the largest distance, among the frame's four
// corners, between where the estimate and the true camera path put them.
Accuracy measureAccuracy(const WholeFrameMotionAnalysisResult& result, const std::vector<test::CameraPathRow>& path) {
    const auto& display = result.geometry.displaySize;
    const double w = static_cast<double>(display.width), h = static_cast<double>(display.height);
    std::vector<double> errors;
    Accuracy a;
    for (const auto& r : result.records) {
        if (!r.estimate) continue;
        ++a.pairs;
        if (r.quality.confidenceState == WholeFrameConfidenceState::ambiguous) ++a.ambiguous;
        if (r.quality.confidenceState != WholeFrameConfidenceState::reliable) continue;
        const auto& i = path.at(static_cast<size_t>(r.estimate->previousSampleIndex));
        const auto& j = path.at(static_cast<size_t>(r.estimate->currentSampleIndex));
        double worst = 0;
        for (const WholeFramePixelPoint corner : {WholeFramePixelPoint{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
            const auto truth = truePosition(corner, i, j, w / 2, h / 2);
            const auto got = r.estimate->previousToCurrentDisplay->apply(corner);
            worst = std::max(worst, std::hypot(got.x - truth.x, got.y - truth.y));
        }
        errors.push_back(worst);
    }
    a.reliable = errors.size();
    a.reliableShare = static_cast<double>(a.reliable) / static_cast<double>(a.pairs);
    a.median = percentile(errors, 0.5);
    a.p95 = percentile(errors, 0.95);
    return a;
}

WholeFrameMotionAnalysisResult analyseClip(const fs::path& clip) {
    const auto source = WholeFrameDiagnosticReader::prepare(clip);
    return WholeFrameMotionReader::analyze(motionJob(source), source);
}

}  // namespace

// People walk through this fixed view; the camera path is known exactly.
TEST(WholeFrameMotionAccuracy, WalkwayMotionMatchesTheTrueCameraPath) {
    const auto result = analyseClip(dataClip("shaky_walkway.mp4"));
    ASSERT_EQ(result.records.size(), 300u);
    const auto a = measureAccuracy(result, test::readCameraPath(dataClip("shaky_walkway_path.csv")));
    std::cout << "walkway: reliable " << a.reliable << "/" << a.pairs << ", ambiguous " << a.ambiguous << ", corner error median " << a.median
              << " px, p95 " << a.p95 << " px\n";
    EXPECT_LT(a.median, 0.2);
    EXPECT_LT(a.p95, 0.5);
    EXPECT_GT(a.reliableShare, 0.8);

    // The first record only seeds; tracks are sampled at positions 1, 60, 120 ...
    EXPECT_FALSE(result.records[0].estimate);
    EXPECT_EQ(result.records[0].quality.failureReason, "首帧仅建立参考，不估计运动");
    for (size_t k = 0; k < result.records.size(); ++k) {
        const bool sampled = k == 1 || (k > 0 && k % 60 == 0);
        EXPECT_EQ(result.records[k].sampledTracks.has_value(), sampled) << k;
        EXPECT_GT(result.records[k].timings.total, 0);
        EXPECT_GE(result.records[k].timings.total, result.records[k].timings.grayInput);
    }
    EXPECT_GE(result.peakRetainedGrayFrames, 2);
    EXPECT_LE(result.peakRetainedGrayFrames, WholeFrameMotionReader::maxRetainedGrayFrames());
    EXPECT_GE(result.progressUpdateCount, 1);
}

// The moving box covers much of this view and turns slowly: slowly enough that
// its features stay within the similarity fit's 1.8 px inlier threshold and
// pull the fit. On the reliable pairs a quarter of the fit's inliers (median)
// lie on the box; pairs where it is under 5 % reach about 0.2 px, pairs where
// it is over 45 % about 1.5 px, while a fit to the background tracks alone
// would stay near 0.18 px. The estimator still marks most pairs reliable, so
// these bounds hold the level the fit reaches here (about 0.6 px median, 2.1 px
// at the 95th percentile) rather than the walkway's. Where the box moves more
// than 1.5 x the threshold apart and its tracks spread over the picture, they
// form a second motion group and the pair is ambiguous (70 of 454 pairs).
TEST(WholeFrameMotionAccuracy, BoxClipMotionStaysNearTheTrueCameraPath) {
    const auto result = analyseClip(dataClip("shaky_box.mp4"));
    ASSERT_EQ(result.records.size(), 455u);
    const auto a = measureAccuracy(result, test::readCameraPath(dataClip("shaky_box_path.csv")));
    std::cout << "box: reliable " << a.reliable << "/" << a.pairs << ", ambiguous " << a.ambiguous << ", corner error median " << a.median
              << " px, p95 " << a.p95 << " px\n";
    EXPECT_LT(a.median, 0.75);
    EXPECT_LT(a.p95, 2.5);
    EXPECT_GT(a.reliableShare, 0.7);
    EXPECT_LT(a.ambiguous, a.pairs / 5);
}

TEST(WholeFrameMotionReader, ACutBetweenUnrelatedScenesStartsANewShot) {
    const ScratchDir dir;
    const fs::path clip = dir.path() / "cut.mp4";
    // A dark scene, then a bright unrelated one from frame 12 on.
    const cv::Mat dark = bgraTexture(480, 360, 21, 0, 0.5);
    const cv::Mat bright = bgraTexture(480, 360, 22, 128, 0.5);
    writeClip(clip, 320, 240, 24, [&](int i) { return panningWindow(i < 12 ? dark : bright, i); });
    const auto result = analyseClip(clip);
    ASSERT_EQ(result.records.size(), 24u);
    for (size_t k = 0; k < result.records.size(); ++k) {
        const auto& r = result.records[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(r.shotID, k < 12 ? 0 : 1);
        if (k == 12) {
            EXPECT_EQ(r.quality.cutState, WholeFrameCutState::confirmedCut);
            ASSERT_TRUE(r.estimate);
            EXPECT_FALSE(r.estimate->previousToCurrentDisplay);
            EXPECT_FALSE(r.estimate->similarity);
            EXPECT_EQ(r.quality.failureReason, "镜头切换证据确认，重置参考，不生成跨镜头运动");
        } else if (k > 0) {
            EXPECT_EQ(r.quality.cutState, WholeFrameCutState::none);
            ASSERT_TRUE(r.estimate && r.estimate->previousToCurrentDisplay);
            // The window moves by (2, 1) px, so the scene moves by (-2, -1).
            const auto centre = r.estimate->previousToCurrentDisplay->apply(160, 120);
            EXPECT_NEAR(centre.x, 158, 0.2);
            EXPECT_NEAR(centre.y, 119, 0.2);
        }
    }
}

TEST(WholeFrameMotionReader, AFlatGrayClipHasNoMotionForLackOfTexture) {
    const ScratchDir dir;
    const fs::path clip = dir.path() / "flat.mp4";
    writeClip(clip, 320, 240, 6, [](int) { return cv::Mat(240, 320, CV_8UC4, cv::Scalar(128, 128, 128, 255)); });
    const auto result = analyseClip(clip);
    ASSERT_EQ(result.records.size(), 6u);
    EXPECT_EQ(result.records[0].quality.lowTexture, true);
    for (size_t k = 1; k < result.records.size(); ++k) {
        const auto& q = result.records[k].quality;
        EXPECT_EQ(q.confidenceState, WholeFrameConfidenceState::failed);
        EXPECT_EQ(q.failureReason, "低纹理或空间集中，无可靠运动");
        EXPECT_FALSE(result.records[k].estimate->previousToCurrentDisplay);
    }
}

TEST(WholeFrameMotionReader, ARangedJobAnalysesExactlyItsSlice) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("shaky_walkway.mp4"));
    auto job = motionJob(source);
    const auto selection = WholeFrameStabilityRangeService::makeSelection(
        12.0, 15.0, source.fingerprint.assetDuration.seconds(), source.nominalFPS, Uuid::generate());
    job.sampleRange = WholeFrameStabilityRangeService::sampleRange(selection, source.timeline.samples());
    job.analysisRangeRevision = selection.revision;
    const auto slice = WholeFrameAnalysisSampleRange::timelineSlice(source.timeline.samples(), *job.sampleRange);
    ASSERT_EQ(slice.size(), 31u);  // 10 fps, both ends included

    const auto result = WholeFrameMotionReader::analyze(job, source);
    ASSERT_EQ(result.records.size(), slice.size());
    for (size_t k = 0; k < slice.size(); ++k) {
        EXPECT_EQ(result.records[k].sourceSampleIndex, slice[k].sourceSampleIndex);
        EXPECT_EQ(result.records[k].pts, slice[k].pts);
    }
    EXPECT_FALSE(result.records.front().estimate);
    EXPECT_EQ(result.records.back().estimate->previousSampleIndex, slice[slice.size() - 2].sourceSampleIndex);
    EXPECT_EQ(result.job, job);

    // A range from another version of the timeline is refused before decoding.
    job.sampleRange->lastPTS = WholeFrameTime(MediaTime(15, 1));
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(job, source); }), WholeFrameError::Case::sampleMismatch);
}

TEST(WholeFrameMotionReader, CancellingStopsWithinOneFrame) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("shaky_walkway.mp4"));
    auto token = CancelToken::create();
    int64_t processedAtCancel = -1;
    int calls = 0;
    const auto progress = [&](const WholeFrameAnalysisProgress& p) {
        ++calls;
        processedAtCancel = p.processedSamples;
        token.cancel();
    };
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(motionJob(source), source, progress, token); }),
              WholeFrameError::Case::cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(processedAtCancel, 0);
    EXPECT_LT(processedAtCancel, 300);
}

TEST(WholeFrameMotionReader, AChangedSourceIsRefusedBeforeOrAfterDecoding) {
    const ScratchDir dir;
    // Long enough for progress reports before the end, however fast the pass.
    const fs::path clip = dir.path() / "clip.mp4";
    fs::copy_file(dataClip("shaky_box.mp4"), clip);
    const auto source = WholeFrameDiagnosticReader::prepare(clip);
    const auto job = motionJob(source);

    // Touched during the pass: every frame is read, then the final check fails.
    int64_t lastProcessed = 0;
    const auto touchOnce = [&](const WholeFrameAnalysisProgress& p) {
        if (lastProcessed == 0) touch(clip);
        lastProcessed = p.processedSamples;
    };
    const auto during = errorOf([&] { WholeFrameMotionReader::analyze(job, source, touchOnce); });
    ASSERT_TRUE(during);
    EXPECT_EQ(during->kind(), WholeFrameError::Case::sourceChanged);

    // Touched before: refused before the first frame.
    int calls = 0;
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(job, source, [&](auto&) { ++calls; }); }),
              WholeFrameError::Case::sourceChanged);
    EXPECT_EQ(calls, 0);
}

TEST(WholeFrameMotionReader, RefusesJobsItCannotRun) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("cup_hlg_hevc10.mov"));
    using C = WholeFrameError::Case;
    auto noParameters = motionJob(source);
    noParameters.config.motionParameters.reset();
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(noParameters, source); }), C::sourceChanged);
    auto twoResolutions = motionJob(source);
    twoResolutions.config.resolutions.push_back(WholeFrameResolution::comparison480);
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(twoResolutions, source); }), C::sourceChanged);
    auto otherSource = motionJob(source);
    otherSource.sourceFingerprint.timingSHA256[0] ^= 1;
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(otherSource, source); }), C::sourceChanged);
    auto lateShot = motionJob(source);
    lateShot.config.shotPlan = WholeFrameShotPlan({0, source.fingerprint.sampleCount});
    EXPECT_EQ(caseOf([&] { WholeFrameMotionReader::analyze(lateShot, source); }), C::invalidShotPlan);
}

TEST(WholeFrameMotionReader, AnExplicitShotPlanSplitsTheMotion) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("cup_hlg_hevc10.mov"));
    auto job = motionJob(source);
    job.config.shotPlan = WholeFrameShotPlan({0, 20});
    const auto result = WholeFrameMotionReader::analyze(job, source);
    ASSERT_EQ(result.records.size(), 54u);
    EXPECT_EQ(result.records[20].quality.cutState, WholeFrameCutState::explicitBoundary);
    EXPECT_FALSE(result.records[20].estimate);
    EXPECT_EQ(result.records[19].shotID, 0);
    EXPECT_EQ(result.records[20].shotID, 1);
    EXPECT_EQ(result.records[53].shotID, 1);
    const auto decoded = fromJson<WholeFrameMotionAnalysisResult>(toJson(result));
    EXPECT_EQ(decoded, result);
}

TEST(WholeFrameDiagnosticDecode, ReproducesTheTimelineAndMeasuresEachResolution) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("cup_hlg_hevc10.mov"));
    auto job = motionJob(source);
    job.config = WholeFrameAnalysisConfig{};  // main720 and comparison480
    int64_t lastProcessed = 0;
    const auto result =
        WholeFrameDiagnosticReader::analyze(job, source, [&](const auto& p) { lastProcessed = p.processedSamples; });
    EXPECT_EQ(result.decodedSampleCount, 54);
    EXPECT_EQ(lastProcessed, 54);
    ASSERT_EQ(result.resolutions.size(), 2u);
    EXPECT_EQ(result.resolutions[0].geometry.analysisSize, (WholeFrameSize{640, 480}));
    EXPECT_EQ(result.resolutions[1].geometry.analysisSize, (WholeFrameSize{640, 480}));
    EXPECT_EQ(result.resolutions[1].frameCount, 54);
    EXPECT_EQ(result.resolutions[0].peakGrayBytes, 640 * 480);
    EXPECT_GT(result.resolutions[0].meanVariance, 0);
    EXPECT_EQ(result.minPTSInterval, WholeFrameTime(MediaTime(1000, 26777)));
    ASSERT_TRUE(result.observedMeanFPS);
    EXPECT_NEAR(*result.observedMeanFPS, 26.777, 1e-9);
    EXPECT_EQ(result.unknownDurationCount, 0);
    EXPECT_EQ(fromJson<WholeFrameAnalysisResult>(toJson(result)), result);
}

TEST(WholeFrameDiagnosticDecode, OneFrameHasNoIntervalsAndNoRate) {
    const ScratchDir dir;
    const fs::path clip = dir.path() / "one.mp4";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i color=gray:s=64x48:r=30 -frames:v 1 -c:v libx264 '" +
                           clip.string() + "'").c_str()), 0);
    const auto source = WholeFrameDiagnosticReader::prepare(clip);
    auto job = motionJob(source);
    std::vector<WholeFrameAnalysisProgress> reports;
    const auto result = WholeFrameDiagnosticReader::analyze(
        job, source, [&](const WholeFrameAnalysisProgress& p) { reports.push_back(p); });
    ASSERT_EQ(result.resolutions.size(), 1u);
    const auto& d = result.resolutions[0];
    EXPECT_EQ(d.frameCount, 1);
    EXPECT_EQ(d.firstStatistics, d.lastStatistics);
    EXPECT_EQ(d.firstStatistics.variance, 0);
    EXPECT_EQ(d.firstStatistics.meanAbsoluteGradient, 0);
    EXPECT_FALSE(result.minPTSInterval);
    EXPECT_FALSE(result.observedMeanFPS);
    // The closing report, and before it the periodic one when the frame took
    // over 150 ms (a loaded machine): both say the one frame is done.
    EXPECT_EQ(result.progressUpdateCount, static_cast<int64_t>(reports.size()));
    ASSERT_GE(reports.size(), 1u);
    EXPECT_LE(reports.size(), 2u);
    for (const auto& p : reports) EXPECT_EQ(p, (WholeFrameAnalysisProgress{job.jobID, job.generation, 1, 1}));
}

TEST(WholeFrameGrayStatistics, GradientOfAHardEdge) {
    WholeFrameGrayFrame g;
    g.frame.orientation = WholeFrameOrientation::make(8, 4, {});
    g.frame.geometry = WholeFrameAnalysisGeometry::make(g.frame.orientation, WholeFrameResolution::main720);
    g.pixels.assign(32, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) g.pixels[y * 8 + x] = 255;
    const auto s = WholeFrameGrayStatistics::measure(g);
    EXPECT_DOUBLE_EQ(s.mean, 127.5);
    EXPECT_DOUBLE_EQ(s.variance, 127.5 * 127.5);
    EXPECT_DOUBLE_EQ(s.meanAbsoluteGradient, 255.0 * 4 / (4 * 7 + 3 * 8));
}

// The decoding thread and OpenCV's worker threads must not change a result:
// one OpenCV thread and many give the same records, timings aside.
TEST(WholeFrameMotionReader, ResultsDoNotDependOnThreadCount) {
    const auto source = WholeFrameDiagnosticReader::prepare(dataClip("cup_hlg_hevc10.mov"));
    const auto job = motionJob(source);
    const auto withoutTimings = [](WholeFrameMotionAnalysisResult r) {
        for (auto& record : r.records) record.timings = {};
        r.elapsedSeconds = 0;
        r.progressUpdateCount = 0;
        return r;
    };
    const auto many = withoutTimings(WholeFrameMotionReader::analyze(job, source));
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto one = withoutTimings(WholeFrameMotionReader::analyze(job, source));
    cv::setNumThreads(threads);
    EXPECT_EQ(one, many);
}
