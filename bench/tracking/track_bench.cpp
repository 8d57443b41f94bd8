// track_bench SOURCE --box X Y W H --at SECONDS [--range START END]
//             [--direction both|forward|backward] [--engine production|highprecision]
//             --out RESULT.json
//
// Runs a tracking engine (the production engine unless --engine names the
// high-precision one) on a file, as the application does,
// writes the tracking result in the format `export_bench target` reads and
// prints the frames, the wall and CPU seconds and the peak working bytes. The box is
// normalized to the displayed picture (0...1, top-left origin).

#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/跟踪结果.h"
#include "tracking/highprecision/engine/高精度跟踪器.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/reader/视频帧读取器.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: track_bench SOURCE --box X Y W H --at SECONDS [--range START END]\n"
                 "                   [--direction both|forward|backward] [--engine production|highprecision]\n"
                 "                   --out RESULT.json\n");
    std::exit(2);
}

double number(const char* text) {
    double v = 0;
    const std::string s(text);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) usage();
    return v;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) usage();
    const fs::path source = argv[1];
    std::optional<cv::Rect2d> box;
    std::optional<double> at, start, end;
    std::string direction = "both";
    std::string engineName = "production";
    std::optional<fs::path> out;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--box" && i + 4 < argc) {
            box = cv::Rect2d(number(argv[i + 1]), number(argv[i + 2]), number(argv[i + 3]), number(argv[i + 4]));
            i += 4;
        } else if (a == "--at" && i + 1 < argc) {
            at = number(argv[++i]);
        } else if (a == "--range" && i + 2 < argc) {
            start = number(argv[++i]);
            end = number(argv[++i]);
        } else if (a == "--direction" && i + 1 < argc) {
            direction = argv[++i];
        } else if (a == "--engine" && i + 1 < argc) {
            engineName = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            usage();
        }
    }
    if (!box || !at || !out || (direction != "both" && direction != "forward" && direction != "backward") ||
        (engineName != "production" && engineName != "highprecision"))
        usage();

    const auto info = 视频帧读取器::读取视频轨道信息(source);
    if (!info) {
        std::fprintf(stderr, "cannot read a video track from the source\n");
        return 1;
    }
    素材模型 material(fs::absolute(source));
    material.帧率 = info->源帧率;
    material.宽度 = static_cast<int64_t>(info->视觉像素尺寸.first);
    material.高度 = static_cast<int64_t>(info->视觉像素尺寸.second);
    double s = start.value_or(0), e = end.value_or(*at);
    if (!end) {
        // Without a range, up to the last frame time the reader reports.
        double last = *at;
        try {
            视频帧读取器 r(material, *at, 1e9);
            r.逐帧读取([&](const 视频读取帧& f) {
                last = f.当前时间;
                return true;
            });
        } catch (const std::exception&) {
        }
        e = last;
    }
    if (direction == "forward") s = *at;
    if (direction == "backward") e = *at;

    跟踪请求 request{Uuid::generate(), material, 视频时间范围(s, e), *at,
                    归一化跟踪框(box->x, box->y, box->width, box->height), Uuid::generate(), 1, nullptr};
    std::mutex m;
    std::condition_variable cv;
    std::optional<跟踪结果> result;
    std::optional<std::string> failure;
    bool ended = false;
    int64_t frames = 0;
    PellmarkParity正式跟踪器* production = nullptr;
    std::unique_ptr<跟踪引擎> engine;
    if (engineName == "highprecision") {
        engine = std::make_unique<高精度跟踪器>();
    } else {
        auto p = std::make_unique<PellmarkParity正式跟踪器>();
        production = p.get();
        engine = std::move(p);
    }
    const auto t0 = std::chrono::steady_clock::now();
    // A run that stops short may deliver its frames before its failure, so
    // the run is over at its final state, not at its first result.
    engine->开始跟踪(request, [&](const 跟踪事件& event) {
        std::lock_guard g(m);
        if (event.帧事件()) ++frames;
        if (event.结果()) result = *event.结果();
        if (event.错误()) failure = event.错误()->显示消息();
        if (const auto* s = event.运行状态();
            s && (*s == 跟踪运行状态::已完成 || *s == 跟踪运行状态::失败 || *s == 跟踪运行状态::已取消))
            ended = true;
        cv.notify_all();
    });
    {
        std::unique_lock g(m);
        cv.wait(g, [&] { return ended; });
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // An incomplete result that came before a failure is written too (it is
    // marked incomplete), so that the frames up to the loss can be looked at.
    if (result) {
        std::ofstream file(*out);
        file << toJson(*result).dump(1) << "\n";
        if (!file) {
            std::fprintf(stderr, "cannot write the result\n");
            return 1;
        }
    }
    if (failure) {
        std::fprintf(stderr, "tracking failed: %s\n", failure->c_str());
        if (result)
            std::fprintf(stderr, "%lld frames delivered, %lld lost\n",
                         static_cast<long long>(result->帧结果数组().size()),
                         static_cast<long long>(result->丢失帧数()));
        return 1;
    }
    if (!result) {
        std::fprintf(stderr, "tracking ended without a result\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double media = e - s;
    std::printf("frames          %8lld (%lld frame events)\n",
                static_cast<long long>(result->帧结果数组().size()), static_cast<long long>(frames));
    std::printf("media seconds   %8.3f\n", media);
    std::printf("wall seconds    %8.3f (%.2fx real time)\n", wall, wall > 0 ? media / wall : 0.0);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("cpu seconds     %8.3f (user %.3f, system %.3f)\n", seconds(usage.ru_utime) + seconds(usage.ru_stime),
                seconds(usage.ru_utime), seconds(usage.ru_stime));
    if (production)
        std::printf("peak working    %8.1f MiB (%lld bytes)\n",
                    static_cast<double>(production->最近峰值工作缓存字节数()) / 1048576.0,
                    static_cast<long long>(production->最近峰值工作缓存字节数()));
    std::printf("peak process    %8.1f MiB resident\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("lost frames     %8lld\n", static_cast<long long>(result->丢失帧数()));
    return 0;
}

// A bad box or range ends the tool with its message and a non-zero status,
// never an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "track_bench: %s\n", e.what());
        return 1;
    }
}
