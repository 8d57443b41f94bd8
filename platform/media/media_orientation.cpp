#include "platform/media/media_orientation.h"

#include <cmath>

#include <opencv2/core.hpp>

namespace velmora {

cv::Mat applyPreferredTransform(const cv::Mat& stored, const PreferredTransform& t) {
    // Snap the linear part to the nearest signed permutation matrix: the
    // eight quarter turns and mirrors.
    const auto snap = [](double v) { return v > 0.5 ? 1 : (v < -0.5 ? -1 : 0); };
    int a = snap(t.a), b = snap(t.b), c = snap(t.c), d = snap(t.d);
    if (!((a != 0 && d != 0 && b == 0 && c == 0) || (b != 0 && c != 0 && a == 0 && d == 0))) {
        // Not a quarter turn or mirror: use the nearest quarter turn.
        const double angle = std::atan2(t.b, t.a);
        const int quarter = static_cast<int>(std::lround(angle / (M_PI / 2))) & 3;
        static constexpr int table[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
        a = table[quarter][0];
        b = table[quarter][1];
        c = table[quarter][2];
        d = table[quarter][3];
    }
    // Displayed x' = a*x + c*y, y' = b*x + d*y (then shifted into view).
    cv::Mat out;
    if (b == 0) {
        // No exchange of axes: identity or mirrors.
        const bool flipX = a < 0, flipY = d < 0;
        if (!flipX && !flipY) return stored.clone();
        cv::flip(stored, out, flipX && flipY ? -1 : (flipX ? 1 : 0));
        return out;
    }
    // Axes exchanged: x' comes from y, y' from x. Transpose, then mirror as needed.
    cv::Mat transposed;
    cv::transpose(stored, transposed);
    // After the transpose x' = y, y' = x; the signs of c and b say which to mirror.
    const bool flipX = c < 0, flipY = b < 0;
    if (!flipX && !flipY) return transposed;
    cv::flip(transposed, out, flipX && flipY ? -1 : (flipX ? 1 : 0));
    return out;
}

}  // namespace velmora
