#ifndef VELMORA_NATIVE_MIN_EIGEN_KERNELS_H
#define VELMORA_NATIVE_MIN_EIGEN_KERNELS_H
// The row loops of MinEigenMap, in a baseline form and, where the processor has it, an AVX2 form.
// Both do the same IEEE operations in the same order on each element (no fused multiply-add, no
// reordered sum), so they give the same bits; only the number of elements per instruction differs.
// Internal: callers use vlm_native.h.

namespace velmora::native_bridge {

struct MinEigenKernels {
    // xx[x] = gx*gx, xy[x] = gx*gy, yy[x] = gy*gy in float, stored widened to double; x in [0, width).
    void (*products)(const float* gx, const float* gy, double* xx, double* xy, double* yy, int width);
    // sums[x] = (plane[x - 1] + plane[x]) + plane[x + 1]; plane[-1] and plane[width] must exist.
    void (*threeTapSums)(const double* plane, double* sums, int width);
    // s = columnSums[i] + entering[i]; box[i] = float(s); columnSums[i] = s - leaving[i]; i in [0, count).
    void (*columnStep)(double* columnSums, const double* entering, const double* leaving, float* box, int count);
    // The smaller eigenvalue of [[xx, xy], [xy, yy]] / 2 as cornerMinEigenVal computes it:
    // a = xx/2, c = yy/2, out = (a + c) - sqrt(xy*xy + (a - c)^2), all in float.
    void (*eigenvalues)(const float* xx, const float* xy, const float* yy, float* out, int width);
};

enum class KernelChoice {
    best,      // AVX2 when this processor has it, else the baseline
    baseline,  // the portable 128-bit form
};

const MinEigenKernels& minEigenKernels(KernelChoice choice);

}  // namespace velmora::native_bridge

#endif
