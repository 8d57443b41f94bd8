#include "tracking/highprecision/engine/画面整体变化.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::高精度跟踪核心 {

// The mean grey level of a frame, from every fourth pixel of every fourth row.
double 画面亮度(const 跟踪工作帧& f) {
    const int64_t W = f.宽度(), H = f.高度();
    const uint8_t* p = f.像素().data();
    double sum = 0;
    int64_t n = 0;
    for (int64_t y = 0; y < H; y += 4)
        for (int64_t x = 0; x < W; x += 4, ++n) sum += p[y * W + x];
    return n > 0 ? sum / double(n) : 0;
}

namespace {

// The means of 16 x 16 px blocks of a frame, row by row.
std::vector<double> 块均值(const 跟踪工作帧& f) {
    constexpr int64_t B = 16;
    const int64_t W = f.宽度(), H = f.高度(), cols = std::max<int64_t>(1, W / B), rows = std::max<int64_t>(1, H / B);
    const uint8_t* p = f.像素().data();
    std::vector<double> out(size_t(cols * rows), 0.0);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            double sum = 0;
            int64_t n = 0;
            for (int64_t y = r * B; y < std::min(H, (r + 1) * B); ++y)
                for (int64_t x = c * B; x < std::min(W, (c + 1) * B); ++x, ++n) sum += p[y * W + x];
            out[size_t(r * cols + c)] = n > 0 ? sum / double(n) : 0;
        }
    }
    return out;
}

}  // namespace

// The same scene in another light (a flash, the exposure jumping): the
// whole picture brighter or darker by more than 15 % than the frame before,
// while its coarse structure (the 16 px blocks' means, which a shake of a
// few pixels hardly moves) still correlates with that frame's. A target
// moving or the camera panning changes the mean of the whole picture by a
// few per cent at most, an exposure ramp over a second by one or two a
// frame; a picture turned flat or cut to another scene keeps no structure.
bool 画面整体变化(const 跟踪工作帧& before, double beforeMean, const 跟踪工作帧& now, double nowMean) {
    if (!(std::abs(nowMean - beforeMean) > 0.15 * std::max(beforeMean, 16.0))) return false;
    if (before.宽度() != now.宽度() || before.高度() != now.高度()) return false;
    const auto a = 块均值(before), b = 块均值(now);
    double ma = 0, mb = 0;
    for (size_t k = 0; k < a.size(); ++k) ma += a[k], mb += b[k];
    ma /= double(a.size());
    mb /= double(b.size());
    double cov = 0, va = 0, vb = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        cov += (a[k] - ma) * (b[k] - mb);
        va += (a[k] - ma) * (a[k] - ma);
        vb += (b[k] - mb) * (b[k] - mb);
    }
    return va > 1e-9 && vb > 1e-9 && cov / std::sqrt(va * vb) >= 0.6;
}
}  // namespace velmora::高精度跟踪核心
