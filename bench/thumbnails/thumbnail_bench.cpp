// Figures of the thumbnail cache on real clips:
//   decode   the whole clip decoded once (every picture, no conversion), for
//            scale: a row should cost far less
//   row      28 pictures of at most 160 x 90, asked one after another as the
//            timeline strip asks for them: time to the first and to the last
//   burst    the same row on a cold cache, all asked at once as a strip that
//            appears does: time until every picture is there
//   cached   the same row looked up at once from the cache
//   held     bytes the cache holds after the row and one card picture
// Usage: bench_thumbnails [clip ...]   (box.mp4 of the test data by default)
//        bench_thumbnails 1080p [folder]
//            makes two 20 s 1080p30 H.264 clips with a key frame every 250
//            and every 60 frames (kept in the folder, /tmp by default) and
//            measures both

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "platform/media/video_reader.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the whole process (every thread), in ms: steadier than the wall
// clock on a machine shared with other work.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto toMs = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return toMs(u.ru_utime) + toMs(u.ru_stime);
}

fs::path make1080p(const fs::path& dir, int gopFrames) {
    const fs::path path = dir / ("thumbs_1080p30_gop" + std::to_string(gopFrames) + ".mp4");
    if (fs::exists(path)) return path;
    const std::string part = path.string() + ".part.mp4";
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
        std::to_string(gopFrames) + " -keyint_min " + std::to_string(gopFrames) + " -sc_threshold 0 '" + part +
        "' && mv '" + part + "' '" + path.string() + "'";
    std::printf("making %s ...\n", path.filename().c_str());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed for %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

void measure(const fs::path& clip) {
    std::printf("%s\n", clip.filename().c_str());
    {
        const auto start = Clock::now();
        const double cpu0 = cpuMs();
        VideoReadOptions options;
        options.mode = VideoReadMode::yuv420;
        VideoReader reader(clip, options);
        int64_t frames = 0;
        while (reader.next()) ++frames;
        std::printf("  decode   %lld pictures in %.1f ms (CPU %.0f ms)\n", static_cast<long long>(frames),
                    ms(Clock::now() - start), cpuMs() - cpu0);
    }
    // The row is spread over 15 s whatever the clip's duration.
    const auto times = 视频缩略图缓存服务::采样时间(28, 15.0);
    {
        视频缩略图缓存服务 service;
        const auto start = Clock::now();
        const double cpu0 = cpuMs();
        double first = 0;
        int made = 0;
        for (double t : times) {
            if (service.缩略图(clip, t, 160, 90).get()) ++made;
            if (first == 0) first = ms(Clock::now() - start);
        }
        const double row = ms(Clock::now() - start);
        const double rowCpu = cpuMs() - cpu0;
        const auto lookup = Clock::now();
        const bool cached = service.已缓存缩略图(clip, times, 160, 90).has_value();
        const double cachedMs = ms(Clock::now() - lookup);
        (void)service.缩略图(clip, 7.5, 320, 180).get();
        std::printf("  row      %d of 28 pictures; first after %.1f ms, all after %.1f ms (%.1f ms each; CPU %.0f ms)\n",
                    made, first, row, row / 28, rowCpu);
        std::printf("  cached   whole row %s in %.3f ms\n", cached ? "found" : "NOT found", cachedMs);
        std::printf("  held     %zu pictures, %.1f KiB of a %.0f MiB bound\n", service.缓存数量(),
                    service.缓存字节数() / 1024.0, service.字节上限() / 1048576.0);
    }
    {
        视频缩略图缓存服务 service;
        const auto start = Clock::now();
        const double cpu0 = cpuMs();
        std::vector<std::future<std::optional<cv::Mat>>> pending;
        for (double t : times) pending.push_back(service.缩略图(clip, t, 160, 90));
        int made = 0;
        for (auto& p : pending) made += p.get().has_value();
        std::printf("  burst    %d of 28 pictures asked at once, all after %.1f ms (CPU %.0f ms)\n", made,
                    ms(Clock::now() - start), cpuMs() - cpu0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> clips;
    if (argc > 1 && std::string(argv[1]) == "1080p") {
        const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
        clips = {make1080p(dir, 250), make1080p(dir, 60)};
    } else {
        for (int i = 1; i < argc; ++i) clips.emplace_back(argv[i]);
        if (clips.empty()) clips.push_back(fs::path(VELMORA_TEST_DATA_DIR) / "box.mp4");
    }
    for (const fs::path& clip : clips) measure(clip);
    return 0;
}
