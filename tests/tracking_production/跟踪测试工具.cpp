/*
 * Builds what the engine tests feed in and gathers what comes out. Clips are drawn frame by frame
 * with OpenCV, saved as numbered PNGs and encoded by the ffmpeg command, so the target's place in
 * every frame is known beforehand. Results come back in two ways: a run stream is drained on the
 * caller's thread, while the collector's handler stores events under a mutex and wakes the waits
 * that check them.
 */
#include "跟踪测试工具.h"

#include "tests/support/common/wait_bound.h"

#include <cstdlib>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace velmora::testing {

namespace fs = std::filesystem;

跟踪请求 请求(const fs::path& file, double start, double end, double at, double x, double y, double w, double h) {
    素材模型 material(file);
    return 跟踪请求{Uuid::generate(), material, 视频时间范围(start, end), at, 归一化跟踪框(x, y, w, h),
                    Uuid::generate(), 7, nullptr};
}

生成片段 生成运动目标片段(const fs::path& dir, int frames, int gapFrom, double gapSeconds, bool fast) {
    std::mt19937 rng(7);
    cv::Mat background(480, 640, CV_8UC3), patch(90, 120, CV_8UC3);
    cv::randu(background, 90, 140);
    cv::GaussianBlur(background, background, {0, 0}, 6);
    // A flat corner without any texture, away from the target's path.
    background(cv::Rect(480, 360, 160, 120)).setTo(cv::Scalar(128, 128, 128));
    // The patch keeps nearly full-range noise under a light blur, against a background of 90 to
    // 140 blurred far more, so the target stands out by its texture.
    cv::randu(patch, 0, 255);
    cv::GaussianBlur(patch, patch, {0, 0}, 1.2);
    std::string setpts;
    // A negative gapFrom adds no filter and leaves the timing even. With gapFrom 10 and gapSeconds
    // 0.5, frame 10 moves from 0.333 s to 0.833 s, and passthrough stops ffmpeg from filling the
    // hole with repeated frames.
    if (gapFrom >= 0)
        setpts = " -vf \"setpts='if(gte(N," + std::to_string(gapFrom) + "),PTS+" + std::to_string(gapSeconds) +
                 "/TB,PTS)'\" -fps_mode passthrough";
    const auto draw = [&](int i) {
        cv::Mat f = background.clone();
        // Frame 30 is t = 1, which puts the corner at (240, 185) on the slow path and (240, 140)
        // on the fast one.
        const cv::Point2d p = fast ? 生成片段::快速目标位置(i / 30.0) : 生成片段::目标位置(i / 30.0);
        // Whole-pixel steps keep the ground truth exact.
        patch.copyTo(f(cv::Rect(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), 120, 90)));
        return f;
    };
    生成片段 out;
    out.文件 = 编码帧序列(dir, "moving.mp4", frames, draw, setpts);
    out.帧数 = frames;
    return out;
}

fs::path 编码帧序列(const fs::path& dir, const std::string& name, int frames,
                    const std::function<cv::Mat(int)>& frame, const std::string& options) {
    const fs::path framesDir = dir / "frames";
    fs::create_directories(framesDir);
    for (int i = 0; i < frames; ++i) {
        char file[32];
        // Zero-based, four-digit names match the %04d pattern ffmpeg reads below.
        std::snprintf(file, sizeof file, "%04d.png", i);
        cv::imwrite((framesDir / file).string(), frame(i));
    }
    const fs::path out = dir / name;
    // The options follow the input, so ffmpeg applies them to the output.
    const std::string cmd = "ffmpeg -v error -y -framerate 30 -i '" + (framesDir / "%04d.png").string() + "'" +
                            options + " -c:v libx264 -threads 1 -crf 12 -g 60 -pix_fmt yuv420p '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0 ? out : fs::path();
}

跟踪事件处理器 事件收集器::处理器() {
    // The handler keeps a pointer to this collector, which must outlive every call to it.
    return [this](const 跟踪事件& e) {
        std::lock_guard g(m);
        if (auto* s = e.运行状态()) {
            状态.push_back(*s);
            // The flag stays set, so a state arriving after the cancel can't hide it from 等待结束.
            if (*s == 跟踪运行状态::已取消) 已取消 = true;
        }
        if (auto* f = e.帧事件()) 帧事件.push_back(*f);
        if (auto* p = e.进度值()) 进度.push_back(*p);
        if (auto* r = e.结果()) 结果 = *r;
        if (auto* err = e.错误()) 错误 = *err;
        cv.notify_all();
    };
}

运行记录 运行到底(PellmarkParity运行流::输入 input) {
    PellmarkParity运行流 stream(std::move(input));
    运行记录 out;
    while (auto e = stream.下一个()) {
        if (auto* d = std::get_if<PellmarkParity运行事件::完成>(&e->内容)) out.完成 = *d;
        if (auto* f = std::get_if<PellmarkParity运行事件::失败>(&e->内容)) out.失败 = f->消息;
        // Packets without a result are not counted, so the count can be lower than the number of
        // packets sent.
        if (auto* p = std::get_if<PellmarkParity运行事件::显示包>(&e->内容); p && p->包.结果) ++out.结果包数;
    }
    return out;
}

bool 事件收集器::等待结束(std::chrono::seconds bound) {
    std::unique_lock g(m);
    return test::waitUntil(cv, g, bound, [&] {
        return 已取消 || (!状态.empty() && (状态.back() == 跟踪运行状态::已完成 || 状态.back() == 跟踪运行状态::失败));
    });
}

bool 事件收集器::等待帧事件(size_t count, std::chrono::seconds bound) {
    std::unique_lock g(m);
    // An error also ends the wait, so true does not prove that count frames arrived.
    return test::waitUntil(cv, g, bound, [&] { return 帧事件.size() >= count || 错误.has_value(); });
}

}  // namespace velmora::testing
