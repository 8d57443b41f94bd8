// Figures of the thumbnail cache on a real clip:
//   row      28 pictures of at most 160 x 90, asked one after another as the
//            timeline strip asks for them: time to the first and to the last
//   cached   the same row looked up at once from the cache
//   held     bytes the cache holds after the row and one card picture
// Usage: bench_thumbnails [clip] (box.mp4 of the test data by default)

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ui/thumbnails/视频缩略图缓存服务.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path clip =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(VELMORA_TEST_DATA_DIR) / "box.mp4";
    视频缩略图缓存服务 service;
    // The clip's duration is not read here: the row is spread over 15 s.
    const auto times = 视频缩略图缓存服务::采样时间(28, 15.0);
    const auto start = Clock::now();
    double first = 0;
    int made = 0;
    for (double t : times) {
        if (service.缩略图(clip, t, 160, 90).get()) ++made;
        if (first == 0) first = ms(Clock::now() - start);
    }
    const double row = ms(Clock::now() - start);
    const auto lookup = Clock::now();
    const bool cached = service.已缓存缩略图(clip, times, 160, 90).has_value();
    const double cachedMs = ms(Clock::now() - lookup);
    (void)service.缩略图(clip, 7.5, 320, 180).get();
    std::printf("row      %d of 28 pictures; first after %.1f ms, all after %.1f ms (%.1f ms each)\n", made, first, row,
                row / 28);
    std::printf("cached   whole row %s in %.3f ms\n", cached ? "found" : "NOT found", cachedMs);
    std::printf("held     %zu pictures, %.1f KiB of a %.0f MiB bound\n", service.缓存数量(),
                service.缓存字节数() / 1024.0, service.字节上限() / 1048576.0);
    return 0;
}
