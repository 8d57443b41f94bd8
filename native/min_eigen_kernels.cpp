/*
 * Arithmetic for a minimum-eigenvalue corner map, one row per call: products of two gradient rows,
 * sums over three horizontal neighbours, a running vertical sum, and the smaller eigenvalue from
 * the summed products. The element types fit that order, with doubles from the products through
 * the running sums and floats from the box output on. Each step exists in a portable and an AVX2
 * form, grouped in two constant tables, and minEigenKernels picks one table for the caller. Both
 * forms perform the same operations in the same order, and the AVX2 loops pass their leftover
 * elements to the portable functions. The kernels hold no state; the running sums belong to the
 * caller.
 */
#include "native/min_eigen_kernels.h"

#include <opencv2/core/hal/intrin.hpp>

#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)
// The AVX2 half needs the target attribute and __builtin_cpu_supports, both GCC-style extensions,
// so other compilers and processors build the baseline alone.
#define VELMORA_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace velmora::native_bridge {
namespace {

// ---- Baseline: OpenCV's portable 128-bit vectors (SSE2 on x86-64), scalar tails ------------------------

void productsBaseline(const float* gx, const float* gy, double* xx, double* xy, double* yy, int width) {
    // The product is rounded to float before it is widened. Multiplying in double would keep extra
    // bits and change the later sums, so the vector and scalar loops both multiply first and
    // convert afterwards.
    int x = 0;
#if CV_SIMD128 && CV_SIMD128_64F
    for (; x <= width - 4; x += 4) {
        const cv::v_float32x4 a = cv::v_load(gx + x);
        const cv::v_float32x4 b = cv::v_load(gy + x);
        const cv::v_float32x4 aa = a * a;
        const cv::v_float32x4 ab = a * b;
        const cv::v_float32x4 bb = b * b;
        cv::v_store(xx + x, cv::v_cvt_f64(aa));
        cv::v_store(xx + x + 2, cv::v_cvt_f64_high(aa));
        cv::v_store(xy + x, cv::v_cvt_f64(ab));
        cv::v_store(xy + x + 2, cv::v_cvt_f64_high(ab));
        cv::v_store(yy + x, cv::v_cvt_f64(bb));
        cv::v_store(yy + x + 2, cv::v_cvt_f64_high(bb));
    }
#endif
    // Finishes what the vector loop left, or does the whole row when that loop is compiled out or
    // width is below 4.
    for (; x < width; ++x) {
        xx[x] = static_cast<double>(gx[x] * gx[x]);
        xy[x] = static_cast<double>(gx[x] * gy[x]);
        yy[x] = static_cast<double>(gy[x] * gy[x]);
    }
}

// Reads plane[-1] through plane[width], so the caller must provide one valid element on each side
// of the row. sums must not overlap plane, since a written sum would be read again as the left
// neighbour. The grouping (left + centre) + right is fixed because floating-point addition is not
// associative.
void threeTapSumsBaseline(const double* plane, double* sums, int width) {
    int x = 0;
#if CV_SIMD128_64F
    for (; x <= width - 2; x += 2) {
        cv::v_store(sums + x, (cv::v_load(plane + x - 1) + cv::v_load(plane + x)) + cv::v_load(plane + x + 1));
    }
#endif
    for (; x < width; ++x) sums[x] = (plane[x - 1] + plane[x]) + plane[x + 1];
}

// On entry columnSums holds the window without its newest row. Adding entering completes it, box
// receives that total, and subtracting leaving prepares the next call. With a three-row window
// over 1, 2, 3, 4 the stored 3 becomes 6 for box, then 5, and the next row gives 9. Only box is
// rounded to float; the running sum stays in double.
void columnStepBaseline(double* columnSums, const double* entering, const double* leaving, float* box, int count) {
    int i = 0;
#if CV_SIMD128 && CV_SIMD128_64F
    for (; i <= count - 4; i += 4) {
        const cv::v_float64x2 s0 = cv::v_load(columnSums + i) + cv::v_load(entering + i);
        const cv::v_float64x2 s1 = cv::v_load(columnSums + i + 2) + cv::v_load(entering + i + 2);
        cv::v_store(box + i, cv::v_cvt_f32(s0, s1));
        cv::v_store(columnSums + i, s0 - cv::v_load(leaving + i));
        cv::v_store(columnSums + i + 2, s1 - cv::v_load(leaving + i + 2));
    }
#endif
    for (; i < count; ++i) {
        const double s = columnSums[i] + entering[i];
        box[i] = static_cast<float>(s);
        columnSums[i] = s - leaving[i];
    }
}

void eigenvaluesBaseline(const float* xx, const float* xy, const float* yy, float* out, int width) {
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 half = cv::v_setall_f32(0.5f);
    for (; x <= width - 4; x += 4) {
        const cv::v_float32x4 a = cv::v_load(xx + x) * half;
        const cv::v_float32x4 b = cv::v_load(xy + x);
        const cv::v_float32x4 c = cv::v_load(yy + x) * half;
        const cv::v_float32x4 d = a - c;
        cv::v_store(out + x, (a + c) - cv::v_sqrt(b * b + d * d));
    }
#endif
    for (; x < width; ++x) {
        const float a = xx[x] * 0.5f;
        const float b = xy[x];
        const float c = yy[x] * 0.5f;
        const float d = a - c;
        out[x] = (a + c) - std::sqrt(b * b + d * d);
    }
}

// Filled by position, so the order must follow the members of MinEigenKernels.
constexpr MinEigenKernels kBaseline{productsBaseline, threeTapSumsBaseline, columnStepBaseline,
                                    eigenvaluesBaseline};

// ---- AVX2: the same operations on 256-bit vectors, the baseline for the tails ---------------------------

#ifdef VELMORA_AVX2_KERNELS

__attribute__((target("avx2"))) void productsAvx2(const float* gx, const float* gy, double* xx, double* xy,
                                                  double* yy, int width) {
    int x = 0;
    for (; x <= width - 8; x += 8) {
        const __m256 a = _mm256_loadu_ps(gx + x);
        const __m256 b = _mm256_loadu_ps(gy + x);
        const __m256 aa = _mm256_mul_ps(a, a);
        const __m256 ab = _mm256_mul_ps(a, b);
        const __m256 bb = _mm256_mul_ps(b, b);
        _mm256_storeu_pd(xx + x, _mm256_cvtps_pd(_mm256_castps256_ps128(aa)));
        _mm256_storeu_pd(xx + x + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(aa, 1)));
        _mm256_storeu_pd(xy + x, _mm256_cvtps_pd(_mm256_castps256_ps128(ab)));
        _mm256_storeu_pd(xy + x + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(ab, 1)));
        _mm256_storeu_pd(yy + x, _mm256_cvtps_pd(_mm256_castps256_ps128(bb)));
        _mm256_storeu_pd(yy + x + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(bb, 1)));
    }
    // For a width of 21 the loop above covers 0 to 15, the baseline's vectors 16 to 19 and its
    // scalar loop 20.
    productsBaseline(gx + x, gy + x, xx + x, xy + x, yy + x, width - x);
}

__attribute__((target("avx2"))) void threeTapSumsAvx2(const double* plane, double* sums, int width) {
    int x = 0;
    for (; x <= width - 4; x += 4) {
        const __m256d left = _mm256_loadu_pd(plane + x - 1);
        const __m256d centre = _mm256_loadu_pd(plane + x);
        const __m256d right = _mm256_loadu_pd(plane + x + 1);
        _mm256_storeu_pd(sums + x, _mm256_add_pd(_mm256_add_pd(left, centre), right));
    }
    // The shifted pointer still has its left neighbour at plane[x - 1], so the sums continue
    // across the seam without a special case.
    threeTapSumsBaseline(plane + x, sums + x, width - x);
}

__attribute__((target("avx2"))) void columnStepAvx2(double* columnSums, const double* entering,
                                                    const double* leaving, float* box, int count) {
    int i = 0;
    for (; i <= count - 4; i += 4) {
        const __m256d s = _mm256_add_pd(_mm256_loadu_pd(columnSums + i), _mm256_loadu_pd(entering + i));
        _mm_storeu_ps(box + i, _mm256_cvtpd_ps(s));
        _mm256_storeu_pd(columnSums + i, _mm256_sub_pd(s, _mm256_loadu_pd(leaving + i)));
    }
    columnStepBaseline(columnSums + i, entering + i, leaving + i, box + i, count - i);
}

__attribute__((target("avx2"))) void eigenvaluesAvx2(const float* xx, const float* xy, const float* yy, float* out,
                                                     int width) {
    int x = 0;
    const __m256 half = _mm256_set1_ps(0.5f);
    for (; x <= width - 8; x += 8) {
        const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(xx + x), half);
        const __m256 b = _mm256_loadu_ps(xy + x);
        const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(yy + x), half);
        const __m256 d = _mm256_sub_ps(a, c);
        const __m256 root = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(b, b), _mm256_mul_ps(d, d)));
        _mm256_storeu_ps(out + x, _mm256_sub_ps(_mm256_add_ps(a, c), root));
    }
    eigenvaluesBaseline(xx + x, xy + x, yy + x, out + x, width - x);
}

constexpr MinEigenKernels kAvx2{productsAvx2, threeTapSumsAvx2, columnStepAvx2, eigenvaluesAvx2};

bool processorHasAvx2() {
    // Fixed for the life of the process; answered by the C runtime's own processor check.
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

#endif

}  // namespace

// Any choice other than best gets the baseline, even where AVX2 is available. The returned table
// has static storage, so callers may keep the reference.
const MinEigenKernels& minEigenKernels(KernelChoice choice) {
#ifdef VELMORA_AVX2_KERNELS
    if (choice == KernelChoice::best && processorHasAvx2()) return kAvx2;
#else
    (void)choice;
#endif
    return kBaseline;
}

}  // namespace velmora::native_bridge
