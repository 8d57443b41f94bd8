/*
 * Decides whether a region should move to keep its target away from the edges, and builds the plan
 * for the moved region. Both steps are stateless: 评估 proposes a region of the same size, and 移动规划
 * turns a region into a full plan at the unchanged scale. Applying the plan is left to the caller.
 */
#include "tracking/production/core/PellmarkParity动态ROI规划器.h"

#include <algorithm>
#include <cmath>

namespace velmora::PellmarkParity动态ROI规划器 {

namespace {

bool 包含(const cv::Rect2d& outer, const cv::Rect2d& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// NaN takes the upper bound, since std::clamp would pass it through.
double 限幅比例(double v, double lo, double hi) { return std::isnan(v) ? hi : std::clamp(v, lo, hi); }

}  // namespace

// The smallest of the four gaps, negative once the target sticks out on some side.
double 边缘距离(const cv::Rect2d& t, const cv::Rect2d& c) {
    return std::min({t.x - c.x, (c.x + c.width) - (t.x + t.width), t.y - c.y, (c.y + c.height) - (t.y + t.height)});
}

PellmarkParityROI规划结果 评估(const 小目标PlanarROI规划& 规划, const PellmarkParity四边形& 目标四边形,
                           double GuardBand比例, double Hysteresis比例, double 最小移动像素) {
    const double W = 规划.源视觉尺寸.width, H = 规划.源视觉尺寸.height;
    const cv::Rect2d F{0, 0, W, H};
    const cv::Rect2d R = 规划.源ROI;
    const cv::Rect2d T = 标准化矩形(目标四边形.外接矩形());

    PellmarkParityROI规划结果 r;
    r.距离工作区边缘 = 边缘距离(T, R);
    r.距离源帧边缘 = 边缘距离(T, F);
    const bool inFrame = 包含(F, T), inROI = 包含(R, T);
    const double s = std::min(R.width, R.height);
    // For a shorter side of 200 and ratios 0.2 and 0.25, the guard band is 40 and the hysteresis
    // 10, so the target counts as stable from 50 pixels off the edge. The floors of 8 and 2 apply
    // last and win over the caps in tiny regions.
    r.GuardBand = std::max(std::min(限幅比例(GuardBand比例, 0.01, 0.45) * s, 0.45 * s), 8.0);
    r.Hysteresis = std::max(std::min(限幅比例(Hysteresis比例, 0.01, 0.5) * r.GuardBand, 0.2 * s), 2.0);
    r.新ROI = R;

    // A target partly outside the frame never moves the region.
    if (!inFrame) {
        r.状态 = PellmarkParityROI跟随状态::sourceExited;
        r.当前目标在源帧内 = false;
        r.当前目标在工作区内 = inROI;
        return r;
    }
    if (inROI && r.距离工作区边缘 >= r.GuardBand + r.Hysteresis) {
        r.状态 = PellmarkParityROI跟随状态::stable;
        r.当前目标在源帧内 = r.当前目标在工作区内 = true;
        return r;
    }
    const double cx = T.x + T.width / 2 - R.width / 2, cy = T.y + T.height / 2 - R.height / 2;
    // In a frame 1000 wide, a region of 200 around a target centred at 950 would start at 850; it
    // is held at 800 and flagged as boundary-limited.
    const double x = std::min(W - R.width, std::max(0.0, cx)), y = std::min(H - R.height, std::max(0.0, cy));
    r.源位移 = {x - R.x, y - R.y};
    r.新ROI = {x, y, R.width, R.height};
    // Written so that NaN, like any value under half a pixel, falls back to 0.5.
    const double threshold = 最小移动像素 >= 0.5 ? 最小移动像素 : 0.5;
    r.应该移动 = std::fabs(r.源位移.x) >= threshold || std::fabs(r.源位移.y) >= threshold;
    r.源边界受限 = std::fabs(x - cx) > 0.5 || std::fabs(y - cy) > 0.5;
    // The boundary state takes precedence, so read 应该移动 to learn whether the region moves.
    r.状态 = r.源边界受限 ? PellmarkParityROI跟随状态::sourceBoundaryLimited
             : r.应该移动 ? PellmarkParityROI跟随状态::followed
                         : PellmarkParityROI跟随状态::preparing;
    r.当前目标在源帧内 = true;
    r.当前目标在工作区内 = inROI;
    return r;
}

小目标PlanarROI规划 移动规划(const 小目标PlanarROI规划& 规划, const PellmarkParity四边形& 目标四边形, cv::Rect2d 新ROI) {
    const double W = 规划.源视觉尺寸.width, H = 规划.源视觉尺寸.height;
    const double sigma = 规划.目标度量.工作缩放;
    const double sigmaOrigin = std::max(sigma, 1e-6);
    const cv::Rect2d n = 标准化矩形(新ROI);
    const double w = std::min(W, std::max(n.width, 1.0)), h = std::min(H, std::max(n.height, 1.0));
    const double x = std::min(W - w, std::max(0.0, n.x)), y = std::min(H - h, std::max(0.0, n.y));
    const cv::Rect2d T = 矩形交集(标准化矩形(目标四边形.外接矩形()), {0, 0, W, H});

    小目标PlanarROI规划 out = 规划;
    // Working position is the offset from the region's origin times the scale: (300 - 220) * 2 =
    // 160.
    double ox = (T.x - x) * sigmaOrigin, oy = (T.y - y) * sigmaOrigin;
    if (!std::isfinite(ox)) ox = 0;
    if (!std::isfinite(oy)) oy = 0;
    out.工作目标矩形 = {ox, oy, std::max(sigma * T.width, 1.0), std::max(sigma * T.height, 1.0)};
    out.源ROI = {x, y, w, h};
    out.工作尺寸 = {std::max(std::round(sigma * w), 1.0), std::max(std::round(sigma * h), 1.0)};
    // Metrics are computed afresh from the clipped target and may select another path, so a caller
    // that must keep its path has to restore it.
    out.目标度量 = 小目标Planar目标度量({W, H}, T, out.工作目标矩形, sigma);
    return out;
}

}  // namespace velmora::PellmarkParity动态ROI规划器
