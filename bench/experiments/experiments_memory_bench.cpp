// Peak resident memory of a long-term planar run over a whole clip, forward and then backward,
// with the frames streamed through the tracker. Usage:
//   experiments_memory_bench [clip] [x y width height (normalized target)]
// Prints the frames tracked, the seconds taken and the process's peak resident set after each run;
// the growth over the process's start is what a run holds at most.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "experiments/state/R3Planar运行流.h"
#include "tracking/reader/视频帧读取器.h"

namespace {

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    const std::string clip = argc > 1 ? argv[1] : std::string(VELMORA_TEST_DATA_DIR) + "/box.mp4";
    const cv::Rect2d box = argc > 5 ? cv::Rect2d(std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]))
                                    : cv::Rect2d(0.32, 0.16, 0.30, 0.18);
    素材模型 material{std::filesystem::path(clip)};
    const auto info = 视频帧读取器::读取视频轨道信息(material.文件URL);
    double end = 3600;
    std::printf("clip %s, %s\n", clip.c_str(), info ? "probed" : "not probed");
    std::printf("peak before runs: %.1f MiB\n", peakMiB());
    for (const R3Planar方向 d : R3Planar所有方向) {
        R3Planar运行流::参数 p{material, d, R3Planar配置::默认(), 0, 0, end, box};
        int64_t frames = 0;
        std::string failure;
        R3Planar事件出口 out;
        out.送出 = [&](R3Planar运行事件 e) {
            if (std::holds_alternative<R3Planar结果事件>(e)) ++frames;
            if (const auto* f = std::get_if<R3Planar失败事件>(&e)) failure = f->文本;
            return true;
        };
        out.结束 = [] {};
        const auto t0 = std::chrono::steady_clock::now();
        R3Planar运行流::执行(p, out, CancelToken::create());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s: %lld frames tracked in %.1f s%s%s, peak resident %.1f MiB\n",
                    d == R3Planar方向::forward ? "forward" : "backward", static_cast<long long>(frames), seconds,
                    failure.empty() ? "" : ", failed: ", failure.c_str(), peakMiB());
    }
    return 0;
}
