// Exact seeks by container: the wall time from opening a ranged read to its
// first frame (the frame shown at the start), on the same content in MP4,
// Matroska with and without cues and MPEG-TS, made with ffmpeg.
//   random     interleaved random starts on the clip with a short key-frame
//              interval: median, p90 and worst per container, against MP4
//   positions  starts just before a key frame further and further in, on the
//              same clip and on one with key frames far apart: each start
//              first on a clip the process has not read yet (cold: its file
//              time is moved, so nothing known about it applies), then again;
//              the median of --repeats such pairs
//
// Run: bench_media_seek [--dir=PATH] [--seconds=300] [--size=1920x1080]
//      [--gop=2] [--sparse-gop=30] [--seeks=50] [--repeats=3] [--seed=7]
//      [random|positions]
// With --dir the clips are made there once and kept; else in a scratch
// folder removed at the end. The defaults are the case the figures are
// about: 1080p, 5 minutes, key frames every 2 s and every 30 s.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/media/video_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

struct Options {
    fs::path dir;
    int seconds = 300;
    std::string size = "1920x1080";
    int gopSeconds = 2;
    int sparseGopSeconds = 30;
    int seeks = 50;
    int repeats = 3;   // of each position, for its median
    unsigned seed = 7;
    std::set<std::string> modes;
};

struct Container {
    const char* name;
    const char* extension;
    // ffmpeg output options that copy the MP4's stream into it.
    const char* remux;
};
// Matroska written to a pipe cannot go back to add its cues.
const Container kContainers[] = {
    {"mp4", "mp4", nullptr},
    {"mkv cues", "mkv", "-f matroska"},
    {"mkv no cues", "nocues.mkv", "-f matroska -"},
    {"mpeg-ts", "ts", "-f mpegts"},
};

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string shellPath(const fs::path& p) { return "'" + p.string() + "'"; }

// The clip in every container, key frames every `gopSeconds`.
std::map<std::string, fs::path> makeClips(const Options& o, int gopSeconds) {
    const std::string stem = "seek_" + o.size + "_" + std::to_string(o.seconds) + "s_gop" + std::to_string(gopSeconds);
    std::map<std::string, fs::path> clips;
    const fs::path mp4 = o.dir / (stem + ".mp4");
    if (!fs::exists(mp4)) {
        std::printf("making %s ...\n", mp4.filename().c_str());
        std::fflush(stdout);
        const int gop = gopSeconds * 30;
        run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + o.size +
            ":rate=30:duration=" + std::to_string(o.seconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " +
            std::to_string(gop) + " -keyint_min " + std::to_string(gop) + " -sc_threshold 0 -threads 6 " +
            shellPath(mp4.string() + ".part.mp4") + " && mv " + shellPath(mp4.string() + ".part.mp4") + " " + shellPath(mp4));
    }
    for (const Container& c : kContainers) {
        const fs::path path = c.remux ? o.dir / (stem + "." + c.extension) : mp4;
        if (c.remux && !fs::exists(path)) {
            const std::string part = path.string() + ".part";
            const std::string remux = c.remux;
            const bool toPipe = remux.back() == '-';
            run("ffmpeg -nostdin -loglevel error -y -i " + shellPath(mp4) + " -c copy " + remux +
                (toPipe ? " > " : " ") + shellPath(part) + " && mv " + shellPath(part) + " " + shellPath(path));
        }
        clips[c.name] = path;
    }
    return clips;
}

// Seconds from opening a read that starts at `seconds` to its first frame.
double exactSeek(const fs::path& clip, double seconds) {
    const auto start = Clock::now();
    VideoReadOptions options;
    options.rangeStart = MediaTime::fromSeconds(seconds, 1000);
    VideoReader reader(clip, options);
    if (!reader.next()) {
        std::fprintf(stderr, "no frame at %.3f s of %s\n", seconds, clip.filename().c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nothing the process learnt about the file applies once its time moves.
void forget(const fs::path& clip) {
    std::error_code ec;
    fs::last_write_time(clip, fs::last_write_time(clip, ec) + std::chrono::seconds(1), ec);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void benchRandom(const Options& o) {
    const auto clips = makeClips(o, o.gopSeconds);
    std::mt19937 random(o.seed);
    std::uniform_int_distribution<int> ms(0, (o.seconds - 1) * 1000);
    std::map<std::string, std::vector<double>> times;
    for (int i = 0; i < o.seeks; ++i) {
        const double at = ms(random) / 1000.0;
        for (const Container& c : kContainers) times[c.name].push_back(exactSeek(clips.at(c.name), at));
    }
    std::printf("\nrandom exact seeks: %s, %d s, key frame every %d s, %d starts interleaved (seconds)\n",
                o.size.c_str(), o.seconds, o.gopSeconds, o.seeks);
    std::printf("  %-12s %8s %8s %8s %10s\n", "container", "median", "p90", "worst", "vs mp4");
    const double mp4 = percentile(times["mp4"], 0.5);
    for (const Container& c : kContainers) {
        const auto& t = times[c.name];
        std::printf("  %-12s %8.3f %8.3f %8.3f %9.2fx\n", c.name, percentile(t, 0.5), percentile(t, 0.9),
                    percentile(t, 1.0), percentile(t, 0.5) / mp4);
    }
}

void benchPositions(const Options& o, int gopSeconds) {
    const auto clips = makeClips(o, gopSeconds);
    // Two seconds before the key frames at 1, 2, 4, 8 ... intervals: the
    // farthest a start can lie from the key frame it decodes from.
    const int spacing = std::max(o.sparseGopSeconds, 1);
    std::vector<int> positions;
    for (int k = 1; k * spacing - 2 < o.seconds; k *= 2) positions.push_back(k * spacing - 2);
    // Interleaved (every container at a position, then the next position),
    // so that a change in the machine's load falls on all alike.
    std::map<std::string, std::vector<std::vector<double>>> colds, agains;
    for (int k = 0; k < o.repeats; ++k) {
        for (size_t i = 0; i < positions.size(); ++i) {
            for (const Container& c : kContainers) {
                const fs::path& clip = clips.at(c.name);
                colds[c.name].resize(positions.size());
                agains[c.name].resize(positions.size());
                forget(clip);
                colds[c.name][i].push_back(exactSeek(clip, positions[i]));
                agains[c.name][i].push_back(exactSeek(clip, positions[i]));
            }
        }
    }
    std::printf("\nexact seeks by position: %s, %d s, key frame every %d s (seconds, cold / again, median of %d)\n",
                o.size.c_str(), o.seconds, gopSeconds, o.repeats);
    std::printf("  %-12s", "container");
    for (int p : positions) std::printf(" %13s", (std::to_string(p) + " s").c_str());
    std::printf(" %11s %11s\n", "last/first", "worst/mp4");
    for (const Container& c : kContainers) {
        std::printf("  %-12s", c.name);
        double worstVsMp4 = 0;
        for (size_t i = 0; i < positions.size(); ++i) {
            const double cold = percentile(colds[c.name][i], 0.5);
            std::printf("  %5.3f / %5.3f", cold, percentile(agains[c.name][i], 0.5));
            worstVsMp4 = std::max(worstVsMp4, cold / percentile(colds["mp4"][i], 0.5));
        }
        std::printf(" %10.2fx %10.2fx\n", percentile(colds[c.name].back(), 0.5) / percentile(colds[c.name].front(), 0.5),
                    worstVsMp4);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--dir=", 6) == 0) {
            o.dir = a + 6;
            keep = true;
        } else if (std::strncmp(a, "--seconds=", 10) == 0) o.seconds = std::atoi(a + 10);
        else if (std::strncmp(a, "--size=", 7) == 0) o.size = a + 7;
        else if (std::strncmp(a, "--gop=", 6) == 0) o.gopSeconds = std::atoi(a + 6);
        else if (std::strncmp(a, "--sparse-gop=", 13) == 0) o.sparseGopSeconds = std::atoi(a + 13);
        else if (std::strncmp(a, "--seeks=", 8) == 0) o.seeks = std::atoi(a + 8);
        else if (std::strncmp(a, "--repeats=", 10) == 0) o.repeats = std::max(1, std::atoi(a + 10));
        else if (std::strncmp(a, "--seed=", 7) == 0) o.seed = unsigned(std::strtoul(a + 7, nullptr, 10));
        else o.modes.insert(a);
    }
    if (o.dir.empty()) o.dir = fs::temp_directory_path() / ("vlm-seek-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(o.dir);
    auto wanted = [&](const char* mode) { return o.modes.empty() || o.modes.count(mode); };
    if (wanted("random")) benchRandom(o);
    if (wanted("positions")) {
        benchPositions(o, o.gopSeconds);
        benchPositions(o, o.sparseGopSeconds);
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(o.dir, ec);
    }
    return 0;
}
