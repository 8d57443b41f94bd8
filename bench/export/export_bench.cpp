// Runs the formal export road end to end on a file and prints the time of
// each stage. A development tool, kept out of the application.
//
//   export_bench make-clip CLIP.mp4 TRACKING.json [--frames N] [--size WxH]
//       A shaky H.264 test clip (made with the ffmpeg command-line tool) and
//       the tracking result of a patch of its picture.
//   export_bench make-real-clip SOURCE CLIP.mp4 [--frames N] [--size WxH]
//       A clip of real content at the given size (1920x1080 by default): the
//       source scaled to cover it and cropped at the centre. The whole-frame
//       analysis stabilizes ../shared/data/shaky_box.mp4 made this way, which
//       it cannot do with make-clip's moving test pattern.
//   export_bench target SOURCE TRACKING.json OUTPUT [options] [--window START END]
//       A target export from a tracking result file (one result or an array).
//   export_bench wholeframe SOURCE OUTPUT [options] [--save-plan PLAN.json | --plan PLAN.json]
//       The whole-frame road: the analysis session's G1 to G4 on the whole
//       clip, then the formal export with its plan (--plan: a saved plan,
//       no analysis).
//   Options of both exports: --fps X  --resolution source|p1080|p2K|p4K
//       --codec h264|hevc  --mbps X  --audio  --bgra-road (no frame on the YUV road)
//   export_bench floor SOURCE OUTPUT
//       `ffmpeg -i SOURCE -c:v libx264 OUTPUT` with the same (default) preset, timed.
//   export_bench motion SOURCE
//       G2 alone (the motion reader on the whole clip): frames per second, the
//       gray frames it held at most, and its per-frame CPU against the CPU the
//       process really used.
//   export_bench compare SOURCE OUTPUT_DIR [--runs N]
//       Side by side, N times (3 by default): the ffmpeg floor, then the
//       whole-frame analysis plus export; prints each run's ratio to the floor,
//       their median, the ratio of the CPU both used, the load average and the
//       peak resident size of analysis plus export.
//   export_bench tuning SOURCE OUTPUT_DIR [--runs N] [--settings T:L,T:L,...]
//       The whole-frame export alone, in a process of its own per run, with
//       the encoder's frame threads and look-ahead set to each T:L in turn
//       (0:-1 is the encoder's own choice, -:- the writer's rule), N rounds
//       alternating the settings: per setting the median time and its ratio
//       to the encoder's own choice in the same rounds, the peak resident
//       size, the output's size and its SSIM against a reference export of
//       the same plan at 80 Mbit/s (the encoder's own choices).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include "export/Stage62正式导出引擎.h"
#include "export/导出错误.h"
#include "model/日期.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "platform/core/process_memory.h"
#include "platform/media/media_probe.h"
#include "platform/scratch_cleanup.h"
#include "wholeframe/source/WholeFrameMotionReader.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds(clock_type::time_point a, clock_type::time_point b) { return std::chrono::duration<double>(b - a).count(); }

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: export_bench make-clip CLIP TRACKING.json [--frames N] [--size WxH]\n"
                 "       export_bench make-real-clip SOURCE CLIP [--frames N] [--size WxH]\n"
                 "       export_bench target SOURCE TRACKING.json OUTPUT [OPTIONS] [--window START END]\n"
                 "       export_bench wholeframe SOURCE OUTPUT [OPTIONS] [--save-plan PLAN.json | --plan PLAN.json]\n"
                 "       export_bench floor SOURCE OUTPUT\n"
                 "       export_bench motion SOURCE\n"
                 "       export_bench compare SOURCE OUTPUT_DIR [--runs N]\n"
                 "       export_bench tuning SOURCE OUTPUT_DIR [--runs N] [--settings T:L,T:L,...]\n"
                 "OPTIONS: [--fps X] [--resolution source|p1080|p2K|p4K] [--codec h264|hevc] [--mbps X] [--audio] [--bgra-road]\n");
    std::exit(2);
}

double number(const std::string& text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) usage();
    return v;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// The clip is a larger test picture seen through a window that shakes: a
// patch of the picture at P appears at P - offset(t) in the frame.
struct Shake {
    int margin = 64;
    double x(double t) const { return std::floor((margin / 2 + 24 * std::sin(2 * M_PI * 1.3 * t) + 6 * std::sin(2 * M_PI * 7 * t)) / 2) * 2; }
    double y(double t) const { return std::floor((margin / 2 + 16 * std::sin(2 * M_PI * 0.9 * t) + 5 * std::sin(2 * M_PI * 6 * t)) / 2) * 2; }
};

int makeClip(const fs::path& clip, const fs::path& tracking, int frames, int width, int height) {
    const Shake shake;
    const std::string x = "floor((" + std::to_string(shake.margin / 2) + "+24*sin(2*PI*1.3*t)+6*sin(2*PI*7*t))/2)*2";
    const std::string y = "floor((" + std::to_string(shake.margin / 2) + "+16*sin(2*PI*0.9*t)+5*sin(2*PI*6*t))/2)*2";
    const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=" + std::to_string(width + shake.margin) + "x" +
                                std::to_string(height + shake.margin) + ":rate=30 -frames:v " + std::to_string(frames) +
                                " -vf " + shellQuote("crop=" + std::to_string(width) + ":" + std::to_string(height) + ":'" +
                                                     x + "':'" + y + "'") +
                                " -c:v libx264 -pix_fmt yuv420p " + shellQuote(clip.string());
    if (run(command) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const Uuid segment = Uuid::generate(), material = Uuid::generate();
    std::vector<跟踪帧结果> results;
    const double px = width * 0.45, py = height * 0.45, side = height * 0.2;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 30.0;
        const double cx = px - shake.x(t) + shake.margin / 2.0, cy = py - shake.y(t) + shake.margin / 2.0;
        跟踪帧结果参数 p;
        p.片段ID = segment;
        p.帧编号 = i;
        p.当前时间 = t;
        p.目标四边形 = 归一化跟踪四边形::从点数组({{cx / width, cy / height},
                                                  {(cx + side) / width, cy / height},
                                                  {(cx + side) / width, (cy + side) / height},
                                                  {cx / width, (cy + side) / height}});
        p.跟踪置信度 = 0.95;
        results.push_back(跟踪帧结果::创建(p));
    }
    const 跟踪结果 result(segment, material, std::move(results), "bench", "1", true, 0, 0, (frames - 1) / 30.0, 0);
    std::ofstream(tracking) << toJson(result).dump();
    std::printf("wrote %s (%d frames %dx%d) and %s\n", clip.c_str(), frames, width, height, tracking.c_str());
    return 0;
}

int makeRealClip(const fs::path& source, const fs::path& clip, int frames, int width, int height) {
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    const std::string command = "ffmpeg -y -v error -i " + shellQuote(source.string()) + " -frames:v " +
                                std::to_string(frames) + " -vf " +
                                shellQuote("scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size) +
                                " -an -c:v libx264 -pix_fmt yuv420p " + shellQuote(clip.string());
    if (run(command) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    std::printf("wrote %s (at most %d frames %dx%d)\n", clip.c_str(), frames, width, height);
    return 0;
}

std::vector<跟踪结果> loadTracking(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const Json j = Json::parse(text.str());
    std::vector<跟踪结果> results;
    if (j.is_array())
        for (const auto& r : j) results.push_back(fromJson<跟踪结果>(r));
    else
        results.push_back(fromJson<跟踪结果>(j));
    return results;
}

// A job writing `output` with H.264 in the container of its extension, the
// product defaults otherwise.
导出任务参数 baseJob(const fs::path& source, const fs::path& output) {
    导出任务参数 p;
    p.源URL = source;
    p.目标URL = output;
    p.输出配置.编码 = 导出视频编码::H264;
    p.输出配置.容器 = output.extension() == ".mov" ? 导出容器::MOV : 导出容器::MP4;
    p.输出配置.保存URL = output;
    p.稳定配置 = p.输出配置.稳定配置;
    return p;
}

// --bgra-road: every frame on the BGRA road, for comparing the roads in one binary.
bool bgraRoadOnly = false;

// Applies one output option at argv[i] (advancing i past its value); false
// when argv[i] is not one.
bool outputOption(导出任务参数& p, int argc, char** argv, int& i) {
    const std::string a = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : (usage(), std::string()); };
    if (a == "--fps") {
        p.输出配置.帧率 = 导出帧率模式::固定(number(next()));
        // 29.97-style rates typed as decimals mean the exact NTSC rates.
        for (double exact : {24000.0 / 1001.0, 30000.0 / 1001.0, 60000.0 / 1001.0})
            if (std::abs(p.输出配置.帧率.每秒帧数() - exact) < 1e-3) p.输出配置.帧率 = 导出帧率模式::固定(exact);
    } else if (a == "--resolution") {
        const std::string r = next();
        if (r == "source") p.输出配置.分辨率 = 导出分辨率模式::原分辨率;
        else if (auto m = enumFromRaw<导出分辨率模式>(r)) p.输出配置.分辨率 = *m;
        else usage();
    } else if (a == "--codec") p.输出配置.编码 = next() == "hevc" ? 导出视频编码::HEVC : 导出视频编码::H264;
    else if (a == "--mbps") p.输出配置.码率 = 导出码率模式::自定义Mbps(number(next()));
    else if (a == "--audio") p.输出配置.音频 = 导出音频策略::保留;
    else if (a == "--bgra-road") bgraRoadOnly = true;
    else return false;
    return true;
}

// Runs the export and prints its stages; the export's total seconds, or a negative value on failure.
double runExport(导出任务参数 p) {
    Stage62正式导出引擎 engine;
    engine.只用BGRA通路(bgraRoadOnly);
    try {
        engine.导出(导出任务(std::move(p)));
    } catch (const 导出异常& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return -1;
    }
    const auto& t = engine.最后耗时();
    const auto& s = *engine.最后统计();
    std::printf("prepare         %8.3f s  (checks, window, trajectory or plan checks, writer)\n", t.准备秒);
    std::printf("road: %s         (%lld of the frames rendered on the YUV road)\n", 导出像素通路名(s.通路),
                static_cast<long long>(s.YUV帧数));
    std::printf("frame pass      %8.3f s  (decode, render, encode: %lld frames, %.1f fps)\n", t.帧处理秒,
                static_cast<long long>(s.源有效Sample数), s.源有效Sample数 / std::max(t.帧处理秒, 1e-9));
    std::printf("  decode busy   %8.3f s  (with the pixel conversion)\n", t.解码秒);
    std::printf("  render busy   %8.3f s  (matrix, warp, scale)\n", t.渲染秒);
    std::printf("  write busy    %8.3f s  (colour conversion, waits for the encoder)\n", t.写入秒);
    std::printf("finish          %8.3f s\n", t.收尾秒);
    std::printf("read-back       %8.3f s\n", t.回读秒);
    std::printf("export total    %8.3f s  (%lld frames written)\n", t.总秒, static_cast<long long>(s.回读帧数));
    std::printf("%s\n", engine.最后音频提示().c_str());
    return t.总秒;
}

int target(int argc, char** argv) {
    if (argc < 5) usage();
    const fs::path source = argv[2], trackingPath = argv[3], output = argv[4];
    const auto t0 = clock_type::now();
    std::vector<跟踪结果> results = loadTracking(trackingPath);
    const auto t1 = clock_type::now();
    if (results.empty()) usage();

    导出任务参数 p = baseJob(source, output);
    p.素材ID = results.front().素材ID();
    p.轨迹版本 = "bench";
    for (int i = 5; i < argc; ++i) {
        if (outputOption(p, argc, argv, i)) continue;
        if (std::string(argv[i]) != "--window" || i + 2 >= argc) usage();
        const double start = number(argv[++i]), end = number(argv[++i]);
        p.源导出范围 = 视频时间范围(start, end);
        if (results.size() == 1) {
            p.片段ID = results.front().片段ID();
        } else {
            std::vector<Uuid> ids;
            for (const auto& r : results) ids.push_back(r.片段ID());
            p.多段片段ID数组 = ids;
        }
    }
    p.跟踪结果数组 = std::move(results);
    std::printf("tracking file   %8.3f s\n", seconds(t0, t1));
    return runExport(std::move(p)) < 0 ? 1 : 0;
}

// The whole clip through the analysis session as a batch run drives it (its
// pipeline face reports the stage times); prints the stages, returns the
// plan and the analysis's wall seconds, or nothing on failure.
std::optional<std::pair<WholeFrameRenderPlan, double>> analyse(const fs::path& source) {
    // G1 once more on its own, only to show its share: the session prepares the source itself.
    const auto g1Start = clock_type::now();
    std::optional<WholeFramePreparedSource> prepared;
    try {
        prepared = WholeFrameDiagnosticReader::prepare(source);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot prepare the source: %s\n", e.what());
        return std::nullopt;
    }
    const double g1 = seconds(g1Start, clock_type::now());

    WholeFrame正式分析会话 session;
    const Uuid material = Uuid::generate();
    const auto snapshot = 全局稳定分析任务快照::创建(Uuid::generate(), Uuid::generate(), material, 标准化文件路径(source),
                                                     prepared->fingerprint, session.analysisRangeIdentity(material),
                                                     稳定算法类型::全局稳定,
                                                     std::string(全局稳定流水线分析参数::分析配置版本), 当前日期());
    if (!snapshot) {
        std::fprintf(stderr, "no analysis snapshot for this file\n");
        return std::nullopt;
    }
    std::optional<AsyncOutcome<全局稳定流水线分析执行结果>> outcome;
    const auto analysisStart = clock_type::now();
    session.runPipelineAnalysis(*snapshot, CancelToken(), [&](AsyncOutcome<全局稳定流水线分析执行结果> o) {
        outcome.emplace(std::move(o));
    });
    while (!outcome) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double analysis = seconds(analysisStart, clock_type::now());
    if (!outcome->ok()) {
        try {
            std::rethrow_exception(outcome->error());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "analysis failed: %s\n", e.what());
        }
        return std::nullopt;
    }
    const auto& result = outcome->value();
    const auto& t = result.timings;
    std::printf("G1 prepare      %8.3f s  (timed apart, the session runs its own)\n", g1);
    std::printf("G2 motion       %8.3f s  (%zu frames)\n", t.G2秒, result.plan.frames.size());
    std::printf("G3 camera path  %8.3f s\n", t.G3秒);
    std::printf("G4 crop plan    %8.3f s\n", t.G4秒);
    std::printf("analysis total  %8.3f s  (session, G1 to G4 and hand-offs)\n", analysis);
    return std::pair{result.plan, analysis};
}

// Analyses (or, with --plan, reads a plan saved by --save-plan, so the
// export can be timed in a process of its own) and exports with the plan.
int wholeframe(int argc, char** argv) {
    if (argc < 4) usage();
    const fs::path source = fs::absolute(argv[2]), output = argv[3];
    导出任务参数 p = baseJob(source, output);
    std::optional<fs::path> planFile, savePlan;
    for (int i = 4; i < argc; ++i) {
        if (outputOption(p, argc, argv, i)) continue;
        const std::string a = argv[i];
        if (a == "--plan" && i + 1 < argc) planFile = argv[++i];
        else if (a == "--save-plan" && i + 1 < argc) savePlan = argv[++i];
        else usage();
    }

    WholeFrameRenderPlan plan;
    double analysis = 0;
    if (planFile) {
        std::ifstream in(*planFile);
        std::stringstream text;
        text << in.rdbuf();
        try {
            plan = fromJson<WholeFrameRenderPlan>(Json::parse(text.str()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot read the plan: %s\n", e.what());
            return 1;
        }
    } else {
        auto analysed = analyse(source);
        if (!analysed) return 1;
        plan = std::move(analysed->first);
        analysis = analysed->second;
        if (savePlan) std::ofstream(*savePlan) << toJson(plan).dump();
    }

    p.素材ID = plan.identity.mediaID;
    p.轨迹版本 = "global-" + plan.identity.jobID.text() + "-" + plan.identity.g3Revision.text();
    p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(std::move(plan));
    const double exportSeconds = runExport(std::move(p));
    if (exportSeconds < 0) return 1;
    if (!planFile) std::printf("analysis+export %8.3f s\n", analysis + exportSeconds);
    return 0;
}

double childrenCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds of the ffmpeg floor, or a negative value on failure.
double timeFloor(const fs::path& source, const fs::path& output) {
    const auto t0 = clock_type::now();
    const int rc = run("ffmpeg -y -v error -i " + shellQuote(source.string()) + " -c:v libx264 " +
                       shellQuote(output.string()));
    const auto t1 = clock_type::now();
    if (rc != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return -1;
    }
    std::printf("ffmpeg libx264  %8.3f s\n", seconds(t0, t1));
    return seconds(t0, t1);
}

int ffmpegFloor(int argc, char** argv) {
    if (argc != 4) usage();
    return timeFloor(argv[2], argv[3]) < 0 ? 1 : 0;
}

double processCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The process's resident peak since the last resetResidentPeak() (VmHWM),
// in MB; negative when it cannot be read.
double residentPeakSinceResetMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;   // "<n> kB"
    return -1;
}

// Starts the resident peak afresh at the present resident size, so that one
// stage's peak can be read apart from what ran before it.
bool resetResidentPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

int motion(int argc, char** argv) {
    if (argc != 3) usage();
    const fs::path source = fs::absolute(argv[2]);
    try {
        const auto prepared = WholeFrameDiagnosticReader::prepare(source);
        WholeFrameAnalysisJob job;
        job.mediaID = Uuid::generate();
        job.sourceFingerprint = prepared.fingerprint;
        job.jobID = Uuid::generate();
        job.sourceRevision = Uuid::generate();
        job.config = WholeFrameAnalysisConfig::make("G5-Global-V1", {WholeFrameResolution::main720},
                                                    WholeFrameShotPlan::singleShot(), WholeFrameMotionParameters{});
        const double cpu0 = processCPUSeconds();
        const auto t0 = clock_type::now();
        const auto result = WholeFrameMotionReader::analyze(job, prepared);
        const double wall = seconds(t0, clock_type::now());
        const double cpu = processCPUSeconds() - cpu0;
        double perFrame = 0;
        int replenished = 0;
        double newCorners = 0, tracked = 0;
        WholeFrameMotionTimings sum;
        for (const auto& r : result.records) {
            perFrame += r.timings.processCPU;
            if (r.replenishedCount > 0) ++replenished;
            newCorners += r.replenishedCount;
            tracked += static_cast<double>(r.quality.detectedFeatureCount.value_or(0));
            sum += r.timings;
        }
        const auto frames = static_cast<double>(result.records.size());
        std::printf("G2 motion       %8.3f s  (%zu frames, %.1f fps, %.2fx real time at 30 fps)\n", wall,
                    result.records.size(), frames / wall, frames / wall / 30);
        std::printf("replenished     %8d    frames of %zu, %.0f new corners and %.0f tracked features a frame\n",
                    replenished, result.records.size(), newCorners / static_cast<double>(result.records.size()),
                    tracked / static_cast<double>(result.records.size()));
        const auto ms = [&](double v) { return v / static_cast<double>(result.records.size()) * 1e3; };
        std::printf("per frame, ms   gray %.2f (ahead)  estimator: forward %.2f  backward %.2f  filter %.2f  fits %.2f  "
                    "quality %.2f  detection %.2f  total %.2f\n",
                    ms(sum.grayInput), ms(sum.forwardLK), ms(sum.backwardLK), ms(sum.filtering), ms(sum.ransac),
                    ms(sum.quality), ms(sum.detection), ms(sum.total - sum.grayInput));
        std::printf("gray frames     %8lld    held at most (bound %lld)\n",
                    static_cast<long long>(result.peakRetainedGrayFrames),
                    static_cast<long long>(WholeFrameMotionReader::maxRetainedGrayFrames()));
        std::printf("processCPU sum  %8.3f s  (%.1f ms per frame; the pass used %.3f s of process CPU: %.0f%%,\n"
                    "                            the rest on the decoder's and OpenCV's own threads)\n",
                    perFrame, perFrame / frames * 1e3, cpu, perFrame / cpu * 100);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "motion analysis failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The floor and the whole-frame road one after the other, several times, so
// that each ratio compares runs made under the same load.
int compare(int argc, char** argv) {
    if (argc < 4) usage();
    const fs::path source = fs::absolute(argv[2]), directory = argv[3];
    int runs = 3;
    for (int i = 4; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, static_cast<int>(number(argv[++i])));
        else usage();
    }
    fs::create_directories(directory);
    std::vector<double> ratios, cpuRatios, exportRatios, exportPeaks;
    for (int k = 0; k < runs; ++k) {
        std::printf("--- run %d of %d\n", k + 1, runs);
        const double floorCPU0 = childrenCPUSeconds();
        const double floor = timeFloor(source, directory / "floor.mp4");
        const double floorCPU = childrenCPUSeconds() - floorCPU0;
        if (floor <= 0) return 1;
        const double cpu0 = processCPUSeconds();
        auto analysed = analyse(source);
        if (!analysed) return 1;
        const double analysisCPU = processCPUSeconds() - cpu0;
        导出任务参数 p = baseJob(source, directory / "wholeframe.mp4");
        auto& plan = analysed->first;
        p.素材ID = plan.identity.mediaID;
        p.轨迹版本 = "global-" + plan.identity.jobID.text() + "-" + plan.identity.g3Revision.text();
        p.全局RenderPlan = std::make_shared<const WholeFrameRenderPlan>(std::move(plan));
        // The application hands freed memory back when an analysis ends.
        releaseFreedMemory();
        const bool peakReset = resetResidentPeak();
        const double exportSeconds = runExport(std::move(p));
        if (exportSeconds < 0) return 1;
        if (peakReset) {
            exportPeaks.push_back(residentPeakSinceResetMB());
            std::printf("export peak     %8.0f MB resident\n", exportPeaks.back());
        }
        exportRatios.push_back(exportSeconds / floor);
        const double total = analysed->second + exportSeconds;
        const double cpu = processCPUSeconds() - cpu0;
        ratios.push_back(total / floor);
        cpuRatios.push_back(cpu / floorCPU);
        std::printf("analysis+export %8.3f s  = %.2fx the floor (analysis %.2fx, export %.2fx)\n", total, total / floor,
                    analysed->second / floor, exportSeconds / floor);
        std::printf("CPU             %8.3f s  = %.2fx the floor's %.3f s (analysis %.2fx, export %.2fx)\n", cpu,
                    cpu / floorCPU, floorCPU, analysisCPU / floorCPU, (cpu - analysisCPU) / floorCPU);
        std::error_code ec;
        fs::remove(directory / "floor.mp4", ec);
        fs::remove(directory / "wholeframe.mp4", ec);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("=== analysis+export / floor: median %.2fx, best %.2fx, worst %.2fx over %d runs\n",
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), runs);
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::printf("=== CPU of analysis+export / floor's: median %.2fx (less sensitive to the machine's load)\n",
                cpuRatios[cpuRatios.size() / 2]);
    std::sort(exportRatios.begin(), exportRatios.end());
    std::printf("=== export alone / floor: median %.2fx, best %.2fx, worst %.2fx\n",
                exportRatios[exportRatios.size() / 2], exportRatios.front(), exportRatios.back());
    if (!exportPeaks.empty())
        std::printf("=== peak resident size of the export alone: %.0f MB at most\n",
                    *std::max_element(exportPeaks.begin(), exportPeaks.end()));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("=== load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    std::printf("=== peak resident size of analysis + export: %.0f MB\n", peakResidentMB());
    return 0;
}

// The SSIM of a against b (ffmpeg's ssim filter, "All:"), or a negative
// value when it cannot be measured.
double ssim(const fs::path& a, const fs::path& b) {
    const std::string command = "ffmpeg -v info -nostats -i " + shellQuote(a.string()) + " -i " +
                                shellQuote(b.string()) + " -lavfi ssim -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double value = -1;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* all = std::strstr(line, "All:");
        if (all) value = std::strtod(all + 4, nullptr);
    }
    pclose(pipe);
    return value;
}

int tuning(int argc, char** argv, const char* self) {
    if (argc < 4) usage();
    const fs::path source = fs::absolute(argv[2]), directory = fs::absolute(argv[3]);
    int runs = 5;
    std::vector<std::string> settings{"0:-1", "-:-", "16:15", "8:-1"};
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, static_cast<int>(number(argv[++i])));
        else if (a == "--settings" && i + 1 < argc) {
            settings.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                if (!item.empty()) settings.push_back(item);
            if (settings.empty()) usage();
        } else usage();
    }
    fs::create_directories(directory);
    const fs::path plan = directory / "plan.json";
    if (run(shellQuote(self) + " wholeframe " + shellQuote(source.string()) + " " +
            shellQuote((directory / "analysed.mp4").string()) + " --save-plan " + shellQuote(plan.string()) +
            " >/dev/null") != 0) {
        std::fprintf(stderr, "the analysis failed\n");
        return 1;
    }
    const fs::path reference = directory / "reference.mp4";
    if (run("VELMORA_ENCODER_TUNING=0:-1 " + shellQuote(self) + " wholeframe " + shellQuote(source.string()) + " " +
            shellQuote(reference.string()) + " --plan " + shellQuote(plan.string()) + " --mbps 80 >/dev/null") != 0) {
        std::fprintf(stderr, "the reference export failed\n");
        return 1;
    }
    struct Figures {
        std::vector<double> seconds, ratios, peaks;
        std::uintmax_t bytes = 0;
        double ssim = -1;
    };
    std::vector<Figures> figures(settings.size());
    const auto outputOf = [&](std::size_t s) { return directory / ("tuning" + std::to_string(s) + ".mp4"); };
    for (int k = 0; k < runs; ++k) {
        std::vector<double> round(settings.size(), -1);
        for (std::size_t s = 0; s < settings.size(); ++s) {
            const pid_t child = fork();
            if (child < 0) return 1;
            if (child == 0) {
                if (settings[s] != "-:-") setenv("VELMORA_ENCODER_TUNING", settings[s].c_str(), 1);
                else unsetenv("VELMORA_ENCODER_TUNING");
                const int devnull = open("/dev/null", O_WRONLY);
                if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
                execl(self, self, "wholeframe", source.c_str(), outputOf(s).c_str(), "--plan", plan.c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            const auto t0 = clock_type::now();
            int status = 0;
            rusage usage{};
            if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "the export with %s failed\n", settings[s].c_str());
                return 1;
            }
            round[s] = seconds(t0, clock_type::now());
            figures[s].seconds.push_back(round[s]);
            figures[s].peaks.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
            std::printf("round %d  %-6s %8.3f s  %6.0f MB\n", k + 1, settings[s].c_str(), round[s],
                        figures[s].peaks.back());
            std::fflush(stdout);
        }
        for (std::size_t s = 0; s < settings.size(); ++s) figures[s].ratios.push_back(round[s] / round[0]);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (std::size_t s = 0; s < settings.size(); ++s) {
        std::error_code ec;
        figures[s].bytes = fs::file_size(outputOf(s), ec);
        figures[s].ssim = ssim(outputOf(s), reference);
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("=== %d rounds, load average %.1f %.1f %.1f; ratios against %s in the same round\n", runs, load[0],
                load[1], load[2], settings[0].c_str());
    for (std::size_t s = 0; s < settings.size(); ++s) {
        const auto& f = figures[s];
        std::printf("=== %-6s median %7.3f s  %.2fx (%.2f-%.2f)  peak %4.0f-%4.0f MB  %9ju bytes  SSIM %.5f\n",
                    settings[s].c_str(), median(f.seconds), median(f.ratios),
                    *std::min_element(f.ratios.begin(), f.ratios.end()),
                    *std::max_element(f.ratios.begin(), f.ratios.end()),
                    *std::min_element(f.peaks.begin(), f.peaks.end()),
                    *std::max_element(f.peaks.begin(), f.peaks.end()), f.bytes, f.ssim);
    }
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) usage();
    // The analysis session hands its stages back through the event loop.
    QCoreApplication app(argc, argv);
    // The application's own clean-up: a bench ended by a signal removes its
    // scratch file at once, and what a kill left goes at the next start of
    // the bench or the application.
    startApplicationScratchCleanup();
    const std::string mode = argv[1];
    if (mode == "make-clip" || mode == "make-real-clip") {
        if (argc < 4) usage();
        int frames = 300, width = 1920, height = 1080;
        for (int i = 4; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--frames" && i + 1 < argc) frames = int(number(argv[++i]));
            else if (a == "--size" && i + 1 < argc) {
                const std::string s = argv[++i];
                const auto x = s.find('x');
                if (x == std::string::npos) usage();
                width = int(number(s.substr(0, x)));
                height = int(number(s.substr(x + 1)));
            } else usage();
        }
        if (mode == "make-real-clip") return makeRealClip(argv[2], argv[3], frames, width, height);
        return makeClip(argv[2], argv[3], frames, width, height);
    }
    if (mode == "target") return target(argc, argv);
    if (mode == "wholeframe") return wholeframe(argc, argv);
    if (mode == "floor") return ffmpegFloor(argc, argv);
    if (mode == "motion") return motion(argc, argv);
    if (mode == "compare") return compare(argc, argv);
    if (mode == "tuning") return tuning(argc, argv, fs::read_symlink("/proc/self/exe").c_str());
    usage();
}

}  // namespace

// A bad box, a malformed JSON file or a failed export ends the tool with its
// message and a non-zero status, never an abort.
int main(int argc, char** argv) {
    // As the application's entry does, before any thread exists.
    limitMallocArenas();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_bench: %s\n", e.what());
        return 1;
    }
}
