#pragma once
// The known camera path of shaky_box.mp4 (shaky_box_path.csv) and the
// measures that judge a correction against it: the tremor band's energy and
// the slow part of a path.

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/common/test_support.h"
#include "wholeframe/core/WholeFrameMatrix.h"

namespace velmora::stagetest {

inline constexpr double kFps = 30000.0 / 1001.0;

// Source positions to positions in frame i: p = R(a)(s - c) + O, with
// R(a) = (cos a, sin a; -sin a, cos a), as the clip was made.
inline WholeFrameMatrix sourceToFrame(const test::CameraPathRow& row) {
    const double a = row.rotationDegrees * std::numbers::pi / 180;
    const double cx = 320 + row.dx, cy = 240 + row.dy;
    const WholeFrameMatrix rotate(std::array<double, 9>{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1});
    return WholeFrameMatrix::translation(280, 210).multiplied(rotate).multiplied(WholeFrameMatrix::translation(-cx, -cy));
}

// Energy above `hz` of a detrended, Hann-windowed series sampled at kFps.
inline double energyAbove(const std::vector<double>& x, double hz) {
    const size_t n = x.size();
    double st = 0, sx = 0, stt = 0, stx = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        st += t, sx += x[i], stt += t * t, stx += t * x[i];
    }
    const double slope = (n * stx - st * sx) / (n * stt - st * st), offset = (sx - slope * st) / n;
    double energy = 0;
    for (size_t k = 1; k <= n / 2; ++k) {
        if (static_cast<double>(k) * kFps / static_cast<double>(n) <= hz) continue;
        std::complex<double> sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
            const double value = (x[i] - offset - slope * static_cast<double>(i)) * hann;
            sum += value * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i) / static_cast<double>(n));
        }
        energy += std::norm(sum);
    }
    return energy;
}

inline std::vector<double> movingAverage(const std::vector<double>& x, size_t half) {
    std::vector<double> out;
    for (size_t i = half; i + half < x.size(); ++i) {
        double s = 0;
        for (size_t j = i - half; j <= i + half; ++j) s += x[j];
        out.push_back(s / static_cast<double>(2 * half + 1));
    }
    return out;
}

}  // namespace velmora::stagetest
