// The planar single step and the reference-plane session on pictures moved by known homographies.
#include "native/vlm_native.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The default region of the single step (80, 60, 160, 120) is centred in this frame, on the same
// point (160, 120) that similarity() turns about by default.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Blurred random noise: corners everywhere, no repeating pattern for the flow to slip on.
cv::Mat randomTexture(int width, int height, uint64_t seed = 7) {
    cv::Mat noise(height, width, CV_8UC1);
    cv::RNG rng(seed);
    // The upper bound is exclusive for integer types, so the noise covers 0 to 255.
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    // With a size of (0, 0) the kernel size is derived from sigma.
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 1.6);
    // Blurring pulls the values towards the middle. Stretching them back to 10 to 245 restores the
    // contrast that corner detection needs.
    cv::normalize(smooth, smooth, 10, 245, cv::NORM_MINMAX);
    return smooth;
}

using Matrix = std::array<double, 9>;

// Without WARP_INVERSE_MAP, OpenCV takes h as the map from reference to output, so a point p of
// the reference appears at h(p) and h is the very matrix a tracker should report. The Mat around h
// is only a header over the caller's array, hence the const_cast; the warp just reads it.
// Reflected borders fill the uncovered area with texture instead of a hard black edge.
cv::Mat warped(const cv::Mat& reference, const Matrix& h) {
    cv::Mat out;
    cv::warpPerspective(reference, out, cv::Mat(3, 3, CV_64F, const_cast<double*>(h.data())), reference.size(),
                        cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// Homography with perspective divide, kept in double so that the expected corners add no rounding
// of their own to the error.
std::array<double, 2> mapped(const Matrix& h, double x, double y) {
    const double w = h[6] * x + h[7] * y + h[8];
    return {(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
}

// Largest distance between the true and the reported corners of a region.
double cornerError(const Matrix& truth, const float* quad, double x, double y, double w, double h) {
    // Clockwise on screen from the top left. quad must hold x, y pairs in this same order, or a
    // correct result would measure as a large error.
    const double corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    double worst = 0.0;
    for (int i = 0; i < 4; ++i) {
        const auto p = mapped(truth, corners[i][0], corners[i][1]);
        worst = std::max(worst, std::hypot(p[0] - quad[2 * i], p[1] - quad[2 * i + 1]));
    }
    return worst;
}

// Rotates and scales about (cx, cy), then shifts. The terms in cx and cy cancel at the centre,
// which therefore moves by exactly (tx, ty): with the shift (-3, 2), (160, 120) goes to (157,
// 122).
Matrix similarity(double scale, double degrees, double tx, double ty, double cx = 160, double cy = 120) {
    const double a = degrees * CV_PI / 180.0;
    const double c = scale * std::cos(a), s = scale * std::sin(a);
    return {c, -s, cx - c * cx + s * cy + tx, s, c, cy - s * cx - c * cy + ty, 0, 0, 1};
}

// Arguments of one call, with defaults that are accepted, so a test only has to name the two
// pictures and the field it changes. The picture pointers are borrowed: the Mats behind them must
// outlive the call.
struct SingleStepCall {
    const uint8_t* reference;
    const uint8_t* current;
    int width = kWidth;
    int height = kHeight;
    int maxFeatures = 120;
    int perCell = 8;
    int rows = 4;
    int columns = 4;
    double x = 80, y = 60, w = 160, h = 120;
    double minDistance = 6.0;
    float forwardBackward = 1.5f;
    float ransac = 2.0f;
    float minArea = 16.0f;
    int minInliers = 8;

    // Any of the three outputs may be passed as null to probe how the entry point treats it; the
    // return value is 1 on success and 0 on refusal.
    int run(double* homography, float* quad, VLMOpenCVPlanarDiagnostics* d) const {
        return vlm_opencv_planar_single_step(reference, current, width, height, maxFeatures, perCell, rows, columns, x, y,
                                             w, h, minDistance, forwardBackward, ransac, minArea, 7, 3, 20, minInliers,
                                             homography, quad, d);
    }
};

TEST(PlanarSingleStep, RecoversKnownHomographies) {
    const cv::Mat reference = randomTexture(kWidth, kHeight);
    const struct {
        const char* name;
        Matrix h;
    } cases[] = {
        {"translation", {1, 0, 5, 0, 1, 3, 0, 0, 1}},
        {"similarity", similarity(1.06, 4.0, -3, 2)},
        {"perspective", {1.02, 0.03, -4, -0.02, 0.99, 3, 0.00012, -0.00008, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat current = warped(reference, c.h);
        double h[9];
        float quad[8];
        VLMOpenCVPlanarDiagnostics d{};
        // No row stride is passed, so the pictures must be continuous, with width bytes per row.
        // Freshly allocated Mats such as these are.
        const SingleStepCall call{reference.data, current.data};
        ASSERT_EQ(call.run(h, quad, &d), 1) << "failure " << d.failure_code;
        EXPECT_EQ(d.failure_code, 0);
        // The homography is scaled so that its last element is exactly 1, which makes its other
        // entries directly comparable.
        EXPECT_EQ(h[8], 1.0);
        // The region repeats the defaults of SingleStepCall and must change together with them.
        EXPECT_LT(cornerError(c.h, quad, 80, 60, 160, 120), 0.5);
        EXPECT_GT(d.inlier_ratio, 0.8f);
        EXPECT_LT(d.reprojection_error, 0.5f);
    }
}

TEST(PlanarSingleStep, RefusesBadInputAndLeavesOutputsAlone) {
    const cv::Mat reference = randomTexture(kWidth, kHeight);
    const cv::Mat flat(kHeight, kWidth, CV_8UC1, cv::Scalar(128));
    // Most rows alter one field of a valid call, so the code can be traced to that field: x = 161
    // with a width of 160 ends at 321, one past the frame. The row with a 31 px frame also shrinks
    // the region to 16 px at x = 0, so that it still fits and the frame size alone is refused. The
    // flat picture passes the argument checks but offers no corners, hence code 2.
    const struct {
        const char* name;
        SingleStepCall call;
        int code;
    } cases[] = {
        {"region narrower than 8", [&] { SingleStepCall c{reference.data, reference.data}; c.w = 7.9; return c; }(), 1},
        {"region past the border", [&] { SingleStepCall c{reference.data, reference.data}; c.x = 161; return c; }(), 1},
        {"NaN region", [&] { SingleStepCall c{reference.data, reference.data}; c.y = NAN; return c; }(), 1},
        {"frame under 32", [&] { SingleStepCall c{reference.data, reference.data}; c.width = 31; c.x = 0; c.w = 16; return c; }(), 1},
        {"three features", [&] { SingleStepCall c{reference.data, reference.data}; c.maxFeatures = 3; return c; }(), 1},
        // Past the session's bounds: an endless grid walk or a huge feature list otherwise.
        {"INT_MAX grid rows", [&] { SingleStepCall c{reference.data, reference.data}; c.rows = INT_MAX; return c; }(), 1},
        {"257 grid columns", [&] { SingleStepCall c{reference.data, reference.data}; c.columns = 257; return c; }(), 1},
        {"1025 features", [&] { SingleStepCall c{reference.data, reference.data}; c.maxFeatures = 1025; return c; }(), 1},
        {"1e8 features", [&] { SingleStepCall c{reference.data, reference.data}; c.maxFeatures = 100000000; return c; }(), 1},
        {"NaN minimum distance", [&] { SingleStepCall c{reference.data, reference.data}; c.minDistance = NAN; return c; }(), 1},
        {"NaN forward-backward threshold", [&] { SingleStepCall c{reference.data, reference.data}; c.forwardBackward = NAN; return c; }(), 1},
        {"infinite RANSAC threshold", [&] { SingleStepCall c{reference.data, reference.data}; c.ransac = INFINITY; return c; }(), 1},
        {"NaN minimum area", [&] { SingleStepCall c{reference.data, reference.data}; c.minArea = NAN; return c; }(), 1},
        {"flat reference", SingleStepCall{flat.data, flat.data}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double h[9];
        float quad[8];
        // A value no result would plausibly contain, so that any write to the outputs shows.
        std::fill(h, h + 9, 42.0);
        std::fill(quad, quad + 8, 42.0f);
        // Zeroed for each row, so a nonzero code must come from this call and not from the row
        // before.
        VLMOpenCVPlanarDiagnostics d{};
        EXPECT_EQ(c.call.run(h, quad, &d), 0);
        EXPECT_EQ(d.failure_code, c.code);
        EXPECT_TRUE(std::all_of(h, h + 9, [](double v) { return v == 42.0; }));
        EXPECT_TRUE(std::all_of(quad, quad + 8, [](float v) { return v == 42.0f; }));
    }
    // A minimum of 2 inliers still needs 4, and no diagnostics record is needed.
    const cv::Mat current = warped(reference, {1, 0, 2, 0, 1, 1, 0, 0, 1});
    SingleStepCall low{reference.data, current.data};
    low.minInliers = 2;
    double h[9];
    float quad[8];
    EXPECT_EQ(low.run(h, quad, nullptr), 1);
    // A missing homography is refused even though quad is given. With no diagnostics either, the
    // return value is the only sign.
    EXPECT_EQ(low.run(nullptr, quad, nullptr), 0);
    // The bounds themselves are allowed.
    SingleStepCall bounds{reference.data, current.data};
    // The largest accepted values; 1025 features and 257 columns are refused in the table above.
    bounds.maxFeatures = 1024;
    bounds.columns = 256;
    VLMOpenCVPlanarDiagnostics d{};
    // The result is ignored on purpose. Such a fine grid may or may not lead to a fit; what
    // matters is that the arguments are not refused with code 1.
    bounds.run(h, quad, &d);
    EXPECT_NE(d.failure_code, 1);
}

TEST(PlanarSingleStep, IsDeterministic) {
    const cv::Mat reference = randomTexture(kWidth, kHeight, 11);
    const cv::Mat current = warped(reference, similarity(0.97, -3.0, 2, -1));
    const SingleStepCall call{reference.data, current.data};
    double h1[9], h2[9];
    float q1[8], q2[8];
    ASSERT_EQ(call.run(h1, q1, nullptr), 1);
    ASSERT_EQ(call.run(h2, q2, nullptr), 1);
    // Compares bits, not values within a tolerance, so even a difference in the last digit between
    // the runs counts.
    EXPECT_EQ(std::memcmp(h1, h2, sizeof h1), 0);
    EXPECT_EQ(std::memcmp(q1, q2, sizeof q1), 0);
}

// ---- Reference-plane session -------------------------------------------------------------

struct SessionDeleter {
    // unique_ptr calls this only for a non-null pointer, which is why destroying null is tried by
    // a direct call in CreationRefusals.
    void operator()(VLMOpenCVReferencePlanarSession* s) const { vlm_opencv_reference_planar_destroy(s); }
};
using SessionPtr = std::unique_ptr<VLMOpenCVReferencePlanarSession, SessionDeleter>;

// The initializer is positional, so it has to follow the field order of the struct; two swapped
// numbers would often still compile. NullConfigurationIsTheDefaultsAndRunsRepeatExactly compares
// it with what a null configuration does.
VLMOpenCVReferencePlanarConfig defaults() {
    // The same values a null configuration selects.
    VLMOpenCVReferencePlanarConfig c{96, 8, 5, 5, 5, 3, 10, 1.75f, 3.5f, 6, 0.35f, 16.0f, 1, 5, 8.0f, 5, 0, 0,
                                     0.035f, 0.025f, 0, 0, 0, 0, 2.0f, 0.35f, 0.35f, 0.02f, 1, 1, 3, 0.75f, 1.5f, 0};
    return c;
}

// A clip of the texture carried along a smooth path of homographies; frame 0 is the reference.
Matrix pathAt(int frame, bool perspective = true) {
    const double t = frame;
    // At t = 0 this is the identity, so the reference is the start of the path. Each frame adds
    // 0.4% scale, half a degree and a shift of (1.2, -0.7). Frame 24 reaches scale 1.096, 12
    // degrees and (28.8, -16.8).
    Matrix h = similarity(1.0 + 0.004 * t, 0.5 * t, 1.2 * t, -0.7 * t);
    if (perspective) {
        // Also grows with t, so frame 0 stays the identity. h[8] remains 1.
        h[6] = 0.000004 * t;
        h[7] = -0.000003 * t;
    }
    return h;
}

// The two vectors hold entries for successful steps only, so after a failure an index no longer
// matches the frame number. last holds the diagnostics of the latest step.
struct SessionRun {
    std::vector<double> cornerErrors;
    std::vector<std::array<double, 9>> homographies;
    int failures = 0;
    VLMOpenCVReferencePlanarDiagnostics last{};
};

// Creates a session on a texture, feeds it the path frame by frame and measures each reported quad
// against the true one. The region (100, 70, 120, 100) appears both at creation and in cornerError
// and must stay the same in both.
SessionRun runSession(const VLMOpenCVReferencePlanarConfig* config, int frames, uint64_t seed = 7,
                      bool perspective = true) {
    const cv::Mat reference = randomTexture(kWidth, kHeight, seed);
    VLMOpenCVReferencePlanarDiagnostics d{};
    SessionPtr session(vlm_opencv_reference_planar_create(reference.data, kWidth, kHeight, config, &d, 100, 70, 120, 100));
    SessionRun run;
    // The returned run is empty with zero failures, so a caller has to check for results and not
    // rely on failures alone.
    if (!session) {
        ADD_FAILURE() << "creation failed with " << d.failure_code;
        return run;
    }
    std::vector<VLMOpenCVReferencePlanarFeature> features(200);
    // Starts at 1 because frame 0 is the reference the session was created from.
    for (int i = 1; i <= frames; ++i) {
        // Each frame is warped from the reference, not from the frame before, so interpolation
        // blur does not build up along the path.
        const cv::Mat current = warped(reference, pathAt(i, perspective));
        std::array<double, 9> h{};
        float quad[8];
        if (vlm_opencv_reference_planar_step(session.get(), current.data, i, h.data(), quad, &run.last,
                                             features.data(), static_cast<int>(features.size())) != 1) {
            // A failed step is counted and the session is kept, so the following frames show
            // whether it recovers.
            ++run.failures;
            continue;
        }
        run.cornerErrors.push_back(cornerError(pathAt(i, perspective), quad, 100, 70, 120, 100));
        run.homographies.push_back(h);
        // The active count is limited to the buffer size before it is used as a bound, so the loop
        // cannot read past the records.
        const int written = std::min(run.last.active_feature_count, static_cast<int>(features.size()));
        for (int k = 0; k < written; ++k) {
            // After a finished step the previous position equals the current one, as both are
            // ready for the next frame.
            EXPECT_EQ(features[static_cast<size_t>(k)].previous_x, features[static_cast<size_t>(k)].current_x);
            EXPECT_EQ(features[static_cast<size_t>(k)].is_active, 1);
        }
    }
    return run;
}

// Takes the vector by value, so sorting leaves the caller's order alone. An even count gives the
// upper middle value: with 24 errors it is v[12], the 13th smallest. Nothing to measure gives
// infinity, which fails any upper bound.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? INFINITY : v[v.size() / 2];
}

TEST(ReferencePlanarSession, FollowsAKnownPathWithEachRefinement) {
    VLMOpenCVReferencePlanarConfig ladder = defaults();
    ladder.enable_evidence_model_ladder = 1;
    // The five switches go on together, so this case shows that the refinements work in
    // combination, not each by itself.
    VLMOpenCVReferencePlanarConfig fine = defaults();
    fine.small_target_mode = 1;
    fine.enable_subpixel_lock = 1;
    fine.enable_edge_lock = 1;
    fine.enable_stable_texture_mask = 1;
    fine.enable_r32a_lifecycle_protection = 1;
    VLMOpenCVReferencePlanarConfig plain = defaults();
    plain.enable_direct_alignment = 0;
    // The ladder settles on the simplest model that explains the motion, so it is given a path
    // without perspective.
    const struct {
        const char* name;
        const VLMOpenCVReferencePlanarConfig* config;
        bool perspective;
    } cases[] = {{"defaults", nullptr, true},
                 {"no direct alignment", &plain, true},
                 {"ladder", &ladder, false},
                 {"fine path", &fine, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionRun run = runSession(c.config, 24, 7, c.perspective);
        EXPECT_EQ(run.failures, 0);
        // Must stop the test here: max_element on an empty vector returns end(), which may not be
        // dereferenced.
        ASSERT_FALSE(run.cornerErrors.empty());
        // The median holds typical frames to half a pixel. The maximum below tolerates a worse
        // frame now and then, but not a lost target.
        EXPECT_LT(median(run.cornerErrors), 0.5);
        EXPECT_LT(*std::max_element(run.cornerErrors.begin(), run.cornerErrors.end()), 2.0);
        EXPECT_EQ(run.last.success, 1);
        // Creation already counts one keyframe, so a smaller number would mean that it was lost.
        EXPECT_GE(run.last.keyframe_count, 1);
    }
}

// One comparison covers two claims: the results can only match bit for bit if null selects the
// values in defaults() and if two sessions fed the same frames compute the same thing.
TEST(ReferencePlanarSession, NullConfigurationIsTheDefaultsAndRunsRepeatExactly) {
    const VLMOpenCVReferencePlanarConfig explicitDefaults = defaults();
    const SessionRun a = runSession(nullptr, 8, 3);
    const SessionRun b = runSession(&explicitDefaults, 8, 3);
    // Equal sizes are asserted first because the loop indexes both vectors by the length of the
    // first.
    ASSERT_EQ(a.homographies.size(), b.homographies.size());
    for (size_t i = 0; i < a.homographies.size(); ++i) {
        EXPECT_EQ(std::memcmp(a.homographies[i].data(), b.homographies[i].data(), sizeof(double) * 9), 0) << i;
    }
}

TEST(ReferencePlanarSession, CreationRefusals) {
    const cv::Mat reference = randomTexture(kWidth, kHeight);
    const cv::Mat flat(kHeight, kWidth, CV_8UC1, cv::Scalar(90));
    // The first two rows sit on either side of the limit: 200 + 120 = 320 just fits the frame, 201
    // + 120 = 321 does not. A feature count of -1 means that the number found is not checked.
    const struct {
        const char* name;
        const uint8_t* image;
        double x, y, w, h;
        int code;
        int features;
    } cases[] = {
        {"touching the right edge", reference.data, 200, 20, 120, 100, 0, -1},
        {"one pixel past it", reference.data, 201, 20, 120, 100, 1, 0},
        {"narrower than 8", reference.data, 10, 10, 7.9, 100, 1, 0},
        {"negative origin", reference.data, -1, 10, 50, 50, 1, 0},
        {"flat region", flat.data, 10, 10, 100, 100, 2, 0},
        {"no picture", nullptr, 10, 10, 100, 100, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VLMOpenCVReferencePlanarDiagnostics d{};
        SessionPtr session(vlm_opencv_reference_planar_create(c.image, kWidth, kHeight, nullptr, &d, c.x, c.y, c.w, c.h));
        // A session exists exactly when the code is 0, so callers can test either one.
        EXPECT_EQ(session != nullptr, c.code == 0);
        EXPECT_EQ(d.failure_code, c.code);
        EXPECT_EQ(d.success, c.code == 0 ? 1 : 0);
        if (c.features >= 0) {
            EXPECT_EQ(d.feature_count, c.features);
        }
        // The reference itself becomes the first keyframe. Texture support and edge anchors stay
        // at zero with the null configuration; ClampsAndCapsTheConfiguration turns the texture
        // mask on and sees both above zero.
        if (c.code == 0) {
            EXPECT_EQ(d.keyframe_count, 1);
            EXPECT_EQ(d.stable_texture_support, 0.0f);
            EXPECT_EQ(d.edge_anchor_count, 0);
        }
    }
    // Destroying null must do nothing. The smart pointer never makes this call, so it is made
    // here.
    vlm_opencv_reference_planar_destroy(nullptr);
}

TEST(ReferencePlanarSession, RefusesEveryRealSettingThatIsNotFinite) {
    const cv::Mat reference = randomTexture(kWidth, kHeight);
    // The fine path with the edge lock and the texture mask reads every setting (a NaN edge search
    // radius used to scan forever in the first step).
    VLMOpenCVReferencePlanarConfig fine = defaults();
    fine.small_target_mode = 1;
    fine.enable_subpixel_lock = 1;
    fine.enable_edge_lock = 1;
    fine.enable_stable_texture_mask = 1;
    fine.enable_evidence_model_ladder = 1;
    fine.enable_r32a_lifecycle_protection = 1;
    // Pointers to members let one loop set each field in turn. A new real setting has to be added
    // here by hand to be covered.
    const struct {
        const char* name;
        float VLMOpenCVReferencePlanarConfig::*field;
    } settings[] = {
        {"forward_backward_threshold", &VLMOpenCVReferencePlanarConfig::forward_backward_threshold},
        {"ransac_threshold", &VLMOpenCVReferencePlanarConfig::ransac_threshold},
        {"min_spatial_coverage", &VLMOpenCVReferencePlanarConfig::min_spatial_coverage},
        {"min_projected_area", &VLMOpenCVReferencePlanarConfig::min_projected_area},
        {"direct_alignment_huber", &VLMOpenCVReferencePlanarConfig::direct_alignment_huber},
        {"model_complexity_penalty", &VLMOpenCVReferencePlanarConfig::model_complexity_penalty},
        {"model_switch_hysteresis", &VLMOpenCVReferencePlanarConfig::model_switch_hysteresis},
        {"edge_search_radius", &VLMOpenCVReferencePlanarConfig::edge_search_radius},
        {"edge_weight", &VLMOpenCVReferencePlanarConfig::edge_weight},
        {"gradient_weight", &VLMOpenCVReferencePlanarConfig::gradient_weight},
        {"parameter_regularization", &VLMOpenCVReferencePlanarConfig::parameter_regularization},
        {"replenish_cycle_error_threshold", &VLMOpenCVReferencePlanarConfig::replenish_cycle_error_threshold},
        {"replenish_temporal_error_threshold", &VLMOpenCVReferencePlanarConfig::replenish_temporal_error_threshold},
    };
    for (const auto& setting : settings) {
        for (const float bad : {NAN, INFINITY, -INFINITY}) {
            SCOPED_TRACE(std::string(setting.name) + " = " + std::to_string(bad));
            // Copied afresh each time, so only one setting is bad in any attempt.
            VLMOpenCVReferencePlanarConfig config = fine;
            config.*setting.field = bad;
            VLMOpenCVReferencePlanarDiagnostics d{};
            SessionPtr session(
                vlm_opencv_reference_planar_create(reference.data, kWidth, kHeight, &config, &d, 100, 70, 120, 100));
            // Not an assertion that stops the test, so the remaining settings are still tried
            // after a failure.
            EXPECT_FALSE(session);
            EXPECT_EQ(d.failure_code, 1);
            EXPECT_EQ(d.success, 0);
            // Entered only if the bad setting was accepted after all.
            if (session) {
                // What the step does with it: it must still end, and write nothing on failure.
                const cv::Mat current = warped(reference, pathAt(1));
                double h[9];
                float quad[8];
                vlm_opencv_reference_planar_step(session.get(), current.data, 1, h, quad, &d, nullptr, 0);
            }
        }
    }
    // The same configuration with finite settings follows the target.
    const SessionRun run = runSession(&fine, 3);
    // Shows that the refusals above came from the bad value and not from this combination of
    // switches.
    EXPECT_EQ(run.failures, 0);
}

TEST(ReferencePlanarSession, ClampsAndCapsTheConfiguration) {
    const cv::Mat reference = randomTexture(kWidth, kHeight);
    VLMOpenCVReferencePlanarConfig small = defaults();
    small.max_features = 2;  // used as 4
    small.grid_rows = 0;     // used as 1
    // Four features can give at most four inliers, so the minimum is lowered to match.
    small.min_inliers = 4;
    VLMOpenCVReferencePlanarDiagnostics d{};
    SessionPtr session(vlm_opencv_reference_planar_create(reference.data, kWidth, kHeight, &small, &d, 40, 40, 200, 150));
    ASSERT_TRUE(session);
    EXPECT_EQ(d.feature_count, 4);

    // Absurd maxima are capped instead of reserving memory for them.
    VLMOpenCVReferencePlanarConfig huge = defaults();
    huge.max_features = INT_MAX;
    huge.max_keyframes = INT_MAX;
    huge.enable_stable_texture_mask = 1;
    huge.enable_direct_alignment = 0;  // keyframes are still made, without aligning on each of them
    // The new session is created before reset() destroys the old one, so both exist for a moment.
    // d now describes the new one.
    session.reset(vlm_opencv_reference_planar_create(reference.data, kWidth, kHeight, &huge, &d, 40, 40, 200, 150));
    ASSERT_TRUE(session);
    // An upper bound and not an equality, because the region may offer fewer corners than the cap
    // allows.
    EXPECT_LE(d.feature_count, VLM_REFERENCE_PLANAR_MAX_FEATURES);
    EXPECT_GT(d.stable_texture_support, 0.0f);
    EXPECT_GT(d.edge_anchor_count, 0);
    EXPECT_LE(d.edge_anchor_count, 64);
    // A grid of absurd size ends in bounded time (its cells are too small to hold corners).
    VLMOpenCVReferencePlanarConfig grid = defaults();
    grid.grid_rows = INT_MAX;
    grid.grid_cols = INT_MAX;
    VLMOpenCVReferencePlanarDiagnostics gridDiagnostics{};
    SessionPtr gridSession(
        vlm_opencv_reference_planar_create(reference.data, kWidth, kHeight, &grid, &gridDiagnostics, 40, 40, 200, 150));
    // Both endings are fine: a session, or code 2 as for a flat region. Code 1 is not, since an
    // oversized grid is not a bad argument here, unlike in the single step, which refuses INT_MAX
    // rows.
    EXPECT_TRUE(gridSession || gridDiagnostics.failure_code == 2);

    // Runs on the session with the huge limits. The zoom compounds to about 1.2 by the last frame
    // (1.004 to the power 45).
    for (int i = 1; i <= 45; ++i) {
        // Every frame zooms enough to ask for a keyframe.
        const cv::Mat current = warped(reference, similarity(std::pow(1.004, i), 0, 0, 0));
        double h[9];
        float quad[8];
        // The return value is not checked; the loop is only about the keyframe count in d.
        vlm_opencv_reference_planar_step(session.get(), current.data, i * 30, h, quad, &d, nullptr, 0);
        EXPECT_LE(d.keyframe_count, VLM_REFERENCE_PLANAR_MAX_KEYFRAMES);
    }
    // The loop shows that the cap is not passed, this line that it is reached. If the cap is
    // raised, the loop may need more frames.
    EXPECT_EQ(d.keyframe_count, VLM_REFERENCE_PLANAR_MAX_KEYFRAMES);
}

TEST(ReferencePlanarSession, StepRefusalsLeaveOutputsAlone) {
    const cv::Mat reference = randomTexture(kWidth, kHeight);
    VLMOpenCVReferencePlanarDiagnostics d{};
    SessionPtr session(vlm_opencv_reference_planar_create(reference.data, kWidth, kHeight, nullptr, &d, 100, 70, 120, 100));
    ASSERT_TRUE(session);
    double h[9];
    float quad[8];
    std::fill(h, h + 9, 7.0);
    std::fill(quad, quad + 8, 7.0f);
    // A null feature buffer with room for 5 contradicts itself and is refused. Null with 0, as in
    // the other calls, means that no features are wanted.
    EXPECT_EQ(vlm_opencv_reference_planar_step(session.get(), reference.data, 1, h, quad, &d, nullptr, 5), 0);
    EXPECT_EQ(d.failure_code, 1);
    EXPECT_EQ(vlm_opencv_reference_planar_step(session.get(), nullptr, 1, h, quad, &d, nullptr, 0), 0);
    EXPECT_EQ(vlm_opencv_reference_planar_step(nullptr, reference.data, 1, h, quad, &d, nullptr, 0), 0);
    EXPECT_TRUE(std::all_of(h, h + 9, [](double v) { return v == 7.0; }));

    // A frame with nothing of the target left fails without touching the outputs.
    const cv::Mat blank(kHeight, kWidth, CV_8UC1, cv::Scalar(128));
    EXPECT_EQ(vlm_opencv_reference_planar_step(session.get(), blank.data, 1, h, quad, &d, nullptr, 0), 0);
    // Only failure is required; which code a lost target gives is left open.
    EXPECT_NE(d.failure_code, 0);
    // Checked last, so it covers the refused calls as well as the blank frame.
    EXPECT_TRUE(std::all_of(quad, quad + 8, [](float v) { return v == 7.0f; }));
}

}  // namespace
