/*
 * Draws the test clips and computes the truth about them from the same formulas. Centre, scale and
 * angle are functions of time; the corners and the upright box follow from them, and the writer
 * warps the target's texture with the same pose. The covering card is built from those boxes, and
 * the hidden share from the card and the corners. Pose time is the frame index over the rate,
 * while the written timestamps may carry a gap on top.
 */
#include "生成片段.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/core/media_time.h"
#include "platform/media/video_writer.h"

namespace velmora::test {

// Leaving the picture takes precedence over the moving path, and with neither the target stands in
// the middle.
cv::Point2d 目标路径::中心(double t) const {
    if (最大出画比例 > 0) {
        // The centre at which the wanted share is past the right edge. With width 1280, side 150
        // and share 0.4 it is 1265: the target then ends at 1340, 60 of its 150 px outside.
        const double peak = 宽 + 边 * (最大出画比例 - 0.5);
        return {宽 * 0.5 + (peak - 宽 * 0.5) * (0.5 - 0.5 * std::cos(2 * CV_PI * t / 周期秒)), 高 * 0.5};
    }
    if (!变换) return {宽 * 0.5, 高 * 0.5};
    // The move to the right has no limit: at 0.04 widths a second the centre goes from 0.3 to 0.7
    // of the width in 10 s and reaches the edge at 17.5 s.
    return {宽 * (0.3 + 横移 * t), 高 * (0.5 + 0.12 * std::sin(2 * CV_PI * t / 周期秒))};
}

double 目标路径::尺度(double t) const {
    // The peak position in the centre's formula assumes an upright target of full side, so scale
    // and turn stay fixed on that path.
    if (!变换 || 最大出画比例 > 0) return 1;
    // 0.8 at 0 s, 1.25 at half the period, 0.8 at its end; smooth.
    return 0.8 * std::pow(1.25 / 0.8, 0.5 - 0.5 * std::cos(2 * CV_PI * t / 周期秒));
}

double 目标路径::旋转弧度(double t) const {
    if (!变换 || 最大出画比例 > 0) return 0;
    return 旋转幅度度 * CV_PI / 180 * std::sin(2 * CV_PI * t / 周期秒);
}

// The corners go round the square in order, which the convex intersection in the hidden share
// relies on. Image y points down, so a positive angle turns clockwise on screen.
std::array<cv::Point2d, 4> 目标路径::角点(double t) const {
    const cv::Point2d c = 中心(t);
    const double h = 边 * 尺度(t) / 2, a = 旋转弧度(t);
    std::array<cv::Point2d, 4> out;
    const cv::Point2d local[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = {c.x + std::cos(a) * local[i].x - std::sin(a) * local[i].y,
                          c.y + std::sin(a) * local[i].x + std::cos(a) * local[i].y};
    return out;
}

// Not clipped to the picture: a target partly outside gives a box that runs past the edge.
cv::Rect2d 目标路径::外框(double t) const {
    const auto k = 角点(t);
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& p : k) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

归一化跟踪框 目标路径::归一化外框(double t) const {
    const cv::Rect2d r = 外框(t);
    return 归一化跟踪框(r.x / 宽, r.y / 高, r.width / 宽, r.height / 高);
}

// The frame index is unused because the card stands still for the whole clip while the target
// passes behind it.
cv::Rect2d 遮挡卡片(const 片段参数& p, int) {
    if (!p.遮挡帧) return {};
    const auto [first, last] = *p.遮挡帧;
    // Everything the target covers while hidden, and a margin.
    cv::Rect2d place = p.路径.外框(double(first) / p.帧率);
    // Joins the target's boxes over the hidden frames, both ends included.
    for (int k = first + 1; k <= last; ++k) place |= p.路径.外框(double(k) / p.帧率);
    return {place.x - 4, place.y - 4, place.width + 8, place.height + 8};
}

double 遮挡比例(const 片段参数& p, int i) {
    const cv::Rect2d card = 遮挡卡片(p, i);
    if (card.empty()) return 0;
    const auto corners = p.路径.角点(double(i) / p.帧率);
    const std::vector<cv::Point2f> target(corners.begin(), corners.end());
    const auto x0 = float(card.x), y0 = float(card.y), x1 = float(card.x + card.width), y1 = float(card.y + card.height);
    const std::vector<cv::Point2f> cover{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    std::vector<cv::Point2f> hull;
    // The last argument makes a target wholly inside the card count as intersecting; without it
    // full cover would give 0. The floor of 1 avoids dividing by zero.
    return cv::intersectConvexConvex(target, cover, hull, true) / std::max(cv::contourArea(target), 1.0);
}

// With 30 fps and a gap of 1 s from frame 30, frame 29 is at 0.967 s and frame 30 at 2 s.
double 帧时间(const 片段参数& p, int i) {
    return double(i) / p.帧率 + (p.间隔起点 && i >= *p.间隔起点 ? p.间隔秒 : 0.0);
}

std::filesystem::path 写入片段(const std::filesystem::path& file, const 片段参数& p) {
    const 目标路径& path = p.路径;
    // The fixed seed makes the noise repeatable. Another draw before these two would change the
    // pictures the tests track.
    cv::RNG rng(31);
    cv::Mat background(path.高, path.宽, CV_8UC1), coarse(24, 24, CV_8UC1);
    rng.fill(background, cv::RNG::UNIFORM, 40, 110);
    cv::GaussianBlur(background, background, cv::Size(0, 0), 0.8);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    const int side = int(std::ceil(path.边));
    cv::Mat texture;
    cv::resize(coarse, texture, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.0);

    VideoWriterSettings s;
    s.width = path.宽;
    s.height = path.高;
    // Ten ticks a frame: 30 fps gives 300 ticks a second.
    s.timeScale = int32_t(std::lround(p.帧率 * 10));
    s.frameDuration = MediaTime(10, s.timeScale);
    VideoWriter writer(file, s);
    for (int i = 0; i < p.帧数; ++i) {
        // The gap is left out here, so the target moves on smoothly while the timestamps jump.
        const double t = double(i) / p.帧率;
        cv::Mat gray = background.clone();
        if (p.消失起点 && i >= *p.消失起点) {
            gray.setTo(75);
        } else {
            const cv::Point2d c = path.中心(t);
            // Dividing by the rounded-up texture side keeps the drawn size equal to the path's,
            // even when the side is not whole.
            const double k = path.尺度(t) * path.边 / side, a = path.旋转弧度(t);
            // Texture pixel u maps to c + k R(a) (u - side / 2).
            const cv::Matx23d m(k * std::cos(a), -k * std::sin(a), 0, k * std::sin(a), k * std::cos(a), 0);
            cv::Matx23d full = m;
            const cv::Point2d half(side / 2.0, side / 2.0);
            full(0, 2) = c.x - (m(0, 0) * half.x + m(0, 1) * half.y);
            full(1, 2) = c.y - (m(1, 0) * half.x + m(1, 1) * half.y);
            // The transparent border keeps the background outside the target; a constant border
            // would overwrite it.
            cv::warpAffine(texture, gray, full, gray.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
            // Drawn after the target so that it covers it, and clipped because a region outside
            // the image would throw.
            const cv::Rect card = cv::Rect(遮挡卡片(p, i)) & cv::Rect(0, 0, gray.cols, gray.rows);
            if (!card.empty()) gray(card).setTo(128);
        }
        cv::Mat bgra;
        cv::cvtColor(gray, bgra, cv::COLOR_GRAY2BGRA);
        writer.append(bgra, MediaTime(int64_t(std::llround(帧时间(p, i) * s.timeScale)), s.timeScale));
    }
    writer.finish();
    return file;
}

// Two 100 x 100 boxes shifted by 50 px share 5000 of 15000, so 1/3. Two empty boxes give 0.
double 交并比(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double inter = (a & b).area();
    const double uni = a.area() + b.area() - inter;
    return uni > 0 ? inter / uni : 0;
}

}  // namespace velmora::test
