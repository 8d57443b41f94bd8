// track_accuracy_bench [DATA_DIR] [--keep DIR] [--frames] [--only NAME] [--no-yardstick] [--seeds N]
//                      [--engine production|highprecision|both] [--family NAME|all] [--first-seed K]
//
// How well a tracking engine (the production engine unless --engine names
// the high-precision one, or both) follows a known target, and
// whether its quality states tell when it does not:
//  - on the generated clips of tests/tracking_production/已知目标片段.h
//    (truth on every frame), tracked forward from the first frame and both
//    ways from the middle frame (where the target is upright and at its
//    first size); with --seeds N each kind is made with N target textures
//    (named kind#seed), and a closing table gives each kind's figures
//    averaged over them, since a loss can hang on the texture;
//  - with --family, instead, on the kinds of a family of 已知目标片段.h (or
//    of every family), one kind per seed (--seeds, 3 unless given), each
//    varying one condition over a range (seeds K to K+N-1 with
//    --first-seed K, so that a sweep can be shared by several processes);
//    a closing table gives, per family,
//    direction and engine, the worst seed's mean IoU, lost frames and off
//    target good/warning frames, and what that seed drew;
//  - on cup.mp4 against the hand-marked outlines of
//    tests/tracking_production/fixtures/cup_hand_marks.csv, tracked forward
//    from frame 0 and both ways from frame 160 (the cup upright).
// For each run it prints the mean IoU of the tracked and true
// quadrilaterals, the median and mean centre error (over the frames that
// have a box), the frames whose IoU is below 0.3 (the target is lost), how
// many of those the engine still reports as good or warning (a confident box
// that is not on the target), how many frames it reports lost, and the run's
// speed; frames where most of the target is hidden are left out of those
// figures and counted apart, with how many of them the engine reports as good
// or warning; frames of the range that a run stopped short of count as lost
// frames without a box ("never reached"); "off target good/warning" is the
// sum of the two counts, the frames where a confident box is not on the
// target; "oversized good/warning" counts the frames reported good or
// warning whose box is twice the target's area or more (such a box can
// still overlap the target by IoU 0.3 to 0.5); "IoU 0.3-0.5 good" counts
// the frames reported good whose box overlaps the target by IoU 0.3 to 0.5
// only, which a good state must never vouch for (an engine reporting an
// upright box alone is judged there against the upright bound of what it
// should follow, the best such a box can be); the frames never reached
// are listed where a run ended early. A target partly outside the picture is judged on its part inside
// (both quadrilaterals are clipped to the picture before the IoU). OpenCV's
// CSRT, KCF and MIL trackers run on the same clips as a
// yardstick (their boxes are upright rectangles; a tracker that reports
// failure counts as IoU 0).

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/tracking.hpp>
#include <opencv2/videoio.hpp>

#include "model/跟踪结果.h"
#include "tracking/highprecision/engine/高精度跟踪器.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking_production/已知目标片段.h"

using namespace velmora;
using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

using Quad = std::vector<cv::Point2d>;

struct Clip {
    std::string name;
    std::string kind;  // the name without the seed
    fs::path file;
    double fps;
    int width, height, frames;
    std::function<std::optional<Quad>(int)> truth;
    int forwardStart, bothWaysStart;
    std::function<double(int)> hidden = [](int) { return 0.0; };  // the share of the target hidden
    std::function<double(int)> time = {};  // a frame's time, s (none: frame / fps)
    std::string family = {}, params = {};  // for a family's kind: its name and what its seed drew
    unsigned seed = 0;

    double frameTime(int f) const { return time ? time(f) : f / fps; }
    // The frame nearest a time (times rise with the frames).
    int frameAt(double t) const {
        int lo = 0, hi = frames - 1;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (frameTime(mid) < t) lo = mid + 1;
            else hi = mid;
        }
        return lo > 0 && t - frameTime(lo - 1) < frameTime(lo) - t ? lo - 1 : lo;
    }
};

struct Box {
    int frame;
    std::optional<Quad> quad;
    bool confident = false, good = false, reportedLost = false;
    bool upright = false;  // an upright box alone, not the engine's quadrilateral
    bool delivered = true;  // false: a frame of the range the run never reached
    double confidence = -1, look = -9;
    long long features = 0, inliers = 0;
    std::string state;
};

cv::Rect2d bounds(const Quad& q) {
    double x0 = q[0].x, y0 = q[0].y, x1 = x0, y1 = y0;
    for (const auto& p : q) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Quad rectQuad(const cv::Rect2d& r) {
    return {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
}

std::unique_ptr<跟踪引擎> makeEngine(bool highPrecision) {
    if (highPrecision) return std::make_unique<高精度跟踪器>();
    return std::make_unique<PellmarkParity正式跟踪器>();
}

std::vector<Box> trackWithEngine(bool highPrecision, const Clip& clip, int startFrame, bool bothWays,
                                 double& wall) {
    const double start = bothWays ? clip.frameTime(0) : clip.frameTime(startFrame);
    const double end = clip.frameTime(clip.frames - 1);
    const cv::Rect2d box = bounds(*clip.truth(startFrame));
    const double W = clip.width, H = clip.height;
    素材模型 material(fs::absolute(clip.file));
    material.帧率 = clip.fps;
    material.宽度 = clip.width;
    material.高度 = clip.height;
    跟踪请求 request{Uuid::generate(), material, 视频时间范围(start, end), clip.frameTime(startFrame),
                    归一化跟踪框(box.x / W, box.y / H, box.width / W, box.height / H), Uuid::generate(), 1, nullptr};
    std::mutex m;
    std::condition_variable cv;
    std::optional<跟踪结果> result;
    bool ended = false;
    const auto began = std::chrono::steady_clock::now();
    {
        const auto engine = makeEngine(highPrecision);
        // A run that stops short may deliver its frames before its failure:
        // the run has ended with its final state.
        engine->开始跟踪(request, [&](const 跟踪事件& e) {
            std::lock_guard g(m);
            if (e.结果()) result = *e.结果();
            if (e.错误()) std::fprintf(stderr, "tracking failed: %s\n", e.错误()->显示消息().c_str());
            if (const auto* s = e.运行状态(); s && (*s == 跟踪运行状态::已完成 || *s == 跟踪运行状态::失败 ||
                                                  *s == 跟踪运行状态::已取消))
                ended = true;
            cv.notify_all();
        });
        std::unique_lock g(m);
        cv.wait(g, [&] { return ended; });
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::vector<Box> out;
    if (!result) return out;
    for (const auto& f : result->帧结果数组()) {
        Box b;
        b.frame = clip.time ? clip.frameAt(f.当前时间) : static_cast<int>(std::lround(f.当前时间 * clip.fps));
        if (f.目标四边形) {
            Quad q;
            for (const auto& p : f.目标四边形->点数组()) q.emplace_back(p.x * W, p.y * H);
            b.quad = q;
        } else if (f.目标位置) {
            // The high-precision engine reports an upright box alone.
            const auto& r = *f.目标位置;
            b.quad = rectQuad({r.x * W, r.y * H, r.width * W, r.height * H});
            b.upright = true;
        }
        b.confident = f.质量状态 == 跟踪质量状态::good || f.质量状态 == 跟踪质量状态::warning;
        b.good = f.质量状态 == 跟踪质量状态::good;
        b.reportedLost = f.质量状态 == 跟踪质量状态::confirmedLost || f.是否丢失;
        b.confidence = f.跟踪置信度.value_or(-1);
        b.look = f.模板分数.value_or(-9);
        b.features = static_cast<long long>(f.特征点数量);
        b.inliers = static_cast<long long>(f.内点数量);
        b.state = std::string(enumRawValue(f.质量状态));
        out.push_back(b);
    }
    // A run that stops at a loss leaves the rest of its range without a
    // frame: those frames have no box and count as lost.
    std::vector<bool> seen(static_cast<size_t>(clip.frames), false);
    for (const auto& b : out)
        if (b.frame >= 0 && b.frame < clip.frames) seen[static_cast<size_t>(b.frame)] = true;
    for (int i = bothWays ? 0 : startFrame; i < clip.frames; ++i) {
        if (seen[static_cast<size_t>(i)]) continue;
        Box b;
        b.frame = i;
        b.reportedLost = true;
        b.delivered = false;
        b.state = "none";
        out.push_back(b);
    }
    return out;
}

std::vector<cv::Mat> readAll(const fs::path& file) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture in(file.string());
    for (cv::Mat f; in.read(f);) frames.push_back(f.clone());
    return frames;
}

cv::Ptr<cv::Tracker> makeYardstick(const std::string& name) {
    if (name == "CSRT") return cv::TrackerCSRT::create();
    if (name == "KCF") return cv::TrackerKCF::create();
    return cv::TrackerMIL::create();
}

std::vector<Box> trackWithYardstick(const std::string& name, const std::vector<cv::Mat>& frames, const Clip& clip,
                                    int startFrame, bool bothWays, double& wall) {
    std::vector<Box> out;
    const auto began = std::chrono::steady_clock::now();
    const auto run = [&](int step) {
        const cv::Rect2d box = bounds(*clip.truth(startFrame));
        auto tracker = makeYardstick(name);
        tracker->init(frames[startFrame], cv::Rect(cv::Rect2d(box)));
        for (int i = startFrame + step; i >= 0 && i < static_cast<int>(frames.size()); i += step) {
            cv::Rect r;
            Box b;
            b.frame = i;
            if (tracker->update(frames[i], r)) b.quad = rectQuad(cv::Rect2d(r));
            b.confident = b.quad.has_value();
            b.reportedLost = !b.confident;
            out.push_back(b);
        }
    };
    Box first;
    first.frame = startFrame;
    first.quad = rectQuad(bounds(*clip.truth(startFrame)));
    first.confident = true;
    out.push_back(first);
    run(1);
    if (bothWays) run(-1);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return out;
}

cv::Point2d centre(const Quad& q) { return (q[0] + q[1] + q[2] + q[3]) * 0.25; }

double area(const Quad& q) {
    const std::vector<cv::Point2f> poly(q.begin(), q.end());
    return cv::contourArea(poly);
}

bool gDetail = false;

// The frames a run never reached, as ranges (", frames 0-30"), where a run
// ended early.
std::string unreached(const std::vector<Box>& boxes) {
    std::vector<int> frames;
    for (const auto& b : boxes)
        if (!b.delivered) frames.push_back(b.frame);
    std::sort(frames.begin(), frames.end());
    std::string out;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        out += (out.empty() ? ", frames " : ",") + std::to_string(frames[i]) +
               (j > i ? "-" + std::to_string(frames[j]) : std::string());
        i = j + 1;
    }
    return out;
}

// Per kind, direction and tracker: the sums over the seeds.
struct Sums {
    int runs = 0;
    double iou = 0, medianError = 0;
    int lost = 0, confidentLost = 0, hidden = 0, confidentHidden = 0;
};
std::map<std::string, Sums> gSums;

// Per family, direction and engine: the worst seed's figures, each with the
// seed that gave it.
struct Worst {
    int runs = 0;
    double iou = 2;
    int lost = -1, offTarget = -1, oversized = -1, weakGood = -1;
    const Clip *iouClip = nullptr, *lostClip = nullptr, *offClip = nullptr, *oversizedClip = nullptr,
               *weakGoodClip = nullptr;
};
std::map<std::string, Worst> gWorst;
std::vector<std::string> gWorstOrder;

void evaluate(const Clip& clip, const char* how, const char* who, const std::vector<Box>& boxes, double wall) {
    std::vector<double> ious, errors;
    int lost = 0, confidentLost = 0, reportedLost = 0, hidden = 0, confidentHidden = 0, undelivered = 0;
    int oversized = 0, weakGood = 0;
    for (const auto& f : boxes) {
        undelivered += !f.delivered;
        if (clip.hidden(f.frame) > 0.6) {
            ++hidden;
            confidentHidden += f.confident;
            if (gDetail)
                std::printf("  %s %s %s frame %3d hidden %.3f state %s confidence %.3f look %.3f\n",
                            clip.name.c_str(), how, who, f.frame, clip.hidden(f.frame), f.state.c_str(),
                            f.confidence, f.look);
            continue;
        }
        const auto truth = clip.truth(f.frame);
        if (!truth) {
            if (gDetail)
                std::printf("  %s %s %s frame %3d state %s confidence %.3f look %.3f\n", clip.name.c_str(), how,
                            who, f.frame, f.state.c_str(), f.confidence, f.look);
            continue;
        }
        double v = 0, e = -1, areaRatio = NAN;
        if (f.quad) {
            const Quad seen = 画面内部分(*f.quad, {clip.width, clip.height}),
                       truthSeen = 画面内部分(*truth, {clip.width, clip.height});
            v = 四边形IoU(seen, truthSeen);
            if (!seen.empty() && !truthSeen.empty()) areaRatio = area(seen) / area(truthSeen);
            if (f.confident && areaRatio >= 2) ++oversized;
            e = cv::norm(centre(*f.quad) - centre(*truth));
            errors.push_back(e);
        }
        ious.push_back(v);
        if (gDetail)
            std::printf("  %s %s %s frame %3d IoU %.3f error %8.2f state %s confidence %.3f look %.3f "
                        "features %lld inliers %lld area %.2f\n",
                        clip.name.c_str(), how, who, f.frame, v, e, f.state.c_str(), f.confidence, f.look,
                        f.features, f.inliers, areaRatio);
        reportedLost += f.reportedLost;
        // An upright box can at best be the upright bound of a turned
        // target's box: it is judged for this count against that bound.
        const double weak = !f.quad || !f.upright
                                ? v
                                : 四边形IoU(画面内部分(*f.quad, {clip.width, clip.height}),
                                            画面内部分(rectQuad(bounds(*truth)), {clip.width, clip.height}));
        weakGood += f.good && weak >= 0.3 && weak < 0.5;
        if (v < 0.3) {
            ++lost;
            confidentLost += f.confident;
        }
    }
    if (ious.empty()) {
        std::printf("%-9s %-9s %-10s no frames\n", clip.name.c_str(), how, who);
        return;
    }
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(ious.size());
    const double median = sorted.empty() ? NAN : sorted[sorted.size() / 2];
    const double mean = sorted.empty() ? NAN : std::accumulate(errors.begin(), errors.end(), 0.0) / sorted.size();
    const double meanIou = std::accumulate(ious.begin(), ious.end(), 0.0) / n;
    if (!clip.family.empty()) {
        const std::string key = clip.family + "|" + how + "|" + who;
        if (!gWorst.count(key)) gWorstOrder.push_back(key);
        auto& w = gWorst[key];
        w.runs += 1;
        if (meanIou < w.iou) w.iou = meanIou, w.iouClip = &clip;
        if (lost > w.lost) w.lost = lost, w.lostClip = &clip;
        if (confidentLost + confidentHidden > w.offTarget)
            w.offTarget = confidentLost + confidentHidden, w.offClip = &clip;
        if (oversized > w.oversized) w.oversized = oversized, w.oversizedClip = &clip;
        if (weakGood > w.weakGood) w.weakGood = weakGood, w.weakGoodClip = &clip;
    }
    auto& sum = gSums[clip.kind + "|" + how + "|" + who];
    sum.runs += 1;
    sum.iou += std::accumulate(ious.begin(), ious.end(), 0.0) / n;
    sum.medianError += std::isfinite(median) ? median : 0;
    sum.lost += lost;
    sum.confidentLost += confidentLost;
    sum.hidden += hidden;
    sum.confidentHidden += confidentHidden;
    std::printf("%-9s %-9s %-10s %3zu frames  mean IoU %.3f  centre error median %6.2f px mean %6.2f px "
                "(%3zu boxed)  lost %3d  of them good/warning %3d  hidden %3d  of them good/warning %3d  "
                "off target good/warning %3d  oversized good/warning %3d  IoU 0.3-0.5 good %3d  "
                "reported lost %3d (never reached %3d%s)  %5.1f frames/s\n",
                clip.name.c_str(), how, who, ious.size(), std::accumulate(ious.begin(), ious.end(), 0.0) / n, median,
                mean, sorted.size(), lost, confidentLost, hidden, confidentHidden, confidentLost + confidentHidden,
                oversized, weakGood, reportedLost, undelivered, unreached(boxes).c_str(),
                static_cast<double>(boxes.size() - undelivered) / std::max(wall, 1e-9));
    std::fflush(stdout);
}

std::optional<Clip> cupClip(const fs::path& data) {
    std::ifstream marks(fs::path(VELMORA_TRACKING_FIXTURES) / "cup_hand_marks.csv");
    auto table = std::make_shared<std::map<int, Quad>>();
    for (std::string line; std::getline(marks, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::vector<double> v;
        for (std::string cell; std::getline(in, cell, ',');) v.push_back(std::stod(cell));
        if (v.size() != 9) continue;
        (*table)[static_cast<int>(v[0])] = {{v[1], v[2]}, {v[3], v[4]}, {v[5], v[6]}, {v[7], v[8]}};
    }
    if (table->empty() || !fs::exists(data / "cup.mp4")) return std::nullopt;
    return Clip{"cup",
                "cup",
                data / "cup.mp4",
                26.777,
                640,
                480,
                217,
                [table](int f) -> std::optional<Quad> {
                    const auto it = table->find(f);
                    return it == table->end() ? std::nullopt : std::optional<Quad>(it->second);
                },
                0,
                160};
}

// A table key's kind or family, direction and tracker.
std::array<std::string, 3> keyParts(std::string k) {
    std::array<std::string, 3> parts;
    for (auto& part : parts) {
        const auto bar = k.find('|');
        part = k.substr(0, bar);
        k = bar == std::string::npos ? std::string() : k.substr(bar + 1);
    }
    return parts;
}

// The closing table of a family run.
void printWorst() {
    std::printf("\nPer family, direction and engine, the worst seed (its draw in brackets):\n");
    for (const auto& key : gWorstOrder) {
        const auto& w = gWorst[key];
        const auto parts = keyParts(key);
        std::printf("%-18s %-9s %-10s %d seeds  worst mean IoU %.3f (#%u %s)  most lost %3d (#%u)  "
                    "most off target good/warning %3d (#%u %s)  most oversized good/warning %3d (#%u)  "
                    "most IoU 0.3-0.5 good %3d (#%u)\n",
                    parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), w.runs, w.iou, w.iouClip->seed,
                    w.iouClip->params.c_str(), w.lost, w.lostClip->seed, w.offTarget, w.offClip->seed,
                    w.offClip->params.c_str(), w.oversized, w.oversizedClip->seed, w.weakGood,
                    w.weakGoodClip->seed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data = VELMORA_TEST_DATA_DIR;
    std::optional<fs::path> keep;
    std::optional<std::string> only, family;
    bool yardstick = true;
    std::optional<unsigned> seedsGiven;
    unsigned firstSeed = 0;
    std::vector<bool> engines{false};  // high precision or not
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--family" && i + 1 < argc) family = argv[++i];
        else if (a == "--frames") gDetail = true;
        else if (a == "--no-yardstick") yardstick = false;
        else if (a == "--seeds" && i + 1 < argc) seedsGiven = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--first-seed" && i + 1 < argc) firstSeed = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
        else if (a == "--engine" && i + 1 < argc) {
            const std::string e = argv[++i];
            if (e != "production" && e != "highprecision" && e != "both") {
                std::fprintf(stderr, "--engine takes production, highprecision or both\n");
                return 2;
            }
            engines = e == "both" ? std::vector<bool>{false, true} : std::vector<bool>{e == "highprecision"};
        }
        else data = a;
    }
    const unsigned seeds = seedsGiven.value_or(family ? 3 : 1);
    if (family && *family != "all" &&
        std::none_of(目标片段族表().begin(), 目标片段族表().end(), [&](const auto& f) { return *family == f.名称; })) {
        std::fprintf(stderr, "no family %s; the families:\n", family->c_str());
        for (const auto& f : 目标片段族表()) std::fprintf(stderr, "  %-18s %s\n", f.名称, f.条件);
        return 2;
    }
    const fs::path dir = keep ? *keep : fs::temp_directory_path() / ("track_accuracy_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<Clip> clips;
    const auto add = [&](const 目标片段种类& kind, unsigned seed, const std::string& name) {
        const std::string suffix = seed ? "_s" + std::to_string(seed) : std::string();
        fs::path file = dir / (std::string(kind.名称) + suffix + ".mp4");
        if (!fs::exists(file)) file = 生成目标片段(kind, data / "shaky_walkway.mp4", dir, seed);
        if (file.empty()) {
            std::printf("%-9s cannot make the clip\n", name.c_str());
            return false;
        }
        clips.push_back({name, kind.名称, file, 目标片段帧率, 目标片段宽, 目标片段高, kind.帧数,
                         [&kind](int f) -> std::optional<Quad> {
                             if (f < 0 || f >= kind.帧数) return std::nullopt;
                             return 目标框真值(kind, f);
                         },
                         0, kind.双向起始帧 >= 0 ? kind.双向起始帧 : kind.帧数 / 2,
                         [&kind](int f) { return 遮挡比例(kind, f); }});
        if (kind.跳变帧 >= 0) clips.back().time = [&kind](int f) { return 帧时间(kind, f); };
        clips.back().seed = seed;
        return true;
    };
    // A family's kinds live as long as the clips that refer to them.
    std::deque<族种类> drawn;
    if (family) {
        for (const auto& f : 目标片段族表()) {
            if (*family != "all" && *family != f.名称) continue;
            for (unsigned seed = firstSeed; seed < firstSeed + seeds; ++seed) {
                drawn.push_back(f.抽取(seed));
                if (!add(drawn.back().种类, seed, std::string(f.名称) + "#" + std::to_string(seed))) continue;
                clips.back().family = f.名称;
                clips.back().params = drawn.back().参数;
                std::printf("%s#%u: %s\n", f.名称, seed, drawn.back().参数.c_str());
            }
        }
    } else {
        for (const auto& kind : 目标片段种类表()) {
            if (only && *only != kind.名称) continue;
            for (unsigned seed = 0; seed < seeds; ++seed)
                add(kind, seed, seeds > 1 ? std::string(kind.名称) + "#" + std::to_string(seed) : kind.名称);
        }
        if (!only || *only == "cup") {
            if (auto cup = cupClip(data)) clips.push_back(*cup);
            else std::printf("cup       no clip or no hand marks\n");
        }
    }
    std::fflush(stdout);
    for (const auto& clip : clips) {
        for (const bool highPrecision : engines)
            for (const bool bothWays : {false, true}) {
                double wall = 0;
                const int start = bothWays ? clip.bothWaysStart : clip.forwardStart;
                const auto boxes = trackWithEngine(highPrecision, clip, start, bothWays, wall);
                evaluate(clip, bothWays ? "both ways" : "forward", highPrecision ? "highprec" : "production", boxes,
                         wall);
            }
        if (!yardstick) continue;
        const auto frames = readAll(clip.file);
        if (static_cast<int>(frames.size()) < clip.frames) continue;
        for (const char* name : {"CSRT", "KCF", "MIL"})
            for (const bool bothWays : {false, true}) {
                double wall = 0;
                const int start = bothWays ? clip.bothWaysStart : clip.forwardStart;
                const auto boxes = trackWithYardstick(name, frames, clip, start, bothWays, wall);
                evaluate(clip, bothWays ? "both ways" : "forward", name, boxes, wall);
            }
    }
    if (seeds > 1 && !family) {
        std::printf("\nAveraged over %u textures (cup.mp4 has one):\n", seeds);
        for (const auto& [key, sum] : gSums) {
            const auto parts = keyParts(key);
            std::printf("%-9s %-9s %-10s %d runs  mean IoU %.3f  median centre error %6.2f px  lost %5.1f  "
                        "of them good/warning %5.1f  hidden %5.1f  of them good/warning %5.1f  "
                        "off target good/warning %5.1f\n",
                        parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), sum.runs, sum.iou / sum.runs,
                        sum.medianError / sum.runs, static_cast<double>(sum.lost) / sum.runs,
                        static_cast<double>(sum.confidentLost) / sum.runs,
                        static_cast<double>(sum.hidden) / sum.runs,
                        static_cast<double>(sum.confidentHidden) / sum.runs,
                        static_cast<double>(sum.confidentLost + sum.confidentHidden) / sum.runs);
        }
    }
    if (family) printWorst();
    if (!keep) fs::remove_all(dir);
    return 0;
}
