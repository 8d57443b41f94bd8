#include "tracking/frames/面积缩小.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace velmora {

namespace {

// One weight of one source sample (index si, in samples) in one output
// sample (index di), in the order OpenCV's tables list them: by output, then
// by source.
struct 权重 {
    int di;
    int si;
    float alpha;
};

std::vector<权重> 面积权重表(int ssize, int dsize, int cn, double scale) {
    std::vector<权重> tab;
    tab.reserve(static_cast<size_t>(ssize) * 2);
    for (int dx = 0; dx < dsize; ++dx) {
        const double fsx1 = dx * scale;
        const double fsx2 = fsx1 + scale;
        const double cellWidth = std::min(scale, ssize - fsx1);
        int sx1 = static_cast<int>(std::ceil(fsx1)), sx2 = static_cast<int>(std::floor(fsx2));
        sx2 = std::min(sx2, ssize - 1);
        sx1 = std::min(sx1, sx2);
        if (sx1 - fsx1 > 1e-3) tab.push_back({dx * cn, (sx1 - 1) * cn, static_cast<float>((sx1 - fsx1) / cellWidth)});
        for (int sx = sx1; sx < sx2; ++sx) tab.push_back({dx * cn, sx * cn, static_cast<float>(1.0 / cellWidth)});
        if (fsx2 - sx2 > 1e-3)
            tab.push_back({dx * cn, sx2 * cn,
                           static_cast<float>(std::min(std::min(fsx2 - sx2, 1.), cellWidth) / cellWidth)});
    }
    return tab;
}

// The horizontal pass as a fixed number of taps per output pixel: tap t of
// output pixel d reads the source pixel starting at sample index[d * taps + t]
// with weight weight[d * taps + t]. Pixels with fewer taps get trailing zero
// weights, which add +0 to a sum that is never negative and so change nothing.
struct 横向表 {
    int taps = 0;
    int pixels = 0;
    std::vector<int> index;
    std::vector<float> weight;
};

横向表 横向(const std::vector<权重>& xtab, int dstWidth, int cn) {
    横向表 h;
    h.pixels = dstWidth;
    std::vector<int> count(static_cast<size_t>(dstWidth), 0);
    for (const auto& e : xtab) ++count[static_cast<size_t>(e.di / cn)];
    for (int d = 0; d < dstWidth; ++d) h.taps = std::max(h.taps, count[static_cast<size_t>(d)]);
    h.index.assign(static_cast<size_t>(h.taps) * dstWidth, -1);
    h.weight.assign(static_cast<size_t>(h.taps) * dstWidth, 0.0f);
    std::vector<int> seen(static_cast<size_t>(dstWidth), 0);
    for (const auto& e : xtab) {
        const int d = e.di / cn;
        const size_t at = static_cast<size_t>(d) * h.taps + static_cast<size_t>(seen[static_cast<size_t>(d)]++);
        h.index[at] = e.si;
        h.weight[at] = e.alpha;
    }
    // Padding taps read the pixel's first source pixel (always present).
    for (int d = 0; d < dstWidth; ++d)
        for (int t = 1; t < h.taps; ++t) {
            const size_t at = static_cast<size_t>(d) * h.taps + static_cast<size_t>(t);
            if (h.index[at] < 0) h.index[at] = h.index[static_cast<size_t>(d) * h.taps];
        }
    return h;
}

template <int CN, int TAPS>
void 横向平均(const uint8_t* __restrict S, const 横向表& h, float* __restrict buf) {
    const int taps = TAPS > 0 ? TAPS : h.taps;
    const int* __restrict idx = h.index.data();
    const float* __restrict w = h.weight.data();
    for (int d = 0; d < h.pixels; ++d, idx += taps, w += taps, buf += CN) {
        float acc[CN];
#pragma GCC unroll 4
        for (int c = 0; c < CN; ++c) acc[c] = 0.0f + static_cast<float>(S[idx[0] + c]) * w[0];
#pragma GCC unroll 4
        for (int t = 1; t < taps; ++t) {
            const uint8_t* p = S + idx[t];
            const float wt = w[t];
#pragma GCC unroll 4
            for (int c = 0; c < CN; ++c) acc[c] = acc[c] + static_cast<float>(p[c]) * wt;
        }
#pragma GCC unroll 4
        for (int c = 0; c < CN; ++c) buf[c] = acc[c];
    }
}

// Four channels (BGRA) fill one 128-bit lane group per pixel exactly.
template <int TAPS>
void 横向平均四通道(const uint8_t* __restrict S, const 横向表& h, float* __restrict buf) {
    const int taps = TAPS > 0 ? TAPS : h.taps;
    const int* __restrict idx = h.index.data();
    const float* __restrict w = h.weight.data();
    auto pixel = [&](int i) { return cv::v_cvt_f32(cv::v_reinterpret_as_s32(cv::v_load_expand_q(S + i))); };
    for (int d = 0; d < h.pixels; ++d, idx += taps, w += taps, buf += 4) {
        cv::v_float32x4 acc = cv::v_setzero_f32() + pixel(idx[0]) * cv::v_setall_f32(w[0]);
#pragma GCC unroll 4
        for (int t = 1; t < taps; ++t) acc = acc + pixel(idx[t]) * cv::v_setall_f32(w[t]);
        cv::v_store(buf, acc);
    }
}

template <int CN>
void 横向平均(const uint8_t* S, const 横向表& h, float* buf) {
    if constexpr (CN == 4) {
        switch (h.taps) {
            case 2: 横向平均四通道<2>(S, h, buf); return;
            case 3: 横向平均四通道<3>(S, h, buf); return;
            case 4: 横向平均四通道<4>(S, h, buf); return;
            default: 横向平均四通道<0>(S, h, buf); return;
        }
    }
    switch (h.taps) {
        case 2: 横向平均<CN, 2>(S, h, buf); break;
        case 3: 横向平均<CN, 3>(S, h, buf); break;
        case 4: 横向平均<CN, 4>(S, h, buf); break;
        default: 横向平均<CN, 0>(S, h, buf); break;
    }
}

void 横向平均(const uint8_t* S, const 横向表& h, int cn, float* buf) {
    switch (cn) {
        case 1: 横向平均<1>(S, h, buf); break;
        case 2: 横向平均<2>(S, h, buf); break;
        case 3: 横向平均<3>(S, h, buf); break;
        default: 横向平均<4>(S, h, buf); break;
    }
}

}  // namespace

void 面积缩小(const cv::Mat& source, cv::Mat& result, cv::Size size) {
    const int cn = source.channels();
    if (source.depth() != CV_8U || cn < 1 || cn > 4 || source.dims != 2 || source.empty() || size.width <= 0 ||
        size.height <= 0 || size == source.size()) {
        cv::resize(source, result, size, 0, 0, cv::INTER_AREA);
        return;
    }
    const double scaleX = 1. / (static_cast<double>(size.width) / source.cols);
    const double scaleY = 1. / (static_cast<double>(size.height) / source.rows);
    const int iscaleX = cv::saturate_cast<int>(scaleX), iscaleY = cv::saturate_cast<int>(scaleY);
    const bool wholeFactors = std::abs(scaleX - iscaleX) < DBL_EPSILON && std::abs(scaleY - iscaleY) < DBL_EPSILON;
    if (!(scaleX >= 1 && scaleY >= 1) || wholeFactors) {
        cv::resize(source, result, size, 0, 0, cv::INTER_AREA);
        return;
    }
    const auto xtab = 面积权重表(source.cols, size.width, cn, scaleX);
    const auto ytab = 面积权重表(source.rows, size.height, 1, scaleY);
    const 横向表 h = 横向(xtab, size.width, cn);
    // A result that shares the source's pixels would be written while read.
    cv::Mat out(size, source.type());
    const int n = size.width * cn;
    std::vector<float> buffer(static_cast<size_t>(n)), sums(static_cast<size_t>(n));
    float* __restrict buf = buffer.data();
    float* __restrict sum = sums.data();
    int bufRow = -1;
    size_t k = 0;
    for (int dy = 0; dy < size.height; ++dy) {
        // The weights of this output row: consecutive entries with di == dy.
        bool firstOfRow = true;
        for (; k < ytab.size() && ytab[k].di == dy; ++k) {
            const int sy = ytab[k].si;
            if (sy != bufRow) {
                横向平均(source.ptr<uint8_t>(sy), h, cn, buf);
                bufRow = sy;
            }
            const float beta = ytab[k].alpha;
            // Lanes compute exactly what the scalar tail computes: a product
            // and a sum per value, never fused.
            const cv::v_float32 vbeta = cv::vx_setall_f32(beta);
            constexpr int lanes = cv::v_float32::nlanes;
            int j = 0;
            if (firstOfRow) {
                for (; j + lanes <= n; j += lanes) cv::v_store(sum + j, vbeta * cv::vx_load(buf + j));
                for (; j < n; ++j) sum[j] = beta * buf[j];
                firstOfRow = false;
            } else {
                for (; j + lanes <= n; j += lanes)
                    cv::v_store(sum + j, cv::vx_load(sum + j) + vbeta * cv::vx_load(buf + j));
                for (; j < n; ++j) sum[j] = sum[j] + beta * buf[j];
            }
        }
        // Rounded to nearest (ties to even) and clamped, as saturate_cast does.
        cv::Mat(1, n, CV_32F, sum).convertTo(cv::Mat(1, n, CV_8U, out.ptr<uint8_t>(dy)), CV_8U);
    }
    result = out;
}

}  // namespace velmora
