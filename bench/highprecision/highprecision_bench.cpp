// highprecision_bench [SECONDS]
//
// Writes a 1920 x 1080, 30 fps clip of a textured target that moves, scales
// and turns (SECONDS long, 10 by default), runs the high-precision engine on
// it from the middle, as a session without an engine would, and prints the
// frames per second of the forward and of the backward pass (measured
// between their first and last frame events) and the process's peak
// resident memory during the run above what it held before.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/core/json.h"
#include "tracking/highprecision/engine/高精度跟踪器.h"
#include "生成片段.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

// kB from /proc/self/status ("VmRSS" now, "VmHWM" the peak since the last reset).
long statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: highprecision_bench [SECONDS]\n"
                 "  SECONDS: length of the generated 1080p30 clip, from 0.2 to 600 (10 by default)\n");
    std::exit(2);
}

// The clip's length: a plain number in range, else the usage.
double clipSeconds(const char* text) {
    const auto v = parseDouble(text);
    if (!v || !(*v >= 0.2 && *v <= 600)) usage();
    return *v;
}

// Writes the clip, runs the engine and prints the figures.
int run(double seconds) {
    test::片段参数 p;
    p.路径.宽 = 1920;
    p.路径.高 = 1080;
    p.路径.边 = 220;
    p.帧数 = int(seconds * 30);
    const auto dir = std::filesystem::temp_directory_path() / "velmora_highprecision_bench";
    std::filesystem::create_directories(dir);
    const auto file = test::写入片段(dir / "target1080p30.mp4", p);

    素材模型 material(file);
    material.帧率 = 30.0;
    const double end = double(p.帧数 - 1) / 30, init = std::round(end / 2 * 30) / 30;
    const 跟踪请求 request{Uuid::generate(), material, 视频时间范围(0, end), init, p.路径.归一化外框(init),
                           Uuid::generate(), 1, nullptr};

    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    int forward = 0, backward = 0;
    Clock::time_point forwardFirst, forwardLast, backwardFirst, backwardLast;
    std::string outcome = "no ending";
    const long before = statusKb("VmRSS");
    resetPeak();
    const auto start = Clock::now();
    {
        高精度跟踪器 engine;
        engine.开始跟踪(request, [&](const 跟踪事件& e) {
            std::lock_guard lock(m);
            const auto now = Clock::now();
            if (const auto* f = e.帧事件()) {
                if (f->结果.方向来源 == 跟踪方向来源::forward) {
                    if (forward++ == 0) forwardFirst = now;
                    forwardLast = now;
                } else if (f->结果.方向来源 == 跟踪方向来源::backward) {
                    if (backward++ == 0) backwardFirst = now;
                    backwardLast = now;
                }
            }
            if (const auto* r = e.结果()) outcome = std::string("完成 by ") + r->引擎标识() + (r->是否完整() ? ", complete" : ", incomplete");
            if (const auto* err = e.错误()) outcome = "失败: " + err->显示消息();
            if (const auto* s = e.运行状态(); s && !是否进行中(*s)) {
                ended = true;
                cv.notify_all();
            }
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ended; });
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = statusKb("VmHWM");
    auto fps = [](int n, Clock::time_point a, Clock::time_point b) {
        const double s = std::chrono::duration<double>(b - a).count();
        return n > 1 && s > 0 ? (n - 1) / s : 0.0;
    };
    std::printf("clip: %s (%d frames, 1920x1080 @ 30 fps), start at %.2f s\n", file.c_str(), p.帧数, init);
    std::printf("outcome: %s in %.2f s\n", outcome.c_str(), total);
    std::printf("forward:  %d frames, %.1f fps\n", forward, fps(forward, forwardFirst, forwardLast));
    std::printf("backward: %d frames, %.1f fps\n", backward, fps(backward, backwardFirst, backwardLast));
    std::printf("peak resident memory above the start: %.1f MiB (peak %.1f MiB, before %.1f MiB)\n",
                (peak - before) / 1024.0, peak / 1024.0, before / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) usage();
    const double seconds = argc > 1 ? clipSeconds(argv[1]) : 10.0;
    try {
        return run(seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "highprecision_bench: %s\n", e.what());
        return 1;
    }
}
