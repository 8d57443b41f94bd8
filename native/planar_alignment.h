#ifndef VELMORA_NATIVE_PLANAR_ALIGNMENT_H
#define VELMORA_NATIVE_PLANAR_ALIGNMENT_H
// Pixel-level refinement of a plane homography for the reference-plane session: the photometric
// fit with its gain and bias, the two direct aligners, and the gradient and edge measures with the
// edge-locked translation refinement. Internal to the native bridge.
#include "native/planar_geometry.h"
#include "native/vlm_native.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmora::native_bridge::planar {

// A packed 8-bit gray picture the session reads.
struct GrayView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    double at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// Texture mask: one byte per pixel (255 textured), or empty.
using TextureMask = std::vector<uint8_t>;

struct EdgeAnchor {
    double x = 0.0;
    double y = 0.0;
    double nx = 0.0;  // along the reference gradient, length 2
    double ny = 0.0;
    double strength = 0.0;
};

struct PhotometricFit {
    double error = std::numeric_limits<double>::infinity();
    double gain = 1.0;
    double bias = 0.0;
    int samples = 0;
};

struct GradientResidual {
    double residual = std::numeric_limits<double>::infinity();
    int samples = 0;
};

struct EdgeMeasurement {
    double residual = std::numeric_limits<double>::infinity();
    double shiftX = 0.0;
    double shiftY = 0.0;
    double alignment = 0.0;
    double scaleEvidence = 0.0;
    double areaScaleEvidence = 0.0;
    int accepted = 0;
    int ratioSamples = 0;
};

// The session's last accepted result, against which candidate quadrilaterals are judged.
struct PlausibilityReference {
    Quad lastQuad;
    double lastArea = 0.0;
    double referenceArea = 0.0;
};

bool sampleBilinear(const GrayView& image, double x, double y, double& value);

PhotometricFit measurePhotometric(const GrayView& reference, const GrayView& current, const Homography& h, int stride,
                                  bool gradientWeighting, const TextureMask* mask, const Region& region, double huber);

// Climbs from translation to `topModel`; 1 when it ran (the homography may be the input again), 0 when
// it could not measure. `initial`/`final` receive the fits before and after.
int alignLadder(const GrayView& reference, const GrayView& current, const VLMOpenCVReferencePlanarConfig& config,
                int topModel, const TextureMask* mask, Homography& h, const Region& region, PhotometricFit& initial,
                PhotometricFit& final, int& iterations);

// Coarse to fine over all eight parameters; 1 when the final fit is finite.
int alignFullHomography(const GrayView& reference, const GrayView& current,
                        const VLMOpenCVReferencePlanarConfig& config, Homography& h, const Region& region,
                        PhotometricFit& initial, PhotometricFit& final, int& iterations);

GradientResidual measureGradientResidual(const GrayView& reference, const GrayView& current, const Homography& h,
                                         const TextureMask* mask, const Region& region);

EdgeMeasurement measureEdges(const GrayView& current, const std::vector<EdgeAnchor>& anchors, const Homography& h,
                             double searchRadius, const Point& referenceCenter);

// An edge residual of +infinity stands for "no edge measurement".
double jointObjective(const PhotometricFit& fit, const GradientResidual& gradient, double edgeResidual,
                      const VLMOpenCVReferencePlanarConfig& config);

struct EdgeLockResult {
    GradientResidual gradient;
    EdgeMeasurement edges;
};

// Moves the homography by the edge anchors' shift while the joint objective allows it.
EdgeLockResult edgeLock(const GrayView& reference, const GrayView& current,
                        const VLMOpenCVReferencePlanarConfig& config, const TextureMask& mask,
                        const std::vector<EdgeAnchor>& anchors, const Quad& referenceQuad, const Region& region,
                        const PlausibilityReference& plausibility, Homography& h, PhotometricFit& fit,
                        int& iterations);

}  // namespace velmora::native_bridge::planar

#endif
