#include "tracking/highprecision/engine/步运动测量.h"

#include <chrono>
#include <cmath>

#include "tracking/production/core/PellmarkParity镜头运动.h"

namespace velmora::高精度跟踪核心 {

namespace {

using Clock = std::chrono::steady_clock;

// A shake moves the picture a few pixels a frame; a pan starting moves it
// further, and blurs it.
constexpr double 最小跟随位移 = 8;

double 秒自(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The flow from `前一帧`, whose content stands `先移` px from where it is in
// S.当前帧 (0: S.当前帧 itself); the correspondences start at S's points.
运动测量 光流测量(const 跟踪工作帧& 前一帧, const 跟踪工作帧& 帧, const 流式方向状态& S, const cv::Rect2d& region,
                  cv::Point2d 先移) {
    std::vector<cv::Point2d> points = S.当前特征点;
    for (auto& q : points) q += 先移;
    const cv::Rect2d moved(region.x + 先移.x, region.y + 先移.y, region.width, region.height);
    const cv::Rect2d searched = 矩形工具::交集(moved, {0, 0, double(帧.宽度()), double(帧.高度())});
    auto [pairs, flow] =
        金字塔光流::跟踪(前一帧, 帧, points, S.配置, 矩形工具::是否空(searched) ? region : searched, S.方向,
                         S.OpenCV真实性统计);
    运动测量 m{std::move(flow), {}, std::numeric_limits<double>::infinity(), std::nullopt, 0, std::nullopt, std::nullopt,
               0};
    double errorSum = 0;
    int64_t errorCount = 0;
    for (auto& c : pairs) {
        c.起始点 -= 先移;
        if (c.有效) m.有效.push_back(c);
        if (std::isfinite(c.前后向误差)) {
            errorSum += c.前后向误差;
            ++errorCount;
        }
    }
    if (errorCount > 0) m.平均误差 = errorSum / double(errorCount);
    const auto tr = Clock::now();
    std::vector<cv::Point2d> from, to;
    for (const auto& c : m.有效) {
        from.push_back(c.起始点);
        to.push_back(c.结束点);
    }
    m.估计 = 运动模型估计器::估计相似变换(from, to, S.配置);
    m.RANSAC耗时 = 秒自(tr);
    return m;
}

}  // namespace

运动测量 测量运动(const 跟踪工作帧& 帧, const 流式方向状态& S, const cv::Rect2d& region) {
    运动测量 plain = 光流测量(S.当前帧, 帧, S, region, {0, 0});
    if (2 * plain.内点数() >= S.特征点数量()) return plain;
    const auto tc = Clock::now();
    const auto shift = PellmarkParity镜头运动::估计平移(S.当前帧, 帧);
    // A target whose outline moved a step of late by as much as a quarter
    // of the picture's shift now may be moving by itself (a fast target, or
    // one turning in place, the camera shaking): the shift does not tell
    // where it went, and the points the shift lets follow are the
    // background's. Unless the box is being carried through a pan already.
    const auto withScene = [&](cv::Point2d d) { return S.镜头带动距离 > 0 || S.近来步长 <= 0.25 * cv::norm(d); };
    const bool far = shift && std::hypot(shift->x, shift->y) >= 最小跟随位移;
    if (far) plain.画面位移 = *shift;
    if (!far || !withScene(*shift)) {
        plain.镜头耗时 = 秒自(tc);
        return plain;
    }
    const cv::Point2d d = *shift;
    运动测量 followed = 光流测量(PellmarkParity镜头运动::平移帧(S.当前帧, d), 帧, S, region, d);
    followed.镜头位移 = d;
    followed.画面位移 = d;
    followed.镜头耗时 = 秒自(tc);
    if (followed.内点数() > plain.内点数()) return followed;
    plain.镜头位移 = d;
    plain.镜头耗时 = followed.镜头耗时;
    return plain;
}

namespace {

constexpr int64_t 最长镜头带动帧数 = 10;

}  // namespace

bool 随镜头带动(const 跟踪工作帧& 帧, 流式方向状态& S, const 运动测量& m, double brightness) {
    const int64_t in = m.内点数();
    if (!m.镜头位移 || S.镜头带动帧数 >= 最长镜头带动帧数 ||
        !(2 * in < S.特征点数量() || in < 2 * S.配置.最小内点数))
        return false;
    const cv::Point2d d = *m.镜头位移;
    const double k = S.尺度稳定器.当前尺度;
    const cv::Point2d centre = S.目标中心 + d;
    const cv::Rect2d box = 矩形工具::交集(转动框{centre, S.初始框尺寸 * k, S.累计旋转弧度}.外框(),
                                          {0, 0, double(帧.宽度()), double(帧.高度())});
    if (!归一化像素框(box, double(帧.宽度()), double(帧.高度())) || box.width <= 1 || box.height <= 1) return false;
    if (!S.带动前帧) {
        S.带动前帧 = S.当前帧;
        S.带动前中心 = S.目标中心;
        S.带动前转角 = S.累计旋转弧度;
    }
    S.当前帧 = 帧;
    S.当前帧亮度 = brightness;
    S.当前框 = box;
    S.最近步位移 = d;
    S.目标中心 = centre;
    for (auto& q : S.当前特征点) q += d;
    if (S.位置稳定器.当前中心) *S.位置稳定器.当前中心 += d;
    S.位置稳定器.上次时间 = 帧.当前时间;
    ++S.镜头带动帧数;
    S.镜头带动距离 += cv::norm(d);
    ++S.帧序号;
    return true;
}

}  // namespace velmora::高精度跟踪核心
