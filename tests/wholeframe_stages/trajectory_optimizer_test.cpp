/*
 * Runs the trajectory optimizer on synthetic clips and checks what it promises: slow pans stay
 * while jitter goes, gaps and outliers split or bridge the path, corrections fade at the right
 * ends, and bad input is refused with a given error case. Motion steps become records through the
 * fixtures, and the tests read the resulting frames, segment timings and rejected indices. The
 * table tests start from a plain clip or record list and apply one edit per case, so each
 * expectation shows the effect of that edit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include <opencv2/core.hpp>

#include "stage_fixtures.h"
#include "wholeframe/core/WholeFramePathMath.h"

using namespace velmora;
using namespace velmora::stagetest;
using TE = WholeFrameTrajectoryError::Case;
using Conf = WholeFrameConfidenceState;

namespace {

// About 2202.9 pixels for the 1920 x 1080 display that the fixtures use by default.
const double kDiagonal = std::sqrt(1920.0 * 1920.0 + 1080.0 * 1080.0);

// Per-second velocity in diagonals, as one frame's motion at 30 fps.
double diagonalsPerSecond(double v) { return v * kDiagonal / 30; }

char letter(WholeFramePathSource s) {
    switch (s) {
    case WholeFramePathSource::measured: return 'M';
    case WholeFramePathSource::weak: return 'W';
    case WholeFramePathSource::interpolated: return 'I';
    case WholeFramePathSource::qualityGap: return 'G';
    case WholeFramePathSource::cut: return 'C';
    }
    return '?';
}

// Expected measurement weight for a source letter: interpolated and gap frames count nothing, as
// no usable motion backs them.
double weightOf(char source) {
    switch (source) {
    case 'M':
    case 'C': return 1.0;
    case 'W': return 0.15;
    default: return 0.0;
    }
}

// Amplitudes of two sinusoids fitted jointly (with an offset) to samples y(t).
std::pair<double, double> amplitudes(const std::vector<double>& t, const std::vector<double>& y, double f1, double f2) {
    // A sinusoid of unknown phase is a sine plus a cosine part, which makes the fit linear: two
    // columns per frequency and one for the offset.
    cv::Mat a(static_cast<int>(t.size()), 5, CV_64F), b(static_cast<int>(t.size()), 1, CV_64F);
    for (int i = 0; i < a.rows; ++i) {
        const double w1 = 2 * std::numbers::pi * f1 * t[i], w2 = 2 * std::numbers::pi * f2 * t[i];
        a.at<double>(i, 0) = std::sin(w1);
        a.at<double>(i, 1) = std::cos(w1);
        a.at<double>(i, 2) = std::sin(w2);
        a.at<double>(i, 3) = std::cos(w2);
        a.at<double>(i, 4) = 1;
        b.at<double>(i, 0) = y[i];
    }
    cv::Mat x;
    // There are more samples than unknowns, so the system needs a least-squares method; the
    // default LU decomposition takes square systems only.
    cv::solve(a, b, x, cv::DECOMP_SVD);
    // The length of each sine and cosine pair is the amplitude, whatever the phase.
    return {std::hypot(x.at<double>(0), x.at<double>(1)), std::hypot(x.at<double>(2), x.at<double>(3))};
}

}  // namespace

TEST(WholeFrameTrajectoryOptimizer, KeepsAPanAndRemovesAFastJitter) {
    // 20 s at 30 fps: a 0.2 Hz pan of 60 px and a 6 Hz jitter of 8 px.
    const auto position = [](int k) {
        const double t = k / 30.0;
        return 60 * std::sin(2 * std::numbers::pi * 0.2 * t) + 8 * std::sin(2 * std::numbers::pi * 6 * t);
    };
    std::vector<MotionStep> steps(600);
    // position(0) is 0, so the accumulated steps reproduce position(k).
    for (int k = 1; k < 600; ++k) steps[k].motion = shift(position(k) - position(k - 1));
    const WholeFrameTrajectoryResult r = optimize(motionRecords(steps));
    ASSERT_EQ(r.frames.size(), 600u);
    ASSERT_EQ(r.timings.size(), 1u);
    EXPECT_TRUE(r.rejectedMotionIndices.empty());

    // Away from the edges, where the correction fades in and the smoother
    // has only one side to go by.
    std::vector<double> t, raw, corrected;
    // Leaves out 2 s at either end. The remaining 16 s hold 3.2 pan cycles, not a whole number,
    // which is why both frequencies are fitted jointly.
    for (int k = 60; k < 540; ++k) {
        t.push_back(k / 30.0);
        raw.push_back(r.frames[k].raw.parameters.tx);
        corrected.push_back(r.frames[k].desired.tx);
    }
    const auto [rawPan, rawJitter] = amplitudes(t, raw, 0.2, 6);
    const auto [pan, jitter] = amplitudes(t, corrected, 0.2, 6);
    // Recovering the known 60 and 8 pixels from the raw path confirms the fit itself before its
    // figures are used to judge the corrected path.
    EXPECT_NEAR(rawPan, 60, 0.5);
    EXPECT_NEAR(rawJitter, 8, 0.1);
    // At least 95 % of the pan, about 57 px, must remain, and at most a twentieth of the jitter,
    // about 0.4 px.
    EXPECT_GE(pan, 0.95 * rawPan);
    EXPECT_LE(jitter * 20, rawJitter) << "jitter left: " << jitter << " px";

    // The correction moves each frame from its raw path onto the corrected one.
    for (int k : {0, 100, 333, 599}) {
        const auto& f = r.frames[k];
        // The raw matrix applies first and the correction second. Mapping the origin reads off the
        // translation of the product, which has to equal the desired one.
        const WholeFramePixelPoint p = f.correction.multiplied(f.raw.matrix).apply(0, 0);
        EXPECT_NEAR(p.x, f.desired.tx, 1e-9) << k;
    }
}

TEST(WholeFrameTrajectoryOptimizer, GapsAndOutliersFollowTheirRules) {
    struct Case {
        const char* name;
        size_t length;
        std::function<void(std::vector<MotionStep>&)> edit;
        // One letter per frame, as given by letter(); segments below holds the quality segment of
        // the same frames.
        std::string sources;
        std::vector<int64_t> segments;
        std::vector<int64_t> rejected;  // source sample indices (the series starts at 100)
    };
    // Both ends are included, so failed(s, 4, 7) marks four motions.
    const auto failed = [](std::vector<MotionStep>& s, size_t from, size_t to) {
        for (size_t k = from; k <= to; ++k) s[k].confidence = Conf::failed;
    };
    const std::vector<int64_t> one9(9, 0), one10(10, 0);
    // The velocity cases lie on either side of the floor: 0.9 diagonals/s is about 66 px per frame
    // and is replaced by interpolation, 0.7 is about 51 px and stays measured. When four motions
    // fail at 4 to 7, those frames each become a segment of their own. Frame 8 is marked G as
    // well, although its own motion is reliable, because it opens the segment that follows the
    // gap; it shares segment 5 with frames 9 to 11.
    const std::vector<Case> cases{
        {"velocity floor: 0.9 diagonals/s among still neighbours is rejected", 9,
         [](auto& s) { s[4].motion = shift(diagonalsPerSecond(0.9)); }, "CMMMIMMMM", one9, {104}},
        {"velocity floor: 0.7 diagonals/s is kept", 9, [](auto& s) { s[4].motion = shift(diagonalsPerSecond(0.7)); },
         "CMMMMMMMM", one9, {}},
        {"the floor holds for rotation too", 9, [](auto& s) { s[4].motion = WholeFrameSimilarity{0, 0, 0.9 / 30, 0}; },
         "CMMMIMMMM", one9, {104}},
        {"two missing motions are bridged", 10, [&](auto& s) { failed(s, 4, 5); }, "CMMMIIMMMM", one10, {}},
        {"four missing motions split the shot", 12, [&](auto& s) { failed(s, 4, 7); }, "CMMMGGGGGMMM",
         {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}, {}},
        {"a gap next to a weak motion stays open", 10,
         [&](auto& s) {
             // Two missing motions were bridged between reliable neighbours above; the weak motion
             // before the gap is what prevents it here.
             s[3].confidence = Conf::weak;
             failed(s, 4, 5);
         },
         "CMMWGGGMMM", {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {}},
        {"a motion without a matrix is a gap", 8, [](auto& s) { s[4].motion.reset(); }, "CMMMIMMM",
         std::vector<int64_t>(8, 0), {}},
        {"a shot of six is never tested", 6, [](auto& s) { s[3].motion = shift(diagonalsPerSecond(5)); }, "CMMMMM",
         std::vector<int64_t>(6, 0), {}},
        {"a shot of seven tests only position 3", 7,
         [](auto& s) {
             // Both motions are far above the floor, about 367 px each, yet only index 103 is
             // rejected. Position 3 is the one place in seven frames with three others on each
             // side; in a shot of six there is none.
             s[2].motion = shift(diagonalsPerSecond(5));
             s[3].motion = shift(diagonalsPerSecond(5));
         },
         "CMMIMMM", std::vector<int64_t>(7, 0), {103}},
        {"shot changes and confirmed cuts restart the path, suspected cuts do not", 8,
         [](auto& s) {
             // Three different triggers: the suspected cut at 2 stays measured, the new shot ID at
             // 4 restarts the path without any cut state, and the confirmed cut at 6 restarts it
             // within the same shot.
             s[2].cut = WholeFrameCutState::cutSuspected;
             for (size_t k = 4; k < 8; ++k) s[k].shotID = 1;
             s[6].cut = WholeFrameCutState::confirmedCut;
         },
         "CMMMCMCM", {0, 0, 0, 0, 1, 1, 2, 2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<MotionStep> steps(c.length);
        c.edit(steps);
        // Starting at 100 tells source sample indices apart from positions in the list: position 4
        // has to be reported as 104.
        const auto r = optimize(motionRecords(steps, 1, 30, 100));
        ASSERT_EQ(r.frames.size(), c.length) << c.name;
        std::string sources;
        std::vector<int64_t> segments;
        for (const auto& f : r.frames) {
            sources += letter(f.raw.source);
            segments.push_back(f.raw.qualitySegment);
            EXPECT_EQ(f.raw.measurementWeight, weightOf(letter(f.raw.source))) << c.name;
        }
        EXPECT_EQ(sources, c.sources) << c.name;
        EXPECT_EQ(segments, c.segments) << c.name;
        EXPECT_EQ(r.rejectedMotionIndices, c.rejected) << c.name;
        // Segments are numbered from 0 upwards and have one timing each, so the last number plus
        // one is the count; the split by four missing motions gives 6.
        EXPECT_EQ(static_cast<int64_t>(r.timings.size()), segments.back() + 1) << c.name;
    }
}

TEST(WholeFrameTrajectoryOptimizer, EverySegmentStartsAtIdentityAndFadesOutOnlyBeforeAGap) {
    // 90 frames of a steady drift with jitter, four missing motions in the middle.
    std::vector<MotionStep> steps(90);
    // Horizontal steps alternate between 5 and -1 pixels, a drift of 2 per frame with jitter on
    // top; vertical steps are 1, or -1 at multiples of 3.
    for (size_t k = 1; k < steps.size(); ++k) steps[k].motion = shift(2 + (k % 2 ? 3 : -3), k % 3 ? 1.0 : -1.0);
    for (size_t k = 40; k < 44; ++k) steps[k].confidence = Conf::failed;
    const auto r = optimize(motionRecords(steps));
    const auto isIdentity = [](const WholeFrameMatrix& m) {
        for (int i = 0; i < 9; ++i)
            if (std::fabs(m[i] - WholeFrameMatrix::identity()[i]) > 1e-9) return false;
        return true;
    };
    // Segment 0 is frames 0..39 and ends at the gap; the last segment runs from 44 to the end.
    EXPECT_TRUE(isIdentity(r.frames[0].correction));
    // Frame 39 is the last before the gap, so the correction has to be back at identity here,
    // unlike at the end of the clip.
    EXPECT_TRUE(isIdentity(r.frames[39].correction));
    EXPECT_TRUE(isIdentity(r.frames[44].correction));
    EXPECT_FALSE(isIdentity(r.frames[20].correction));
    EXPECT_FALSE(isIdentity(r.frames[89].correction)) << "the clip's last segment does not fade out";
    EXPECT_EQ(r.frames[20].solverStatus, kWholeFrameSolverRobust);
    // Frame 41 lies inside the gap and is a segment by itself, too short for the solver.
    EXPECT_EQ(r.frames[41].solverStatus, kWholeFrameSolverShortSegment);
    // Asserted for the whole list first, since the next line dereferences the value.
    for (const auto& f : r.frames) ASSERT_TRUE(f.requiredCropScale.has_value());
    // A correction that moves the frame uncovers an edge, and only a scale above 1 can hide it.
    EXPECT_GT(*r.frames[20].requiredCropScale, 1.0);
}

TEST(WholeFrameTrajectoryOptimizer, ASingleRecordIsAnUncorrectedCut) {
    const auto r = optimize(motionRecords({MotionStep{}}));
    ASSERT_EQ(r.frames.size(), 1u);
    const auto& f = r.frames[0];
    EXPECT_EQ(f.raw.source, WholeFramePathSource::cut);
    EXPECT_EQ(f.raw.measurementWeight, 1.0);
    EXPECT_EQ(f.raw.matrix, WholeFrameMatrix::identity());
    EXPECT_EQ(f.solverStatus, kWholeFrameSolverShortSegment);
    EXPECT_EQ(f.correction, WholeFrameMatrix::identity());
    EXPECT_EQ(f.requiredCropScale, 1.0);
    // One frame at 416 bytes plus one segment timing at 48.
    EXPECT_EQ(r.estimatedCompactBytes, 416 + 48);
}

TEST(WholeFrameTrajectoryOptimizer, AlphaZeroLeavesEveryFrameUncorrected) {
    std::vector<MotionStep> steps(60);
    // Shift, rotation and scale all change, so an identity correction cannot come from a motion
    // part that happened to be still.
    for (size_t k = 1; k < steps.size(); ++k) steps[k].motion = WholeFrameSimilarity{k % 2 ? 6.0 : -6.0, 1, 0.002, 0.001};
    WholeFrameTrajectoryParameters p;
    p.alpha = 0;
    for (const auto& f : optimize(motionRecords(steps), 1920, 1080, p).frames)
        expectMatrixNear(f.correction, WholeFrameMatrix::identity(), 1e-9);
}

TEST(WholeFrameTrajectoryOptimizer, RefusesInconsistentRecordsBeforeAnyWork) {
    std::vector<MotionStep> steps(5);
    const auto good = motionRecords(steps);
    struct Case {
        const char* name;
        std::function<void(std::vector<WholeFrameMotionRecord>&)> edit;
    };
    // An estimate repeats the indices, times and shot of the records it links, so changing just
    // one side makes them disagree. Time has to rise strictly: equal times are refused like
    // falling ones.
    const std::vector<Case> cases{
        {"no records", [](auto& r) { r.clear(); }},
        {"first record with an estimate", [&](auto& r) { r[0].estimate = r[1].estimate; }},
        {"gap in the sample indices", [](auto& r) { r[3].sourceSampleIndex = 4; }},
        {"equal times", [](auto& r) { r[2].pts = r[1].pts; }},
        {"falling times", [](auto& r) { r[2].pts = frameTime(0); }},
        {"estimate from another previous time", [](auto& r) { r[3].estimate->previousPTS = frameTime(7); }},
        {"estimate of another shot", [](auto& r) { r[3].estimate->shotID = 9; }},
        {"estimate of another frame", [](auto& r) { r[3].estimate->currentSampleIndex = 2; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next.
        auto records = good;
        c.edit(records);
        EXPECT_EQ(trajectoryError([&] { optimize(records); }), TE::invalidInput) << c.name;
    }
    EXPECT_EQ(trajectoryError([&] { optimize(good, 0, 1080); }), TE::invalidInput) << "empty display";

    WholeFrameTrajectoryParameters bad;
    bad.iterations = 0;
    CancelToken cancelled = CancelToken::create();
    cancelled.cancel();
    // The token is already cancelled, yet the parameter error is the one reported: parameters are
    // checked before cancellation. With valid parameters the same token ends the run with
    // CancelledError.
    EXPECT_EQ(trajectoryError([&] {
                  WholeFrameTrajectoryOptimizer::optimize(good, 1920, 1080, bad, std::nullopt, cancelled);
              }),
              TE::invalidParameters);
    EXPECT_THROW(WholeFrameTrajectoryOptimizer::optimize(good, 1920, 1080, {}, std::nullopt, cancelled),
                 CancelledError);

    auto skewed = good;
    // A shear: its axes are no longer at right angles, so no mix of shift, rotation and uniform
    // scale can express it.
    skewed[2].estimate->previousToCurrentDisplay =
        WholeFrameMatrix(std::array<double, 9>{1, 0.3, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(trajectoryError([&] { optimize(skewed); }), TE::invalidSimilarity);
}

TEST(WholeFrameTrajectoryOptimizer, ACorrectionBeyondAHundredfoldZoomIsASolverFailure) {
    // One weak frame zoomed far in: weak motions are not outlier-tested, so
    // the smoothed path stays near 1 and the correction would shrink the frame 400-fold.
    std::vector<MotionStep> steps(20);
    // The last component is the natural logarithm of the scale: exp(6) is about 403. The -6 of the
    // next step undoes it, so frame 10 alone is zoomed.
    steps[10].motion = WholeFrameSimilarity{0, 0, 0, 6};
    steps[10].confidence = Conf::weak;
    steps[11].motion = WholeFrameSimilarity{0, 0, 0, -6};
    steps[11].confidence = Conf::weak;
    EXPECT_EQ(trajectoryError([&] { optimize(motionRecords(steps)); }), TE::solverFailure);
}

TEST(WholeFrameTrajectoryOptimizer, ResultCodesAsJsonAndCountsItsCompactSize) {
    std::vector<MotionStep> steps(10);
    for (size_t k = 1; k < steps.size(); ++k) steps[k].motion = WholeFrameSimilarity{k * 0.7, -1.5, 0.001, 0.0005};
    steps[4].confidence = Conf::failed;
    WholeFrameTrajectoryParameters p;
    // With a limit of 0 even the single missing motion at 4 is not bridged, giving the segments 0
    // to 3, 4 alone, and 5 to 9.
    p.shortGapLimit = 0;
    auto r = optimize(motionRecords(steps), 1920, 1080, p);
    ASSERT_EQ(r.timings.size(), 3u);
    // Ten frames at 416 bytes and three timings at 48: 4160 + 144.
    EXPECT_EQ(r.estimatedCompactBytes, 4304);
    // Setting one optional field and clearing another lets the round trip cover a present and an
    // absent value.
    r.analysisRangeRevision = Uuid::generate();
    r.frames[5].requiredCropScale.reset();

    const Json j = toJson(r);
    EXPECT_FALSE(j["frames"][5].contains("requiredCropScale"));
    EXPECT_EQ(j["frames"][0]["raw"]["source"], "cut");
    EXPECT_EQ(j["frames"][4]["raw"]["source"], "qualityGap");
    EXPECT_EQ(fromJson<WholeFrameTrajectoryResult>(Json::parse(j.dump())), r);

    Json unknown = j;
    // An unknown source name must be an error and not fall back to some default source.
    unknown["frames"][1]["raw"]["source"] = "guessed";
    EXPECT_THROW(fromJson<WholeFrameTrajectoryResult>(unknown), JsonDecodeError);
    Json missing = j;
    missing["frames"][1].erase("solverStatus");
    EXPECT_THROW(fromJson<WholeFrameTrajectoryResult>(missing), JsonDecodeError);
}
