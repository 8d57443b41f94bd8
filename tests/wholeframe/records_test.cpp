/*
 * Checks the records that describe motion between frames: their JSON form, their equality, the
 * limits on the estimator's parameters and the measure of how widely points cover a frame. A
 * record nests a quality, an estimate, a coverage and sampled tracks, so the parts are tested
 * first and the whole record last. Optional values that were not measured must be missing from the
 * JSON, and decoding must give back an equal value. No video is read; the expected values are
 * written out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wholeframe/core/WholeFrameCoverage.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrameMotionEstimate.h"
#include "wholeframe/core/WholeFrameMotionParameters.h"
#include "wholeframe/core/WholeFrameMotionQuality.h"
#include "wholeframe/core/WholeFrameMotionRecord.h"

using namespace velmora;

TEST(WholeFrameMotionQuality, DefaultCodesOnlyItsThreeVerdicts) {
    EXPECT_EQ(toJson(WholeFrameMotionQuality{}),
              Json::parse(R"({"cutState": "none", "confidenceState": "unmeasured", "fallback": "none"})"));
    // Missing keys decode to the defaults, so an empty object is valid here. The estimate below is
    // stricter and refuses one.
    EXPECT_EQ(fromJson<WholeFrameMotionQuality>(Json::object()), WholeFrameMotionQuality{});

    const auto partial = fromJson<WholeFrameMotionQuality>(
        Json::parse(R"({"model": "similarity", "confidenceState": "reliable"})"));
    WholeFrameMotionQuality expected;
    expected.model = WholeFrameMotionModel::similarity;
    expected.confidenceState = WholeFrameConfidenceState::reliable;
    EXPECT_EQ(partial, expected);

    EXPECT_EQ(fromJson<WholeFrameMotionQuality>(Json::parse(R"({"model": "affine"})")).model,
              WholeFrameMotionModel::affine);
    EXPECT_THROW(fromJson<WholeFrameMotionQuality>(Json::parse(R"({"model": ""})")), JsonDecodeError);
    // An unknown word is an error and does not fall back to the default; the accepted spelling is
    // "cutSuspected".
    EXPECT_THROW(fromJson<WholeFrameMotionQuality>(Json::parse(R"({"cutState": "cut"})")), JsonDecodeError);
}

TEST(WholeFrameMotionQuality, EveryFieldRoundTrips) {
    // Each field is given a value, so one forgotten in either direction of the JSON code shows up
    // in the key count or in the final comparison.
    WholeFrameMotionQuality q;
    q.detectedFeatureCount = 600;
    q.ransacInlierRatio = 0.75;
    q.trackedForwardCount = 590;
    q.residualMADPixels = 0.125;
    q.occupiedCells = 44;
    q.totalCells = 48;
    q.occupiedQuadrants = 4;
    q.hullFraction = 0.8;
    // A flag set to false is a measurement and must be written, unlike a flag that was never set.
    q.blurSuspected = false;
    q.cutState = WholeFrameCutState::cutSuspected;
    q.validFeatures = 580;
    q.forwardBackwardPassed = 580;
    q.ransacInliers = 435;
    q.inlierRatio = 0.75;
    // This fraction has no exact binary form, so the round trip also requires doubles to be
    // written with enough digits to come back unchanged.
    q.spatialCoverage = 44.0 / 48;
    q.residualPixels = 0.25;
    q.model = WholeFrameMotionModel::translation;
    q.confidenceState = WholeFrameConfidenceState::weak;
    q.foregroundAmbiguity = true;
    q.lowTexture = false;
    q.blur = false;
    q.fallback = WholeFrameFallbackState::translation;
    q.failureReason = "相似变换证据不足，使用独立鲁棒平移";
    const Json j = toJson(q);
    // One key for each field assigned above. When a field is added to the type, set it here and
    // raise the count, or the test no longer covers the whole type.
    EXPECT_EQ(j.size(), 23u);
    EXPECT_EQ(j["cutState"], "cutSuspected");
    EXPECT_EQ(fromJson<WholeFrameMotionQuality>(j), q);
}

TEST(WholeFrameMotionEstimate, TimesAreComparedFieldByField) {
    WholeFrameMotionEstimate a;
    a.previousPTS = WholeFrameTime(MediaTime(0, 30));
    a.currentPTS = WholeFrameTime(MediaTime(1, 30));
    auto b = a;
    EXPECT_EQ(a, b);
    // The same instant, 1/30, with the rounded flag added. Equality looks at the flags too, so the
    // two estimates differ.
    b.currentPTS = WholeFrameTime::fromFields(1, 30, MediaTime::kValid | MediaTime::kHasBeenRounded, 0);
    EXPECT_FALSE(a == b);
    a.previousToCurrentDisplay = WholeFrameMatrix::translation(1, 2);
    a.similarity = WholeFrameSimilarity{1, 2, 0, 0};
    EXPECT_EQ(fromJson<WholeFrameMotionEstimate>(toJson(a)), a);
    // An estimate has required keys, so an empty object cannot be decoded.
    EXPECT_THROW(fromJson<WholeFrameMotionEstimate>(Json::object()), JsonDecodeError);
}

TEST(WholeFrameMotionParameters, ValidationRefusesEveryOutOfRangeValue) {
    EXPECT_NO_THROW(WholeFrameMotionParameters{}.validate());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using P = WholeFrameMotionParameters;
    // Each row changes one field of otherwise default parameters, which pass on their own, so a
    // refusal can only come from that field.
    struct Row { const char* name; std::function<void(P&)> change; bool valid; };
    // Rows on both sides of a limit show whether the limit itself is allowed: a quota of 32, a
    // cell share of 1 and an LK error of 100 pass, but a log scale or translation share of 1 does
    // not. Negative zero passes because it compares equal to 0. NaN makes every ordering
    // comparison false, so a check that only asks whether a value is too small or too large would
    // let it through.
    const Row rows[] = {
        {"quota 0", [](P& p) { p.perCellQuota = 0; }, false},
        {"quota 33", [](P& p) { p.perCellQuota = 33; }, false},
        {"quota 32", [](P& p) { p.perCellQuota = 32; }, true},
        {"distance 0.5", [](P& p) { p.minDistance = 0.5; }, false},
        {"distance 51", [](P& p) { p.minDistance = 51; }, false},
        {"fb 0", [](P& p) { p.fbThreshold = 0; }, false},
        {"fb 5.5", [](P& p) { p.fbThreshold = 5.5; }, false},
        {"rotation pi/2", [](P& p) { p.maxRotation = 1.5707963267948966; }, false},
        {"empty revision", [](P& p) { p.revision = ""; }, false},
        {"response 0", [](P& p) { p.minCornerResponse = 0; }, true},
        {"response -0", [](P& p) { p.minCornerResponse = -0.0; }, true},
        {"response -1e-12", [](P& p) { p.minCornerResponse = -1e-12; }, false},
        {"response inf", [=](P& p) { p.minCornerResponse = inf; }, false},
        {"response nan", [=](P& p) { p.minCornerResponse = nan; }, false},
        {"quality nan", [=](P& p) { p.cornerQuality = nan; }, false},
        {"3 similarity points", [](P& p) { p.minSimilarityPoints = 3; }, true},
        {"3 translation points", [](P& p) { p.minTranslationPoints = 3; }, true},
        {"2 translation points", [](P& p) { p.minTranslationPoints = 2; }, false},
        {"log scale 1", [](P& p) { p.maxLogScale = 1; }, false},
        {"translation share 1", [](P& p) { p.maxTranslationFraction = 1; }, false},
        {"cell share 1", [](P& p) { p.minCellFraction = 1; }, true},
        {"hull share 0", [](P& p) { p.minHullFraction = 0; }, false},
        {"lk error 100", [](P& p) { p.maxLKError = 100; }, true},
        {"ransac 10.5", [](P& p) { p.ransacThreshold = 10.5; }, false},
    };
    for (const auto& row : rows) {
        P p;
        row.change(p);
        if (row.valid) {
            EXPECT_NO_THROW(p.validate()) << row.name;
        } else {
            // A plain try block is used instead of EXPECT_THROW because the error's kind is
            // checked as well. ADD_FAILURE does not stop the loop, so the remaining rows still
            // run.
            try {
                p.validate();
                ADD_FAILURE() << row.name << " passed";
            } catch (const WholeFrameError& e) {
                EXPECT_EQ(e.kind(), WholeFrameError::Case::invalidMatrix) << row.name;
            }
        }
    }
    P changed;
    changed.maxLKError = 29;
    // Guards the equality operator itself: if it ignored this field, the round trip below would
    // prove nothing about it.
    EXPECT_FALSE(changed == P{});
    EXPECT_EQ(fromJson<P>(toJson(changed)), changed);
    EXPECT_EQ(toJson(P{})["revision"], "G2-candidate-v1");
}

TEST(WholeFrameCoverage, CellsQuadrantsAndHull) {
    // A landscape frame has 8 columns and 6 rows, numbered row by row. Cells here are 160 x 120,
    // so the far corner is column 7, row 5: 5 * 8 + 7 = 47.
    EXPECT_EQ(WholeFrameCoverage::cellID(1280, 720, 1279.9, 719.9), 47);
    EXPECT_EQ(WholeFrameCoverage::cellID(1280, 720, 0, 0), 0);
    // Points outside the frame are clamped to the nearest edge cell instead of being dropped or
    // giving an index out of range.
    EXPECT_EQ(WholeFrameCoverage::cellID(1280, 720, -0.5, -0.5), 0);
    EXPECT_EQ(WholeFrameCoverage::cellID(1280, 720, 5000, 5000), 47);
    // A portrait frame swaps the grid to 6 columns and 8 rows. The top right corner is then cell
    // 5, and the bottom left one is 7 * 6 = 42.
    EXPECT_EQ(WholeFrameCoverage::cellID(720, 1280, 719, 0), 5);
    EXPECT_EQ(WholeFrameCoverage::cellID(720, 1280, 0, 1279), 42);
    EXPECT_EQ(WholeFrameCoverage::cellID(1280, 1280, 1279, 0), 7);  // square frames use 8 x 6

    // All three points lie within the first 160 x 120 cell, so they count as one occupied cell,
    // not three.
    const auto threeInOneCell = WholeFrameCoverage::measure({{1, 1}, {2, 5}, {9, 3}}, 1280, 720);
    EXPECT_EQ(threeInOneCell.occupiedCells, 1);
    EXPECT_EQ(threeInOneCell.totalCells, 48);
    EXPECT_EQ(threeInOneCell.quadrants, 1);

    // A point on the vertical centre line belongs to the right-hand quadrants.
    EXPECT_EQ(WholeFrameCoverage::measure({{640, 10}, {639.9, 10}}, 1280, 720).quadrants, 2);

    // The hull is a 640 x 360 rectangle, a quarter of the 1280 x 720 frame's area.
    const auto corners = WholeFrameCoverage::measure({{0, 0}, {640, 0}, {640, 360}, {0, 360}}, 1280, 720);
    EXPECT_NEAR(corners.hullFraction, 0.25, 1e-12);
    EXPECT_EQ(WholeFrameCoverage::measure({}, 1280, 720), WholeFrameCoverage{});
}

TEST(WholeFrameMotionRecord, FirstFrameRecordCodesOnlyWhatItMeasured) {
    WholeFrameMotionRecord r;
    r.sourceSampleIndex = 0;
    r.pts = WholeFrameTime(MediaTime(0, 600));
    r.replenishedCount = 600;
    r.activeFeatureCount = 600;
    r.inputCoverage = WholeFrameCoverage{48, 48, 4, 0.9};
    r.quality.failureReason = "首帧仅建立参考，不估计运动";
    const Json j = toJson(r);
    // These were never set on the record, so their keys must be missing. The coverage was set and
    // has to appear.
    for (const char* key : {"estimate", "sampledTracks", "imageDifference", "histogramDifference", "forwardSurvival"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_TRUE(j.contains("inputCoverage"));
    EXPECT_EQ(fromJson<WholeFrameMotionRecord>(j), r);

    WholeFrameFeatureTrack track;
    track.id = 7;
    track.previousPoint = {1.5, 2.5};
    track.fbError = 1.0;
    r.sampledTracks = std::vector<WholeFrameFeatureTrack>{track};
    // A default estimate is still an estimate. The round trip must keep it as present and not turn
    // it back into a missing one.
    r.estimate = WholeFrameMotionEstimate{};
    EXPECT_EQ(fromJson<WholeFrameMotionRecord>(toJson(r)), r);
    // The omission rule also holds inside the list: this track was given a previous point but no
    // current one.
    EXPECT_FALSE(toJson(r)["sampledTracks"][0].contains("currentPoint"));
}
