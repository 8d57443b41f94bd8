// Robust motion-model fit for the parity tracker. OpenCV's estimators choose the model; every pair
// is then re-scored against that model here, so the mask, count and mean error follow one rule for
// all four kinds.
#include "native/bridge_support.h"
#include "native/vlm_native.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using velmora::native_bridge::guarded;

namespace {

enum ModelKind : int { kTranslation = 0, kSimilarity = 1, kAffine = 2, kHomography = 3 };

// Fixed seed: the same pairs always draw the same RANSAC samples.
constexpr int kSamplingSeed = 1511506142;

// Each pair gives two equations, so four similarity unknowns need two pairs, six affine ones three
// and eight homography ones four. Translation could be solved from one pair but asks for two. The
// same minimum is applied twice: to the input count before fitting and to the surviving inliers
// afterwards.
int minimumPairs(int kind) {
    switch (kind) {
    case kTranslation:
    case kSimilarity: return 2;
    case kAffine: return 3;
    default: return 4;
    }
}

// Leaves an identity matrix with valid unset, so a fit that fails later still hands back a
// readable result. The diagonal of the row-major 3 x 3 matrix sits at indices 0, 4 and 8.
void resetResult(VLMParityModelResult* result, int count) {
    *result = VLMParityModelResult{};
    result->matrix[0] = 1.0;
    result->matrix[4] = 1.0;
    result->matrix[8] = 1.0;
    result->point_count = count;
}

// Median of values that may hold NaN. NaN sorts after every number: a plain `<` is not a strict
// weak ordering once NaN is present, and sorting with it is undefined.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end(), [](double a, double b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    // NaN entries still count towards n, so {1, 3, NaN} gives 3. Four values average indices 1 and
    // 2. The input must not be empty, which the minimum pair count ensures.
    const size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Fit {
    cv::Mat model;                  // 2 x 3 or 3 x 3, empty on failure
    std::vector<uint8_t> consensus; // robust-estimator inliers, one per pair
};

// Takes the median displacement on each axis separately, so a few bad pairs hardly move it: shifts
// of 2, 2.1 and 40 give 2.1. Every pair is marked as consensus here, which leaves the removal of
// outliers to the threshold test in estimateModel.
Fit fitTranslation(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to) {
    std::vector<double> dx(from.size());
    std::vector<double> dy(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        dx[i] = static_cast<double>(to[i].x - from[i].x);
        dy[i] = static_cast<double>(to[i].y - from[i].y);
    }
    Fit fit;
    fit.model = (cv::Mat_<double>(2, 3) << 1.0, 0.0, median(dx), 0.0, 1.0, median(dy));
    fit.consensus.assign(from.size(), 1);
    return fit;
}

// Translation ignores the iteration, threshold and confidence settings. When an OpenCV estimator
// finds no model it returns an empty matrix, and modelMatrix turns that into a failure.
Fit fitModel(int kind, const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to, int maxIterations,
             int refineIterations, double threshold, double confidence) {
    Fit fit;
    switch (kind) {
    case kTranslation: return fitTranslation(from, to);
    case kSimilarity:
        fit.model = cv::estimateAffinePartial2D(from, to, fit.consensus, cv::RANSAC, threshold,
                                                static_cast<size_t>(maxIterations), confidence,
                                                static_cast<size_t>(refineIterations));
        break;
    case kAffine:
        fit.model = cv::estimateAffine2D(from, to, fit.consensus, cv::RANSAC, threshold,
                                         static_cast<size_t>(maxIterations), confidence,
                                         static_cast<size_t>(refineIterations));
        break;
    case kHomography:
        // findHomography takes no refinement count, so refineIterations has no effect for this
        // kind.
        fit.model = cv::findHomography(from, to, cv::RANSAC, threshold, fit.consensus, maxIterations, confidence);
        break;
    default: break;
    }
    return fit;
}

// The model as nine doubles in row-major order; false for an empty or misshapen model.
bool modelMatrix(const cv::Mat& model, double m[9]) {
    if (model.empty()) return false;
    const bool affine = model.rows == 2 && model.cols == 3;
    const bool projective = model.rows == 3 && model.cols == 3;
    if (!affine && !projective) return false;
    cv::Mat asDouble;
    model.convertTo(asDouble, CV_64F);
    // A 2 x 3 model supplies k = 0 to 5 only. The bound 3 * rows stops the read before a third row
    // that does not exist and fills those entries with zero.
    for (int k = 0; k < 9; ++k) m[k] = k < 3 * model.rows ? asDouble.at<double>(k / 3, k % 3) : 0.0;
    if (affine) {
        m[8] = 1.0;
        return true;
    }
    const double scale = m[8];
    // A homography is defined only up to scale, so dividing by the last entry gives one comparable
    // form. If that entry is close to zero the matrix stays unscaled, and the test on w during
    // scoring deals with the points it cannot map.
    if (std::isfinite(scale) && std::fabs(scale) > 1e-9) {
        for (int k = 0; k < 9; ++k) m[k] /= scale;
    }
    return true;
}

int estimateModel(int kind, const VLMParityPoint* source, const VLMParityPoint* destination, int count,
                  int maxIterations, int refineIterations, VLMParityModelResult* result, uint8_t* inlierMask,
                  double threshold, double confidence) {
    std::vector<cv::Point2f> from(static_cast<size_t>(count));
    std::vector<cv::Point2f> to(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        from[static_cast<size_t>(i)] = cv::Point2f(source[i].x, source[i].y);
        to[static_cast<size_t>(i)] = cv::Point2f(destination[i].x, destination[i].y);
    }
    cv::setRNGSeed(kSamplingSeed);
    const Fit fit = fitModel(kind, from, to, maxIterations, refineIterations, threshold, confidence);
    double m[9];
    if (!modelMatrix(fit.model, m)) return 0;
    const bool projective = fit.model.rows == 3;

    std::vector<uint8_t> inliers(static_cast<size_t>(count), 0);
    int inlierCount = 0;
    double errorSum = 0.0;
    for (size_t i = 0; i < from.size(); ++i) {
        // Scoring can only remove pairs from the estimator's consensus. A pair the estimator
        // rejected stays out even if it would meet the threshold, and a missing consensus entry
        // counts as a rejection.
        if (i >= fit.consensus.size() || fit.consensus[i] == 0) continue;
        const double x = from[i].x;
        const double y = from[i].y;
        double mx = m[0] * x + m[1] * y + m[2];
        double my = m[3] * x + m[4] * y + m[5];
        if (projective) {
            const double w = m[6] * x + m[7] * y + m[8];
            // A denominator near zero sends the point towards infinity, so the pair is dropped
            // before the division.
            if (!std::isfinite(w) || std::fabs(w) < 1e-9) continue;
            mx /= w;
            my /= w;
        }
        // The projection is narrowed to float before the subtraction, so the residual is taken at
        // the precision of the stored points.
        const float px = static_cast<float>(mx);
        const float py = static_cast<float>(my);
        if (!std::isfinite(px) || !std::isfinite(py)) continue;
        const float dx = px - to[i].x;
        const float dy = py - to[i].y;
        const double error = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        // An error equal to the threshold is still an inlier. The negated comparison also turns
        // away NaN.
        if (!std::isfinite(error) || !(error <= threshold)) continue;
        inliers[i] = 1;
        ++inlierCount;
        errorSum += error;
    }
    std::copy(inliers.begin(), inliers.end(), inlierMask);
    // The mask has already been copied, so a fit rejected here can leave a few pairs marked while
    // result keeps its reset values. The test also keeps inlierCount above zero for the division
    // below.
    if (inlierCount < minimumPairs(kind)) return 0;

    std::copy(m, m + 9, result->matrix);
    result->reprojection_error = errorSum / inlierCount;
    // The ratio is taken over all supplied pairs, not over the consensus: 8 inliers out of 10
    // pairs give 0.8.
    result->inlier_ratio = static_cast<double>(inlierCount) / count;
    result->inlier_count = inlierCount;
    result->valid = 1;
    return 1;
}

}  // namespace

// Returns 1 only when a model was accepted and result filled in. Calls refused by the argument
// checks ahead of resetResult leave both outputs untouched, while later failures leave result in
// its reset state.
extern "C" int vlm_parity_estimate_model(int model_kind, const VLMParityPoint* source,
                                         const VLMParityPoint* destination, int count, int max_iterations,
                                         int refine_iterations, VLMParityModelResult* result, uint8_t* inlier_mask,
                                         double reprojection_threshold, double confidence) {
    if (count < 1 || source == nullptr || destination == nullptr || result == nullptr || inlier_mask == nullptr) {
        return 0;
    }
    // Written as a negated comparison so that a NaN threshold is refused too. The confidence test
    // below works the same way.
    if (!(reprojection_threshold > 0.0) || !std::isfinite(reprojection_threshold)) return 0;
    if (max_iterations < 1 || refine_iterations < 0) return 0;
    if (!(confidence > 0.0 && confidence < 1.0)) return 0;

    resetResult(result, count);
    std::fill(inlier_mask, inlier_mask + count, uint8_t{0});
    if (count < minimumPairs(model_kind)) return 0;
    if (model_kind < kTranslation || model_kind > kHomography) return 0;

    return guarded(0, [&] {
        return estimateModel(model_kind, source, destination, count, max_iterations, refine_iterations, result,
                             inlier_mask, reprojection_threshold, confidence);
    });
}
