/*
 * Fits, applies and grades 3 x 3 plane mappings between a reference and a current picture. Point
 * pairs are summed into one 8 x 9 system of normal equations, elimination solves it, and the
 * resulting matrix is applied to points and quadrilaterals. Points and corners are mapped through
 * mapPoint, so inlier scoring, quadrilateral mapping and the centre and area measures share its
 * guard on the projective division. The quadrilateral tests judge shape, size and movement, and
 * the coverage and evidence functions grade how well the pairs support a fit. Nothing is kept
 * between calls, and the caller must look at a bool result before using the output.
 */
#include "native/planar_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::native_bridge::planar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A NaN passes through unchanged: both comparisons are false, so std::max and std::min return
// their first argument.
double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// Adds the two rows of one pair to the 8 x 9 normal equations of a homography with h8 = 1.
void addHomographyRows(std::vector<double>& normal, double x, double y, double u, double v) {
    // Multiplying u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) by its divisor gives an equation
    // linear in the eight unknowns, with u as the right side in the ninth entry. For x = 2, y = 3,
    // u = 4 the row is 2, 3, 1, 0, 0, 0, -8, -12, 4.
    const double rowU[9] = {x, y, 1.0, 0.0, 0.0, 0.0, -x * u, -y * u, u};
    const double rowV[9] = {0.0, 0.0, 0.0, x, y, 1.0, -x * v, -y * v, v};
    for (const double* row : {rowU, rowV}) {
        for (int r = 0; r < 8; ++r) {
            if (row[r] == 0.0) continue;
            // Adding row[r] times the whole row builds A^T A in columns 0 to 7 and A^T b in column
            // 8, so pairs can be summed one by one without storing their equations.
            for (int c = 0; c < 9; ++c) normal[r * 9 + c] += row[r] * row[c];
        }
    }
}

// Elimination overwrites `normal`, so the sums cannot be reused afterwards. `out` is already
// written when the finiteness test fails, so its content counts only on true.
bool solveNormal(std::vector<double>& normal, Homography& out) {
    if (!solveGaussJordan(normal, 8)) return false;
    for (int i = 0; i < 8; ++i) out[i] = normal[i * 9 + 8];
    out[8] = 1.0;
    return allFinite(out);
}

// The similarity p -> scale * (p - c); the defaults leave a point as it is.
struct Normalization {
    double cx = 0.0;
    double cy = 0.0;
    double scale = 1.0;
};

// Needs a non-empty list, since it divides by the size; both calls come after the check for at
// least 4 pairs. `pick` selects which point of each pair is normalised.
template <class Pick>
Normalization normalizationOf(const std::vector<Correspondence>& pairs, Pick pick) {
    Normalization n;
    for (const Correspondence& c : pairs) {
        n.cx += pick(c).x;
        n.cy += pick(c).y;
    }
    n.cx /= static_cast<double>(pairs.size());
    n.cy /= static_cast<double>(pairs.size());
    double meanDistance = 0.0;
    for (const Correspondence& c : pairs) meanDistance += std::hypot(pick(c).x - n.cx, pick(c).y - n.cy);
    meanDistance /= static_cast<double>(pairs.size());
    // A mean distance of 100 gives a scale of about 0.01414. When all points coincide the distance
    // is 0, and the scale stays 1 to avoid dividing by it.
    n.scale = meanDistance > 1e-9 ? std::sqrt(2.0) / meanDistance : 1.0;
    return n;
}

}  // namespace

bool solveGaussJordan(std::vector<double>& a, int n) {
    const int columns = n + 1;
    for (int c = 0; c < n; ++c) {
        // Taking the largest remaining entry of the column as pivot keeps the multipliers small
        // and lets a zero on the diagonal be swapped away. Rows above c are already finished and
        // must not be chosen.
        int pivotRow = c;
        double best = std::fabs(a[c * columns + c]);
        for (int r = c + 1; r < n; ++r) {
            const double v = std::fabs(a[r * columns + c]);
            if (v > best) {
                best = v;
                pivotRow = r;
            }
        }
        if (pivotRow != c) {
            for (int k = 0; k < columns; ++k) std::swap(a[c * columns + k], a[pivotRow * columns + k]);
        }
        const double pivot = a[c * columns + c];
        if (!std::isfinite(pivot) || std::fabs(pivot) < 1e-10) return false;
        // The pivot was copied first because this loop overwrites its cell with 1; `factor` below
        // is copied for the same reason.
        for (int k = 0; k < columns; ++k) a[c * columns + k] /= pivot;
        for (int r = 0; r < n; ++r) {
            // Rows above the pivot are cleared as well as those below, which leaves the identity
            // on the left and makes back substitution unnecessary.
            if (r == c) continue;
            const double factor = a[r * columns + c];
            if (std::fabs(factor) < 1e-14) continue;
            for (int k = 0; k < columns; ++k) a[r * columns + k] -= factor * a[c * columns + k];
        }
    }
    return true;
}

bool mapPoint(const Homography& h, double x, double y, Point& out) {
    // The divisor varies with the point under perspective: with h6 = 0.001, h7 = 0 and h8 = 1, x =
    // 100 gives w = 1.1. Where w nears 0 the point runs off to infinity, so it is refused before
    // the division.
    const double w = h[6] * x + h[7] * y + h[8];
    if (!std::isfinite(w) || std::fabs(w) < 1e-10) return false;
    const double px = (h[0] * x + h[1] * y + h[2]) / w;
    const double py = (h[3] * x + h[4] * y + h[5]) / w;
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    out = {px, py};
    return true;
}

bool mapPoint(const Homography& h, const Point& p, Point& out) { return mapPoint(h, p.x, p.y, out); }

bool mapQuad(const Homography& h, const Quad& q, Quad& out) {
    // Collecting the corners in a local quadrilateral leaves `out` untouched when one fails to
    // map, and lets `q` and `out` be the same object.
    Quad mapped;
    for (int i = 0; i < 4; ++i) {
        if (!mapPoint(h, q[i], mapped[i])) return false;
    }
    out = mapped;
    return true;
}

bool allFinite(const Homography& h) {
    return std::all_of(h.begin(), h.end(), [](double v) { return std::isfinite(v); });
}

InlierScore scoreInliers(const Homography& h, const std::vector<Correspondence>& pairs, double threshold,
                         std::vector<Correspondence>* inliers) {
    InlierScore s;
    for (const Correspondence& c : pairs) {
        Point p;
        if (!mapPoint(h, c.reference, p)) continue;
        const double d = std::hypot(p.x - c.current.x, p.y - c.current.y);
        // The negated comparison drops a NaN distance too; a distance equal to the threshold still
        // counts.
        if (!(d <= threshold)) continue;
        ++s.inliers;
        s.errorSum += d * d;
        // Pairs are appended without clearing the list, so the caller must pass an empty one to
        // get just this matrix's inliers.
        if (inliers) inliers->push_back(c);
    }
    return s;
}

bool hasFourDistinctReferencePoints(const std::vector<Correspondence>& pairs) {
    std::vector<Point> seen;
    for (const Correspondence& c : pairs) {
        // Coordinates are compared exactly, so only identical reference points merge. The list
        // stops growing at four, which keeps this search short for any number of pairs.
        const bool known = std::any_of(seen.begin(), seen.end(), [&](const Point& p) {
            return p.x == c.reference.x && p.y == c.reference.y;
        });
        if (!known) seen.push_back(c.reference);
        if (seen.size() >= 4) return true;
    }
    return false;
}

bool solveHomographyPlain(const std::vector<Correspondence>& pairs, Homography& out) {
    if (pairs.size() < 4) return false;
    std::vector<double> normal(8 * 9, 0.0);
    for (const Correspondence& c : pairs) addHomographyRows(normal, c.reference.x, c.reference.y, c.current.x, c.current.y);
    return solveNormal(normal, out);
}

bool solveHomographyNormalized(const std::vector<Correspondence>& pairs, Homography& out) {
    if (pairs.size() < 4) return false;
    // Centring and scaling bring the coordinates near 1, so the products in the normal equations
    // have similar sizes and the elimination loses less precision than with raw pixel values.
    const Normalization ref = normalizationOf(pairs, [](const Correspondence& c) { return c.reference; });
    const Normalization cur = normalizationOf(pairs, [](const Correspondence& c) { return c.current; });
    std::vector<double> normal(8 * 9, 0.0);
    for (const Correspondence& c : pairs) {
        addHomographyRows(normal, ref.scale * (c.reference.x - ref.cx), ref.scale * (c.reference.y - ref.cy),
                          cur.scale * (c.current.x - cur.cx), cur.scale * (c.current.y - cur.cy));
    }
    Homography hn;
    if (!solveNormal(normal, hn)) return false;
    const Homography tRef{ref.scale, 0.0, -ref.scale * ref.cx, 0.0, ref.scale, -ref.scale * ref.cy, 0.0, 0.0, 1.0};
    const Homography tCurInverse{1.0 / cur.scale, 0.0, cur.cx, 0.0, 1.0 / cur.scale, cur.cy, 0.0, 0.0, 1.0};
    // The rightmost matrix acts first: tRef normalises a reference point, hn maps it, and
    // tCurInverse returns it to pixels of the current picture. Swapping the factors would give a
    // different mapping.
    Homography h = multiply(multiply(tCurInverse, hn), tRef);
    // The product generally has h8 different from 1, and dividing by it restores the common form
    // without changing the mapping. With h8 near 0 that form does not exist, and the matrix is
    // kept unscaled.
    if (std::fabs(h[8]) > 1e-12) {
        const double d = h[8];
        for (double& v : h) v /= d;
    }
    if (!allFinite(h)) return false;
    out = h;
    return true;
}

// Twice the signed area of the triangle o, a, b. With y pointing down, (0,0), (1,0), (1,1) gives
// +1, so positive means clockwise on screen.
double cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double quadArea(const Quad& q) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        const Point& a = q[i];
        const Point& b = q[(i + 1) % 4];
        // Shoelace sum: a 10 x 5 rectangle at the origin gives 0 + 50 + 50 + 0 = 100, halved to
        // 50. The absolute value drops the winding direction.
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * std::fabs(sum);
}

Point quadCenter(const Quad& q) {
    return {(q[0].x + q[1].x + q[2].x + q[3].x) / 4.0, (q[0].y + q[1].y + q[2].y + q[3].y) / 4.0};
}

Quad regionQuad(const Region& r) {
    return {Point{r.x, r.y}, Point{r.x + r.width, r.y}, Point{r.x + r.width, r.y + r.height},
            Point{r.x, r.y + r.height}};
}

Bounds quadBounds(const Quad& q) {
    // Starting from inverted infinities lets the first corner set all four limits. A NaN
    // coordinate loses each comparison and leaves the limits as they were.
    Bounds b{kInfinity, kInfinity, -kInfinity, -kInfinity};
    for (const Point& p : q) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

bool strictlyConvex(const Quad& q) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const double c = cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
        if (!std::isfinite(c) || std::fabs(c) < 1e-8) return false;
        // Either winding is accepted, as long as all four corners turn the same way.
        const int s = c > 0.0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

bool firstAndThirdSidesCross(const Quad& q) {
    const double a = cross(q[0], q[1], q[2]);
    const double b = cross(q[0], q[1], q[3]);
    const double c = cross(q[2], q[3], q[0]);
    const double d = cross(q[2], q[3], q[1]);
    // Each side's end points must lie strictly on opposite sides of the other's line; a mere touch
    // gives a zero product and does not count as crossing.
    return ((a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0)) && ((c > 0.0 && d < 0.0) || (c < 0.0 && d > 0.0));
}

bool degenerateSample(const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
    // Adds twice the areas of the triangles on either side of the diagonal p0-p2. The negated
    // comparison makes a NaN coordinate count as degenerate.
    return !(std::fabs(cross(p0, p1, p2)) + std::fabs(cross(p0, p2, p3)) > 1e-6);
}

bool quadValid(const Quad& q, int width, int height, double minArea) {
    if (!strictlyConvex(q) || firstAndThirdSidesCross(q)) return false;
    const double area = quadArea(q);
    if (!std::isfinite(area) || area < std::max(minArea, 1.0)) return false;
    for (int i = 0; i < 4; ++i) {
        const Point& p = q[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        // Corners may leave the picture by up to one full width or height on each side: for a
        // width of 640, x may run from -640 to 1280.
        if (p.x < -width || p.x > 2.0 * width || p.y < -height || p.y > 2.0 * height) return false;
        const Point& n = q[(i + 1) % 4];
        const double side = std::hypot(n.x - p.x, n.y - p.y);
        if (!std::isfinite(side) || side < 1.0) return false;
    }
    return true;
}

bool quadPlausible(const Quad& q, const Quad& last, int width, int height, double lastArea, double referenceArea) {
    if (lastArea <= 0.000001 || referenceArea <= 0.000001) return false;
    const double area = quadArea(q);
    if (!std::isfinite(area)) return false;
    const double toLast = area / lastArea;
    const double toReference = area / referenceArea;
    // Two limits work together: the first bounds the change since the last result, the second
    // stops many small changes from adding up. With both areas at 10000, the new area must lie
    // between 4500 and 17500. Written as negated ranges, the tests also refuse NaN.
    if (!(toLast >= 0.45 && toLast <= 1.75) || !(toReference >= 0.3 && toReference <= 1.9)) return false;
    const Point c = quadCenter(q);
    const Point l = quadCenter(last);
    const double distance = std::hypot(c.x - l.x, c.y - l.y);
    // The allowed centre movement grows with the longer picture side, 352 pixels for 640 x 480.
    // The floor of 96 takes over when that side is below about 175 pixels.
    return std::isfinite(distance) && distance <= std::max(0.55 * std::max(width, height), 96.0);
}

double spatialCoverage(const std::vector<Correspondence>& pairs, const Region& region) {
    if (region.width <= 0.0 || region.height <= 0.0 || pairs.empty()) return 0.0;
    bool cells[16] = {};
    double minX = kInfinity, minY = kInfinity, maxX = -kInfinity, maxY = -kInfinity;
    bool any = false;
    for (const Correspondence& c : pairs) {
        const double nx = (c.reference.x - region.x) / region.width;
        const double ny = (c.reference.y - region.y) / region.height;
        // Pairs outside the region are ignored. NaN must be stopped here as well, before the
        // conversion to int.
        if (!(nx >= 0.0 && nx <= 1.0 && ny >= 0.0 && ny <= 1.0)) continue;
        // A point exactly on the far border gives 4, which would index past the 4 x 4 grid, so it
        // goes into the last cell.
        const int row = std::min(static_cast<int>(std::floor(4.0 * ny)), 3);
        const int column = std::min(static_cast<int>(std::floor(4.0 * nx)), 3);
        cells[row * 4 + column] = true;
        minX = std::min(minX, nx);
        maxX = std::max(maxX, nx);
        minY = std::min(minY, ny);
        maxY = std::max(maxY, ny);
        any = true;
    }
    if (!any) return 0.0;
    const double marked = static_cast<double>(std::count(std::begin(cells), std::end(cells), true));
    // Cell count weighs more than the bounding box, which two far corners alone could fill. Eight
    // marked cells with a box of 0.5 x 0.8 give 0.35 + 0.12 = 0.47.
    return 0.7 * (marked / 16.0) + 0.3 * clamp01((maxX - minX) * (maxY - minY));
}

double textureCoverage(const uint8_t* image, int width, int height, const std::vector<Correspondence>& pairs,
                       const Region& region) {
    if (image == nullptr || width <= 2 || height <= 2 || pairs.empty()) return 0.0;
    auto at = [&](int x, int y) { return static_cast<double>(image[static_cast<size_t>(y) * width + x]); };
    bool textured[16] = {};
    int texturedCount = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double fx = std::round(region.x + region.width * (j + 0.5) * 0.25);
            const double fy = std::round(region.y + region.height * (i + 0.5) * 0.25);
            // Clamping happens on the doubles, so the conversion stays in range even for a region
            // far outside the picture. The limits keep the patch centre one pixel inside the
            // border, so at least one sample has all its neighbours.
            const int cx = static_cast<int>(std::min(std::max(fx, 1.0), static_cast<double>(width - 2)));
            const int cy = static_cast<int>(std::min(std::max(fy, 1.0), static_cast<double>(height - 2)));
            double sum = 0.0;
            int count = 0;
            for (int y = cy - 2; y <= cy + 2; ++y) {
                for (int x = cx - 2; x <= cx + 2; ++x) {
                    if (x - 1 < 0 || x + 1 >= width || y - 1 < 0 || y + 1 >= height) continue;
                    const double gx = at(x + 1, y) - at(x - 1, y);
                    const double gy = at(x, y + 1) - at(x, y - 1);
                    sum += std::sqrt(gx * gx + gy * gy);
                    ++count;
                }
            }
            // The differences span two pixels and are not halved, so a ramp of 5 gray levels per
            // pixel reaches the limit of 10 exactly.
            if (count > 0 && sum / count >= 10.0) {
                textured[i * 4 + j] = true;
                ++texturedCount;
            }
        }
    }
    // With no textured cell the ratio below would divide by zero, so plain spatial coverage stands
    // in.
    if (texturedCount == 0) return spatialCoverage(pairs, region);
    bool covered[16] = {};
    const double rw = std::max(region.width, 1.0);
    const double rh = std::max(region.height, 1.0);
    for (const Correspondence& c : pairs) {
        const double nx = (c.reference.x - region.x) / rw;
        const double ny = (c.reference.y - region.y) / rh;
        if (!(nx >= 0.0 && nx <= 1.0 && ny >= 0.0 && ny <= 1.0)) continue;
        const int cell = std::min(static_cast<int>(std::floor(4.0 * ny)), 3) * 4 +
                         std::min(static_cast<int>(std::floor(4.0 * nx)), 3);
        if (textured[cell]) covered[cell] = true;
    }
    const int coveredCount = static_cast<int>(std::count(std::begin(covered), std::end(covered), true));
    // Flat cells do not count against the pairs, since few matches can be expected there: 4
    // covered out of 8 textured cells gives 0.5.
    return static_cast<double>(coveredCount) / static_cast<double>(texturedCount);
}

double geometricSpan(const std::vector<Correspondence>& pairs, double regionWidth, double regionHeight) {
    if (regionWidth <= 0.0 || regionHeight <= 0.0 || pairs.empty()) return 0.0;
    double minX = kInfinity, minY = kInfinity, maxX = -kInfinity, maxY = -kInfinity;
    for (const Correspondence& c : pairs) {
        minX = std::min(minX, c.reference.x);
        maxX = std::max(maxX, c.reference.x);
        minY = std::min(minY, c.reference.y);
        maxY = std::max(maxY, c.reference.y);
    }
    // Averages the width and height fractions: points spanning 50 x 20 in a 100 x 100 region give
    // 0.25 + 0.1 = 0.35. Points outside the region are not filtered and can widen the span, hence
    // the clamp.
    return clamp01(0.5 * (maxX - minX) / regionWidth + 0.5 * (maxY - minY) / regionHeight);
}

double scaleEvidence(const std::vector<Correspondence>& inliers, const Homography& h) {
    if (inliers.size() < 4) return 0.0;
    Point refCentroid, curCentroid;
    for (const Correspondence& c : inliers) {
        refCentroid.x += c.reference.x;
        refCentroid.y += c.reference.y;
        curCentroid.x += c.current.x;
        curCentroid.y += c.current.y;
    }
    const double n = static_cast<double>(inliers.size());
    refCentroid = {refCentroid.x / n, refCentroid.y / n};
    curCentroid = {curCentroid.x / n, curCentroid.y / n};
    std::vector<double> ratios;
    for (const Correspondence& c : inliers) {
        const double rd = std::hypot(c.reference.x - refCentroid.x, c.reference.y - refCentroid.y);
        // Within one pixel of the centroid, a small position error would dominate the ratio.
        if (!(rd > 1.0)) continue;
        const double ratio = std::hypot(c.current.x - curCentroid.x, c.current.y - curCentroid.y) / rd;
        if (std::isfinite(ratio)) ratios.push_back(ratio);
    }
    if (ratios.size() < 4) return 0.0;
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    double deviation = 0.0;
    for (double r : ratios) deviation += std::fabs(r - median);
    deviation /= static_cast<double>(ratios.size());
    Point mapped;
    // Only the ability to map the centroid matters here; the mapped position does not enter the
    // score.
    if (!mapPoint(h, refCentroid, mapped)) return 0.0;
    // Agreement falls to 0 once the mean deviation reaches 20 percent of the median, or 0.05 if
    // that is larger. With median 1, deviation 0.05 and 8 ratios, agreement is 0.75 and the result
    // 0.55 * 0.75 + 0.45 * 0.5 = 0.6375.
    const double agreement = std::max(1.0 - deviation / std::max(0.2 * std::fabs(median), 0.05), 0.0);
    return clamp01(0.55 * agreement + 0.45 * std::min(static_cast<double>(ratios.size()) / 16.0, 1.0));
}

Point mappedCenter(const Homography& h, const Quad& q) {
    Point sum;
    int count = 0;
    for (const Point& p : q) {
        Point m;
        if (!mapPoint(h, p, m)) continue;
        sum.x += m.x;
        sum.y += m.y;
        ++count;
    }
    if (count == 0) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    return {sum.x / count, sum.y / count};
}

double mappedArea(const Homography& h, const Quad& q) {
    Quad mapped;
    if (!mapQuad(h, q, mapped)) return 0.0;
    const double area = quadArea(mapped);
    return std::isfinite(area) ? area : 0.0;
}

double nonSimilarity(const Homography& h) {
    // For a pure rotation with uniform scale s, h0 = h4 and h1 = -h3, so both differences vanish
    // and e equals s. Dividing by e makes the measure independent of size: h0 = 1.2, h4 = 1 and no
    // off-diagonal terms give about 0.18. The floor keeps e above zero.
    const double e = std::sqrt(std::max((h[0] * h[0] + h[1] * h[1] + h[3] * h[3] + h[4] * h[4]) * 0.5, 1e-8));
    return std::min(std::fabs(h[0] - h[4]) / e + std::fabs(h[1] + h[3]) / e, 1.0);
}

// For a scaled rotation the arguments are 2s sin and 2s cos, so a positive scale cancels and the
// angle comes out in radians.
double rotationAngle(const Homography& h) { return std::atan2(h[3] - h[1], h[0] + h[4]); }

// Saturates once the length of (h6, h7) reaches 0.001.
double perspectiveMeasure(const Homography& h) { return std::min(1000.0 * std::sqrt(h[6] * h[6] + h[7] * h[7]), 1.0); }

LocalJacobian localJacobian(const Homography& h, double a, double b) {
    const LocalJacobian invalid;
    const double d = h[6] * a + h[7] * b + h[8];
    if (!std::isfinite(d) || std::fabs(d) < 1e-10) return invalid;
    const double X = h[0] * a + h[1] * b + h[2];
    const double Y = h[3] * a + h[4] * b + h[5];
    const double d2 = d * d;
    // Quotient rule on X / d and Y / d. The h6 and h7 terms make the local scale depend on the
    // position (a, b), which the upper-left 2 x 2 block alone would miss.
    const double dXda = (h[0] * d - h[6] * X) / d2;
    const double dXdb = (h[1] * d - h[7] * X) / d2;
    const double dYda = (h[3] * d - h[6] * Y) / d2;
    const double dYdb = (h[4] * d - h[7] * Y) / d2;
    LocalJacobian j;
    j.scaleX = std::sqrt(dXda * dXda + dYda * dYda);
    j.scaleY = std::sqrt(dXdb * dXdb + dYdb * dYdb);
    // Negative where the mapping mirrors the plane; areaScale drops that sign.
    j.determinant = dXda * dYdb - dYda * dXdb;
    j.areaScale = std::fabs(j.determinant);
    if (!std::isfinite(j.scaleX) || !std::isfinite(j.scaleY) || !std::isfinite(j.determinant)) return invalid;
    // A collapsed axis clears `valid` but keeps the measured numbers, whereas the earlier exits
    // return the defaults of 1. Callers therefore have to test `valid` and not the scales.
    j.valid = j.scaleX > 1e-8 && j.scaleY > 1e-8;
    return j;
}

bool invert(const Homography& m, Homography& out) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!std::isfinite(det) || std::fabs(det) < 1e-10) return false;
    // Cofactors in transposed order, divided by the determinant below. The result is not rescaled
    // to h8 = 1, which leaves point mapping unaffected because the common factor cancels in the
    // division.
    Homography inv{c00,
                   m[2] * m[7] - m[1] * m[8],
                   m[1] * m[5] - m[2] * m[4],
                   c01,
                   m[0] * m[8] - m[2] * m[6],
                   m[2] * m[3] - m[0] * m[5],
                   c02,
                   m[1] * m[6] - m[0] * m[7],
                   m[0] * m[4] - m[1] * m[3]};
    for (double& v : inv) v /= det;
    if (!allFinite(inv)) return false;
    out = inv;
    return true;
}

Homography multiply(const Homography& a, const Homography& b) {
    Homography r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    return r;
}

}  // namespace velmora::native_bridge::planar
