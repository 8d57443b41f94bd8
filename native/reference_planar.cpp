// The reference-plane session: follows one planar region of a reference frame through later frames
// with feature tracks, a robust homography, an optional motion-model ladder, direct alignment, edge
// refinement and keyframes. Detection and flow go through libvelmoratrack's exports.
#include "native/bridge_support.h"
#include "native/planar_alignment.h"
#include "native/planar_geometry.h"
#include "native/vlm_native.h"
#include "trackcore/velmoratrack.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace velmora::native_bridge::planar;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kInfinityF = std::numeric_limits<float>::infinity();
// Upper bound on the anchors kept per session. They are taken strongest first, so raising it adds
// weaker anchors and more work for each edge measurement.
constexpr int kMaxEdgeAnchors = 64;

// Codes placed in the session diagnostics, where 0 means success. The value 4 is not used, and the
// numbers differ from those of the single step, so they must be read with this list.
enum Failure : int32_t {
    kInvalidInput = 1,
    kTooFewFeatures = 2,
    kTooFewCorrespondences = 3,
    kTooFewInliers = 5,
    kPoorCoverage = 6,
    kHighReprojectionError = 7,
    kInvalidGeometry = 8,
    kAlignmentDiverged = 9,
    kBackendUnavailable = 10,
};

// One followed feature. The reference position is set when the track is made and stays fixed,
// while previous and current move with the frames.
struct Track {
    int64_t id = 0;
    Point reference;
    // Where the next flow starts. It must be a position in the image held as the session's
    // previous frame.
    Point previous;
    Point current;
    float forwardBackwardError = kInfinityF;
    float trackingError = 0.0f;
    float quality = 1.0f;
    int32_t age = 0;
    // Set to 1 for features found at creation and 0 for those added later, whose reference
    // position was computed through an inverse homography instead of being detected.
    uint8_t original = 0;
};

// A stored frame with the homography that maps the reference plane into it. The inverse of that
// homography leads from the keyframe back to the reference, which lets a later frame be aligned
// against the keyframe instead.
struct Keyframe {
    int id = 0;
    std::vector<uint8_t> image;
    Homography homography = kIdentity;
    Quad quad;
};

// Used when the caller passes no configuration. The struct is zeroed first, so a field not set
// below is 0. With these values the ladder and the small-target stages are off, and each step
// refines a full homography.
VLMOpenCVReferencePlanarConfig defaultConfig() {
    VLMOpenCVReferencePlanarConfig c{};
    c.max_features = 96;
    c.max_features_per_cell = 8;
    c.grid_rows = 5;
    c.grid_cols = 5;
    c.flow_window_radius = 5;
    c.pyramid_levels = 3;
    c.flow_iterations = 10;
    c.forward_backward_threshold = 1.75f;
    c.ransac_threshold = 3.5f;
    c.min_inliers = 6;
    c.min_spatial_coverage = 0.35f;
    c.min_projected_area = 16.0f;
    c.enable_direct_alignment = 1;
    c.direct_alignment_iterations = 5;
    c.direct_alignment_huber = 8.0f;
    c.max_keyframes = 5;
    c.enable_evidence_model_ladder = 0;
    c.enable_small_target_texture_coverage = 0;
    c.model_complexity_penalty = 0.035f;
    c.model_switch_hysteresis = 0.025f;
    c.small_target_mode = 0;
    c.enable_subpixel_lock = 0;
    c.enable_edge_lock = 0;
    c.enable_stable_texture_mask = 0;
    c.edge_search_radius = 2.0f;
    c.edge_weight = 0.35f;
    c.gradient_weight = 0.35f;
    c.parameter_regularization = 0.02f;
    c.enable_feature_replenishment = 1;
    c.enable_keyframe_creation = 1;
    c.max_motion_model = 3;
    c.replenish_cycle_error_threshold = 0.75f;
    c.replenish_temporal_error_threshold = 1.5f;
    c.enable_r32a_lifecycle_protection = 0;
    return c;
}

// Starts from failure, so a path that sets nothing more is not taken for a success. Infinite
// errors mean that nothing was measured, and the gain starts at its neutral value of 1.
void resetDiagnostics(VLMOpenCVReferencePlanarDiagnostics& d) {
    d = VLMOpenCVReferencePlanarDiagnostics{};
    d.photometric_error = kInfinityF;
    d.photometric_gain = 1.0f;
    d.failure_code = kInvalidInput;
    d.motion_model = 3;
    d.model_score = kInfinityF;
}

float narrow(double v) { return static_cast<float>(v); }

// Falls in a straight line from 1 at zero error to 0 at the threshold. An error of 0.35 against
// 1.75 gives 0.8, and an error above the threshold is held at 0. The floor on the threshold
// prevents a division by zero.
double trackQuality(double error, double threshold) {
    return std::min(std::max(1.0 - error / std::max(threshold, 0.001), 0.0), 1.0);
}

}  // namespace

// State carried from frame to frame. The homography, quad and area describe the last successful
// step, while the previous image also advances on most failed ones. Nothing here is locked, so
// calls on one session must come one at a time.
struct VLMOpenCVReferencePlanarSession {
    int width = 0;
    int height = 0;
    Region roi;
    VLMOpenCVReferencePlanarConfig config{};
    // An owned copy, so the caller may release its reference buffer as soon as creation returns.
    std::vector<uint8_t> reference;
    // The image that the tracks' previous positions belong to. The two have to be updated
    // together, or the flow would start from points of a different frame.
    std::vector<uint8_t> previous;
    std::vector<Track> tracks;
    std::vector<Keyframe> keyframes;
    Quad referenceQuad;
    Homography currentHomography = kIdentity;
    Quad currentQuad;
    // Area of currentQuad, against which the next frame's change in size is judged.
    double lastArea = 0.0;
    int64_t nextTrackId = 1;
    int currentModel = 3;
    // The model waiting to replace currentModel, or -1 when there is none. It is cleared on a
    // switch and when the current model holds its place.
    int pendingModel = -1;
    int pendingCount = 0;
    // One byte per pixel of the reference image, 255 where the texture is strong enough. It stays
    // empty unless the texture mask or the edge lock is enabled.
    TextureMask mask;
    std::vector<EdgeAnchor> anchors;
    double textureSupport = 0.0;

    GrayView referenceView() const { return {reference.data(), width, height}; }
    GrayView previousView() const { return {previous.data(), width, height}; }
    double referenceArea() const { return std::max(quadArea(referenceQuad), 1.0); }
    PlausibilityReference plausibility() const { return {currentQuad, lastArea, quadArea(referenceQuad)}; }
    // The upper limits are strict and one pixel short of the size. In a 640-wide frame x stays
    // below 639, so the pixel to the right of floor(x) still exists. A NaN coordinate fails as
    // well.
    bool inFrame(const Point& p) const { return p.x >= 0.0 && p.x < width - 1 && p.y >= 0.0 && p.y < height - 1; }
};

namespace {

using Session = VLMOpenCVReferencePlanarSession;

// Corners of a rectangle cell by cell until the target count is held.
std::vector<Point> detectGridFeatures(const uint8_t* image, int width, int height,
                                      const VLMOpenCVReferencePlanarConfig& config, const Region& rect) {
    // At least four even for a smaller setting, since a homography needs four points.
    const int target = std::max(config.max_features, 4);
    int rows = std::max(config.grid_rows, 1);
    int columns = std::max(config.grid_cols, 1);
    double spacing = 4.0;
    if (config.small_target_mode != 0) {
        // Small targets get 3 or 4 rows and 3 to 5 columns whatever the configuration asks for,
        // and a closer spacing. A 5 by 5 setting becomes 4 rows by 5 columns, and 1 by 1 becomes 3
        // by 3.
        rows = config.grid_rows < 4 ? 3 : 4;
        columns = std::clamp(config.grid_cols, 3, 5);
        spacing = 3.0;
    }
    const double limit = spacing * spacing;
    std::vector<Point> held;
    held.reserve(static_cast<size_t>(target));
    std::vector<VLMOpenCVPoint> found;
    const double cellWidth = rect.width / columns;
    const double cellHeight = rect.height / rows;
    for (int i = 0; i < rows && static_cast<int>(held.size()) < target; ++i) {
        for (int j = 0; j < columns && static_cast<int>(held.size()) < target; ++j) {
            const double x0 = rect.x + cellWidth * j;
            const double y0 = rect.y + cellHeight * i;
            // The last cell takes what is left up to the rectangle's edge, so rounding in the cell
            // size does not leave a strip uncovered.
            const double w = j == columns - 1 ? rect.x + rect.width - x0 : cellWidth;
            const double h = i == rows - 1 ? rect.y + rect.height - y0 : cellHeight;
            // Limits a single cell's share, so that one richly textured cell cannot use up the
            // target before the others have been searched.
            const int request = std::min(target - static_cast<int>(held.size()), std::max(config.max_features_per_cell, 1));
            found.assign(static_cast<size_t>(request), VLMOpenCVPoint{});
            const int n = vlm_opencv_detect_features(image, width, height, request, found.data(), x0, y0, w, h, 4.0);
            for (int k = 0; k < n && static_cast<int>(held.size()) < target; ++k) {
                const Point p{found[static_cast<size_t>(k)].x, found[static_cast<size_t>(k)].y};
                // Compares with points from all cells so far, because corners on either side of a
                // cell border can lie close together although each cell was searched on its own.
                const bool close = std::any_of(held.begin(), held.end(), [&](const Point& q) {
                    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) < limit;
                });
                if (!close) held.push_back(p);
            }
        }
    }
    return held;
}

// Half-open pixel range: x0 and y0 are visited, x1 and y1 are not.
struct VisitRange {
    int x0, x1, y0, y1;
};

// Keeps the scans away from the image border, as they read the neighbours on all sides. For a
// region covering a 640-wide image the range is 2 to 637, so the last x visited is 636. A region
// too close to the border can give an empty range.
VisitRange interiorRange(const Region& roi, int width, int height) {
    return {static_cast<int>(std::max(std::ceil(roi.x), 2.0)),
            static_cast<int>(std::min(std::floor(roi.x + roi.width), static_cast<double>(width - 3))),
            static_cast<int>(std::max(std::ceil(roi.y), 2.0)),
            static_cast<int>(std::min(std::floor(roi.y + roi.height), static_cast<double>(height - 3)))};
}

// Marks the reference pixels that pass three tests, on brightness, gradient and local variance,
// and records their share of the visited pixels as textureSupport. It needs the reference image,
// the size and the region to be set.
void buildTextureMask(Session& s) {
    s.mask.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
    s.textureSupport = 0.0;
    const GrayView image = s.referenceView();
    const VisitRange range = interiorRange(s.roi, s.width, s.height);
    int64_t visited = 0;
    int64_t textured = 0;
    for (int y = range.y0; y < range.y1; ++y) {
        for (int x = range.x0; x < range.x1; ++x) {
            ++visited;
            const double p = image.at(x, y);
            // Leaves out the ends of the brightness scale, where clipping can hide real change.
            // Values from 6 to 249 go on to the next test.
            if (p < 6.0 || p > 249.0) continue;
            const double gx = image.at(x + 1, y) - image.at(x - 1, y);
            const double gy = image.at(x, y + 1) - image.at(x, y - 1);
            // The differences span two pixels and are not halved. Differences of 6 and 6 give
            // about 8.5 and pass, while 5 and 5 give about 7.1 and fail.
            if (std::sqrt(gx * gx + gy * gy) < 8.0) continue;
            double sum = 0.0, squares = 0.0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const double v = image.at(x + dx, y + dy);
                    sum += v;
                    squares += v * v;
                }
            }
            const double mean = sum / 9.0;
            // Variance over the 3 by 3 block, held at 0 since rounding can make the subtraction
            // slightly negative. Columns of 100, 100 and 108 give about 14.2 and pass; 100, 100
            // and 106 give 8 and fail.
            if (std::max(squares / 9.0 - mean * mean, 0.0) < 10.0) continue;
            s.mask[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] = 255;
            ++textured;
        }
    }
    // An empty range has no pixels to divide by, so its support is 0.
    s.textureSupport = visited > 0 ? static_cast<double>(textured) / static_cast<double>(visited) : 0.0;
}

// Picks the strongest gradient points of the reference as edge anchors. The mask must have been
// built before, because it filters the candidates. The function appends to s.anchors without
// clearing it, so it is meant to run once per session.
void buildEdgeAnchors(Session& s) {
    const GrayView image = s.referenceView();
    const VisitRange range = interiorRange(s.roi, s.width, s.height);
    std::vector<EdgeAnchor> candidates;
    // Visits every second pixel in both directions, which cuts the candidates to sort to about a
    // quarter.
    for (int y = range.y0; y < range.y1; y += 2) {
        for (int x = range.x0; x < range.x1; x += 2) {
            // With no mask all pixels are allowed. The index test guards against a mask smaller
            // than the image.
            if (!s.mask.empty()) {
                const size_t index = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
                if (index >= s.mask.size() || s.mask[index] == 0) continue;
            }
            const double gx = image.at(x + 1, y) - image.at(x - 1, y);
            const double gy = image.at(x, y + 1) - image.at(x, y - 1);
            // Half the two-pixel difference, so the strength is a change per pixel. A horizontal
            // difference of 20 with no vertical one gives exactly 10 and is kept.
            const double strength = 0.5 * std::sqrt(gx * gx + gy * gy);
            if (!std::isfinite(strength) || strength < 10.0) continue;
            const double divisor = std::max(strength, 0.000001);
            candidates.push_back({static_cast<double>(x), static_cast<double>(y), gx / divisor, gy / divisor, strength});
        }
    }
    // Stable, so anchors of equal strength keep their scan order and every run picks the same ones.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const EdgeAnchor& a, const EdgeAnchor& b) { return a.strength > b.strength; });
    // Greedy choice, strongest first: a weaker anchor less than 3 pixels from a kept one is
    // dropped. On the two-pixel scan grid this removes the direct and diagonal neighbours at 2 and
    // 2.8 pixels, while points 4 pixels apart can both stay.
    for (const EdgeAnchor& c : candidates) {
        if (static_cast<int>(s.anchors.size()) >= kMaxEdgeAnchors) break;
        const bool close = std::any_of(s.anchors.begin(), s.anchors.end(), [&](const EdgeAnchor& k) {
            return (c.x - k.x) * (c.x - k.x) + (c.y - k.y) * (c.y - k.y) < 9.0;
        });
        if (!close) s.anchors.push_back(c);
    }
}

// Every real-valued setting is finite. The bounds applied where a value is
// used (clamps, "at least") hold every finite value in range, but a NaN
// passes through them: an edge search radius of NaN never ends its scan.
bool finiteSettings(const VLMOpenCVReferencePlanarConfig& c) {
    // A new real-valued setting has to be added to this list, otherwise a NaN in it would get past
    // the check at creation.
    const float settings[] = {c.forward_backward_threshold,
                              c.ransac_threshold,
                              c.min_spatial_coverage,
                              c.min_projected_area,
                              c.direct_alignment_huber,
                              c.model_complexity_penalty,
                              c.model_switch_hysteresis,
                              c.edge_search_radius,
                              c.edge_weight,
                              c.gradient_weight,
                              c.parameter_regularization,
                              c.replenish_cycle_error_threshold,
                              c.replenish_temporal_error_threshold};
    return std::all_of(std::begin(settings), std::end(settings), [](float v) { return std::isfinite(v); });
}

// Works on a copy, so the caller's struct is not changed. The limits bound memory use and loop
// counts for the session's whole life. The keyframe count gets only an upper limit here; the step
// treats anything below 1 as 1.
VLMOpenCVReferencePlanarConfig sessionConfig(const VLMOpenCVReferencePlanarConfig* given) {
    VLMOpenCVReferencePlanarConfig c = given ? *given : defaultConfig();
    c.max_features = std::min(std::max(c.max_features, 4), VLM_REFERENCE_PLANAR_MAX_FEATURES);
    c.max_features_per_cell = std::max(c.max_features_per_cell, 1);
    c.grid_rows = std::min(std::max(c.grid_rows, 1), kMaxGridSide);
    c.grid_cols = std::min(std::max(c.grid_cols, 1), kMaxGridSide);
    c.max_keyframes = std::min(c.max_keyframes, VLM_REFERENCE_PLANAR_MAX_KEYFRAMES);
    return c;
}

// Checks the backend, then the input, then builds the session. On failure it returns null with a
// code in the diagnostics.
Session* createSession(const uint8_t* reference, int width, int height, const VLMOpenCVReferencePlanarConfig* config,
                       VLMOpenCVReferencePlanarDiagnostics& d, const Region& roi) {
    if (vlm_opencv_backend_available() != 1) {
        d.success = 0;
        d.failure_code = kBackendUnavailable;
        return nullptr;
    }
    const bool valid = reference != nullptr && width >= 32 && height >= 32 && std::isfinite(roi.x) &&
                       std::isfinite(roi.y) && roi.x >= 0.0 && roi.y >= 0.0 && std::isfinite(roi.width) &&
                       std::isfinite(roi.height) && roi.width >= 8.0 && roi.height >= 8.0 &&
                       roi.x + roi.width <= width && roi.y + roi.height <= height &&
                       (config == nullptr || finiteSettings(*config));
    if (!valid) {
        d.success = 0;
        d.failure_code = kInvalidInput;
        return nullptr;
    }
    // Held by a smart pointer until the end, so that the early return for too few features, or an
    // exception from an allocation, frees the half-built session.
    auto session = std::make_unique<Session>();
    Session& s = *session;
    s.width = width;
    s.height = height;
    s.roi = roi;
    s.config = sessionConfig(config);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    s.reference.assign(reference, reference + bytes);
    // The order matters: the anchors are filtered through the mask. Both scans read the copied
    // reference and the region set above.
    if (s.config.enable_stable_texture_mask != 0 || s.config.enable_edge_lock != 0) {
        buildTextureMask(s);
        buildEdgeAnchors(s);
    }
    // The first step therefore computes its flow from the reference image itself, where the tracks
    // also start.
    s.previous = s.reference;
    s.referenceQuad = regionQuad(roi);
    const std::vector<Point> features = detectGridFeatures(s.reference.data(), width, height, s.config, roi);
    // Set before the test below, so a caller refused for too few features can see how many were
    // found.
    d.feature_count = static_cast<int32_t>(features.size());
    if (static_cast<int>(features.size()) < std::max(s.config.min_inliers, 4)) {
        d.success = 0;
        d.failure_code = kTooFewFeatures;
        return nullptr;
    }
    s.tracks.reserve(static_cast<size_t>(s.config.max_features));
    for (const Point& p : features) {
        Track t;
        t.id = s.nextTrackId++;
        t.reference = t.previous = t.current = p;
        t.forwardBackwardError = kInfinityF;
        t.trackingError = 0.0f;
        t.quality = 1.0f;
        t.age = 0;
        t.original = 1;
        s.tracks.push_back(t);
    }
    // Keyframe 0 is the reference itself, with the identity homography. It counts towards the
    // keyframe limit, and the step passes over it when re-anchoring because the direct alignment
    // already works against the reference.
    s.keyframes.push_back({0, s.reference, kIdentity, s.referenceQuad});
    s.currentHomography = kIdentity;
    s.currentQuad = s.referenceQuad;
    s.lastArea = quadArea(s.referenceQuad);
    if (s.config.enable_evidence_model_ladder != 0) {
        // The ladder starts at model 1, or at 0 when nothing higher is allowed, and climbs only on
        // evidence. Without the ladder the model is the full homography.
        s.currentModel = s.config.max_motion_model > 0 ? 1 : 0;
    } else {
        s.currentModel = 3;
    }
    s.pendingModel = -1;
    s.pendingCount = 0;
    d.success = 1;
    d.failure_code = 0;
    d.active_feature_count = static_cast<int32_t>(s.tracks.size());
    d.keyframe_count = 1;
    d.stable_texture_support = narrow(s.textureSupport);
    d.edge_anchor_count = static_cast<int32_t>(s.anchors.size());
    // Ownership passes to the caller here; the destroy function is what frees it.
    return session.release();
}

// ---- Robust homography over the frame's correspondences ------------------------------------

struct RobustFit {
    Homography homography{};
    // The pairs within the threshold of the best sampled homography, which are the ones the refit
    // was solved from.
    std::vector<Correspondence> inliers;
    double reprojectionError = kInfinity;
    double coverage = 0.0;
    bool valid = false;
};

// Maps the region's corners, then tests the outline by itself and against the last accepted quad.
// The order of the tests matters, since q holds usable corners only after mapQuad has succeeded.
bool regionUsable(const Homography& h, const Quad& regionCorners, const Session& s, double referenceArea) {
    Quad q;
    return mapQuad(h, regionCorners, q) && quadValid(q, s.width, s.height, s.config.min_projected_area) &&
           quadPlausible(q, s.currentQuad, s.width, s.height, s.lastArea, referenceArea);
}

// Samples four pairs at a time, keeps the usable homography with the most inliers and refits it
// over them. Unlike the single step, it looks at where the region lands before a sample may
// compete. On failure the result has no inliers, which the step reads as too few.
RobustFit robustHomography(const std::vector<Correspondence>& pairs, const Session& s) {
    RobustFit empty;
    const int n = static_cast<int>(pairs.size());
    if (n < 4) return empty;
    const VLMOpenCVReferencePlanarConfig& c = s.config;
    const Quad corners = regionQuad(s.roi);
    const double referenceArea = std::max(quadArea(corners), 1.0);
    const double threshold = std::max(static_cast<double>(c.ransac_threshold), 0.5);
    // Eight draws per pair, counting at least eight pairs: 6 pairs give 64 iterations, 10 give 80,
    // and 45 or more give the limit of 360.
    const int iterations = std::min(8 * std::max(n, 8), 360);
    // The sampling loop draws until it holds four distinct reference positions, so it would not
    // end without this test.
    if (!hasFourDistinctReferencePoints(pairs)) return empty;
    // Seeded afresh for each call, so the samples depend on this frame's pairs and not on how many
    // frames came before.
    Lcg random{0xA341316Cu};
    bool found = false;
    Homography best{};
    InlierScore bestScore;
    std::vector<Correspondence> sample(4);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        int held = 0;
        while (held < 4) {
            const Correspondence& pick = pairs[random.next() % static_cast<uint32_t>(n)];
            // Looks only at the first held entries; the rest of the reused vector still holds
            // pairs from an earlier iteration.
            const bool repeated = std::any_of(sample.begin(), sample.begin() + held, [&](const Correspondence& k) {
                return k.reference.x == pick.reference.x && k.reference.y == pick.reference.y;
            });
            if (!repeated) sample[static_cast<size_t>(held++)] = pick;
        }
        if (degenerateSample(sample[0].reference, sample[1].reference, sample[2].reference, sample[3].reference)) continue;
        Homography h;
        if (!solveHomographyNormalized(sample, h)) continue;
        // Filtered before scoring, so a homography that fits many pairs but folds or throws the
        // region away cannot push out a usable one.
        if (!regionUsable(h, corners, s, referenceArea)) continue;
        const InlierScore score = scoreInliers(h, pairs, threshold);
        // The first usable candidate is taken whatever bestScore starts with. After that more
        // inliers win, and the smaller error sum breaks ties.
        if (!found || score.inliers > bestScore.inliers ||
            (score.inliers == bestScore.inliers && score.errorSum < bestScore.errorSum)) {
            found = true;
            best = h;
            bestScore = score;
        }
    }
    if (!found || bestScore.inliers < std::max(c.min_inliers, 4)) return empty;
    RobustFit fit;
    scoreInliers(best, pairs, threshold, &fit.inliers);
    Homography refit;
    if (!solveHomographyNormalized(fit.inliers, refit)) return empty;
    const InlierScore refitScore = scoreInliers(refit, pairs, threshold);
    fit.reprojectionError = refitScore.inliers > 0 ? std::sqrt(refitScore.errorSum / refitScore.inliers) : kInfinity;
    Quad mapped;
    if (!mapQuad(refit, corners, mapped) || !quadValid(mapped, s.width, s.height, c.min_projected_area)) return empty;
    fit.homography = refit;
    // The refit can fit the pairs well and still move the region too far from the last quad. The
    // sampled homography then takes its place, as it was held to that test before it was scored.
    if (!quadPlausible(mapped, s.currentQuad, s.width, s.height, s.lastArea, referenceArea)) {
        if (!regionUsable(best, corners, s, referenceArea)) return empty;
        fit.homography = best;
    }
    // Measured over the inliers only, so outliers scattered across the region cannot make the
    // support look wider than it is.
    fit.coverage = spatialCoverage(fit.inliers, s.roi);
    fit.valid = fit.coverage >= c.min_spatial_coverage && static_cast<int>(fit.inliers.size()) >= std::max(c.min_inliers, 4);
    return fit;
}

// ---- Motion-model ladder ------------------------------------------------------------------

struct ModelCandidate {
    Homography homography{};
    int model = 0;
    double reprojectionError = kInfinity;
    double coverage = 0.0;
    // Lower is better. It starts at infinity, so an unscored candidate cannot beat a scored one.
    double score = kInfinity;
    int inliers = 0;
    bool valid = false;
};

// Cost of each model, indexed by its number: translation, similarity, affine, homography. With a
// penalty of 0.035 the homography pays 8 * 0.035 * 0.125 = 0.035 on its score, and the similarity
// 0.00875.
constexpr double kComplexity[4] = {0.0, 2.0, 5.0, 8.0};

// The least-squares translation is the mean displacement: shifts of 2 and 4 pixels give 3. It uses
// all the pairs, outliers included.
std::optional<Homography> fitTranslation(const std::vector<Correspondence>& pairs) {
    if (pairs.empty()) return std::nullopt;
    double tx = 0.0, ty = 0.0;
    for (const Correspondence& c : pairs) {
        tx += c.current.x - c.reference.x;
        ty += c.current.y - c.reference.y;
    }
    tx /= static_cast<double>(pairs.size());
    ty /= static_cast<double>(pairs.size());
    const Homography h{1, 0, tx, 0, 1, ty, 0, 0, 1};
    if (!allFinite(h)) return std::nullopt;
    return h;
}

// Closed-form least squares about the two centroids. Here a and b are the scale times the cosine
// and sine of the rotation. If the current points are the reference points enlarged twice, an is 2
// * sum and bn is 0, so a = 2 and b = 0.
std::optional<Homography> fitSimilarity(const std::vector<Correspondence>& pairs) {
    if (pairs.size() < 2) return std::nullopt;
    double mx = 0.0, my = 0.0, ux = 0.0, uy = 0.0;
    for (const Correspondence& c : pairs) {
        mx += c.reference.x;
        my += c.reference.y;
        ux += c.current.x;
        uy += c.current.y;
    }
    const double n = static_cast<double>(pairs.size());
    mx /= n;
    my /= n;
    ux /= n;
    uy /= n;
    double sum = 0.0, an = 0.0, bn = 0.0;
    for (const Correspondence& c : pairs) {
        const double e = c.reference.x - mx, f = c.reference.y - my;
        const double g0 = c.current.x - ux, g1 = c.current.y - uy;
        sum += e * e + f * f;
        an += e * g0 + f * g1;
        bn += e * g1 - f * g0;
    }
    // The spread of the reference points is the divisor below. When they all coincide it is zero,
    // and neither rotation nor scale can be determined.
    if (!std::isfinite(sum) || sum < 1e-8) return std::nullopt;
    const double a = an / sum;
    const double b = bn / sum;
    // The translation terms are chosen so that the reference centroid lands exactly on the current
    // centroid.
    const Homography h{a, -b, ux - a * mx + b * my, b, a, uy - b * mx - a * my, 0, 0, 1};
    if (!allFinite(h)) return std::nullopt;
    return h;
}

// Builds the normal equations for the six affine parameters, with two rows per pair, one for x and
// one for y, and solves them in place. Three pairs give the six equations needed.
std::optional<Homography> fitAffine(const std::vector<Correspondence>& pairs) {
    if (pairs.size() < 3) return std::nullopt;
    // Six rows of seven, stored row by row; the seventh column is the right-hand side.
    std::vector<double> normal(6 * 7, 0.0);
    for (const Correspondence& c : pairs) {
        const double x = c.reference.x, y = c.reference.y;
        const double rowU[7] = {x, y, 1, 0, 0, 0, c.current.x};
        const double rowV[7] = {0, 0, 0, x, y, 1, c.current.y};
        for (const double* row : {rowU, rowV}) {
            for (int r = 0; r < 6; ++r) {
                // A zero factor would add nothing, so the row is skipped. Half of each equation's
                // coefficients are zero by construction.
                if (row[r] == 0.0) continue;
                for (int k = 0; k < 7; ++k) normal[static_cast<size_t>(r * 7 + k)] += row[r] * row[k];
            }
        }
    }
    if (!solveGaussJordan(normal, 6)) return std::nullopt;
    Homography h{};
    // After the solve, the answer stands in the last column: h[2] comes from normal[2 * 7 + 6],
    // element 20.
    for (int i = 0; i < 6; ++i) h[static_cast<size_t>(i)] = normal[static_cast<size_t>(i * 7 + 6)];
    h[6] = 0.0;
    h[7] = 0.0;
    h[8] = 1.0;
    if (!allFinite(h)) return std::nullopt;
    return h;
}

// Tests and scores one model's homography. Each failed check returns early with valid still false
// and the score infinite, and the ladder then leaves the candidate out.
ModelCandidate evaluateCandidate(const Homography& h, int model, const std::vector<Correspondence>& pairs,
                                 const Session& s) {
    ModelCandidate candidate;
    candidate.homography = h;
    candidate.model = model;
    if (!allFinite(h) || pairs.empty()) return candidate;
    const Quad corners = regionQuad(s.roi);
    if (!regionUsable(h, corners, s, std::max(quadArea(corners), 1.0))) return candidate;
    const double t = std::max(static_cast<double>(s.config.ransac_threshold), 0.5);
    // Scored over all pairs with one common threshold, so that models fitted in different ways can
    // be compared directly.
    const InlierScore score = scoreInliers(h, pairs, t);
    candidate.inliers = score.inliers;
    if (score.inliers < std::max(s.config.min_inliers, 4)) return candidate;
    candidate.reprojectionError = std::sqrt(score.errorSum / score.inliers);
    // Taken over all pairs and not just this model's inliers, so within one frame it shifts the
    // scores of all models by the same amount.
    candidate.coverage = spatialCoverage(pairs, s.roi);
    // An error of 0.7 with threshold 3.5 gives 0.2. For a homography, 0.035 is added for
    // complexity, 0.03 for 18 inliers out of 20, and 0.03 for a coverage of 0.75, which makes
    // 0.295.
    candidate.score = candidate.reprojectionError / t +
                      kComplexity[model] * static_cast<double>(s.config.model_complexity_penalty) * 0.125 +
                      0.3 * (1.0 - static_cast<double>(score.inliers) / static_cast<double>(pairs.size())) +
                      0.12 * (1.0 - candidate.coverage);
    candidate.valid = std::isfinite(candidate.reprojectionError) && std::isfinite(candidate.score);
    return candidate;
}

// Chooses the motion model for this frame and remembers the choice in the session. A challenger
// has to win clearly and twice in a row before it replaces the current model, which stops the
// model from flickering between frames.
std::optional<ModelCandidate> runLadder(const std::vector<Correspondence>& pairs, const RobustFit& robust, Session& s) {
    std::vector<ModelCandidate> candidates;
    auto consider = [&](const std::optional<Homography>& h, int model) {
        if (!h) return;
        ModelCandidate c = evaluateCandidate(*h, model, pairs, s);
        if (c.valid) candidates.push_back(c);
    };
    const int top = s.config.max_motion_model;
    consider(fitTranslation(pairs), 0);
    if (top >= 1) consider(fitSimilarity(pairs), 1);
    if (top >= 2) consider(fitAffine(pairs), 2);
    // The homography is not fitted again here; the robust fit is entered as it stands, and only
    // when it has inliers.
    if (top >= 3 && !robust.inliers.empty()) consider(robust.homography, 3);
    // With no valid candidate the session's model and pending state stay as they are, and the step
    // keeps its own starting homography.
    if (candidates.empty()) return std::nullopt;
    const ModelCandidate* best = &candidates.front();
    for (const ModelCandidate& c : candidates) {
        // The comparison is strict and the candidates are in order of rising complexity, so the
        // simpler model wins a tie.
        if (c.score < best->score) best = &c;
    }
    const auto current = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const ModelCandidate& c) { return c.model == s.currentModel; });
    auto switchTo = [&](const ModelCandidate& c) {
        s.currentModel = c.model;
        s.pendingModel = -1;
        s.pendingCount = 0;
        return c;
    };
    // The current model has no valid candidate in this frame, so there is nothing to hold on to
    // and the switch happens at once.
    if (current == candidates.end()) return switchTo(*best);
    // With a hysteresis of 0.025, a current score of 0.300 against a best of 0.280 keeps the
    // current model. At 0.310 the best becomes a challenger. Keeping the current model also wipes
    // out any earlier challenger's win.
    if (best->model == s.currentModel || current->score <= best->score + s.config.model_switch_hysteresis) {
        s.pendingModel = -1;
        s.pendingCount = 0;
        return *current;
    }
    // The first win sets pendingCount to 1, so the same challenger winning on the next run of the
    // ladder is confirmed here and takes over.
    if (best->model == s.pendingModel) {
        const bool confirmed = s.pendingCount >= 1;
        ++s.pendingCount;
        if (confirmed) return switchTo(*best);
        return *current;
    }
    // A new challenger, or a different one from last time, starts its own count, and the current
    // model serves for this frame.
    s.pendingModel = best->model;
    s.pendingCount = 1;
    return *current;
}

// ---- Track lifecycle ----------------------------------------------------------------------

struct FlowResult {
    // The three arrays run parallel to the points given to runFlow: entry i belongs to point i.
    std::vector<VLMOpenCVPoint> tracked;
    std::vector<uint8_t> status;
    std::vector<float> error;
    int count = 0;

    // A point counts only if it was tracked, has a finite error and ended inside the frame. Pair
    // building and track updates share this test, so they agree on which tracks survived.
    bool usable(size_t i, const Session& s) const {
        return status[i] != 0 && std::isfinite(error[i]) && s.inFrame({tracked[i].x, tracked[i].y});
    }
};

// Tracks points from one image to another with the session's settings, raised to workable
// minimums. Status and error start out as failed, so entries left unwritten are not mistaken for
// tracked points, and an empty list returns without calling the tracker.
FlowResult runFlow(const Session& s, const uint8_t* from, const uint8_t* to, const std::vector<VLMOpenCVPoint>& points) {
    FlowResult flow;
    flow.tracked = points;
    flow.status.assign(points.size(), 0);
    flow.error.assign(points.size(), kInfinityF);
    if (points.empty()) return flow;
    const VLMOpenCVReferencePlanarConfig& c = s.config;
    flow.count = vlm_opencv_track_points(from, to, s.width, s.height, points.data(), static_cast<int>(points.size()),
                                         std::max(c.flow_window_radius, 3), std::max(c.pyramid_levels, 1),
                                         c.forward_backward_threshold, std::max(c.flow_iterations, 1),
                                         flow.tracked.data(), flow.status.data(), flow.error.data());
    return flow;
}

// Moves both positions to the new point, because previous is where the next frame's flow begins.
// The forward-backward error serves as the tracking error too.
void advanceTrack(Track& t, const FlowResult& flow, size_t i, double threshold) {
    t.previous = t.current = {flow.tracked[i].x, flow.tracked[i].y};
    t.forwardBackwardError = t.trackingError = flow.error[i];
    t.age += 1;
    t.quality = static_cast<float>(trackQuality(flow.error[i], threshold));
}

// Used when a step fails after the flow. Tracks and image move on together so that the next flow
// spans one frame, while the homography, quad and area stay at the last good result. Tracks that
// were not followed are kept unchanged.
void commitFlow(Session& s, const FlowResult& flow, const uint8_t* current) {
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        if (flow.usable(i, s)) advanceTrack(s.tracks[i], flow, i, s.config.forward_backward_threshold);
    }
    // Copies width times height bytes, the size fixed at creation, so the caller's frame must hold
    // at least that many.
    std::memcpy(s.previous.data(), current, s.previous.size());
}

// Turns on three things together: the reprojection test for kept tracks, the cycle and temporal
// tests for new ones, and the added keyframe conditions. The keyframe creation switch has an
// effect only when this is on.
bool lifecycleProtection(const Session& s) { return s.config.enable_r32a_lifecycle_protection != 0; }

// Runs after a successful step: drops lost tracks, then fills up from corners found in the current
// quad. It has to run before currentHomography is replaced, because the temporal test compares
// with the previous frame's homography.
void keepTracksAndReplenish(Session& s, const FlowResult& flow, const uint8_t* current, const Homography& result,
                            const Quad& resultQuad, VLMOpenCVReferencePlanarDiagnostics& d) {
    const VLMOpenCVReferencePlanarConfig& c = s.config;
    std::vector<Track> kept;
    kept.reserve(static_cast<size_t>(c.max_features));
    // With a RANSAC threshold of 3.5 a track may lie up to 6.125 pixels from where the result puts
    // it; the limit does not go below 3.
    const double reprojectionLimit = std::max(1.75 * static_cast<double>(c.ransac_threshold), 3.0);
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        if (!flow.usable(i, s)) continue;
        // Under protection a track must also agree with the accepted homography, so one that has
        // slid onto the background is dropped although its flow looks good.
        if (lifecycleProtection(s)) {
            Point mapped;
            if (!mapPoint(result, s.tracks[i].reference, mapped)) continue;
            const double distance = std::hypot(mapped.x - flow.tracked[i].x, mapped.y - flow.tracked[i].y);
            if (!std::isfinite(distance) || distance > reprojectionLimit) continue;
        }
        Track t = s.tracks[i];
        advanceTrack(t, flow, i, c.forward_backward_threshold);
        kept.push_back(t);
    }
    d.lost_feature_count = static_cast<int32_t>(s.tracks.size() - kept.size());

    Homography inverse;
    // The inverse is what gives a new corner its reference position, so without one no track can
    // be added. Replenishment also needs free places.
    if (c.enable_feature_replenishment != 0 && invert(result, inverse) && static_cast<int>(kept.size()) < c.max_features) {
        const Bounds b = quadBounds(resultQuad);
        // The quad's bounding box cut to the frame. The sides are kept at 8 pixels or more, so a
        // quad that lies almost outside still gives a box with a positive size.
        Region box;
        box.x = std::max(b.minX, 0.0);
        box.y = std::max(b.minY, 0.0);
        box.width = std::max(std::min(b.maxX, static_cast<double>(s.width - 1)) - box.x, 8.0);
        box.height = std::max(std::min(b.maxY, static_cast<double>(s.height - 1)) - box.y, 8.0);
        const std::vector<Point> detected = detectGridFeatures(current, s.width, s.height, c, box);
        struct Candidate {
            Point point;
            Point reference;
        };
        std::vector<Candidate> candidates;
        for (const Point& p : detected) {
            if (static_cast<int>(kept.size() + candidates.size()) >= c.max_features) break;
            if (!s.inFrame(p)) continue;
            // New corners keep 6 pixels away from kept tracks, which avoids following the same
            // spot twice.
            const bool crowded = std::any_of(kept.begin(), kept.end(), [&](const Track& t) {
                return (t.current.x - p.x) * (t.current.x - p.x) + (t.current.y - p.y) * (t.current.y - p.y) < 36.0;
            });
            if (crowded) continue;
            Point reference;
            if (!mapPoint(inverse, p, reference)) continue;
            // The box is larger than a tilted quad, so some corners lie off the plane and map
            // outside the reference region. The negated test also drops a NaN position.
            if (!(reference.x >= s.roi.x && reference.x <= s.roi.x + s.roi.width && reference.y >= s.roi.y &&
                  reference.y <= s.roi.y + s.roi.height)) {
                continue;
            }
            candidates.push_back({p, reference});
            d.replenish_candidates += 1;
        }
        // Adds a new track with a fresh id; the counter only goes up, so ids are not reused within
        // a session. Its quality starts at 0.75, below the 1.0 of an original feature, until the
        // flow has measured it.
        auto addTrack = [&](const Candidate& candidate, float error) {
            Track t;
            t.id = s.nextTrackId++;
            t.reference = candidate.reference;
            t.previous = t.current = candidate.point;
            t.forwardBackwardError = t.trackingError = error;
            t.quality = 0.75f;
            t.age = 0;
            t.original = 0;
            kept.push_back(t);
            d.new_feature_count += 1;
        };
        // Without protection the candidates are taken as they come, with an error of 0 because
        // nothing has been measured for them.
        if (!lifecycleProtection(s)) {
            for (const Candidate& candidate : candidates) {
                if (static_cast<int>(kept.size()) >= c.max_features) break;
                addTrack(candidate, 0.0f);
            }
        } else if (!candidates.empty()) {
            std::vector<VLMOpenCVPoint> points;
            for (const Candidate& candidate : candidates) {
                points.push_back({static_cast<float>(candidate.point.x), static_cast<float>(candidate.point.y)});
            }
            // Follows the candidates backwards, from the current frame to the previous one. The
            // previous image must still be in place, which is why it is overwritten only at the
            // end.
            const FlowResult back = runFlow(s, current, s.previous.data(), points);
            const double cycleLimit = std::max(static_cast<double>(c.replenish_cycle_error_threshold), 0.1);
            const double temporalLimit = std::max(static_cast<double>(c.replenish_temporal_error_threshold), 0.25);
            for (size_t i = 0; i < candidates.size(); ++i) {
                const Candidate& candidate = candidates[i];
                Point cycled;
                // Sends the point through the inverse and forward again. It should come back to
                // where it started, so a larger gap means that the homography is too badly
                // conditioned at this spot to give a reliable reference position.
                if (!mapPoint(result, candidate.reference, cycled) ||
                    !(std::hypot(cycled.x - candidate.point.x, cycled.y - candidate.point.y) <= cycleLimit)) {
                    d.replenish_cycle_rejects += 1;
                    continue;
                }
                // A candidate that cannot be followed back has no earlier position to compare, and
                // is counted with the temporal rejects.
                if (back.status[i] == 0 || !std::isfinite(back.error[i])) {
                    d.replenish_temporal_rejects += 1;
                    continue;
                }
                Point earlier;
                // The last accepted homography predicts where the point was, and the flow says
                // where it really was. With a limit of 1.5, a prediction of (100, 50) and a flow
                // to (101, 51) differ by 1.41 and pass; (101, 51.5) differs by 1.80 and is
                // refused. This removes corners that do not move with the plane.
                if (!mapPoint(s.currentHomography, candidate.reference, earlier) ||
                    !(std::hypot(earlier.x - back.tracked[i].x, earlier.y - back.tracked[i].y) <= temporalLimit)) {
                    d.replenish_temporal_rejects += 1;
                    continue;
                }
                if (static_cast<int>(kept.size()) >= c.max_features) break;
                addTrack(candidate, back.error[i]);
            }
        }
    }
    // Replaces the list only now, since the flow's indices refer to the old order.
    s.tracks = std::move(kept);
    std::memcpy(s.previous.data(), current, s.previous.size());
}

// ---- The step -------------------------------------------------------------------------------

int step(Session& s, const uint8_t* current, int frameIndex, double* homographyOut, float* quadOut,
         VLMOpenCVReferencePlanarDiagnostics& d, VLMOpenCVReferencePlanarFeature* features, int featureCapacity) {
    const auto started = std::chrono::steady_clock::now();
    const VLMOpenCVReferencePlanarConfig& c = s.config;
    // For failures before the flow: the session is left exactly as it was, so the same frame can
    // be given again.
    auto fail = [&](int32_t code) {
        d.success = 0;
        d.failure_code = code;
        return 0;
    };
    // A null feature buffer is allowed when its capacity is zero or less, for callers who do not
    // want the track list.
    if (homographyOut == nullptr || quadOut == nullptr || current == nullptr || (features == nullptr && featureCapacity >= 1) ||
        s.width < 32 || s.height < 32) {
        return fail(kInvalidInput);
    }
    d.frame_index = frameIndex;
    d.original_feature_count =
        static_cast<int32_t>(std::count_if(s.tracks.begin(), s.tracks.end(), [](const Track& t) { return t.original != 0; }));
    // New tracks are added only at the end of a successful step, so a session that has dropped to
    // three tracks or fewer keeps returning this code.
    if (s.tracks.size() <= 3) return fail(kTooFewFeatures);

    // Flow from the previous frame.
    std::vector<VLMOpenCVPoint> starts;
    starts.reserve(s.tracks.size());
    // Entry i of the flow belongs to track i. The track list must therefore keep its order until
    // keepTracksAndReplenish has used the result.
    for (const Track& t : s.tracks) starts.push_back({static_cast<float>(t.previous.x), static_cast<float>(t.previous.y)});
    const FlowResult flow = runFlow(s, s.previous.data(), current, starts);
    d.tracked_count = std::max(flow.count, 0);
    int fbValid = 0;
    for (size_t i = 0; i < flow.status.size(); ++i) {
        // Does not ask whether the point is still in the frame, so this count can be higher than
        // homography_pairs.
        if (flow.status[i] != 0 && std::isfinite(flow.error[i])) ++fbValid;
    }
    d.fb_valid_count = fbValid;
    // For failures after the flow: the tracks and the previous image still advance, so the next
    // frame is compared with this one and not with an ever older image.
    auto commitAndFail = [&](int32_t code) {
        commitFlow(s, flow, current);
        return fail(code);
    };

    std::vector<Correspondence> pairs;
    for (size_t i = 0; i < s.tracks.size(); ++i) {
        // Pairs the original reference position with the current one. The homography is thus
        // always fitted straight from the reference, and the errors of earlier homographies do not
        // multiply up.
        if (flow.usable(i, s)) pairs.push_back({s.tracks[i].reference, {flow.tracked[i].x, flow.tracked[i].y}});
    }
    d.homography_pairs = static_cast<int32_t>(pairs.size());
    if (static_cast<int>(pairs.size()) < std::max(c.min_inliers, 4)) return commitAndFail(kTooFewCorrespondences);

    const GrayView referenceImage = s.referenceView();
    const GrayView currentImage{current, s.width, s.height};
    const RobustFit robust = robustHomography(pairs, s);
    const double textureCover = textureCoverage(s.reference.data(), s.width, s.height, pairs, s.roi);
    const double span = geometricSpan(pairs, s.roi.width, s.roi.height);
    // This choice feeds the coverage gate, the confidences and the keyframe test. The texture
    // figure is taken over all pairs, the robust one over the inliers.
    const double coverage = c.enable_small_target_texture_coverage != 0 ? textureCover : robust.coverage;
    const int inliers = static_cast<int>(robust.inliers.size());
    const double inlierRatio = static_cast<double>(inliers) / static_cast<double>(pairs.size());
    // These figures are written before the gates below, so a rejected frame still shows how close
    // it came.
    d.inlier_count = inliers;
    d.inlier_ratio = narrow(inlierRatio);
    d.spatial_coverage = narrow(coverage);
    d.reprojection_error = narrow(robust.reprojectionError);
    d.texture_coverage = narrow(textureCover);
    d.geometric_span = narrow(span);

    // Also catches a robust fit that failed altogether, since that returns no inliers.
    if (inliers < std::max(c.min_inliers, 4)) return commitAndFail(kTooFewInliers);
    if (coverage < c.min_spatial_coverage || (c.enable_small_target_texture_coverage != 0 && span < 0.08)) {
        return commitAndFail(kPoorCoverage);
    }
    // Looser than the RANSAC threshold by half: with 3.5 the limit is 5.25 pixels.
    if (!std::isfinite(robust.reprojectionError) || robust.reprojectionError > 1.5 * c.ransac_threshold) {
        return commitAndFail(kHighReprojectionError);
    }

    const PlausibilityReference plausibility = s.plausibility();
    const double referenceArea = s.referenceArea();
    Quad robustQuad;
    if (!mapQuad(robust.homography, s.referenceQuad, robustQuad)) return commitAndFail(kInvalidGeometry);
    const bool featureValid =
        quadValid(robustQuad, s.width, s.height, c.min_projected_area) &&
        quadPlausible(robustQuad, s.currentQuad, s.width, s.height, s.lastArea, referenceArea);
    // Without direct alignment nothing later could repair an unusable feature homography. With it,
    // the step goes on from the last accepted homography instead.
    if (!featureValid && c.enable_direct_alignment == 0) return commitAndFail(kInvalidGeometry);

    // Starting homography.
    Homography start = featureValid ? robust.homography : s.currentHomography;
    int startModel = 3;
    double modelScore = robust.reprojectionError;
    if (c.enable_evidence_model_ladder != 0) {
        // The candidates have passed the same region tests, so the choice may replace the start
        // even when the robust homography itself was refused.
        const std::optional<ModelCandidate> chosen = runLadder(pairs, robust, s);
        if (chosen && chosen->valid) {
            start = chosen->homography;
            startModel = chosen->model;
            modelScore = chosen->score;
        }
    }
    d.motion_model = startModel;
    // The scale depends on the mode: with the ladder it is the combined score, without it the
    // reprojection error in pixels.
    d.model_score = narrow(modelScore);
    // Taken before any refinement, so that the centre deltas at the end can show how far the later
    // stages moved the result.
    const Point featureCenter = mappedCenter(start, s.referenceQuad);
    d.coarse_area = narrow(mappedArea(start, s.referenceQuad));

    // Refinement.
    const bool fine = c.enable_subpixel_lock != 0 && c.small_target_mode != 0;
    const bool ladderOn = c.enable_evidence_model_ladder != 0;
    const TextureMask* mask = &s.mask;
    Homography refined = start;
    PhotometricFit fit;
    double errorBefore = kInfinity;
    int iterations = 0;
    // Tells that a branch below produced a homography with a measured fit. If it stays false, only
    // a valid feature homography can carry the step on.
    bool usable = false;
    bool fromAlignment = false;
    const double huber = c.direct_alignment_huber;
    // Small-target path with subpixel lock. It aligns within the chosen model and, where the full
    // homography is permitted, tries that as well and compares the two.
    if (fine && c.enable_direct_alignment != 0) {
        Homography ladderH = start, fullH = start;
        PhotometricFit ladderInitial, ladderFinal, fullInitial, fullFinal;
        int ladderIterations = 0, fullIterations = 0;
        const bool ladderOk = alignLadder(referenceImage, currentImage, c, startModel, mask, ladderH, s.roi,
                                          ladderInitial, ladderFinal, ladderIterations) == 1;
        bool fullOk = false;
        // When the ladder has settled on a simpler model, the full homography is not tried, as it
        // would bring back the freedom the ladder had just refused.
        if (startModel == 3 || !ladderOn) {
            fullOk = alignFullHomography(referenceImage, currentImage, c, fullH, s.roi, fullInitial, fullFinal,
                                         fullIterations) == 1;
        }
        auto takeFull = [&] {
            refined = fullH;
            fit = fullFinal;
            errorBefore = fullInitial.error;
            iterations = fullIterations;
            d.refinement_fallback = 1;
        };
        auto takeLadder = [&] {
            refined = ladderH;
            fit = ladderFinal;
            errorBefore = ladderInitial.error;
            iterations = ladderIterations;
        };
        if (ladderOk && fullOk) {
            // Both are judged on brightness and gradient. Edges have not been measured yet, so
            // both receive the same infinite edge residual.
            const double ladderObjective =
                jointObjective(ladderFinal, measureGradientResidual(referenceImage, currentImage, ladderH, mask, s.roi),
                               kInfinity, c);
            const double fullObjective =
                jointObjective(fullFinal, measureGradientResidual(referenceImage, currentImage, fullH, mask, s.roi),
                               kInfinity, c);
            // The ladder result has to be better by more than 0.0005. With a ladder objective of
            // 0.5000, a full one of 0.5004 still wins and 0.5006 loses.
            if (fullObjective > ladderObjective + 0.0005) takeLadder();
            else takeFull();
            fromAlignment = usable = true;
        } else if (ladderOk) {
            takeLadder();
            fromAlignment = usable = true;
        } else if (fullOk) {
            takeFull();
            fromAlignment = usable = true;
        } else if (featureValid) {
            // Neither alignment converged. The feature homography is taken unrefined and only
            // measured, so errorBefore equals the final error and the reported improvement is 0.
            refined = robust.homography;
            fit = measurePhotometric(referenceImage, currentImage, refined, 4, true, mask, s.roi, huber);
            errorBefore = fit.error;
            d.refinement_fallback = 1;
            usable = true;
        }
        d.direct_alignment_accepted = fromAlignment ? 1 : 0;
    } else if (c.enable_direct_alignment == 0 || (ladderOn && startModel != 3)) {
        // Reached when direct alignment is off or the ladder chose a simpler model. The start is
        // measured but not changed, as aligning a full homography would undo the model choice.
        fit = measurePhotometric(referenceImage, currentImage, start, 4, false, nullptr, s.roi, huber);
        errorBefore = fit.error;
        usable = true;
    } else {
        // Works on a copy, so a failed alignment cannot leave a half-moved homography in refined.
        Homography aligned = start;
        PhotometricFit initial, final;
        const bool ok = alignFullHomography(referenceImage, currentImage, c, aligned, s.roi, initial, final,
                                            iterations) == 1;
        if (ok) {
            refined = aligned;
            fit = final;
            errorBefore = initial.error;
            d.direct_alignment_accepted = std::isfinite(final.error) ? 1 : 0;
            usable = true;
        } else {
            // The failed run may have counted iterations, which must not be reported for a result
            // it did not produce. On this path usable stays false even with a valid feature
            // homography, and that later rules out a keyframe.
            iterations = 0;
            if (featureValid) {
                refined = robust.homography;
                fit = measurePhotometric(referenceImage, currentImage, refined, 4, false, nullptr, s.roi, huber);
                errorBefore = fit.error;
            }
        }
    }
    // No refinement and no valid feature homography: nothing is left to report for this frame.
    if (!usable && !featureValid) return commitAndFail(kAlignmentDiverged);
    const Point directCenter = mappedCenter(refined, s.referenceQuad);
    d.direct_area = narrow(mappedArea(refined, s.referenceQuad));

    // Edge stage.
    GradientResidual gradient;
    EdgeMeasurement edges;
    if (fine) {
        if (c.enable_edge_lock != 0) {
            const EdgeLockResult lock = edgeLock(referenceImage, currentImage, c, s.mask, s.anchors, s.referenceQuad,
                                                 s.roi, plausibility, refined, fit, iterations);
            gradient = lock.gradient;
            edges = lock.edges;
        } else {
            // With the edge lock off, the gradient and edges are measured for the diagnostics and
            // the keyframe check, without being used to move the homography.
            gradient = measureGradientResidual(referenceImage, currentImage, refined, mask, s.roi);
            edges = measureEdges(currentImage, s.anchors, refined, c.edge_search_radius, quadCenter(s.referenceQuad));
        }
    }
    // Recorded before re-anchoring, so it can serve below as the size and centre against which the
    // later change is measured.
    const Point edgeCenter = mappedCenter(refined, s.referenceQuad);
    const double edgeArea = mappedArea(refined, s.referenceQuad);

    // Keyframe re-anchoring.
    bool reanchored = false;
    d.current_keyframe_id = 0;
    // Re-anchoring needs a keyframe besides the reference, and a mode in which alignment is
    // allowed to adjust the homography.
    if (c.enable_direct_alignment != 0 && (fine || !ladderOn || startModel == 3) && s.keyframes.size() >= 2) {
        // Tries each stored frame as an alternative image to align with, since a keyframe from a
        // similar view can match better than the reference. The bar is the error reached so far.
        double bestError = fit.error;
        for (const Keyframe& k : s.keyframes) {
            if (k.id == 0) continue;
            Homography inverse;
            if (!invert(k.homography, inverse)) continue;
            // Leads from the keyframe back to the reference plane and on to the current frame,
            // which is the starting guess for aligning the keyframe directly.
            Homography aligned = multiply(refined, inverse);
            const Bounds b = quadBounds(k.quad);
            const Region box{b.minX, b.minY, std::max(b.maxX - b.minX, 8.0), std::max(b.maxY - b.minY, 8.0)};
            const GrayView keyImage{k.image.data(), s.width, s.height};
            PhotometricFit initial, final;
            int keyIterations = 0;
            // No mask is passed because the mask is laid out in the reference image's pixels, not
            // the keyframe's.
            const int ok = fine ? alignLadder(keyImage, currentImage, c, startModel, nullptr, aligned, box, initial,
                                              final, keyIterations)
                                : alignFullHomography(keyImage, currentImage, c, aligned, box, initial, final,
                                                      keyIterations);
            if (ok == 0) continue;
            // Puts the keyframe's own homography in front again, so the result once more maps from
            // the reference plane.
            const Homography candidate = multiply(aligned, k.homography);
            Quad q;
            // The gain must exceed 0.25: from an error of 4.0, 3.8 is refused and 3.7 accepted.
            // The next keyframe must then come in below 3.45. This stops the anchor from changing
            // for differences that are only noise.
            if (!mapQuad(candidate, s.referenceQuad, q) || !quadValid(q, s.width, s.height, c.min_projected_area) ||
                !quadPlausible(q, s.currentQuad, s.width, s.height, s.lastArea, referenceArea) ||
                !std::isfinite(final.error) || !(bestError > final.error + 0.25)) {
                continue;
            }
            refined = candidate;
            fit = final;
            iterations = keyIterations;
            bestError = final.error;
            d.current_keyframe_id = k.id;
            reanchored = true;
        }
    }

    // Final geometry.
    Homography result = refined;
    Quad resultQuad;
    if (!mapQuad(result, s.referenceQuad, resultQuad)) return commitAndFail(kInvalidGeometry);
    // Falls back to the feature homography and measures its fit again, so that the reported
    // photometric figures belong to the homography that is returned.
    auto takeRobust = [&] {
        result = robust.homography;
        resultQuad = robustQuad;
        fit = measurePhotometric(referenceImage, currentImage, result, 4, false, nullptr, s.roi, huber);
    };
    if (!quadValid(resultQuad, s.width, s.height, c.min_projected_area)) takeRobust();
    {
        const double area = quadArea(resultQuad);
        const double robustArea = quadArea(robustQuad);
        const bool plausible = quadPlausible(resultQuad, s.currentQuad, s.width, s.height, s.lastArea, referenceArea);
        // The feature quad acts as a yardstick for drift in the refinement: with a feature area of
        // 10000, results between 7000 and 13000 may stay. Outside that band the feature homography
        // is used if it is valid, and otherwise the step fails.
        if (!plausible || !std::isfinite(area) || area < 0.7 * robustArea || area > 1.3 * robustArea) {
            if (!featureValid) return commitAndFail(kInvalidGeometry);
            takeRobust();
        }
    }

    // Measures.
    const double area = quadArea(resultQuad);
    // Change in size since the last successful step. It has to be computed before lastArea is
    // overwritten further down.
    const double frameAreaRatio = s.lastArea <= 0.000001 ? 1.0 : area / s.lastArea;
    const Point center = quadCenter(resultQuad);
    // Zero unless both errors are finite, as a difference with infinity would say nothing; a
    // worsening also counts as zero.
    const double improvement =
        std::isfinite(errorBefore) && std::isfinite(fit.error) ? std::max(errorBefore - fit.error, 0.0) : 0.0;
    const double evidence = scaleEvidence(robust.inliers, robust.homography);
    // Keeps a NaN or an infinity from one measure from spreading into the confidences, where the
    // clamp would not reliably remove it.
    auto finiteOr0 = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const double r = finiteOr0(inlierRatio), cov = finiteOr0(coverage), e = robust.reprojectionError;
    const double sEv = finiteOr0(evidence), g = finiteOr0(span), p = finiteOr0(improvement);
    // Fit quality, 1 at zero error and 0 at the error gate. With a RANSAC threshold of 3.5, an
    // error of 1.05 gives 1 - 1.05 / 5.25 = 0.8.
    const double q = finiteOr0(1.0 - e / std::max(1.5 * static_cast<double>(c.ransac_threshold), 0.5));
    auto clamp01 = [](double v) { return std::min(std::max(v, 0.0), 1.0); };
    // No later line returns a failure. If one throws, the exported function sets success back to
    // 0.
    d.success = 1;
    d.failure_code = 0;
    d.active_feature_count = static_cast<int32_t>(s.tracks.size());
    d.keyframe_count = static_cast<int32_t>(s.keyframes.size());
    d.direct_alignment_iterations = iterations;
    d.subpixel_iterations = iterations;
    d.photometric_error = narrow(fit.error);
    d.photometric_improvement = narrow(improvement);
    d.photometric_gain = narrow(fit.gain);
    d.photometric_bias = narrow(fit.bias);
    d.area = narrow(area);
    d.area_ratio = narrow(area / std::max(quadArea(s.referenceQuad), 1.0));
    d.frame_area_ratio = narrow(frameAreaRatio);
    d.center_x = narrow(center.x);
    d.center_y = narrow(center.y);
    d.scale_evidence = narrow(evidence);
    // The weights add up to 1. An improvement of 2, scale evidence of 0.5, coverage of 0.8 and an
    // inlier ratio of 0.9 give 0.25 + 0.1 + 0.24 + 0.225 = 0.815.
    d.scale_confidence = narrow(clamp01(0.25 * std::min(0.5 * p, 1.0) + 0.2 * sEv + 0.3 * cov + 0.25 * r));
    d.translation_confidence = narrow(clamp01(0.15 * q + 0.55 * r + 0.3 * cov));
    // A model without a given freedom reports zero confidence in it: translation has no rotation,
    // and models below affine have no shear.
    d.rotation_confidence = startModel == 0 ? 0.0f : narrow(clamp01(0.2 * sEv + 0.55 * r + 0.25 * cov));
    d.affine_confidence = startModel < 2 ? 0.0f : narrow(clamp01(0.2 * q + 0.5 * g + 0.3 * r));
    d.perspective_confidence = startModel == 3 ? narrow(clamp01(0.2 * q + 0.55 * g + 0.25 * r)) : 0.0f;
    // Outside this mode the gradient and edges were not measured, so the three fields keep the
    // values they were reset to.
    if (fine) {
        d.gradient_residual = narrow(gradient.residual);
        d.edge_residual = narrow(edges.residual);
        d.joint_objective = narrow(jointObjective(fit, gradient, edges.residual, c));
    }
    d.feature_center_x = narrow(featureCenter.x);
    d.feature_center_y = narrow(featureCenter.y);
    d.direct_center_x = narrow(directCenter.x);
    d.direct_center_y = narrow(directCenter.y);
    d.edge_center_x = narrow(edgeCenter.x);
    d.edge_center_y = narrow(edgeCenter.y);
    // Movement from the starting homography to the end of the edge stage; a later re-anchoring is
    // not part of it.
    d.center_delta_x = narrow(edgeCenter.x - featureCenter.x);
    d.center_delta_y = narrow(edgeCenter.y - featureCenter.y);
    const double referenceAreaForRatio = quadArea(s.referenceQuad);
    const double finalRatio = std::max(area / referenceAreaForRatio, 0.00000001);
    const double startRatio = std::max(mappedArea(start, s.referenceQuad) / referenceAreaForRatio, 0.00000001);
    // Areas grow with the square of length, so the roots turn the ratio into a linear scale. An
    // area ratio of 1.21 against 1.00 gives 0.1, or ten percent larger.
    d.scale_delta = narrow(std::sqrt(finalRatio) / std::sqrt(startRatio) - 1.0);
    d.rotation_delta = narrow(rotationAngle(result) - rotationAngle(start));
    d.affine_delta = narrow(nonSimilarity(result) - nonSimilarity(start));
    d.perspective_delta = narrow(perspectiveMeasure(result) - perspectiveMeasure(start));
    d.stable_texture_support = narrow(s.textureSupport);
    d.edge_anchor_count = static_cast<int32_t>(s.anchors.size());
    d.edge_accepted_count = edges.accepted;
    d.edge_area = narrow(edgeArea);
    const Point referenceCenter = quadCenter(s.referenceQuad);
    // A homography's scale varies across the plane, so it is read at one agreed spot, the centre
    // of the reference region.
    const LocalJacobian jacobian = localJacobian(result, referenceCenter.x, referenceCenter.y);
    d.local_scale_x = narrow(jacobian.scaleX);
    d.local_scale_y = narrow(jacobian.scaleY);
    d.local_area_scale = narrow(jacobian.areaScale);
    d.local_determinant = narrow(jacobian.determinant);
    d.visual_edge_scale_evidence = narrow(edges.scaleEvidence);
    d.visual_edge_area_scale_evidence = narrow(edges.areaScaleEvidence);
    d.keyframe_scale_bias = 0.0f;
    // The clock is read here, so the time for track upkeep and for storing a keyframe is not
    // included.
    d.processing_seconds =
        narrow(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    // Tracks, then the session's result and keyframes.
    keepTracksAndReplenish(s, flow, current, result, resultQuad, d);
    // Replaced only after the track update, which still needed the previous homography for its
    // temporal test. These three values must change together, since the next plausibility check
    // reads them as one state.
    s.currentHomography = result;
    s.currentQuad = resultQuad;
    s.lastArea = area;

    const bool protection = lifecycleProtection(s);
    bool addKeyframe = frameIndex >= 1 && (!protection || c.enable_keyframe_creation != 0);
    // The limit counts the reference, so a setting of 5 leaves room for four more. Keyframes are
    // not removed, so once the list is full it stays as it is until the session ends.
    addKeyframe = addKeyframe && static_cast<int>(s.keyframes.size()) < std::max(c.max_keyframes, 1);
    // Stricter than the gates for a successful step, because a poor keyframe would mislead later
    // frames: coverage of at least 0.55, six inliers, and an error within the RANSAC threshold
    // itself instead of one and a half times that.
    addKeyframe = addKeyframe && coverage >= std::max(static_cast<double>(c.min_spatial_coverage), 0.55) &&
                  inliers >= std::max(c.min_inliers, 6) && robust.reprojectionError <= c.ransac_threshold;
    // With direct alignment on, a frame that fell back to the feature homography after a failed
    // alignment is not stored.
    addKeyframe = addKeyframe && (c.enable_direct_alignment == 0 || (usable && std::isfinite(fit.error)));
    if (addKeyframe && protection && jacobian.valid && std::isfinite(edges.areaScaleEvidence) &&
        edges.areaScaleEvidence > 0.0) {
        // Compares the size change given by the homography with the one seen at the edges. The
        // logarithm treats growth and shrinking alike; 0.35 allows a factor of about 1.42 either
        // way.
        addKeyframe = std::fabs(std::log(jacobian.areaScale / edges.areaScaleEvidence)) <= 0.35;
    }
    // Stores a frame when the area changed by more than about 17 percent upwards or 15 percent
    // downwards since the last step, or on every thirtieth frame index, as long as the conditions
    // above hold.
    addKeyframe = addKeyframe && (std::fabs(std::log(std::max(frameAreaRatio, 0.001))) > 0.16 || frameIndex % 30 == 0);
    if (addKeyframe) {
        // The id equals the position in the list, which holds because entries are only appended.
        // The image is copied, as the caller's buffer is not kept.
        s.keyframes.push_back({static_cast<int>(s.keyframes.size()), std::vector<uint8_t>(current, current + s.previous.size()),
                               result, resultQuad});
        d.keyframe_created = 1;
    }
    // Written a second time because the tracks and keyframes have changed since the first.
    d.active_feature_count = static_cast<int32_t>(s.tracks.size());
    d.keyframe_count = static_cast<int32_t>(s.keyframes.size());
    // How much re-anchoring altered the linear size compared with the edge stage: an area of 121
    // against 100 gives 0.1. Without re-anchoring it is 0.
    d.keyframe_scale_bias =
        reanchored && edgeArea > 0.000001 ? narrow(std::sqrt(std::max(area / edgeArea, 0.00000001)) - 1.0) : 0.0f;

    // The caller's buffers are filled last, so a step that fails or throws leaves the homography
    // and quad untouched.
    std::copy(result.begin(), result.end(), homographyOut);
    for (size_t i = 0; i < 4; ++i) {
        quadOut[2 * i] = narrow(resultQuad[i].x);
        quadOut[2 * i + 1] = narrow(resultQuad[i].y);
    }
    // A negative capacity counts as zero, and tracks beyond the capacity are left out. The caller
    // finds the full number in active_feature_count.
    const size_t written = std::min(static_cast<size_t>(std::max(featureCapacity, 0)), s.tracks.size());
    for (size_t i = 0; i < written; ++i) {
        const Track& t = s.tracks[i];
        // Filled by position, so this list has to follow the field order of the exported struct.
        features[i] = VLMOpenCVReferencePlanarFeature{t.id,
                                                      narrow(t.reference.x),
                                                      narrow(t.reference.y),
                                                      narrow(t.previous.x),
                                                      narrow(t.previous.y),
                                                      narrow(t.current.x),
                                                      narrow(t.current.y),
                                                      t.forwardBackwardError,
                                                      t.trackingError,
                                                      t.quality,
                                                      t.age,
                                                      t.original != 0 ? 1 : 0,
                                                      1};
    }
    return 1;
}

}  // namespace

// Creates a session, or returns null with the reason in the diagnostics. The diagnostics pointer
// may be null, as the work is done on a local copy. The caller owns the result and must hand it to
// the destroy function.
extern "C" VLMOpenCVReferencePlanarSession* vlm_opencv_reference_planar_create(
    const uint8_t* reference_gray, int width, int height, const VLMOpenCVReferencePlanarConfig* config,
    VLMOpenCVReferencePlanarDiagnostics* diagnostics, double roi_x, double roi_y, double roi_width,
    double roi_height) {
    VLMOpenCVReferencePlanarDiagnostics d;
    resetDiagnostics(d);
    Session* session = nullptr;
    try {
        session = createSession(reference_gray, width, height, config, d, Region{roi_x, roi_y, roi_width, roi_height});
    } catch (...) {
        // Memory ran out or OpenCV failed: nothing was kept, and the caller hears of invalid input.
        session = nullptr;
        d.success = 0;
        d.failure_code = kInvalidInput;
    }
    if (diagnostics) *diagnostics = d;
    return session;
}

// Exported form of the step, which returns 1 on success and 0 on failure. No exception leaves it,
// as a C caller could not handle one, and the diagnostics are copied out on all paths.
extern "C" int vlm_opencv_reference_planar_step(VLMOpenCVReferencePlanarSession* session, const uint8_t* current_gray,
                                                int frame_index, double* homography, float* quad,
                                                VLMOpenCVReferencePlanarDiagnostics* diagnostics,
                                                VLMOpenCVReferencePlanarFeature* features, int feature_capacity) {
    VLMOpenCVReferencePlanarDiagnostics d;
    resetDiagnostics(d);
    int result = 0;
    if (session == nullptr) {
        d.failure_code = kInvalidInput;
    } else {
        try {
            result = step(*session, current_gray, frame_index, homography, quad, d, features, feature_capacity);
        } catch (...) {
            // The step may already have marked success before it threw, so both fields are set
            // again here.
            result = 0;
            d.success = 0;
            d.failure_code = kInvalidInput;
        }
    }
    if (diagnostics) *diagnostics = d;
    return result;
}

// A null pointer does nothing. After the call the session pointer must not be used again.
extern "C" void vlm_opencv_reference_planar_destroy(VLMOpenCVReferencePlanarSession* session) { delete session; }
