// track_speed_bench [DATA_DIR] [--only box|grow] [--keep DIR]
//
// Speed and working memory of the production tracking engine, forward and
// backward, on box.mp4 (640 x 480, the small-target path), on box.mp4 scaled
// to 1080p30 with a 1 s GOP, on box.mp4 scaled to 1080p60 with a 2 s GOP and
// on its first second scaled to 8K (7680 x 4320, where the decoder's
// pictures, not the working frames, are most of what a run holds); the
// clips are made with ffmpeg into a scratch folder. Every run is made
// twice, side by side, each in a process of its own: on all cores, then held
// to one core (taskset), so that the ratio between the two stays readable on
// a loaded machine where a single wall-time figure does not, and the CPU
// seconds of the one-core run tell the work a frame costs. It prints, per run, the
// frames, the media seconds, the wall seconds and the multiple of real time,
// the CPU seconds per media second, the peak working bytes the engine reports
// and the peak resident memory of the run's process (decoder buffers, frames
// read ahead and every thread's allocations included); after each pair, how
// much longer the one-core run took.
//
// Then (the "grow" set) a small 136 x 73 px target at 1280 x 720 that grows
// to 1.5x (the smallgrow kind of tests/tracking_production/已知目标片段.h)
// against the same target on the same path at its first size, each tracked
// backward over 5 s from the middle: a growing target moves its region onto
// larger working images, which must not make the run read frames again. For
// these it also prints how many times the run opened the video. Last, the
// steady clip with its first 280 frames played at 300 fps and its last 20 at
// 0.5 fps (a slow-motion stretch in a long recording: the stream's average
// rate, 7.3 fps, is far below the stretch's), backward over those 280
// frames against the steady clip over its first 280: windows sized from the
// stream's rate hold several chunks' budget of frames there.
//
// The working-memory budget of a run is 96 MiB. A run above it, or a run
// that fails, prints FAILED and makes the exit status 1: that is a check,
// unlike the times, which are figures only.

#include <sched.h>
#include <unistd.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <atomic>
#include <cstring>

#include "model/跟踪结果.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/reader/视频帧读取器.h"
#include "tracking_production/已知目标片段.h"

using namespace velmora;
using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kBudget = 96LL * 1024 * 1024;

struct Run {
    bool ok = false;
    std::string failure;
    size_t frames = 0;
    double wall = 0;
    double cpu = 0;
    int64_t peak = 0;
    int64_t resident = 0;  // bytes
    long long opens = 0;   // readers the run opened on the video
};

// Every reader that opens a video logs the track it found, once.
std::atomic<long long> gOpens{0};
void countOpens(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("视频轨道：已找到"))) ++gOpens;
}

double processCPUSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The top face of the printed box at 5 s, normalized, whatever the scale.
const 归一化跟踪框 kBoxTop(0.32, 0.16, 0.30, 0.18);

// Runs the engine on one request in this process.
Run track(const fs::path& file, double start, double end, double at, const 归一化跟踪框& box) {
    const auto info = 视频帧读取器::读取视频轨道信息(file);
    素材模型 material(fs::absolute(file));
    if (info) {
        material.帧率 = info->源帧率;
        material.宽度 = static_cast<int64_t>(info->视觉像素尺寸.first);
        material.高度 = static_cast<int64_t>(info->视觉像素尺寸.second);
    }
    跟踪请求 request{Uuid::generate(), material, 视频时间范围(start, end), at, box, Uuid::generate(), 1, nullptr};
    qInstallMessageHandler(countOpens);
    gOpens = 0;
    std::mutex m;
    std::condition_variable cv;
    Run run;
    bool ended = false;
    const double cpu0 = processCPUSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    {
        PellmarkParity正式跟踪器 engine;
        engine.开始跟踪(request, [&](const 跟踪事件& event) {
            std::lock_guard g(m);
            if (const auto* r = event.结果()) {
                run.ok = true;
                run.frames = r->帧结果数组().size();
            }
            if (const auto* e = event.错误()) run.failure = e->显示消息();
            if (run.ok || !run.failure.empty()) ended = true;
            cv.notify_all();
        });
        std::unique_lock g(m);
        cv.wait(g, [&] { return ended; });
        g.unlock();
        run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.peak = engine.最近峰值工作缓存字节数();
    }
    run.cpu = processCPUSeconds() - cpu0;
    run.opens = gOpens.load();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    run.resident = static_cast<int64_t>(u.ru_maxrss) * 1024;
    return run;
}

// The same run in a child process, on one core when `oneCore`.
Run trackApart(const char* self, const fs::path& file, double start, double end, double at, bool oneCore,
               const 归一化跟踪框& box = kBoxTop) {
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, " %.9f %.9f %.9f %.9f %.9f %.9f %.9f", start, end, at, box.x, box.y,
                  box.width, box.height);
    const std::string cmd = std::string(oneCore ? "taskset -c " + std::to_string(sched_getcpu()) + " " : "") + "'" +
                            self + "' --run '" + file.string() + "'" + numbers + " 2>/dev/null";
    Run run;
    FILE* child = popen(cmd.c_str(), "r");
    if (!child) {
        run.failure = "cannot start " + cmd;
        return run;
    }
    char line[1024] = {};
    long long peak = 0, resident = 0;
    if (std::fgets(line, sizeof line, child) &&
        std::sscanf(line, "ok %zu %lf %lf %lld %lld %lld", &run.frames, &run.wall, &run.cpu, &peak, &resident,
                    &run.opens) == 6) {
        run.ok = true;
        run.peak = peak;
        run.resident = resident;
    } else {
        run.failure = line;
    }
    pclose(child);
    return run;
}

bool report(const char* clip, const char* direction, const char* cores, double media, const Run& r,
            bool opens = false) {
    if (!r.ok) {
        std::printf("%-16s %-9s %-5s FAILED: %s\n", clip, direction, cores, r.failure.c_str());
        return false;
    }
    std::printf("%-16s %-9s %-5s %5zu frames %6.2f media s %7.2f wall s %5.2fx real time %6.3f CPU s/media s "
                "%6.1f MiB peak working %6.1f MiB peak resident",
                clip, direction, cores, r.frames, media, r.wall, r.wall > 0 ? media / r.wall : 0.0,
                media > 0 ? r.cpu / media : 0.0, static_cast<double>(r.peak) / 1048576.0,
                static_cast<double>(r.resident) / 1048576.0);
    if (opens) std::printf(" %6.2f CPU s %3lld reader opens", r.cpu, r.opens);
    std::printf("%s\n", r.peak > kBudget ? "  FAILED: above the 96 MiB budget" : "");
    return r.peak <= kBudget;
}

bool makeClip(const fs::path& source, const fs::path& out, const std::string& filter, int gop,
              const char* seconds = "15.5", const char* preset = "veryfast") {
    const std::string cmd = "ffmpeg -v error -y -i '" + source.string() + "' -t " + seconds + " -an -vf '" + filter +
                            "' -c:v libx264 -preset " + preset + " -crf 20 -g " + std::to_string(gop) +
                            " -pix_fmt yuv420p '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

// The smallgrow target on its path at its first size all along.
目标姿态 steadySize(int f, int n) {
    for (const auto& k : 目标片段种类表())
        if (std::strcmp(k.名称, "smallgrow") == 0) {
            目标姿态 p = k.姿态(f, n);
            p.尺度 = 1;
            return p;
        }
    return {};
}

// The growing target against the steady one, backward from the middle; false when a run fails.
bool growthRuns(const char* self, const fs::path& data, const fs::path& scratch) {
    const 目标片段种类* grow = nullptr;
    for (const auto& k : 目标片段种类表())
        if (std::strcmp(k.名称, "smallgrow") == 0) grow = &k;
    if (!grow) {
        std::printf("no smallgrow clip kind\n");
        return false;
    }
    const 目标片段种类 steady{"steady", grow->帧数, steadySize, false};
    std::optional<Run> steadyRun;
    bool ok = true;
    for (const auto* kind : {&steady, grow}) {
        fs::path file = scratch / (std::string(kind->名称) + ".mp4");
        if (!fs::exists(file)) file = 生成目标片段(*kind, data / "shaky_walkway.mp4", scratch);
        if (file.empty()) {
            std::printf("cannot make the %s clip (ffmpeg)\n", kind->名称);
            ok = false;
            continue;
        }
        const int middle = kind->帧数 / 2;
        const auto q = 目标四边形(kind->姿态(middle, kind->帧数));
        const 归一化跟踪框 box(q[0].x / 目标片段宽, q[0].y / 目标片段高, (q[2].x - q[0].x) / 目标片段宽,
                              (q[2].y - q[0].y) / 目标片段高);
        const double at = middle / 目标片段帧率;
        const Run many = trackApart(self, file, 0, at, at, false, box);
        const Run one = trackApart(self, file, 0, at, at, true, box);
        ok = report(kind->名称, "backward", "many", at, many, true) && ok;
        ok = report(kind->名称, "backward", "one", at, one, true) && ok;
        if (kind == &steady && many.ok) steadyRun = many;
        if (kind == grow && many.ok && steadyRun && steadyRun->wall > 0 && steadyRun->cpu > 0)
            std::printf("%-16s %-9s growing / steady: %.2fx the wall time, %.2fx the CPU time\n", kind->名称,
                        "backward", many.wall / steadyRun->wall, many.cpu / steadyRun->cpu);
    }
    const fs::path steadyFile = scratch / "steady.mp4", slow = scratch / "slowmotion.mp4";
    const std::string retime = "ffmpeg -v error -y -i '" + steadyFile.string() +
                               "' -vf \"settb=1/600,setpts='if(lt(N,280),N*2,560+(N-280)*1200)'\" -fps_mode "
                               "passthrough -c:v libx264 -preset veryfast -bf 0 -crf 16 -g 30 -pix_fmt yuv420p "
                               "-video_track_timescale 600 '" +
                               slow.string() + "'";
    if (!fs::exists(steadyFile) || (!fs::exists(slow) && std::system(retime.c_str()) != 0)) {
        std::printf("cannot make the slow-motion clip (ffmpeg)\n");
        return false;
    }
    const int last = 279;
    const auto q = 目标四边形(steady.姿态(last, steady.帧数));
    const 归一化跟踪框 box(q[0].x / 目标片段宽, q[0].y / 目标片段高, (q[2].x - q[0].x) / 目标片段宽,
                          (q[2].y - q[0].y) / 目标片段高);
    struct Case {
        const char* name;
        fs::path file;
        double at;
    };
    std::optional<Run> steadyLong;
    for (const Case& c : {Case{"steady 280", steadyFile, last / 目标片段帧率}, Case{"slowmotion 280", slow, last * 2 / 600.0}}) {
        const Run many = trackApart(self, c.file, 0, c.at, c.at, false, box);
        const Run one = trackApart(self, c.file, 0, c.at, c.at, true, box);
        ok = report(c.name, "backward", "many", c.at, many, true) && ok;
        ok = report(c.name, "backward", "one", c.at, one, true) && ok;
        if (!steadyLong) {
            if (one.ok) steadyLong = one;
        } else if (one.ok && steadyLong->cpu > 0 && steadyLong->wall > 0) {
            std::printf("%-16s %-9s slow motion / steady, one core: %.2fx the wall time, %.2fx the CPU time\n",
                        c.name, "backward", one.wall / steadyLong->wall, one.cpu / steadyLong->cpu);
        }
    }
    return ok;
}

// box.mp4 at four sizes, forward from 5 s and backward to 0; false when a run fails.
bool boxRuns(const char* self, const fs::path& box, const fs::path& scratch) {
    // Forward from the box at `at` to `end`, backward from it to 0.
    struct Clip {
        const char* name;
        fs::path file;
        double at = 5, end = 15;
    };
    std::vector<Clip> clips{{"640x480", box}};
    const fs::path hd30 = scratch / "box_1080p30_gop1s.mp4", hd60 = scratch / "box_1080p60_gop2s.mp4";
    const fs::path uhd8k = scratch / "box_8k_1s.mp4";
    if (makeClip(box, hd30, "scale=1920:1080", 30)) clips.push_back({"1080p30 gop 1s", hd30});
    else std::printf("cannot make the 1080p30 clip (ffmpeg)\n");
    if (makeClip(box, hd60, "scale=1920:1080,fps=60", 120)) clips.push_back({"1080p60 gop 2s", hd60});
    else std::printf("cannot make the 1080p60 clip (ffmpeg)\n");
    if (makeClip(box, uhd8k, "scale=7680:4320", 30, "1", "ultrafast")) clips.push_back({"8K 1s", uhd8k, 0.5, 0.96});
    else std::printf("cannot make the 8K clip (ffmpeg)\n");

    bool ok = clips.size() == 4;
    for (const auto& clip : clips) {
        for (const bool forward : {true, false}) {
            const double start = forward ? clip.at : 0, end = forward ? clip.end : clip.at;
            const char* direction = forward ? "forward" : "backward";
            const Run many = trackApart(self, clip.file, start, end, clip.at, false);
            const Run one = trackApart(self, clip.file, start, end, clip.at, true);
            ok = report(clip.name, direction, "many", end - start, many) && ok;
            ok = report(clip.name, direction, "one", end - start, one) && ok;
            if (many.ok && one.ok && many.wall > 0)
                std::printf("%-16s %-9s one core / many: %.2fx the wall time\n", clip.name, direction,
                            one.wall / many.wall);
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 10 && std::string(argv[1]) == "--run") {
        const 归一化跟踪框 box(std::atof(argv[6]), std::atof(argv[7]), std::atof(argv[8]), std::atof(argv[9]));
        const Run r = track(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), box);
        if (r.ok)
            std::printf("ok %zu %.6f %.6f %lld %lld %lld\n", r.frames, r.wall, r.cpu, static_cast<long long>(r.peak),
                        static_cast<long long>(r.resident), r.opens);
        else
            std::printf("failed %s\n", r.failure.c_str());
        return r.ok ? 0 : 1;
    }
    fs::path data = VELMORA_TEST_DATA_DIR;
    std::string only;
    std::optional<fs::path> keep;  // where the clips stay, reused when there
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else data = a;
    }
    const fs::path box = data / "box.mp4";
    const fs::path scratch =
        keep ? *keep : fs::temp_directory_path() / ("track_speed_bench_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    bool ok = true;
    if (only.empty() || only == "grow") ok = growthRuns(argv[0], data, scratch) && ok;
    if (only.empty() || only == "box") ok = boxRuns(argv[0], box, scratch) && ok;
    std::error_code ignored;
    if (!keep) fs::remove_all(scratch, ignored);
    if (!ok) std::printf("FAILED\n");
    return ok ? 0 : 1;
}
