#ifndef VELMORA_TESTS_NATIVE_NATIVE_FIXTURES_H
#define VELMORA_TESTS_NATIVE_NATIVE_FIXTURES_H
// Synthetic pictures with exactly known motion for the native bridge tests.
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::test {

// A smooth, band-limited texture (a sum of plane waves in many directions) sampled with its origin
// moved by (shiftX, shiftY): a feature at p in the unshifted picture sits at p + shift in this one.
// Being analytic, a sub-pixel shift is exact up to the 8-bit rounding.
inline cv::Mat waveTexture(int width, int height, double shiftX = 0.0, double shiftY = 0.0, double contrast = 1.0) {
    constexpr int kWaves = 14;
    constexpr double kPi = 3.14159265358979323846;
    cv::Mat image(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x - shiftX;
            const double v = y - shiftY;
            double value = 0.0;
            for (int k = 0; k < kWaves; ++k) {
                const double angle = 2.39996322972865332 * k;  // golden angle: directions never repeat
                const double period = 9.0 + 3.7 * k;
                const double phase = 1.7 * k;
                value += std::cos(2.0 * kPi * (std::cos(angle) * u + std::sin(angle) * v) / period + phase);
            }
            const double level = 128.0 + contrast * 100.0 * value / std::sqrt(static_cast<double>(kWaves)) / 1.6;
            image.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(level);
        }
    }
    return image;
}

// A BGRA frame (4 bytes per pixel, optional padding at the end of each row) filled by a callback.
struct BgraFrame {
    int width;
    int height;
    int bytesPerRow;
    std::vector<uint8_t> bytes;

    BgraFrame(int w, int h, int padding = 0)
        : width(w), height(h), bytesPerRow(4 * w + padding), bytes(static_cast<size_t>(bytesPerRow) * h, 0xEE) {}

    void set(int column, int row, uint8_t blue, uint8_t green, uint8_t red) {
        uint8_t* p = bytes.data() + static_cast<size_t>(row) * bytesPerRow + static_cast<size_t>(column) * 4;
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        p[3] = 255;
    }

    void fill(uint8_t blue, uint8_t green, uint8_t red) {
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) set(c, r, blue, green, red);
    }
};

}  // namespace velmora::test

#endif
