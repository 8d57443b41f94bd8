/*
 * Refines a homography that maps reference pixels into the current image, so that a planar region
 * matches in brightness, gradients and edges. Both aligners repeat one cycle: measurePhotometric
 * fits gain, bias and a robust error, accumulateNormalEquations linearises the residual around
 * that fit, and a limited step is kept only if the error measured again is lower. alignLadder
 * frees the parameters in stages and lets jointObjective decide whether the result replaces the
 * input, while alignFullHomography moves all eight over three ever finer grids. edgeLock starts
 * from a homography with its fit already measured and shifts it towards nearby edges. Nothing is
 * kept between calls; homographies, fits and iteration counts travel through reference arguments.
 */
#include "native/planar_alignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::native_bridge::planar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Residuals up to k count in full and larger ones by k / a, so their weighted square grows
// linearly instead of quadratically. With k = 8, a residual of 16 gets weight 0.5 and adds 128
// rather than 256.
double huberWeight(double r, double k) {
    const double a = std::fabs(r);
    return a <= k ? 1.0 : k / a;
}

// The sample grid of a region: rows and columns from the first whole pixel inside (at least 1)
// to the last one that keeps a neighbour on each side (before size - 2).
struct SampleGrid {
    // x0 and y0 are inclusive, x1 and y1 exclusive. A region outside the usable area gives an end
    // at or before its start, and the loops over it then do nothing.
    int x0, x1, y0, y1, stride;
};

// A region starting at x = 10.3 with width 20 covers columns 11 to 29 in a large image. In an
// image 100 wide, border 1 and farBorder 2 limit the columns to 1 to 97.
SampleGrid sampleGrid(const Region& r, int width, int height, int stride, int border, int farBorder) {
    SampleGrid g;
    g.x0 = static_cast<int>(std::max(std::ceil(r.x), static_cast<double>(border)));
    g.y0 = static_cast<int>(std::max(std::ceil(r.y), static_cast<double>(border)));
    g.x1 = static_cast<int>(std::min(std::floor(r.x + r.width), static_cast<double>(width - farBorder)));
    g.y1 = static_cast<int>(std::min(std::floor(r.y + r.height), static_cast<double>(height - farBorder)));
    // A stride of zero would keep the sampling loops from ever advancing.
    g.stride = std::max(stride, 1);
    return g;
}

double referenceGradientLength(const GrayView& image, int x, int y) {
    const double gx = image.at(x + 1, y) - image.at(x - 1, y);
    const double gy = image.at(x, y + 1) - image.at(x, y - 1);
    return std::sqrt(gx * gx + gy * gy);
}

// Textured pixels say more about position than flat ones. A gradient length of 16 gives 0.5 and 32
// or more gives 1, while the floor of 0.15 keeps flat areas from vanishing. Pixels on the image
// rim lack a neighbour and get full weight without a gradient being read.
double gradientWeight(const GrayView& reference, int x, int y, bool weighting) {
    if (!weighting) return 1.0;
    if (x <= 0 || y <= 0 || x >= reference.width - 1 || y >= reference.height - 1) return 1.0;
    return clampTo(referenceGradientLength(reference, x, y) / 32.0, 0.15, 1.0);
}

// The mask is indexed row by row with the reference width. No mask, an empty one or an index past
// its end means full weight, so only an explicit zero entry lowers a pixel to the unmasked weight.
double maskWeight(const TextureMask* mask, int x, int y, int width, double unmasked) {
    if (mask == nullptr || mask->empty()) return 1.0;
    const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (index >= mask->size()) return 1.0;
    return (*mask)[index] != 0 ? 1.0 : unmasked;
}

// Fails when the point cannot be mapped or lands outside the area that can be interpolated.
// Callers skip the pixel then and must not use value.
bool sampleMapped(const GrayView& current, const Homography& h, int x, int y, double& value) {
    Point p;
    return mapPoint(h, static_cast<double>(x), static_cast<double>(y), p) && sampleBilinear(current, p.x, p.y, value);
}

bool regionMapsValidly(const Homography& h, const Region& region, int width, int height, double minArea) {
    Quad q;
    return mapQuad(h, regionQuad(region), q) && quadValid(q, width, height, minArea);
}

// Solves A x = v for an n x n system given as its rows and right side.
bool solveSystem(const std::vector<double>& a, const std::vector<double>& v, int n, std::vector<double>& x) {
    // Each row holds n coefficients followed by its right side, giving n + 1 columns. After
    // elimination the solution is read back from that last column. If the solver refuses the
    // system, x is left as it was.
    std::vector<double> augmented(static_cast<size_t>(n * (n + 1)));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) augmented[static_cast<size_t>(r * (n + 1) + c)] = a[static_cast<size_t>(r * n + c)];
        augmented[static_cast<size_t>(r * (n + 1) + n)] = v[static_cast<size_t>(r)];
    }
    if (!solveGaussJordan(augmented, n)) return false;
    x.assign(static_cast<size_t>(n), 0.0);
    for (int r = 0; r < n; ++r) x[static_cast<size_t>(r)] = augmented[static_cast<size_t>(r * (n + 1) + n)];
    return true;
}

// The parameter vectors carry no ninth entry and levelHomography writes 1 there, so a homography
// has to be brought to this scale before its entries are read as parameters. A last entry near
// zero is left alone to avoid a huge division.
Homography normalizedToUnitCorner(Homography h) {
    if (std::fabs(h[8]) > 1e-12 && h[8] != 1.0) {
        const double d = h[8];
        for (double& v : h) v /= d;
    }
    return h;
}

// One level of the ladder-constrained aligner: which parameters move, how they are read from a
// homography and turned back into one.
struct Level {
    int model;
    int count;
    int stride;
    // Finite-difference increments, one for each parameter, used to estimate how the image value
    // responds.
    double steps[8];
    // Largest change of each parameter in one iteration, which holds back a step computed far from
    // the solution.
    double limits[8];
};

// The parameter order in each row must match levelParameters and levelHomography. Linear entries
// get much smaller increments than translations because they are multiplied by a coordinate:
// 0.0005 at x = 250 moves the point by 0.125 pixels, the same as the translation increment. Early
// levels use few parameters on a coarse grid, later ones more parameters on every pixel.
constexpr Level kLevels[4] = {
    {0, 2, 4, {0.125, 0.125}, {2, 2}},
    {1, 4, 2, {0.125, 0.125, 0.0005, 0.0005}, {2, 2, 0.04, 0.04}},
    {2, 6, 1, {0.0005, 0.0005, 0.125, 0.0005, 0.0005, 0.125}, {0.04, 0.04, 2, 0.04, 0.04, 2}},
    {3, 8, 1, {0.0005, 0.0005, 0.125, 0.0005, 0.0005, 0.125, 0.000001, 0.000001},
     {0.04, 0.04, 2, 0.04, 0.04, 2, 0.00003, 0.00003}},
};

std::vector<double> levelParameters(int model, const Homography& h) {
    switch (model) {
        case 0: return {h[2], h[5]};
        case 1: {
            // For a pure similarity the four squares add up to twice the squared scale, so half
            // the sum gives it back: diagonal entries of 2 yield 4 and s = 2. The floor of 1e-8
            // keeps the logarithm finite for a collapsed matrix.
            const double s = std::sqrt(std::max((h[0] * h[0] + h[1] * h[1] + h[3] * h[3] + h[4] * h[4]) * 0.5, 1e-8));
            // Combining both off-diagonal and both diagonal entries averages the rotation over the
            // two rows, so a matrix that is not an exact similarity still gives a usable angle.
            return {h[2], h[5], std::log(s), std::atan2(h[3] - h[1], h[0] + h[4])};
        }
        case 2: return {h[0], h[1], h[2], h[3], h[4], h[5]};
        default: return {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]};
    }
}

Homography levelHomography(int model, const std::vector<double>& p, const Homography& base) {
    switch (model) {
        case 0: {
            // Only the translation moves, and the linear and perspective entries stay those of
            // base. This is the one model that reads base.
            Homography h = base;
            h[2] = p[0];
            h[5] = p[1];
            return h;
        }
        case 1: {
            // The clamp limits the scale to about 0.45 to 2.23. The matrix is rebuilt from scale
            // and angle alone, so shear and perspective held by the earlier homography are not
            // carried over.
            const double s = std::exp(clampTo(p[2], -0.8, 0.8));
            const double c = std::cos(p[3]);
            const double sn = std::sin(p[3]);
            return {s * c, -s * sn, p[0], s * sn, s * c, p[1], 0.0, 0.0, 1.0};
        }
        case 2: return {p[0], p[1], p[2], p[3], p[4], p[5], 0.0, 0.0, 1.0};
        default: return {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 1.0};
    }
}

// Gauss-Newton normal equations of the photometric residual over a grid, by forward differences
// of the parameters.
template <class Build>
void accumulateNormalEquations(const GrayView& reference, const GrayView& current, const Homography& h,
                               const PhotometricFit& fit, const SampleGrid& grid, bool gradientWeighting,
                               const TextureMask* mask, double huber, const std::vector<double>& params,
                               const double* steps, Build build, std::vector<double>& a, std::vector<double>& v) {
    // The caller's params must describe h itself, because each derivative is the difference
    // between a sample at a perturbed homography and the one at h.
    const int n = static_cast<int>(params.size());
    a.assign(static_cast<size_t>(n * n), 0.0);
    v.assign(static_cast<size_t>(n), 0.0);
    // One homography is built for each parameter before the pixel loop, so build runs n times
    // rather than n times for each pixel.
    std::vector<Homography> perturbed;
    perturbed.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::vector<double> p = params;
        p[static_cast<size_t>(k)] += steps[k];
        perturbed.push_back(build(p));
    }
    std::vector<double> d(static_cast<size_t>(n));
    for (int y = grid.y0; y < grid.y1; y += grid.stride) {
        for (int x = grid.x0; x < grid.x1; x += grid.stride) {
            double j = 0.0;
            if (!sampleMapped(current, h, x, y, j)) continue;
            const double i = reference.at(x, y);
            // Gain and bias are held fixed while the step is computed. They are fitted afresh when
            // the caller measures the next homography.
            const double r = j - (fit.gain * i + fit.bias);
            const double w = huberWeight(r, huber) * gradientWeight(reference, x, y, gradientWeighting) *
                             maskWeight(mask, x, y, reference.width, 0.22);
            for (int k = 0; k < n; ++k) {
                double jk = 0.0;
                // If the perturbed point leaves the image, this derivative becomes zero, and the
                // pixel still informs the other parameters.
                d[static_cast<size_t>(k)] =
                    sampleMapped(current, perturbed[static_cast<size_t>(k)], x, y, jk) ? (jk - j) / steps[k] : 0.0;
            }
            for (int r0 = 0; r0 < n; ++r0) {
                const double dr = d[static_cast<size_t>(r0)];
                if (dr == 0.0) continue;
                for (int c = 0; c < n; ++c) a[static_cast<size_t>(r0 * n + c)] += w * dr * d[static_cast<size_t>(c)];
                // The minus sign makes the solution a step that reduces the residual. With one
                // parameter, derivative 2, residual 4 and weight 1, a is 4 and v is -8, so the
                // step is -2 and the predicted residual is 0.
                v[static_cast<size_t>(r0)] -= w * dr * r;
            }
        }
    }
}

double vectorLength(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum);
}

// Uses interpolated samples one pixel to each side, so it works at fractional positions. It fails
// if one of the four falls outside the image, and gx, gy and magnitude must then be ignored.
bool currentGradient(const GrayView& image, double x, double y, double& gx, double& gy, double& magnitude) {
    double l = 0.0, r = 0.0, t = 0.0, b = 0.0;
    if (!sampleBilinear(image, x - 1.0, y, l) || !sampleBilinear(image, x + 1.0, y, r) ||
        !sampleBilinear(image, x, y - 1.0, t) || !sampleBilinear(image, x, y + 1.0, b)) {
        return false;
    }
    gx = 0.5 * (r - l);
    gy = 0.5 * (b - t);
    magnitude = std::sqrt(gx * gx + gy * gy);
    return std::isfinite(gx) && std::isfinite(gy) && std::isfinite(magnitude);
}

}  // namespace

bool sampleBilinear(const GrayView& image, double x, double y, double& value) {
    // Interpolation reads the next column and row, so x must stay below width - 1. The negated
    // form also rejects NaN before the casts to int, where it would be undefined.
    if (!(x >= 0.0 && x < image.width - 1 && y >= 0.0 && y < image.height - 1)) return false;
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const double top = image.at(x0, y0) * (1.0 - fx) + image.at(x0 + 1, y0) * fx;
    const double bottom = image.at(x0, y0 + 1) * (1.0 - fx) + image.at(x0 + 1, y0 + 1) * fx;
    value = top * (1.0 - fy) + bottom * fy;
    return std::isfinite(value);
}

// Works in two passes over the same pixels: the first gathers sums for gain and bias, the second
// measures the robust error with those values applied. The error is in grey levels and depends on
// stride and huber, so compare only values taken with the same settings when judging a step.
PhotometricFit measurePhotometric(const GrayView& reference, const GrayView& current, const Homography& h, int stride,
                                  bool gradientWeighting, const TextureMask* mask, const Region& region,
                                  double huber) {
    const SampleGrid grid = sampleGrid(region, reference.width, reference.height, stride, 1, 2);
    double n = 0.0, sumI = 0.0, sumJ = 0.0, sumIJ = 0.0, sumII = 0.0;
    int count = 0;
    for (int y = grid.y0; y < grid.y1; y += grid.stride) {
        for (int x = grid.x0; x < grid.x1; x += grid.stride) {
            double j = 0.0;
            if (!sampleMapped(current, h, x, y, j)) continue;
            const double i = reference.at(x, y);
            const double w = gradientWeight(reference, x, y, gradientWeighting) *
                             maskWeight(mask, x, y, reference.width, 0.22);
            ++count;
            sumI += w * i;
            sumJ += w * j;
            sumIJ += w * i * j;
            sumII += w * i * i;
        }
    }
    PhotometricFit fit;
    fit.samples = count;
    // Too few samples cannot support a fit, so only the sample count is filled in. Callers test
    // whether error is finite before relying on the rest.
    if (count < 16) return fit;
    n = static_cast<double>(count);
    const double denominator = sumII - sumI * sumI / n;
    // A reference patch with almost no contrast cannot determine a gain, so 1 is used.
    double gain = std::fabs(denominator) > 1e-8 ? (sumIJ - sumJ * sumI / n) / denominator : 1.0;
    if (!std::isfinite(gain)) gain = 1.0;
    // The limits stop brightness correction from explaining away a wrong alignment, for instance
    // by flattening the reference to almost nothing.
    gain = clampTo(gain, 0.5, 2.0);
    double bias = (sumJ - gain * sumI) / n;
    if (!std::isfinite(bias)) bias = 0.0;
    bias = clampTo(bias, -96.0, 96.0);
    double sum = 0.0;
    int m = 0;
    for (int y = grid.y0; y < grid.y1; y += grid.stride) {
        for (int x = grid.x0; x < grid.x1; x += grid.stride) {
            double j = 0.0;
            if (!sampleMapped(current, h, x, y, j)) continue;
            const double r = j - (gain * reference.at(x, y) + bias);
            sum += r * r * huberWeight(r, huber) * gradientWeight(reference, x, y, gradientWeighting) *
                   maskWeight(mask, x, y, reference.width, 0.22);
            ++m;
        }
    }
    fit.gain = gain;
    fit.bias = bias;
    fit.error = m > 0 ? std::sqrt(sum / m) : kInfinity;
    return fit;
}

// A return of 1 means the measurements succeeded, not that h changed. When the refined homography
// is not clearly better, h keeps its input, final repeats initial and iterations is 0. A negative
// topModel returns before any output is written.
int alignLadder(const GrayView& reference, const GrayView& current, const VLMOpenCVReferencePlanarConfig& config,
                int topModel, const TextureMask* mask, Homography& h, const Region& region, PhotometricFit& initial,
                PhotometricFit& final, int& iterations) {
    if (topModel < 0) return 0;
    const double huber = config.direct_alignment_huber;
    const Homography input = h;
    initial = measurePhotometric(reference, current, input, 4, true, mask, region, huber);
    if (!std::isfinite(initial.error)) return 0;
    auto restore = [&] {
        h = input;
        final = initial;
    };
    const double regularization = std::max(static_cast<double>(config.parameter_regularization), 0.0);
    const int perLevel = std::clamp(config.direct_alignment_iterations, 1, 6);
    Homography working = normalizedToUnitCorner(input);
    for (int level = 0; level <= std::min(topModel, 3); ++level) {
        const Level& spec = kLevels[level];
        // Levels 1 and 2 rebuild the matrix with zero perspective entries. The last level
        // therefore starts from the perspective of the input instead of having to find it again
        // through very small steps.
        if (level == 3) {
            const Homography unit = normalizedToUnitCorner(input);
            working[6] = unit[6];
            working[7] = unit[7];
        }
        std::vector<double> params = levelParameters(level, working);
        // A separate copy is needed because build captures it by reference and working changes
        // with each accepted step.
        const Homography levelBase = working;
        auto build = [&](const std::vector<double>& p) { return levelHomography(level, p, levelBase); };
        const SampleGrid grid = sampleGrid(region, reference.width, reference.height, spec.stride, 1, 2);
        for (int iteration = 0; iteration < perLevel; ++iteration) {
            const PhotometricFit e = measurePhotometric(reference, current, working, spec.stride, true, mask, region, huber);
            if (!std::isfinite(e.error)) {
                restore();
                return 0;
            }
            std::vector<double> a, v, delta;
            accumulateNormalEquations(reference, current, working, e, grid, true, mask, huber, params, spec.steps,
                                      build, a, v);
            // Damping on the diagonal keeps the system solvable when the image hardly responds to
            // a parameter, and shortens the step in that direction.
            for (int k = 0; k < spec.count; ++k) a[static_cast<size_t>(k * spec.count + k)] += regularization;
            // Leaving this loop ends only the current level. The next one continues from the last
            // accepted homography.
            if (!solveSystem(a, v, spec.count, delta)) break;
            std::vector<double> next = params;
            for (int k = 0; k < spec.count; ++k) {
                next[static_cast<size_t>(k)] += clampTo(delta[static_cast<size_t>(k)], -spec.limits[k], spec.limits[k]);
            }
            const Homography candidate = build(next);
            if (!allFinite(candidate)) break;
            const PhotometricFit p =
                measurePhotometric(reference, current, candidate, spec.stride, true, mask, region, huber);
            // The error must fall by more than 1e-7, and the mapped region must remain a valid
            // quad of sufficient area. Both errors use the same stride and threshold, so they can
            // be compared. A rejected candidate leaves working and params as they were.
            if (!regionMapsValidly(candidate, region, reference.width, reference.height, config.min_projected_area) ||
                !std::isfinite(p.error) || !(e.error > p.error + 1e-7)) {
                break;
            }
            // working and params have to change together, since the next derivatives assume that
            // params describe working.
            working = candidate;
            params = next;
            ++iterations;
            // The length is taken from the solved step before limiting, so a step cut short by its
            // limits is not mistaken for convergence.
            const double length = vectorLength(delta);
            if (!std::isfinite(length) || length < 0.00005) break;
        }
    }
    final = measurePhotometric(reference, current, working, 1, true, mask, region, huber);
    if (!std::isfinite(final.error)) {
        restore();
        return 0;
    }
    const GradientResidual before = measureGradientResidual(reference, current, input, mask, region);
    const GradientResidual after = measureGradientResidual(reference, current, working, mask, region);
    // No edges are measured here. Infinity makes jointObjective use its fixed edge penalty in both
    // calls, so that term cancels out of the comparison.
    const double d = jointObjective(initial, before, kInfinity, config);
    const double e = jointObjective(final, after, kInfinity, config);
    // The gain has to be at least 0.0005. Going from 0.8000 to 0.7996 is too little, and the input
    // is kept.
    if (std::isfinite(d) && std::isfinite(e) && e <= d - 0.0005) {
        h = working;
    } else {
        restore();
        iterations = 0;
    }
    return 1;
}

// h and final are written only at the end, so a return of 0 leaves the caller's homography as it
// was. Unlike alignLadder, this does not compare the outcome with the input through
// jointObjective.
int alignFullHomography(const GrayView& reference, const GrayView& current,
                        const VLMOpenCVReferencePlanarConfig& config, Homography& h, const Region& region,
                        PhotometricFit& initial, PhotometricFit& final, int& iterations) {
    const double k = config.direct_alignment_huber;
    const bool weighting = config.small_target_mode != 0;
    Homography working = normalizedToUnitCorner(h);
    initial = measurePhotometric(reference, current, working, 8, weighting, nullptr, region, 2.0 * k);
    if (!std::isfinite(initial.error)) return 0;
    PhotometricFit running = initial;
    // Small-target mode samples twice as densely in each pass and also turns on gradient
    // weighting.
    const int strides[3] = {weighting ? 4 : 8, weighting ? 2 : 4, weighting ? 1 : 2};
    // The threshold narrows as the grid gets finer. With k = 10 the passes use 20, 10 and 7.5, so
    // early passes tolerate large residuals and the last one discounts them sooner.
    const double thresholds[3] = {2.0 * k, k, 0.75 * k};
    constexpr double kSteps[8] = {0.0001, 0.0001, 0.25, 0.0001, 0.0001, 0.25, 0.000001, 0.000001};
    constexpr double kLimits[8] = {0.08, 0.08, 8, 0.08, 0.08, 8, 0.0001, 0.0001};
    auto build = [](const std::vector<double>& p) { return levelHomography(3, p, kIdentity); };
    for (int pass = 0; pass < 3; ++pass) {
        const SampleGrid grid = sampleGrid(region, reference.width, reference.height, strides[pass], 1, 2);
        int accepted = 0;
        // Each turn either accepts a step or leaves the loop, so the configured count bounds every
        // pass. A count of zero or less takes no steps at all.
        while (accepted < config.direct_alignment_iterations) {
            const PhotometricFit e = measurePhotometric(reference, current, working, strides[pass], weighting, nullptr,
                                                        region, thresholds[pass]);
            if (!std::isfinite(e.error)) return 0;
            const std::vector<double> params = levelParameters(3, working);
            std::vector<double> a, v, delta;
            accumulateNormalEquations(reference, current, working, e, grid, weighting, nullptr, thresholds[pass],
                                      params, kSteps, build, a, v);
            // No damping is added here, so a system the solver refuses ends the pass with the last
            // accepted homography.
            if (!solveSystem(a, v, 8, delta)) break;
            std::vector<double> next = params;
            for (int i = 0; i < 8; ++i) next[static_cast<size_t>(i)] += clampTo(delta[static_cast<size_t>(i)], -kLimits[i], kLimits[i]);
            const Homography candidate = build(next);
            if (!allFinite(candidate)) break;
            const PhotometricFit p = measurePhotometric(reference, current, candidate, strides[pass], weighting,
                                                        nullptr, region, thresholds[pass]);
            // An infinite candidate error fails the comparison as well, so it needs no test of its
            // own.
            if (!regionMapsValidly(candidate, region, reference.width, reference.height, config.min_projected_area) ||
                !(e.error > p.error + 0.000001)) {
                break;
            }
            working = candidate;
            // running keeps the error at the stride and threshold of the last accepted step, or
            // the initial measurement if no step was accepted.
            running = p;
            ++iterations;
            ++accepted;
        }
    }
    h = working;
    final = running;
    return std::isfinite(running.error) ? 1 : 0;
}

GradientResidual measureGradientResidual(const GrayView& reference, const GrayView& current, const Homography& h,
                                         const TextureMask* mask, const Region& region) {
    GradientResidual result;
    if (reference.pixels == nullptr) return result;
    // The spacing follows the shorter side of the region: 96 pixels give a stride of 2, and the
    // result is held between 1 and 4.
    const int stride =
        std::clamp(static_cast<int>(std::lround(std::min(region.width, region.height) / 48.0)), 1, 4);
    const SampleGrid grid = sampleGrid(region, reference.width, reference.height, stride, 2, 3);
    if (grid.y0 >= grid.y1) return result;
    double sum = 0.0;
    int count = 0;
    for (int y = grid.y0; y < grid.y1; y += grid.stride) {
        for (int x = grid.x0; x < grid.x1; x += grid.stride) {
            const double rx = reference.at(x + 1, y) - reference.at(x - 1, y);
            const double ry = reference.at(x, y + 1) - reference.at(x, y - 1);
            const double c = std::sqrt(rx * rx + ry * ry);
            // A weak reference gradient has an unreliable direction, so the pixel is left out
            // instead of adding noise.
            if (c < 4.0) continue;
            Point p;
            if (!mapPoint(h, static_cast<double>(x), static_cast<double>(y), p)) continue;
            double gx = 0.0, gy = 0.0, dMagnitude = 0.0;
            if (!currentGradient(current, p.x, p.y, gx, gy, dMagnitude) || dMagnitude < 1.0) continue;
            // The first part is 0 for parallel gradients and 1 for perpendicular ones. Taking the
            // absolute value lets an edge whose contrast has flipped still match. The second part
            // compares strengths on a log scale, with 4 added to steady small values and a cap of
            // 2, so one pixel adds at most 1.35.
            const double term = 0.65 * (1.0 - std::min(std::fabs(rx * gx + ry * gy) / std::max(c * dMagnitude, 1.0), 1.0)) +
                                0.35 * std::min(std::fabs(std::log((dMagnitude + 4.0) / (c + 4.0))), 2.0);
            sum += maskWeight(mask, x, y, reference.width, 0.25) * term;
            ++count;
        }
    }
    result.samples = count;
    if (count > 0) result.residual = sum / count;
    return result;
}

// Looks along each anchor's normal for the strongest edge that also faces the right way, then
// averages the offsets into a shift for the whole region. Distances of the found edges from the
// mapped centre also give a scale estimate that does not depend on brightness.
EdgeMeasurement measureEdges(const GrayView& current, const std::vector<EdgeAnchor>& anchors, const Homography& h,
                             double searchRadius, const Point& referenceCenter) {
    EdgeMeasurement m;
    // The scan below ends on the radius: a NaN one would never end it.
    if (anchors.empty() || !std::isfinite(searchRadius)) return m;
    Point mappedCenter;
    const bool centerMaps = mapPoint(h, referenceCenter, mappedCenter);
    // With a radius of 2 the offsets run from -2 to 2 in half-pixel steps, nine in all. The small
    // tolerance in the end test keeps rounding from dropping the last one.
    const double c = clampTo(searchRadius, 0.5, 4.0);
    double shiftX = 0.0, shiftY = 0.0, alignment = 0.0, residual = 0.0;
    int accepted = 0;
    std::vector<double> ratios;
    for (const EdgeAnchor& anchor : anchors) {
        Point p;
        if (!mapPoint(h, anchor.x, anchor.y, p)) continue;
        double bestScore = -kInfinity;
        double bestOffset = 0.0;
        double bestAlignment = 0.0;
        for (int step = 0;; ++step) {
            const double s = -c + 0.5 * step;
            if (s > c + 0.000001) break;
            double gx = 0.0, gy = 0.0, magnitude = 0.0;
            if (!currentGradient(current, p.x + anchor.nx * s, p.y + anchor.ny * s, gx, gy, magnitude)) continue;
            const double a = std::fabs(gx * anchor.nx + gy * anchor.ny) / std::max(magnitude, 1.0);
            // Strength is measured against 65 percent of the anchor's own and capped at 2. With a
            // unit normal the score therefore reaches at most 0.7 * 2 + 0.3 = 1.7, the divisor
            // used for the weight below.
            const double score = 0.7 * std::min(magnitude / std::max(0.65 * anchor.strength, 4.0), 2.0) + 0.3 * a;
            // On a tie the first offset wins, which is the most negative one.
            if (score > bestScore) {
                bestScore = score;
                bestOffset = s;
                bestAlignment = a;
            }
        }
        // An anchor with no readable sample still holds negative infinity and is dropped here
        // together with weak matches.
        if (!std::isfinite(bestScore) || bestScore < 0.45) continue;
        const double w = clampTo(bestScore / 1.7, 0.15, 1.0);
        shiftX += bestOffset * w * anchor.nx;
        shiftY += bestOffset * w * anchor.ny;
        alignment += w * bestAlignment;
        residual += w * (0.5 * (1.0 - bestAlignment) + std::fabs(bestOffset));
        ++accepted;
        const double distance = std::hypot(anchor.x - referenceCenter.x, anchor.y - referenceCenter.y);
        // Close to the centre a small offset error would change the distance ratio a great deal,
        // so those anchors contribute to the shift but not to the scale.
        if (centerMaps && distance > 1.5) {
            const double ratio = std::hypot(p.x + anchor.nx * bestOffset - mappedCenter.x,
                                            p.y + anchor.ny * bestOffset - mappedCenter.y) /
                                 distance;
            if (std::isfinite(ratio)) ratios.push_back(ratio);
        }
    }
    m.accepted = accepted;
    if (accepted > 0) {
        m.shiftX = shiftX / accepted;
        m.shiftY = shiftY / accepted;
        m.alignment = alignment / accepted;
        m.residual = residual / accepted;
    }
    // At least three ratios are needed before a scale is reported, and the median keeps one wrong
    // edge from setting it. A length ratio of 1.1 becomes an area ratio of 1.21.
    if (ratios.size() >= 3) {
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios[ratios.size() / 2];
        if (std::isfinite(median) && median > 0.000001) {
            m.ratioSamples = static_cast<int>(ratios.size());
            m.scaleEvidence = median;
            m.areaScaleEvidence = median * median;
        }
    }
    return m;
}

// Lower is better. Dividing by the Huber threshold and the search radius brings grey levels and
// pixels to similar scales before weighting: an error of 5 with a threshold of 10 adds 0.225. A
// measurement that is not finite gets a fixed penalty, so the total can still be compared, and
// negative configured weights count as zero.
double jointObjective(const PhotometricFit& fit, const GradientResidual& gradient, double edgeResidual,
                      const VLMOpenCVReferencePlanarConfig& config) {
    const double p = std::isfinite(fit.error)
                         ? fit.error / std::max(static_cast<double>(config.direct_alignment_huber), 1.0)
                         : 10.0;
    const double g = std::isfinite(gradient.residual) ? gradient.residual : 2.0;
    const double e = std::isfinite(edgeResidual)
                         ? edgeResidual / std::max(static_cast<double>(config.edge_search_radius), 0.5)
                         : 2.0;
    return 0.45 * p + std::max(static_cast<double>(config.gradient_weight), 0.0) * g +
           std::max(static_cast<double>(config.edge_weight), 0.0) * e;
}

// On entry fit must have been measured for h, because it is the baseline for the first comparison.
// Each accepted round updates h, fit and the returned state together.
EdgeLockResult edgeLock(const GrayView& reference, const GrayView& current,
                        const VLMOpenCVReferencePlanarConfig& config, const TextureMask& mask,
                        const std::vector<EdgeAnchor>& anchors, const Quad& referenceQuad, const Region& region,
                        const PlausibilityReference& plausibility, Homography& h, PhotometricFit& fit,
                        int& iterations) {
    const Point center = quadCenter(referenceQuad);
    const double radius = config.edge_search_radius;
    EdgeLockResult state{measureGradientResidual(reference, current, h, &mask, region),
                         measureEdges(current, anchors, h, radius, center)};
    // Fewer than three matched anchors cannot support a shift, so h and fit stay untouched and
    // only the measurements are returned.
    if (state.edges.accepted < 3 || !std::isfinite(state.edges.residual)) return state;
    double objective = jointObjective(fit, state.gradient, state.edges.residual, config);
    for (int round = 0; round < 3; ++round) {
        const double sx = clampTo(state.edges.shiftX, -1.5, 1.5);
        const double sy = clampTo(state.edges.shiftY, -1.5, 1.5);
        // A shift below a hundredth of a pixel is not worth another full measurement.
        if (std::hypot(sx, sy) < 0.01) break;
        Homography candidate = h;
        // Only the translation entries change, so scale, rotation and perspective terms stay as
        // the aligner left them.
        candidate[2] += sx;
        candidate[5] += sy;
        Quad q;
        if (!mapQuad(candidate, referenceQuad, q) || !quadValid(q, reference.width, reference.height, config.min_projected_area) ||
            !quadPlausible(q, plausibility.lastQuad, reference.width, reference.height, plausibility.lastArea,
                           plausibility.referenceArea)) {
            break;
        }
        const PhotometricFit candidateFit =
            measurePhotometric(reference, current, candidate, 1, true, &mask, region, config.direct_alignment_huber);
        const GradientResidual gradient = measureGradientResidual(reference, current, candidate, &mask, region);
        const EdgeMeasurement edges = measureEdges(current, anchors, candidate, radius, center);
        const double candidateObjective = jointObjective(candidateFit, gradient, edges.residual, config);
        // The edge residual must really improve, while the other measures may worsen slightly: the
        // objective by 0.02 and the photometric error by 12 percent plus 0.05. A previous error of
        // 4 therefore allows up to 4.53.
        if (edges.accepted < 3 || !std::isfinite(candidateObjective) ||
            !(edges.residual < state.edges.residual - 0.001) || !std::isfinite(candidateFit.error) ||
            candidateObjective > objective + 0.02 || candidateFit.error > 1.12 * fit.error + 0.05) {
            break;
        }
        // All of these move together so that the next round is judged against the accepted
        // homography and the returned measurements describe h.
        h = candidate;
        fit = candidateFit;
        state.gradient = gradient;
        state.edges = edges;
        objective = candidateObjective;
        ++iterations;
    }
    return state;
}

}  // namespace velmora::native_bridge::planar
