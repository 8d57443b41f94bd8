#ifndef VELMORA_NATIVE_PLANAR_GEOMETRY_H
#define VELMORA_NATIVE_PLANAR_GEOMETRY_H
// Plane geometry shared by the planar single step and the reference-plane session: homography
// solves, point mapping, quadrilateral tests and the measures that grade a fit. Internal to the
// native bridge; plain functions of their arguments.
#include <array>
#include <cstdint>
#include <vector>

namespace velmora::native_bridge::planar {

// The finest detection grid of either entry: a finer one only repeats
// requests over cells smaller than a corner's neighbourhood.
constexpr int kMaxGridSide = 256;

using Homography = std::array<double, 9>;  // row-major h0 .. h8

struct Point {
    double x = 0.0;
    double y = 0.0;
};

using Quad = std::array<Point, 4>;  // top-left, top-right, bottom-right, bottom-left

struct Correspondence {
    Point reference;
    Point current;
};

struct Region {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

constexpr Homography kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The fixed-seed generator both robust fits draw from: state = state * 1664525 + 1013904223 (mod 2^32).
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

// Solves the n x (n + 1) augmented system in place by Gauss-Jordan elimination with partial
// pivoting; the solution is left in the last column. Fails on a pivot below 1e-10 or not finite.
bool solveGaussJordan(std::vector<double>& augmented, int n);

// Point mapping; false when the divisor is not finite or below 1e-10 in magnitude, or a result is not finite.
bool mapPoint(const Homography& h, double x, double y, Point& out);
bool mapPoint(const Homography& h, const Point& p, Point& out);
bool mapQuad(const Homography& h, const Quad& q, Quad& out);

bool allFinite(const Homography& h);

// Correspondences whose reference point maps to within `threshold` of their current point, with the
// sum of their squared distances; `inliers` (when given) receives them in input order.
struct InlierScore {
    int inliers = 0;
    double errorSum = 0.0;
};
InlierScore scoreInliers(const Homography& h, const std::vector<Correspondence>& pairs, double threshold,
                         std::vector<Correspondence>* inliers = nullptr);
// A four-point sample needs four different reference points; without them no draw could complete one.
bool hasFourDistinctReferencePoints(const std::vector<Correspondence>& pairs);

// Least squares over the pairs' plain coordinates (at least 4 pairs), h8 = 1.
bool solveHomographyPlain(const std::vector<Correspondence>& pairs, Homography& out);
// The same with each point set normalised first (centroid, mean distance sqrt 2), scaled to h8 = 1.
bool solveHomographyNormalized(const std::vector<Correspondence>& pairs, Homography& out);

double cross(const Point& origin, const Point& a, const Point& b);
double quadArea(const Quad& q);
Point quadCenter(const Quad& q);
Quad regionQuad(const Region& r);
struct Bounds {
    double minX, minY, maxX, maxY;
};
Bounds quadBounds(const Quad& q);
// Every (q[i+1] - q[i]) x (q[i+2] - q[i]) finite, at least 1e-8 in magnitude and of one sign.
bool strictlyConvex(const Quad& q);
// The first side q0-q1 and the third side q2-q3 cross.
bool firstAndThirdSidesCross(const Quad& q);
bool degenerateSample(const Point& p0, const Point& p1, const Point& p2, const Point& p3);

bool quadValid(const Quad& q, int width, int height, double minArea);
bool quadPlausible(const Quad& q, const Quad& last, int width, int height, double lastArea, double referenceArea);

double spatialCoverage(const std::vector<Correspondence>& pairs, const Region& region);
double textureCoverage(const uint8_t* image, int width, int height, const std::vector<Correspondence>& pairs,
                       const Region& region);
double geometricSpan(const std::vector<Correspondence>& pairs, double regionWidth, double regionHeight);
double scaleEvidence(const std::vector<Correspondence>& inliers, const Homography& h);

// Mean of the corners of `q` that map (NaN when none does).
Point mappedCenter(const Homography& h, const Quad& q);
// Area of `q` mapped, 0 when a corner does not map or the area is not finite.
double mappedArea(const Homography& h, const Quad& q);
double nonSimilarity(const Homography& h);
double rotationAngle(const Homography& h);
double perspectiveMeasure(const Homography& h);

struct LocalJacobian {
    double scaleX = 1.0;
    double scaleY = 1.0;
    double areaScale = 1.0;
    double determinant = 1.0;
    bool valid = false;
};
LocalJacobian localJacobian(const Homography& h, double a, double b);

bool invert(const Homography& m, Homography& out);
Homography multiply(const Homography& a, const Homography& b);

}  // namespace velmora::native_bridge::planar

#endif
