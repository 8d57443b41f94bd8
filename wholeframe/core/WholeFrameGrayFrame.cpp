#include "wholeframe/core/WholeFrameGrayFrame.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "native/vlm_native.h"
#include "platform/core/parallel_for.h"
#include "wholeframe/core/WholeFrameCoverage.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora {
namespace {

// The three terms of the luma, 0.114 B + 0.587 G + 0.299 R, for every byte
// value: each entry is the very product the formula computes, so a sum of
// looked-up terms in the formula's order is the formula's value.
struct LumaTerms {
    double b[256], g[256], r[256];
};

const LumaTerms& lumaTerms() {
    static const LumaTerms terms = [] {
        LumaTerms t{};
        for (int i = 0; i < 256; ++i) {
            t.b[i] = static_cast<double>(i) * 0.114;
            t.g[i] = static_cast<double>(i) * 0.587;
            t.r[i] = static_cast<double>(i) * 0.299;
        }
        return t;
    }();
    return terms;
}

inline double luma(const LumaTerms& t, const uint8_t* p) { return t.b[p[0]] + t.g[p[1]] + t.r[p[2]]; }

inline double luma(const uint8_t* row, int column) { return luma(lumaTerms(), row + 4 * static_cast<ptrdiff_t>(column)); }

// std::round(v) clamped to 0 ... 255, for a blend v of lumas (finite, not
// negative, below 256), without the library call: the fractional part of a
// double is exact, so this rounds halves away from zero as std::round does.
inline uint8_t toByte(double v) {
    auto whole = static_cast<int>(v);
    if (v - static_cast<double>(whole) >= 0.5) ++whole;
    return static_cast<uint8_t>(std::clamp(whole, 0, 255));
}

// Each output pixel depends only on its own position, so rows can be shared
// among threads without changing a single value. Bands of rows go to our own
// pool; a band reuses the source-row blends of its previous rows, so bands
// are kept a few dozen rows tall.
template <class Rows>
void forRows(int rows, bool onThisThread, const Rows& body) {
    constexpr int kRowsPerBand = 24;
    const int bands = onThisThread ? 1 : std::max(rows / kRowsPerBand, 1);
    if (bands == 1) {
        body(cv::Range(0, rows));
        return;
    }
    parallelFor(bands, [&](int64_t band) {
        const auto edge = [&](int64_t b) { return static_cast<int>(b * rows / bands); };
        body(cv::Range(edge(band), edge(band + 1)));
    });
}

void resampleGeneral(const cv::Mat& bgra, const std::array<double, 9>& m, int aw, int ah, uint8_t* out,
                     bool onThisThread) {
    const int w = bgra.cols, h = bgra.rows;
    const double maxX = w - 1, maxY = h - 1;
    forRows(ah, onThisThread, [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            uint8_t* dst = out + static_cast<size_t>(y) * static_cast<size_t>(aw);
            for (int x = 0; x < aw; ++x) {
                double sx = m[0] * x + m[1] * y + m[2];
                double sy = m[3] * x + m[4] * y + m[5];
                sx = std::clamp(sx, 0.0, maxX);
                sy = std::clamp(sy, 0.0, maxY);
                const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
                const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                const double fx = sx - x0, fy = sy - y0;
                const uint8_t* r0 = bgra.ptr<uint8_t>(y0);
                const uint8_t* r1 = bgra.ptr<uint8_t>(y1);
                const double v = (1 - fy) * ((1 - fx) * luma(r0, x0) + fx * luma(r0, x1)) +
                                 fy * ((1 - fx) * luma(r1, x0) + fx * luma(r1, x1));
                dst[x] = toByte(v);
            }
        }
    });
}

// Without rotation the source column depends on the output column only and
// the source row on the output row only. The horizontal blend of a source row,
// (1-fx)·L(x0) + fx·L(x1), is then the same for every output row that reads
// that source row, so it is computed once per source row and reused. The
// arithmetic, and therefore every value, is exactly that of resampleGeneral.
void resampleAxisAligned(const cv::Mat& bgra, const std::array<double, 9>& m, int aw, int ah, uint8_t* out,
                         bool onThisThread) {
    const int w = bgra.cols, h = bgra.rows;
    const double maxX = w - 1, maxY = h - 1;
    std::vector<int> x0s(static_cast<size_t>(aw)), x1s(static_cast<size_t>(aw));
    std::vector<double> fxs(static_cast<size_t>(aw)), gxs(static_cast<size_t>(aw));
    for (int x = 0; x < aw; ++x) {
        const double sx = std::clamp(m[0] * x + m[1] * 0 + m[2], 0.0, maxX);
        x0s[x] = static_cast<int>(sx);
        x1s[x] = std::min(x0s[x] + 1, w - 1);
        fxs[x] = sx - x0s[x];
        gxs[x] = 1 - fxs[x];
    }
    const LumaTerms& terms = lumaTerms();
    forRows(ah, onThisThread, [&](const cv::Range& rows) {
        // The blends of the last two source rows this worker used.
        int cachedRow[2] = {-1, -1};
        std::vector<double> cached[2] = {std::vector<double>(static_cast<size_t>(aw)),
                                         std::vector<double>(static_cast<size_t>(aw))};
        std::vector<double> lumaRow(static_cast<size_t>(w));
        int nextSlot = 0;
        auto blendedRow = [&](int r) -> const std::vector<double>& {
            for (int k = 0; k < 2; ++k)
                if (cachedRow[k] == r) return cached[k];
            const int slot = nextSlot;
            nextSlot ^= 1;
            const uint8_t* row = bgra.ptr<uint8_t>(r);
            for (int c = 0; c < w; ++c) lumaRow[c] = luma(terms, row + 4 * static_cast<ptrdiff_t>(c));
            auto& blend = cached[slot];
            for (int x = 0; x < aw; ++x) blend[x] = gxs[x] * lumaRow[x0s[x]] + fxs[x] * lumaRow[x1s[x]];
            cachedRow[slot] = r;
            return blend;
        };
        for (int y = rows.start; y < rows.end; ++y) {
            const double sy = std::clamp(m[3] * 0 + m[4] * y + m[5], 0.0, maxY);
            const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, h - 1);
            const double fy = sy - y0;
            const auto& top = blendedRow(y0);
            const auto& bottom = blendedRow(y1);
            uint8_t* dst = out + static_cast<size_t>(y) * static_cast<size_t>(aw);
            for (int x = 0; x < aw; ++x) {
                const double v = (1 - fy) * top[x] + fy * bottom[x];
                dst[x] = toByte(v);
            }
        }
    });
}

}  // namespace

WholeFrameGrayFrame WholeFrameGrayFrame::make(const cv::Mat& bgra, const WholeFrameAnalysisFrame& frame,
                                              bool onThisThread) {
    const auto& encoded = frame.orientation.encodedSize;
    if (bgra.type() != CV_8UC4 || bgra.dims != 2 || bgra.cols != encoded.width || bgra.rows != encoded.height)
        throw WholeFrameError::sourceChanged();
    if (bgra.data == nullptr) throw WholeFrameError::readerFailure("像素地址为空");

    const auto m = frame.geometry.encodedToAnalysis.inverse().elements();
    const int aw = static_cast<int>(frame.geometry.analysisSize.width);
    const int ah = static_cast<int>(frame.geometry.analysisSize.height);

    WholeFrameGrayFrame gray{frame, std::vector<uint8_t>(static_cast<size_t>(aw) * static_cast<size_t>(ah), 0), {}};
    uint8_t* out = gray.pixels.data();

    const bool axisAligned = m[1] == 0 && m[3] == 0;
    if (axisAligned) {
        resampleAxisAligned(bgra, m, aw, ah, out, onThisThread);
    } else {
        resampleGeneral(bgra, m, aw, ah, out, onThisThread);
    }
    return gray;
}

void WholeFrameGrayFrame::prepare() {
    const int w = width(), h = height();
    if (w < 1 || h < 1 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) != pixels.size())
        throw WholeFrameError::invalidSize();
    WFPreparedFrame* native = wf_prepare_frame(pixels.data(), w, h, WholeFrameCoverage::gridColumns(w, h),
                                               WholeFrameCoverage::gridRows(w, h));
    if (native == nullptr) throw WholeFrameError::readerFailure("整画面分析帧准备失败");
    prepared = std::shared_ptr<const WFPreparedFrame>(native, [](const WFPreparedFrame* f) {
        wf_release_prepared_frame(const_cast<WFPreparedFrame*>(f));
    });
}

}  // namespace velmora
