// track_accuracy_bench [DATA_DIR] [--keep DIR] [--frames]
//
// How well the production tracking engine follows a known target, and
// whether its quality states tell when it does not, on the generated clips
// of tests/tracking_production/已知目标片段.h (smooth, scale, rotate, fast).
// Each clip is tracked forward from its first frame and both ways from its
// middle frame (where the target is upright and at its first size). For
// each run it prints the mean IoU of the tracked and true quadrilaterals,
// the median and mean centre error, the frames whose IoU is below 0.3 (the
// target is lost), and how many of those the engine still reports as good
// or warning (a confident box that is not on the target).

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "model/跟踪结果.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking_production/已知目标片段.h"

using namespace velmora;
using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

constexpr int W = 目标片段宽, H = 目标片段高;

std::optional<跟踪结果> track(const fs::path& file, double start, double end, double at, const cv::Rect2d& box) {
    素材模型 material(fs::absolute(file));
    material.帧率 = 目标片段帧率;
    material.宽度 = W;
    material.高度 = H;
    跟踪请求 request{Uuid::generate(), material, 视频时间范围(start, end), at,
                    归一化跟踪框(box.x / W, box.y / H, box.width / W, box.height / H), Uuid::generate(), 1, nullptr};
    std::mutex m;
    std::condition_variable cv;
    std::optional<跟踪结果> result;
    bool ended = false;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(request, [&](const 跟踪事件& e) {
        std::lock_guard g(m);
        if (e.结果()) result = *e.结果();
        if (e.结果() || e.错误()) ended = true;
        if (e.错误()) std::fprintf(stderr, "tracking failed: %s\n", e.错误()->显示消息().c_str());
        cv.notify_all();
    });
    std::unique_lock g(m);
    cv.wait(g, [&] { return ended; });
    return result;
}

cv::Point2d centre(const std::vector<cv::Point2d>& q) { return (q[0] + q[1] + q[2] + q[3]) * 0.25; }

bool gDetail = false;

void evaluate(const 目标片段种类& kind, const char* how, const 跟踪结果& r) {
    std::vector<double> ious, errors;
    int lost = 0, confidentLost = 0, reportedLost = 0;
    for (const auto& f : r.帧结果数组()) {
        const int index = static_cast<int>(std::lround(f.当前时间 * 目标片段帧率));
        const auto truth = 目标四边形(kind.姿态(index, kind.帧数));
        double v = 0, e = 1e4;
        if (f.目标四边形) {
            std::vector<cv::Point2d> q;
            for (const auto& p : f.目标四边形->点数组()) q.emplace_back(p.x * W, p.y * H);
            v = 四边形IoU(q, truth);
            e = cv::norm(centre(q) - centre(truth));
        }
        ious.push_back(v);
        errors.push_back(e);
        if (gDetail)
            std::printf("  %s %s frame %3d IoU %.3f error %8.2f state %s confidence %.3f look %.3f\n", kind.名称,
                        how, index, v, e, std::string(enumRawValue(f.质量状态)).c_str(), f.跟踪置信度.value_or(-1),
                        f.模板分数.value_or(-9));
        const bool confident = f.质量状态 == 跟踪质量状态::good || f.质量状态 == 跟踪质量状态::warning;
        reportedLost += f.质量状态 == 跟踪质量状态::confirmedLost || f.是否丢失;
        if (v < 0.3) {
            ++lost;
            confidentLost += confident;
        }
    }
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const double n = static_cast<double>(ious.size());
    std::printf("%-7s %-9s %3zu frames  mean IoU %.3f  centre error median %7.2f px mean %8.2f px  "
                "lost %3d  of them reported good/warning %3d  reported lost %3d\n",
                kind.名称, how, ious.size(), std::accumulate(ious.begin(), ious.end(), 0.0) / n,
                sorted[sorted.size() / 2], std::accumulate(errors.begin(), errors.end(), 0.0) / n, lost,
                confidentLost, reportedLost);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data = VELMORA_TEST_DATA_DIR;
    std::optional<fs::path> keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else if (a == "--frames") gDetail = true;
        else data = a;
    }
    const fs::path dir = keep ? *keep : fs::temp_directory_path() / ("track_accuracy_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& kind : 目标片段种类表()) {
        fs::path clip = dir / (std::string(kind.名称) + ".mp4");
        if (!fs::exists(clip)) clip = 生成目标片段(kind, data / "shaky_walkway.mp4", dir);
        if (clip.empty()) {
            std::printf("%-7s cannot make the clip\n", kind.名称);
            continue;
        }
        const double end = (kind.帧数 - 1) / 目标片段帧率;
        const auto boxAt = [&](int frame) {
            const auto q = 目标四边形(kind.姿态(frame, kind.帧数));
            return cv::Rect2d(q[0], q[2]);
        };
        if (const auto r = track(clip, 0, end, 0, boxAt(0))) evaluate(kind, "forward", *r);
        const int middle = kind.帧数 / 2;
        if (const auto r = track(clip, 0, end, middle / 目标片段帧率, boxAt(middle))) evaluate(kind, "both ways", *r);
    }
    if (!keep) fs::remove_all(dir);
    return 0;
}
