#include "已知目标片段.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdio.h>
#include <random>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

目标姿态 smooth(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{400 + 300 * t, 300 + 80 * std::sin(2 * CV_PI * t)}, 1, 0};
}
目标姿态 scaling(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{500 + 200 * t, 360}, 1 + 0.3 * std::sin(2 * CV_PI * t * 2), 0};
}
目标姿态 rotating(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{520 + 200 * t, 360 + 40 * std::sin(2 * CV_PI * t)}, 1, 30 * std::sin(2 * CV_PI * t * 2)};
}
目标姿态 fast(int f, int) { return {{140 + 20.0 * f, 300 + 3.0 * f}, 1, 0}; }
// The size a tester's fast, blurred target had: 196 x 105 at 20 px a frame.
目标姿态 fastWide(int f, int) { return {{160 + 20.0 * f, 300 + 3.0 * f}, 1, 0, {196, 105}}; }
目标姿态 rotating60(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{520 + 200 * t, 360 + 40 * std::sin(2 * CV_PI * t)}, 1, 60 * std::sin(2 * CV_PI * t * 2)};
}
目标姿态 fast30(int f, int) { return {{120 + 30.0 * f, 260 + 4.0 * f}, 1, 0}; }
目标姿态 lowTexture(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{480 + 260 * t, 330 + 50 * std::sin(2 * CV_PI * t)}, 1 + 0.2 * std::sin(CV_PI * t) * std::sin(CV_PI * t),
            30 * std::sin(2 * CV_PI * t * 2)};
}
目标姿态 smallGrowing(int f, int n) {
    const double t = static_cast<double>(f) / n, g = std::sin(2 * CV_PI * t);
    return {{200 + 800 * t, 360 + 180 * std::sin(4 * CV_PI * t)}, 1 + 0.5 * g * g, 0, {136, 73}};
}
// 20 px a frame to and fro across the walkway, through its walking people.
目标姿态 crowd(int f, int) {
    constexpr double left = 160, right = 1120, speed = 20;
    const double d = std::fmod(speed * f, 2 * (right - left));
    const double x = d <= right - left ? left + d : right - (d - (right - left));
    return {{x, 330 + 60 * std::sin(2 * CV_PI * f / 130.0)}, 1, 0, {150, 80}};
}
目标姿态 lid(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{520 + 200 * t, 360 + 40 * std::sin(2 * CV_PI * t)}, 1, 30 * std::sin(2 * CV_PI * t * 2), {150, 80}};
}
目标姿态 underPhoto(int f, int n) {
    const double t = static_cast<double>(f) / n;
    return {{520 + 72 * t, 360 + 30 * std::sin(2 * CV_PI * t)}, 1, 0, {160, 120}};
}
// 360 x 270, its left edge at -200 px on frame 0, moving right at 8 px a frame.
cv::Rect2d photo(int f) { return {-200 + 8.0 * f, 225, 360, 270}; }
// A 160 x 120 target out to the right edge (30 % of it inside at x 1312),
// held there, and back.
目标姿态 edge(int f, int n) {
    double x;
    if (f <= 70) x = 760 + 552 * f / 70.0;
    else if (f <= 78) x = 1312 + 3 * std::sin(CV_PI * (f - 70) / 8);
    else if (f <= 90) x = 1312 - 132 * (f - 78) / 12.0;
    else x = 1180 - 200 * (f - 90) / 89.0;
    return {{x, 360 + 40 * std::sin(2 * CV_PI * f / n)}, 1, 0, {160, 120}};
}
cv::Rect2d card(int f) {
    // Slides in from the left over frames 30 to 40, stays until 55, leaves by 65.
    const double x = f < 30 ? -400 : f < 40 ? -400 + (f - 30) * 80.0 : f <= 55 ? 400 : 400 - (f - 55) * 80.0;
    return f < 30 || f > 65 ? cv::Rect2d() : cv::Rect2d(x, 150, 380, 320);
}

// Pastes the texture at a pose, its edges blended by the warped coverage.
// Only the target's bounding region of the frame is warped and blended.
void paste(cv::Mat& frame, const cv::Mat& texture, const 目标姿态& p) {
    const double sx = p.尺寸.width / texture.cols, sy = p.尺寸.height / texture.rows;
    cv::Mat m = cv::getRotationMatrix2D(
        cv::Point2f(static_cast<float>(texture.cols) / 2, static_cast<float>(texture.rows) / 2), -p.角度,
        p.尺度 * sx);
    if (sy != sx) {
        // A target of another shape than its texture: the texture's rows
        // are stretched too, about its centre.
        const double k = sy / sx, cy = texture.rows / 2.0;
        for (int r = 0; r < 2; ++r) {
            m.at<double>(r, 2) -= (k - 1) * m.at<double>(r, 1) * cy;
            m.at<double>(r, 1) *= k;
        }
    }
    m.at<double>(0, 2) += p.中心.x - texture.cols / 2.0;
    m.at<double>(1, 2) += p.中心.y - texture.rows / 2.0;
    std::vector<cv::Point2f> corners;
    for (const auto& c : 目标四边形(p)) corners.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
    const cv::Rect region = (cv::boundingRect(corners) + cv::Size(4, 4) - cv::Point(2, 2)) &
                            cv::Rect(0, 0, frame.cols, frame.rows);
    if (region.empty()) return;
    m.at<double>(0, 2) -= region.x;
    m.at<double>(1, 2) -= region.y;
    cv::Mat warped, mask, mask3, f32, w32;
    cv::warpAffine(texture, warped, m, region.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpAffine(cv::Mat(texture.size(), CV_32F, cv::Scalar(1)), mask, m, region.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT);
    cv::cvtColor(mask, mask3, cv::COLOR_GRAY2BGR);
    cv::Mat part = frame(region);
    part.convertTo(f32, CV_32FC3);
    warped.convertTo(w32, CV_32FC3);
    f32 = f32.mul(cv::Scalar(1, 1, 1) - mask3) + w32.mul(mask3);
    f32.convertTo(part, CV_8UC3);
}

// A textured picture: blurred noise with a few strong round shapes.
void richTexture(cv::Mat& texture, cv::RNG& noise, std::mt19937& rng) {
    noise.fill(texture, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(texture, texture, {0, 0}, 2.0);
    for (int i = 0; i < 12; ++i) {
        const cv::Point c(static_cast<int>(rng() % 400), static_cast<int>(rng() % 300));
        cv::circle(texture, c, 10 + static_cast<int>(rng() % 30), cv::Scalar(rng() % 256, rng() % 256, rng() % 256),
                   -1, cv::LINE_AA);
    }
}

// The encoder's options that give a kind's frames their times: none for a
// clip at a steady 30 fps; frames 20 ticks of 1/600 s apart, jumping at the
// kind's gap, for one with a time gap.
std::string timeGap(const 目标片段种类& kind) {
    if (kind.跳变帧 < 0) return {};
    const std::string at = std::to_string(kind.跳变帧),
                      ticks = std::to_string(std::llround(kind.跳变秒 * 600));
    return "-vf \"settb=1/600,setpts='N*20+gte(N," + at + ")*" + ticks +
           "'\" -fps_mode passthrough -video_track_timescale 600 ";
}

// A camera kind's background: the walkway at 1.6 times the picture, so
// that a window moved up to 384 px across and 216 px up or down stays in it.
const cv::Size 镜头背景尺寸(2048, 1152);

}  // namespace

const std::vector<目标片段种类>& 目标片段种类表() {
    static const std::vector<目标片段种类> kinds{
        {"smooth", 90, smooth, false},
        {"scale", 90, scaling, false},
        {"rotate", 90, rotating, false},
        {"fast", 50, fast, true},
        {"rotate60", 90, rotating60, false},
        {"fast30", 36, fast30, true},
        {"lowtex", 90, lowTexture, false, 目标纹理::稀少},
        {"occluded", 90, smooth, false, 目标纹理::丰富, card, 20},
        {"smallgrow", 300, smallGrowing, false},
        {"crowd", 300, crowd, true},
        {"lid30", 90, lid, false, 目标纹理::盒盖},
        {"photocard", 180, underPhoto, false, 目标纹理::丰富, photo, 20, 遮挡物::照片},
        {"edge", 180, edge, false},
        {"fastwide", 50, fastWide, true},
    };
    return kinds;
}

std::vector<cv::Point2d> 目标四边形(const 目标姿态& p) {
    const double a = p.角度 * CV_PI / 180, c = std::cos(a), s = std::sin(a);
    std::vector<cv::Point2d> q;
    for (const auto& d : {cv::Point2d(-1, -1), cv::Point2d(1, -1), cv::Point2d(1, 1), cv::Point2d(-1, 1)}) {
        const double x = d.x * p.尺寸.width / 2 * p.尺度, y = d.y * p.尺寸.height / 2 * p.尺度;
        q.emplace_back(p.中心.x + c * x - s * y, p.中心.y + s * x + c * y);
    }
    return q;
}

fs::path 生成目标片段(const 目标片段种类& kind, const fs::path& background, const fs::path& dir, unsigned seed) {
    cv::VideoCapture bg(background.string());
    if (!bg.isOpened()) return {};
    std::mt19937 rng(5 + seed);
    cv::Mat texture(300, 400, CV_8UC3);
    if (kind.纹理 == 目标纹理::丰富) {
        // The noise comes from a generator of its own, so that a clip does
        // not depend on what the process drew before it.
        cv::RNG noise(0xffffffffULL + seed);
        richTexture(texture, noise, rng);
    } else if (kind.纹理 == 目标纹理::盒盖) {
        // The lid of the printed box at 0.5 s (its corners marked by eye, the
        // left one under the hand's fingertips), straightened.
        cv::VideoCapture box((background.parent_path() / "box.mp4").string());
        cv::Mat picture;
        for (int i = 0; i < 16 && box.read(picture);) ++i;
        if (picture.empty()) return {};
        const std::vector<cv::Point2f> from{{363, 15}, {593, 67}, {558, 168}, {297, 98}};
        const std::vector<cv::Point2f> to{{0, 0}, {300, 0}, {300, 160}, {0, 160}};
        cv::warpPerspective(picture, texture, cv::getPerspectiveTransform(from, to), {300, 160}, cv::INTER_AREA);
    } else {
        // A dark, nearly plain target: a lighter rim, three soft grey marks and faint noise.
        texture.setTo(cv::Scalar(38, 36, 40));
        cv::rectangle(texture, cv::Rect(0, 0, 400, 300), cv::Scalar(90, 88, 92), 18);
        cv::ellipse(texture, {120, 110}, {60, 30}, 20, 0, 360, cv::Scalar(85, 85, 85), -1, cv::LINE_AA);
        cv::ellipse(texture, {280, 200}, {40, 55}, -30, 0, 360, cv::Scalar(70, 72, 70), -1, cv::LINE_AA);
        cv::line(texture, {60, 240}, {340, 60}, cv::Scalar(110, 110, 115), 10, cv::LINE_AA);
        cv::GaussianBlur(texture, texture, {0, 0}, 5.0);
        cv::Mat noise(texture.size(), CV_8UC3);
        cv::randu(noise, 0, 12);
        texture += noise;
    }
    cv::Mat cover;
    if (kind.遮挡物类 == 遮挡物::照片) {
        // The printed box of box.mp4 at 10 s with the table and the hand around it.
        cv::VideoCapture box((background.parent_path() / "box.mp4").string());
        cv::Mat picture;
        for (int i = 0; i < 301 && box.read(picture);) ++i;
        if (picture.empty() || picture.cols < 490 || picture.rows < 370) return {};
        cover = picture(cv::Rect(140, 110, 350, 260)).clone();
    } else if (kind.遮挡物类 == 遮挡物::噪声) {
        cover.create(260, 350, CV_8UC3);
        cv::RNG noise(0x7fffffffULL + seed);
        std::mt19937 shapes(11 + seed);
        richTexture(cover, noise, shapes);
    }
    // The frames go to the encoder through a pipe, as raw pictures.
    const fs::path out =
        dir / (std::string(kind.名称) + (seed ? "_s" + std::to_string(seed) : std::string()) + ".mp4");
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " + std::to_string(目标片段宽) + "x" +
                            std::to_string(目标片段高) + " -framerate 30 -i - " + timeGap(kind) +
                            "-c:v libx264 -threads 1 -crf 16 -g 30 " + "-pix_fmt yuv420p '" + out.string() + "'";
    FILE* encoder = ::popen(cmd.c_str(), "w");
    if (!encoder) return {};
    bool written = true;
    cv::Mat source, frame, wide;
    for (int f = 0; f < kind.帧数; ++f) {
        if (!bg.read(source)) {
            ::pclose(encoder);
            std::error_code ignored;
            fs::remove(out, ignored);
            return {};
        }
        if (kind.镜头) cv::resize(source, wide, 镜头背景尺寸, 0, 0, cv::INTER_LINEAR);
        else cv::resize(source, frame, cv::Size(目标片段宽, 目标片段高), 0, 0, cv::INTER_LINEAR);
        // The picture at a point of the frame's exposure (0: the frame's own
        // time, 1: the next frame's): the background, the distractor and the target.
        const auto picture = [&](double at, cv::Mat& out) {
            if (kind.镜头) {
                const cv::Point2d a = kind.镜头(f), b = kind.镜头(f + 1), o = a + (b - a) * at;
                cv::getRectSubPix(wide, cv::Size(目标片段宽, 目标片段高),
                                  cv::Point2f(static_cast<float>(wide.cols / 2.0 + o.x),
                                              static_cast<float>(wide.rows / 2.0 + o.y)),
                                  out);
            } else {
                out = frame.clone();
            }
            const auto moved = [&](const 目标姿态& a, const 目标姿态& b) {
                目标姿态 p = a;
                p.中心 = a.中心 + (b.中心 - a.中心) * at;
                return p;
            };
            const auto twin = [&] {
                if (kind.干扰)
                    if (const auto a = kind.干扰(f), b = kind.干扰(f + 1); a)
                        paste(out, texture, b ? moved(*a, *b) : *a);
            };
            if (!kind.干扰在上) twin();
            paste(out, texture, moved(kind.姿态(f, kind.帧数), kind.姿态(f + 1, kind.帧数)));
            if (kind.干扰在上) twin();
        };
        if (kind.运动模糊) {
            // The exposure spans the frame's motion: the average of 8 poses across it.
            cv::Mat sum(目标片段高, 目标片段宽, CV_32FC3, cv::Scalar(0, 0, 0));
            for (int k = 0; k < 8; ++k) {
                cv::Mat sub, s32;
                picture(((k + 0.5) / 8 - 0.5) * kind.曝光, sub);
                sub.convertTo(s32, CV_32FC3);
                sum += s32;
            }
            sum /= 8;
            sum.convertTo(frame, CV_8UC3);
        } else {
            picture(0, frame);
        }
        if (kind.遮挡) {
            const cv::Rect whole(kind.遮挡(f));
            if (const cv::Rect r = whole & cv::Rect(0, 0, frame.cols, frame.rows); !r.empty()) {
                if (cover.empty()) {
                    frame(r).setTo(cv::Scalar(128, 128, 128));
                } else {
                    cv::Mat scaled;
                    cv::resize(cover, scaled, whole.size(), 0, 0, cv::INTER_AREA);
                    scaled(r - whole.tl()).copyTo(frame(r));
                }
            }
        }
        if (kind.亮度)
            if (const double gain = kind.亮度(f); gain != 1) frame.convertTo(frame, -1, gain);
        const size_t bytes = frame.total() * frame.elemSize();
        written = written && frame.isContinuous() && std::fwrite(frame.data, 1, bytes, encoder) == bytes;
    }
    // A clip cut short is no clip: the bench would take a file left behind
    // for a whole one the next time.
    const bool ok = ::pclose(encoder) == 0 && written;
    std::error_code ignored;
    if (!ok) fs::remove(out, ignored);
    return ok ? out : fs::path();
}

double 遮挡比例(const 目标片段种类& kind, int f) {
    const auto q = 目标四边形(kind.姿态(f, kind.帧数));
    const std::vector<cv::Point2f> target(q.begin(), q.end());
    const auto hiddenBy = [&](const std::vector<cv::Point2f>& cover) {
        std::vector<cv::Point2f> hull;
        return cv::intersectConvexConvex(target, cover, hull, true) / std::max(cv::contourArea(target), 1.0);
    };
    double share = 0;
    if (kind.遮挡)
        if (const cv::Rect2d r = kind.遮挡(f); !r.empty()) {
            const auto x0 = static_cast<float>(r.x), y0 = static_cast<float>(r.y);
            const auto x1 = static_cast<float>(r.x + r.width), y1 = static_cast<float>(r.y + r.height);
            share = hiddenBy({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        }
    if (kind.干扰 && kind.干扰在上)
        if (const auto twin = kind.干扰(f)) {
            const auto t = 目标四边形(*twin);
            share = std::max(share, hiddenBy({t.begin(), t.end()}));
        }
    return share;
}

namespace {

double 有向面积(const std::vector<cv::Point2d>& p) {
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) twice += p[i].cross(p[(i + 1) % p.size()]);
    return twice / 2;
}

bool 是凸的(const std::vector<cv::Point2d>& p) {
    int sign = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d a = p[i], b = p[(i + 1) % p.size()], c = p[(i + 2) % p.size()];
        const double turn = (b - a).cross(c - b);
        if (turn == 0) continue;
        if (sign == 0) sign = turn > 0 ? 1 : -1;
        else if ((turn > 0) != (sign > 0)) return false;
    }
    return sign != 0;
}

// The part of `subject` inside the convex `clipper`, edge by edge. OpenCV's
// intersection of two convex polygons goes wrong where their edges lie
// along each other a few millionths of a pixel apart (two boxes both cut
// at the same picture edge): it gave a third of the overlap away.
std::vector<cv::Point2d> 凸裁剪(std::vector<cv::Point2d> subject, const std::vector<cv::Point2d>& clipper) {
    const double orientation = 有向面积(clipper) > 0 ? 1 : -1;
    for (size_t i = 0; i < clipper.size() && !subject.empty(); ++i) {
        const cv::Point2d a = clipper[i], b = clipper[(i + 1) % clipper.size()];
        const auto side = [&](const cv::Point2d& p) { return orientation * (b - a).cross(p - a); };
        std::vector<cv::Point2d> kept;
        for (size_t j = 0; j < subject.size(); ++j) {
            const cv::Point2d p = subject[j], q = subject[(j + 1) % subject.size()];
            const double sp = side(p), sq = side(q);
            if (sp >= 0) kept.push_back(p);
            if ((sp >= 0) != (sq >= 0)) kept.push_back(p + (q - p) * (sp / (sp - sq)));
        }
        subject = std::move(kept);
    }
    return subject;
}

}  // namespace

std::vector<cv::Point2d> 画面内部分(const std::vector<cv::Point2d>& q, cv::Size size) {
    const auto w = static_cast<double>(size.width), h = static_cast<double>(size.height);
    if (q.size() < 3 || !(std::fabs(有向面积(q)) > 0)) return {};
    auto inside = 凸裁剪(q, {{0, 0}, {w, 0}, {w, h}, {0, h}});
    if (inside.size() < 3 || !(std::fabs(有向面积(inside)) > 0)) return {};
    return inside;
}

double 画面外比例(const 目标片段种类& kind, int f) {
    const auto q = 目标四边形(kind.姿态(f, kind.帧数));
    const std::vector<cv::Point2f> target(q.begin(), q.end());
    const auto inside = 画面内部分(q);
    const std::vector<cv::Point2f> seen(inside.begin(), inside.end());
    return 1 - (seen.empty() ? 0 : cv::contourArea(seen)) / std::max(cv::contourArea(target), 1.0);
}

std::vector<cv::Point2d> 目标框真值(const 目标片段种类& kind, int f) {
    const 目标姿态 p = kind.姿态(f, kind.帧数);
    if (kind.起始角度 == 0) return 目标四边形(p);
    // The drawn box: the upright bound of the target turned by 起始角度,
    // turned on by what the target has turned since.
    const double a = kind.起始角度 * CV_PI / 180, c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    目标姿态 box = p;
    box.尺寸 = {p.尺寸.width * c + p.尺寸.height * s, p.尺寸.width * s + p.尺寸.height * c};
    box.角度 = p.角度 - kind.起始角度;
    return 目标四边形(box);
}

double 帧时间(const 目标片段种类& kind, int f) {
    return f / 目标片段帧率 + (kind.跳变帧 >= 0 && f >= kind.跳变帧 ? kind.跳变秒 : 0);
}

double 四边形IoU(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b) {
    // What is left of a box wholly outside the picture is no polygon.
    if (a.size() < 3 || b.size() < 3) return 0;
    const double areaA = std::fabs(有向面积(a)), areaB = std::fabs(有向面积(b));
    if (!(areaA > 0) || !(areaB > 0)) return 0;
    double inter = 0;
    if (是凸的(b) || 是凸的(a)) {
        inter = std::fabs(有向面积(是凸的(b) ? 凸裁剪(a, b) : 凸裁剪(b, a)));
    } else {
        std::vector<cv::Point2f> fa(a.begin(), a.end()), fb(b.begin(), b.end()), hull;
        inter = cv::intersectConvexConvex(fa, fb, hull, true);
    }
    const double uni = areaA + areaB - inter;
    return uni > 0 ? inter / uni : 0;
}

}  // namespace velmora::testing
