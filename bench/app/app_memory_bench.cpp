// Resident memory after each of several work cycles, driven through the
// application state with its real services, as a user would: import three
// 1080p clips, stabilize each over its whole length with the whole-frame
// road and export them in one batch, then remove them all. After each cycle
// (nothing loaded any more) it prints the resident size once that has come
// to rest, and at the end the growth from the first cycle to the last.
//
//   app_memory_bench [--cycles N] [--frames N] [--keep]
//       N cycles (5 by default) on clips of N frames (150 by default) made
//       from the shared test clips with the ffmpeg command-line tool, in a
//       fresh folder under the temporary folder (removed unless --keep).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QThreadPool>

#include "app/state/应用状态.h"
#include "app/state/应用状态依赖.h"
#include "export/导出产品设置状态.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "platform/core/process_memory.h"
#include "stabilization/state/导出稳定配置状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

using namespace velmora;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: app_memory_bench [--cycles N] [--frames N] [--keep]\n");
    std::exit(2);
}

int integer(const char* text) {
    int v = 0;
    const std::string s = text;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v <= 0) usage();
    return v;
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MB; negative when unread.
double statusMB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
    return -1;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool makeClip(const fs::path& source, const fs::path& clip, int frames) {
    const std::string command = "ffmpeg -y -v error -i " + shellQuote(source.string()) + " -frames:v " +
                                std::to_string(frames) +
                                " -vf 'scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080' -r 30"
                                " -an -c:v libx264 -pix_fmt yuv420p " +
                                shellQuote(clip.string());
    const int status = std::system(command.c_str());
    return status != -1 && WEXITSTATUS(status) == 0;
}

// Runs the event loop until `done` holds or `seconds` pass; whether it held.
template <class F>
bool pumpUntil(F done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets work handed to other threads and back settle: the pool idle and a
// few event-loop turns for what it posted.
void settle() {
    pumpUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60);
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The resident size once it has come to rest: a finished batch goes on
// giving its memory back for a while after its last event (its workers end,
// their freed memory is trimmed), so a reading taken at once falls anywhere
// on that slope. At rest is within kRestMB over the last kRestWindow of
// readings; nothing when the size still moves after kRestLimit.
constexpr double kRestMB = 8;
constexpr auto kRestWindow = std::chrono::seconds(3);
constexpr auto kRestLimit = std::chrono::seconds(180);
struct AtRest {
    double mb = 0;
    double waitedSeconds = 0;
};
std::optional<AtRest> residentAtRest() {
    settle();
    struct Reading {
        Clock::time_point at;
        double mb;
    };
    std::vector<Reading> readings;
    const auto start = Clock::now();
    while (Clock::now() - start < kRestLimit) {
        readings.push_back({Clock::now(), statusMB("VmRSS")});
        const auto& last = readings.back();
        if (last.at - start >= kRestWindow) {
            double low = last.mb, high = last.mb;
            for (auto r = readings.rbegin(); r != readings.rend() && last.at - r->at <= kRestWindow; ++r) {
                low = std::min(low, r->mb);
                high = std::max(high, r->mb);
            }
            if (high - low <= kRestMB) return AtRest{last.mb, std::chrono::duration<double>(last.at - start).count()};
        }
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return std::nullopt;
}

// One cycle; false (with a message) when something did not go as a user would see it go.
bool cycle(应用状态& app, const std::vector<fs::path>& clips, const fs::path& out) {
    const auto ids = app.导入素材(clips);
    if (ids.size() != clips.size()) return std::fprintf(stderr, "import failed\n"), false;
    if (!pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 120)) return std::fprintf(stderr, "no media info\n"), false;
    for (const auto& id : ids) {
        const auto m = app.查找素材(id);
        if (!m || !m->时长) return std::fprintf(stderr, "no duration\n"), false;
        if (!app.设置稳定模式(id, 稳定模式::global) ||
            !app.整画面().setRangeSelection(id, WholeFrameStabilityRangeSelection{0, *m->时长, Uuid::generate()}))
            return std::fprintf(stderr, "cannot choose the whole-frame road\n"), false;
    }
    app.选择素材(ids.front());
    if (!app.开始批量处理(true, out, app.导出配置状态().快照(), app.导出产品设置().当前(), 批量处理策略::高效流水线))
        return std::fprintf(stderr, "the batch did not start\n"), false;
    if (!pumpUntil([&] { return !app.批量流水线运行中(); }, 1800)) return std::fprintf(stderr, "the batch hangs\n"), false;
    for (const auto& id : ids) {
        const auto line = app.流水线摘要().查找(id);
        if (!line || line->状态 != 流水线业务状态::已完成)
            return std::fprintf(stderr, "an item did not finish: %s\n", line ? line->最后错误.value_or("").c_str() : "?"),
                   false;
    }
    // A material with a result asks first; the user agrees.
    for (const auto& id : ids) {
        auto r = app.移除素材(id);
        if (r == 素材移除操作结果::需要确认) r = app.确认移除素材();
        if (r != 素材移除操作结果::已移除) return std::fprintf(stderr, "cannot remove\n"), false;
    }
    return app.素材列表().empty();
}

}  // namespace

int main(int argc, char** argv) {
    // As the application's entry does, before any thread exists.
    limitMallocArenas();
    QCoreApplication qapp(argc, argv);
    int cycles = 5, frames = 150;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cycles" && i + 1 < argc) cycles = integer(argv[++i]);
        else if (a == "--frames" && i + 1 < argc) frames = integer(argv[++i]);
        else if (a == "--keep") keep = true;
        else usage();
    }
    std::string pattern = (fs::path(QDir::tempPath().toStdString()) / "vlm-memory-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::perror("mkdtemp"), 1;
    const fs::path dir = pattern;
    std::vector<fs::path> clips;
    for (const char* name : {"shaky_box.mp4", "shaky_walkway.mp4", "box.mp4"}) {
        clips.push_back(dir / (fs::path(name).stem().string() + "_1080p.mp4"));
        if (!makeClip(fs::path(VELMORA_TEST_DATA_DIR) / name, clips.back(), frames))
            return std::fprintf(stderr, "ffmpeg failed\n"), 1;
    }
    int status = 0;
    {
        QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
        应用状态::依赖 deps;
        deps.设置存储 = &settings;
        应用状态 app(std::move(deps));
        const auto before = residentAtRest();
        if (!before) return std::fprintf(stderr, "the resident size did not come to rest before any work\n"), 1;
        std::printf("before any work  %6.0f MB resident\n", before->mb);
        std::vector<double> after;
        for (int k = 1; k <= cycles && status == 0; ++k) {
            const fs::path out = dir / ("out" + std::to_string(k));
            fs::create_directories(out);
            const auto start = Clock::now();
            if (!cycle(app, clips, out)) {
                status = 1;
                break;
            }
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            const auto resident = residentAtRest();
            if (!resident) {
                std::fprintf(stderr, "after cycle %d the resident size still moves by more than %.0f MB over %lld s, "
                             "%lld s on\n", k, kRestMB, (long long)kRestWindow.count(), (long long)kRestLimit.count());
                status = 1;
                break;
            }
            after.push_back(resident->mb);
            std::printf("after cycle %d    %6.0f MB resident, no clip loaded  (%.1f s, at rest %.1f s later, peak so "
                        "far %.0f MB)\n",
                        k, after.back(), took, resident->waitedSeconds, statusMB("VmHWM"));
            std::fflush(stdout);
        }
        if (after.size() >= 2)
            std::printf("=== growth from cycle 1 to cycle %zu: %+.0f MB\n", after.size(), after.back() - after.front());
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return status;
}
