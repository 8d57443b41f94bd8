// The decision half of a tracked step: cut, blur and texture verdicts, the
// choice between a similarity, a robust translation and no model, the
// second-motion-group test, the confidence and the display-space motion.
#include <algorithm>
#include <cmath>

#include "wholeframe/core/WholeFrameCameraMotionEstimator.h"
#include "wholeframe/core/WholeFrameClock.h"
#include "wholeframe/core/WholeFrameMotionBridge.h"

namespace velmora {
namespace {

using Clock = WholeFrameClock;

// Flooring the denominator at 1 makes share(0, 0) equal 0 instead of NaN, so an empty pair list
// reads as no support and fails the ratio tests below.
double share(int64_t part, int64_t whole) { return static_cast<double>(part) / static_cast<double>(std::max<int64_t>(1, whole)); }

// Unlike share, this has no zero guard: totalCells must be non-zero.
double cellShare(const WholeFrameCoverage& c) {
    return static_cast<double>(c.occupiedCells) / static_cast<double>(c.totalCells);
}

// Keeps the input order and stops at the shorter of the two lists, so an empty mask selects
// nothing.
std::vector<WholeFramePixelPoint> selected(const std::vector<WholeFramePixelPoint>& points, const std::vector<bool>& flags) {
    std::vector<WholeFramePixelPoint> out;
    for (size_t i = 0; i < points.size() && i < flags.size(); ++i)
        if (flags[i]) out.push_back(points[i]);
    return out;
}

int64_t countTrue(const std::vector<bool>& flags) {
    return static_cast<int64_t>(std::count(flags.begin(), flags.end(), true));
}

// Texts for quality.failureReason. A reason does not imply that no motion was produced: the
// translation, second-group and lost-support texts accompany a model that is kept.
const char* const kNoCandidate = "没有有效相似变换候选";
const char* const kSimilarityRejected = "相似变换点数、覆盖、几何或残差证据不足";
const char* const kTranslationFallback = "相似变换证据不足，使用独立鲁棒平移";
const char* const kCutSuspected = "镜头切换候选，运动证据不确定";
const char* const kCutConfirmed = "镜头切换证据确认，重置参考，不生成跨镜头运动";
const char* const kLowTexture = "低纹理或空间集中，无可靠运动";
const char* const kSecondGroup = "存在分散的第二运动群，不能确定相机背景";
const char* const kLostSupport = "主模型丢失原本分散的空间支持，不能确定相机背景";

}  // namespace

// Takes its argument by value because it sorts it. An even count averages the two middle values:
// {1, 2, 4, 9} gives 3.
double WholeFrameCameraMotionEstimator::median(std::vector<double> values) {
    // An empty list gives 0, which looks like a perfect residual, so callers have to judge the
    // point count separately.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The raw median absolute deviation, not scaled to match a standard deviation. For {1, 2, 4, 9}
// the median is 3, the deviations are 2, 1, 1 and 6, and the result is 1.5.
double WholeFrameCameraMotionEstimator::mad(const std::vector<double>& values) {
    const double m = median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - m));
    return median(std::move(deviations));
}

// Compares the frames on a sparse grid without motion compensation. Both must have the same size
// and tightly packed rows, because the width and height of previous also index current.
WholeFrameCameraMotionEstimator::FrameDifference WholeFrameCameraMotionEstimator::frameDifference(
    const WholeFrameGrayFrame& previous, const WholeFrameGrayFrame& current) {
    const int width = previous.width(), height = previous.height();
    const uint8_t* P = previous.pixels.data();
    const uint8_t* C = current.pixels.data();
    int64_t histP[16] = {}, histC[16] = {};
    double gradP = 0, gradC = 0, difference = 0;
    int64_t k = 0;
    // Starting at 1 guarantees a left and an upper neighbour for the gradient reads. The step of 4
    // visits about one pixel in sixteen; an 8x8 frame yields four samples.
    for (int y = 1; y < height; y += 4) {
        for (int x = 1; x < width; x += 4) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const int p = P[at], c = C[at];
            histP[p / 16] += 1;
            histC[c / 16] += 1;
            gradP += std::abs(p - P[at - 1]) + std::abs(p - P[at - static_cast<size_t>(width)]);
            gradC += std::abs(c - C[at - 1]) + std::abs(c - C[at - static_cast<size_t>(width)]);
            difference += std::abs(p - c);
            ++k;
        }
    }
    // A frame narrower or lower than two pixels yields no samples; the floor of 1 then turns every
    // measure into 0.
    const double samples = static_cast<double>(std::max<int64_t>(k, 1));
    FrameDifference d;
    d.imageDifference = difference / samples / 255;
    double histogram = 0;
    // Each frame contributes k counts, so the normalised sum runs from 0 to 2. A sample that
    // changes bin counts twice: 0.45 means a net 22.5% of the samples moved.
    for (int b = 0; b < 16; ++b) histogram += static_cast<double>(std::llabs(histP[b] - histC[b]));
    d.histogramDifference = histogram / samples;
    // Each sample added a horizontal and a vertical step; the half makes this the mean step per
    // direction, in grey levels.
    d.previousGradient = gradP / samples * 0.5;
    d.currentGradient = gradC / samples * 0.5;
    return d;
}

// Each limit is written as a negated comparison, so a NaN fails it and the matrix is rejected.
bool WholeFrameCameraMotionEstimator::isPlausibleSimilarity(const WholeFrameMatrix& matrix, int64_t width,
                                                            int64_t height,
                                                            const WholeFrameMotionParameters& parameters) {
    const auto& m = matrix.elements();
    // For a similarity this is the squared scale. It must be positive before the square root and
    // logarithm below; a mirrored matrix has a negative value and stops here.
    const double det = m[0] * m[4] - m[1] * m[3];
    if (!std::isfinite(det) || !(det > 1e-8)) return false;
    // The logarithm treats zooming in and out alike: scales of 1.1 and 1/1.1 both give about
    // 0.095.
    if (!(std::fabs(std::log(std::sqrt(det))) <= parameters.maxLogScale)) return false;
    if (!(std::fabs(std::atan2(m[3], m[0])) <= parameters.maxRotation)) return false;
    const double diagonal = std::hypot(static_cast<double>(width), static_cast<double>(height));
    if (!(std::hypot(m[2], m[5]) <= diagonal * parameters.maxTranslationFraction)) return false;
    // Equal diagonal and opposite off-diagonal terms are what separate a similarity from a general
    // affine matrix.
    if (!(std::fabs(m[0] - m[4]) < 1e-6) || !(std::fabs(m[1] + m[3]) < 1e-6)) return false;
    return m[6] == 0 && m[7] == 0 && m[8] == 1;
}

// Distances are measured in the target frame, in the units of the points passed in. The list to
// needs at least as many entries as from.
std::vector<double> WholeFrameCameraMotionEstimator::residuals(const std::vector<WholeFramePixelPoint>& from,
                                                               const std::vector<WholeFramePixelPoint>& to,
                                                               const WholeFrameMatrix& m) {
    std::vector<double> r(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        const auto q = m.apply(from[i]);
        r[i] = std::hypot(q.x - to[i].x, q.y - to[i].y);
    }
    return r;
}

// Looks for a rival motion by fitting a second similarity to the clear outliers of the first. The
// fit's mask and residual must be indexed like from. The seconds argument is written only when the
// second fit is attempted; the early returns leave the caller's value alone.
bool WholeFrameCameraMotionEstimator::hasSecondMotionGroup(const std::vector<WholeFramePixelPoint>& from,
                                                           const std::vector<WholeFramePixelPoint>& to,
                                                           const WholeFrameFit& fit, const std::vector<double>& residual,
                                                           int64_t width, int64_t height, double& seconds) const {
    std::vector<WholeFramePixelPoint> outFrom, outTo;
    for (size_t i = 0; i < from.size(); ++i) {
        // The 1.5 margin keeps borderline points out of the rival group: with a threshold of 2, a
        // residual has to exceed 3.
        if (!fit.mask[i] && residual[i] > 1.5 * parameters_.ransacThreshold) {
            outFrom.push_back(from[i]);
            outTo.push_back(to[i]);
        }
    }
    // Too few outliers, or outliers confined to a small area, are taken as a local object and do
    // not dispute the background motion.
    if (outFrom.size() < 12) return false;
    const auto spread = WholeFrameCoverage::measure(outFrom, width, height);
    if (spread.occupiedCells < 6 || spread.quadrants < 2 || spread.hullFraction < 0.12) return false;

    const auto start = Clock::now();
    checkCancellation();
    const auto second = WholeFrameMotionBridge::estimateSimilarity(outFrom, outTo, parameters_.ransacThreshold);
    bool found = false;
    // Most outliers must agree on one motion, otherwise they are just scatter. Of 20 outliers, 13
    // have to fit; 12 is exactly 0.6 and fails.
    if (second && share(countTrue(second->mask), static_cast<int64_t>(outFrom.size())) > 0.6) {
        const double w = static_cast<double>(width), h = static_cast<double>(height);
        // The models are compared by where they send the centre and four quarter points, because
        // translation terms alone depend on the origin when rotation or scale differs.
        const WholeFramePixelPoint probes[5] = {
            {w / 2, h / 2}, {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        double sumSquares = 0;
        for (const auto& probe : probes) {
            const auto a = fit.matrix.apply(probe);
            const auto b = second->matrix.apply(probe);
            const double d = std::hypot(a.x - b.x, a.y - b.y);
            sumSquares += d * d;
        }
        if (std::sqrt(sumSquares / 5) > 3) {
            found = true;
        } else {
            // A small turn can stay under the 3 pixel limit. On a 400x400 frame, 0.01 radians
            // about the centre moves the probes by only about 1.3 pixels RMS, so rotation is also
            // compared directly.
            const auto& m = fit.matrix.elements();
            const auto& m2 = second->matrix.elements();
            found = std::fabs(std::atan2(m[3], m[0]) - std::atan2(m2[3], m2[0])) > 0.01;
        }
    }
    seconds = secondsSince(start);
    return found;
}

// Writes verdicts to quality while building the selection. The order matters: cut state gates the
// translation attempt and then discards any model, and confidence is judged last on the surviving
// inliers. failureReason is overwritten along the way, so the last stage that applies decides the
// text.
WholeFrameCameraMotionEstimator::Selection WholeFrameCameraMotionEstimator::selectModel(
    const SelectionInput& in, WholeFrameMotionQuality& quality) const {
    const auto& P = parameters_;
    Selection out;
    const auto p = static_cast<int64_t>(in.from.size());

    // Robust similarity fit.
    const auto fitStart = Clock::now();
    const auto fit = WholeFrameMotionBridge::estimateSimilarity(in.from, in.to, P.ransacThreshold);
    out.fitEnd = Clock::now();
    out.ransacSeconds = secondsBetween(fitStart, out.fitEnd);
    // A missing fit counts as zero inliers, which also steers the cut test to its image-only
    // branch whenever minTranslationPoints is positive.
    const int64_t inliers = fit ? countTrue(fit->mask) : 0;
    const double r = share(inliers, p);
    // Two different ratios: r is how many pairs agree with the similarity, s is how many active
    // features were paired at all.
    const double s = share(p, in.activeFeatures);

    // Input coverage and the frame difference.
    out.inputCoverage = WholeFrameCoverage::measure(in.featurePoints, in.width, in.height);
    const auto diff = frameDifference(in.previous, in.current);
    out.imageDifference = diff.imageDifference;
    out.histogramDifference = diff.histogramDifference;

    // Cut verdict.
    auto cut = WholeFrameCutState::none;
    // A cut is considered only when pairing has collapsed: 29 pairs from 200 features (0.145)
    // qualifies, 30 does not.
    if (s < 0.15) {
        // With too few inliers, a large image change suffices. With enough of them, the pairs must
        // also mostly disagree, so that a fast but coherent motion is not taken for a cut.
        const bool changed = inliers < P.minTranslationPoints ? diff.imageDifference > 0.22
                                                              : diff.imageDifference > 0.22 && r < 0.25;
        // The histogram ignores position, so a changed grey distribution confirms the cut, while
        // changed pixels alone only raise suspicion.
        if (changed)
            cut = diff.histogramDifference > 0.45 ? WholeFrameCutState::confirmedCut : WholeFrameCutState::cutSuspected;
    }
    quality.cutState = cut;
    const bool isCut = cut == WholeFrameCutState::confirmedCut || cut == WholeFrameCutState::cutSuspected;

    // Blur.
    const bool blurred = (diff.currentGradient < 2 && diff.previousGradient > 4) ||
                         (diff.currentGradient < 0.4 * diff.previousGradient && s < 0.6);
    // Both tests need a drop against the previous frame, so a scene that was already flat is not
    // called blurred. With gradients falling from 10 to 3.5 and s at 0.5, the second test fires.
    // Blur rejects no model; it only rules out the reliable state.
    quality.blurSuspected = blurred;
    quality.blur = blurred;

    // Texture.
    const auto pairCoverage = WholeFrameCoverage::measure(in.from, in.width, in.height);
    const bool lowTexture = in.activeFeatures < P.minSimilarityPoints || pairCoverage.hullFraction < 0.08 ||
                            cellShare(pairCoverage) < 0.12;
    // Judged on the paired points rather than all detected features. It does not block a model; it
    // only supplies the reason when none is left and there is no cut.
    quality.lowTexture = lowTexture;

    // Residuals and the second motion group.
    bool secondGroup = false;
    double inlierMedian = 0, inlierMAD = 0;
    WholeFrameCoverage inlierCoverage;
    if (fit) {
        // Residuals cover every pair, since the second-group test needs the outliers; the median
        // and MAD below use inliers only.
        const auto residual = residuals(in.from, in.to, fit->matrix);
        inlierCoverage = WholeFrameCoverage::measure(selected(in.from, fit->mask), in.width, in.height);
        std::vector<double> inlierResiduals;
        for (size_t i = 0; i < residual.size(); ++i)
            if (fit->mask[i]) inlierResiduals.push_back(residual[i]);
        inlierMedian = median(inlierResiduals);
        inlierMAD = mad(inlierResiduals);
        secondGroup = hasSecondMotionGroup(in.from, in.to, *fit, residual, in.width, in.height, out.secondGroupSeconds);
        // ransacSeconds therefore already contains secondGroupSeconds; adding the two would count
        // the second fit twice.
        out.ransacSeconds += out.secondGroupSeconds;
    }

    // Acceptance of the similarity.
    std::optional<WholeFrameMatrix> model;
    std::vector<bool> mask;
    auto chosen = std::optional<WholeFrameMotionModel>();
    bool accepted = false;
    if (fit) {
        // Every condition must hold. For 200 active features and 100 pairs, s is 0.5 and at least
        // 55 inliers are needed, besides the point minimum, spread and residual limits.
        accepted = isPlausibleSimilarity(fit->matrix, in.width, in.height, P) && inliers >= P.minSimilarityPoints &&
                   r >= 0.55 && cellShare(inlierCoverage) >= P.minCellFraction && inlierCoverage.quadrants >= 3 &&
                   inlierCoverage.hullFraction >= P.minHullFraction && inlierMedian <= P.ransacThreshold &&
                   inlierMAD <= P.ransacThreshold && s >= 0.35;
        if (accepted) {
            model = fit->matrix;
            mask = fit->mask;
            chosen = WholeFrameMotionModel::similarity;
        } else {
            quality.failureReason = kSimilarityRejected;
        }
    } else {
        quality.failureReason = kNoCandidate;
    }

    // Robust translation when the similarity was not accepted.
    quality.ransacInliers = inliers;
    if (!accepted && p >= P.minTranslationPoints && !isCut) {
        std::vector<double> dx(in.from.size()), dy(in.from.size()), d(in.from.size());
        for (size_t i = 0; i < in.from.size(); ++i) {
            dx[i] = in.to[i].x - in.from[i].x;
            dy[i] = in.to[i].y - in.from[i].y;
        }
        // Per-axis medians resist a minority of wrong pairs: shifts of 2, 2, 3 and 40 give 2.5.
        const double mx = median(dx), my = median(dy);
        for (size_t i = 0; i < in.from.size(); ++i) d[i] = std::hypot(dx[i] - mx, dy[i] - my);
        const double med = median(d), spread = mad(d);
        // The cutoff adapts to the scatter: med 0.4 and spread 0.2 give 1.0. The 0.5 floor keeps
        // sub-pixel jitter when the scatter is near zero, and the cap, applied last, stops noisy
        // data from widening its own tolerance.
        const double threshold = std::min(std::max(med + 3 * spread, 0.5), 1.5 * P.ransacThreshold);
        std::vector<bool> translationMask(d.size());
        for (size_t i = 0; i < d.size(); ++i) translationMask[i] = d[i] <= threshold;
        const int64_t count = countTrue(translationMask);
        const auto coverage = WholeFrameCoverage::measure(selected(in.from, translationMask), in.width, in.height);
        const double diagonal = std::hypot(static_cast<double>(in.width), static_cast<double>(in.height));
        // Asks for a larger agreeing share than the similarity (0.65 against 0.55) but accepts
        // narrower coverage and has no quadrant test. Weak coverage is graded later through the
        // confidence.
        if (count >= P.minTranslationPoints && share(count, p) >= 0.65 && med <= P.ransacThreshold &&
            spread <= P.ransacThreshold && coverage.occupiedCells >= 4 && coverage.hullFraction >= 0.06 &&
            std::hypot(mx, my) < diagonal * P.maxTranslationFraction) {
            model = WholeFrameMatrix(std::array<double, 9>{1, 0, mx, 0, 1, my, 0, 0, 1});
            mask = std::move(translationMask);
            chosen = WholeFrameMotionModel::translation;
            quality.fallback = WholeFrameFallbackState::translation;
            // Set although a model exists: it records why the similarity was not used.
            quality.failureReason = kTranslationFallback;
        }
    }

    // A cut overrides every model.
    if (isCut) {
        // Even an accepted similarity is dropped here, since motion across a cut has no meaning.
        model.reset();
        chosen.reset();
        mask.assign(in.from.size(), false);
        quality.fallback = WholeFrameFallbackState::none;
        quality.failureReason = cut == WholeFrameCutState::confirmedCut ? kCutConfirmed : kCutSuspected;
    }
    // Without a model the mask may still be empty; filling it keeps one flag per input pair.
    if (!model) mask.assign(in.from.size(), false);

    // Final inliers.
    const auto finalFrom = selected(in.from, mask);
    const auto finalCoverage = WholeFrameCoverage::measure(finalFrom, in.width, in.height);
    const int64_t finalInliers = countTrue(mask);

    // Quality.
    quality.ransacInlierRatio = r;
    quality.foregroundAmbiguity = secondGroup;
    quality.occupiedCells = finalCoverage.occupiedCells;
    quality.totalCells = finalCoverage.totalCells;
    quality.occupiedQuadrants = finalCoverage.quadrants;
    quality.hullFraction = finalCoverage.hullFraction;
    quality.spatialCoverage = cellShare(finalCoverage);
    quality.inlierRatio = share(finalInliers, p);
    quality.model = chosen;
    // These are absolute drops, not ratios: a hull shrinking from 0.70 to 0.45 loses 0.25 and
    // counts as lost support.
    const bool lostSupport = out.inputCoverage.hullFraction - finalCoverage.hullFraction > 0.2 ||
                             cellShare(out.inputCoverage) - *quality.spatialCoverage > 0.25;
    if (!model) {
        // Only a suspected cut is ambiguous; a confirmed cut counts as failed, like any other
        // missing model.
        quality.confidenceState = cut == WholeFrameCutState::cutSuspected ? WholeFrameConfidenceState::ambiguous
                                                                          : WholeFrameConfidenceState::failed;
        quality.fallback = WholeFrameFallbackState::rejected;
        // Limited to the no-cut case so that the cut explanation survives.
        if (lowTexture && cut == WholeFrameCutState::none) quality.failureReason = kLowTexture;
        // The caller passes quality in, so values it already holds must not outlive a rejected
        // model.
        quality.residualPixels.reset();
        quality.residualMADPixels.reset();
    } else if (secondGroup) {
        // The model and its display motion are still returned; only the confidence tells the
        // caller not to rely on them.
        quality.confidenceState = WholeFrameConfidenceState::ambiguous;
        quality.failureReason = kSecondGroup;
    } else if (*quality.spatialCoverage >= P.minCellFraction && finalCoverage.quadrants >= 3 &&
               finalCoverage.hullFraction >= P.minHullFraction) {
        if (lostSupport) {
            quality.confidenceState = WholeFrameConfidenceState::weak;
            quality.failureReason = kLostSupport;
        } else {
            // The check on s matters for translations, whose acceptance did not test it.
            quality.confidenceState = s >= 0.35 && !blurred ? WholeFrameConfidenceState::reliable
                                                            : WholeFrameConfidenceState::weak;
        }
    } else {
        // An accepted similarity has already met these coverage limits, so this branch serves
        // translations with narrow support.
        quality.confidenceState = WholeFrameConfidenceState::weak;
        if (lostSupport) quality.failureReason = kLostSupport;
    }

    // The motion in display pixels.
    if (model) {
        const auto& A = in.displayToAnalysis;
        // D does to display points what the model does to analysis points; the residual loop below
        // relies on this.
        const auto D = model->conjugated(A);
        const auto& d = D.elements();
        out.previousToCurrentDisplay = D;
        // Averaging the paired terms spreads any small rounding asymmetry. For an exact similarity
        // the two arguments are scale times sine and scale times cosine.
        out.similarity = WholeFrameSimilarity{d[2], d[5], std::atan2((d[3] - d[1]) / 2, (d[0] + d[4]) / 2),
                                              std::log(std::sqrt(d[0] * d[4] - d[1] * d[3]))};
        // Both ends of each pair are moved to display space first, so the error is in display
        // pixels: half an analysis pixel becomes 2 when the display is four times larger.
        const auto toDisplay = A.inverse();
        std::vector<double> displayResiduals;
        for (size_t i = 0; i < in.from.size(); ++i) {
            if (!mask[i]) continue;
            const auto a = D.apply(toDisplay.apply(in.from[i]));
            const auto b = toDisplay.apply(in.to[i]);
            displayResiduals.push_back(std::hypot(a.x - b.x, a.y - b.y));
        }
        quality.residualPixels = median(displayResiduals);
        quality.residualMADPixels = mad(displayResiduals);
    }

    // Moved only now, because the steps above still read both.
    out.model = std::move(model);
    out.inlierFlags = std::move(mask);
    return out;
}

}  // namespace velmora
