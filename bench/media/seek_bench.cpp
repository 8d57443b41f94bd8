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
//   first      one start at each of --at=S,S,... seconds (after the first
//              picture, as the user counts them) on a clip the
//              process has not read yet: wall and CPU seconds (the process's,
//              decoder threads included) and pictures decoded, median of
//              --repeats, against MP4 at the same start
//   probe      the steps of an import on a clip not read yet (its
//              description, then the check of the whole file), and a probe
//              checked whole: wall and CPU seconds and megabytes read
//   twice      two starts one after the other in one process (--at, the
//              first two): pictures decoded by the second
//   edits      first starts into MP4 edit lists of two media edits on
//              open-GOP H.264 with B-frames, --at seconds after the second
//              edit begins: one that plays the first 40 % of the track and
//              then the last half, one that plays the first 60 % and goes
//              back to 30 % (the demuxer feeds the packets between twice)
//
// The first seeks are also measured on two copies of the MPEG-TS clip whose
// stored times are not plain: "ts damaged" (the times of the video PES at
// 10 s and at 600 s moved 1000 s late) and "ts repeated" (every 90th video
// PES that can shows the time of the picture before it).
//
// Run: bench_media_seek [--dir=PATH] [--seconds=300] [--size=1920x1080]
//      [--gop=2] [--sparse-gop=30] [--seeks=50] [--repeats=3] [--seed=7]
//      [--at=10,300,600,900,1180] [random|positions|first|probe|twice|edits]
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

#include <ctime>

#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "tests/platform_media/media_test_support.h"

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
    std::vector<double> at = {10, 300, 600, 900, 1180};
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
    {"m2ts", "m2ts", "-f mpegts -mpegts_m2ts_mode 1"},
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

// Copies the MPEG-TS `source` (188-byte packets) to `target` with the times
// of the video PES (on the first video packet id) that `rewrite(n, pts,
// dts)` changes: `n` counts them from 0, dts is the pts where none is stored.
template <class Rewrite>
void rewriteVideoPesTimes(const fs::path& source, const fs::path& target, Rewrite rewrite) {
    const auto get = [](const unsigned char* p) {
        return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
               int64_t(p[4] >> 1);
    };
    const auto put = [](unsigned char* p, int64_t t) {
        t &= (int64_t(1) << 33) - 1;
        p[0] = (unsigned char)((p[0] & 0xf0) | ((t >> 29) & 0x0e) | 1);
        p[1] = (unsigned char)(t >> 22);
        p[2] = (unsigned char)(((t >> 14) & 0xfe) | 1);
        p[3] = (unsigned char)(t >> 7);
        p[4] = (unsigned char)(((t << 1) & 0xfe) | 1);
    };
    std::FILE* in = std::fopen(source.c_str(), "rb");
    const std::string part = target.string() + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (!in || !out) {
        std::fprintf(stderr, "cannot copy %s\n", source.c_str());
        std::exit(1);
    }
    std::vector<unsigned char> b(188 * 4096);
    int videoPid = -1;
    int64_t n = 0;
    for (size_t got; (got = std::fread(b.data(), 1, b.size(), in)) > 0;) {
        for (size_t at = 0; at + 188 <= got; at += 188) {
            unsigned char* p = b.data() + at;
            if (p[0] != 0x47 || !(p[1] & 0x40)) continue;
            const int pid = (p[1] & 0x1f) << 8 | p[2];
            const int control = (p[3] >> 4) & 3;
            if (!(control & 1)) continue;
            const size_t q = 4 + ((control & 2) ? 1 + size_t(p[4]) : 0);
            if (q + 19 > 188 || p[q] != 0 || p[q + 1] != 0 || p[q + 2] != 1 || p[q + 3] < 0xe0 || p[q + 3] > 0xef) continue;
            if (videoPid < 0) videoPid = pid;
            if (pid != videoPid) continue;
            const int flags = p[q + 7] >> 6;
            if (flags < 2) continue;
            int64_t pts = get(p + q + 9), dts = flags == 3 ? get(p + q + 14) : pts;
            rewrite(n++, pts, dts);
            put(p + q + 9, pts);
            if (flags == 3) put(p + q + 14, dts);
        }
        std::fwrite(b.data(), 1, got, out);
    }
    std::fclose(in);
    if (std::fclose(out) != 0) std::exit(1);
    fs::rename(part, target);
}

// The copies of the MPEG-TS clip whose times are not plain (see above).
void addDamagedCopies(const Options& o, std::map<std::string, fs::path>& clips) {
    const fs::path ts = clips.at("mpeg-ts");
    const fs::path damaged = o.dir / (ts.stem().string() + ".damaged.ts");
    const fs::path repeated = o.dir / (ts.stem().string() + ".repeated.ts");
    if (!fs::exists(damaged))
        rewriteVideoPesTimes(ts, damaged, [](int64_t n, int64_t& pts, int64_t& dts) {
            if (n == 300 || n == 18000) {
                pts += 1000 * 90000;
                dts += 1000 * 90000;
            }
        });
    if (!fs::exists(repeated)) {
        int64_t due = 90;
        rewriteVideoPesTimes(ts, repeated, [&](int64_t n, int64_t& pts, int64_t& dts) {
            if (n < due || pts - 3000 < dts) return;
            pts -= 3000;
            due = n + 90;
        });
    }
    clips["ts damaged"] = damaged;
    clips["ts repeated"] = repeated;
}

// Seconds from opening a read that starts at `seconds` to its first frame.
double exactSeek(const fs::path& clip, double seconds) {
    const auto start = Clock::now();
    VideoReadOptions options;
    options.rangeStart = MediaTime::fromSeconds(seconds, 1000);
    options.checkWholeFile = false;   // as the player seeks
    VideoReader reader(clip, options);
    if (!reader.next()) {
        std::fprintf(stderr, "no frame at %.3f s of %s\n", seconds, clip.filename().c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Bytes the process has read from files so far (read and pread calls).
double bytesRead() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return NAN;
    char line[128];
    double bytes = NAN;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "rchar:", 6) == 0) bytes = std::strtod(line + 6, nullptr);
    std::fclose(f);
    return bytes;
}

struct SeekCost {
    double wall = 0, cpu = 0, megabytes = 0;
    int64_t decoded = 0;
};

// One step of an import: describing the clip, or checking the whole file after.
SeekCost measuredProbe(const fs::path& clip, void (*step)(const fs::path&)) {
    const double cpu0 = processCpuSeconds(), bytes0 = bytesRead();
    const auto start = Clock::now();
    step(clip);
    SeekCost cost;
    cost.wall = std::chrono::duration<double>(Clock::now() - start).count();
    cost.cpu = processCpuSeconds() - cpu0;
    cost.megabytes = (bytesRead() - bytes0) / 1e6;
    return cost;
}

SeekCost measuredSeek(const fs::path& clip, double seconds) {
    const double cpu0 = processCpuSeconds(), bytes0 = bytesRead();
    const auto start = Clock::now();
    VideoReadOptions options;
    options.rangeStart = MediaTime::fromSeconds(seconds, 1000);
    options.checkWholeFile = false;   // as the player seeks
    SeekCost cost;
    {
        VideoReader reader(clip, options);
        if (!reader.next()) {
            std::fprintf(stderr, "no frame at %.3f s of %s\n", seconds, clip.filename().c_str());
            std::exit(1);
        }
        cost.decoded = reader.decodedPictures();
    }
    cost.wall = std::chrono::duration<double>(Clock::now() - start).count();
    cost.cpu = processCpuSeconds() - cpu0;
    cost.megabytes = (bytesRead() - bytes0) / 1e6;
    return cost;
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

// Where each clip's first picture lies in its stored times (MPEG-TS starts
// at 1.4 s), so that a start names the same picture in every container.
std::map<std::string, double> firstPictures(const std::map<std::string, fs::path>& clips) {
    std::map<std::string, double> first;
    for (const auto& [name, clip] : clips) {
        const MediaProbe probe = probeMedia(clip);
        first[name] = probe.video && probe.video->startTime ? probe.video->startTime->seconds() : 0.0;
    }
    return first;
}

void benchFirst(const Options& o) {
    auto clips = makeClips(o, o.gopSeconds);
    addDamagedCopies(o, clips);
    const auto first = firstPictures(clips);
    std::vector<std::string> names;
    for (const Container& c : kContainers) names.push_back(c.name);
    names.push_back("ts damaged");
    names.push_back("ts repeated");
    std::map<std::string, std::vector<std::vector<SeekCost>>> costs;
    for (int k = 0; k < o.repeats; ++k)
        for (size_t i = 0; i < o.at.size(); ++i)
            for (const std::string& name : names) {
                costs[name].resize(o.at.size());
                forget(clips.at(name));
                costs[name][i].push_back(measuredSeek(clips.at(name), first.at(name) + o.at[i]));
            }
    std::printf("\nfirst exact seek on a clip not read yet, seconds after its first picture: %s, %d s, key frame every %d s "
                "(wall s / CPU s / pictures decoded / MB read, median of %d; wall against mp4)\n",
                o.size.c_str(), o.seconds, o.gopSeconds, o.repeats);
    for (const std::string& name : names) {
        std::printf("  %-12s", name.c_str());
        for (size_t i = 0; i < o.at.size(); ++i) {
            std::vector<double> wall, cpu, decoded, mb, mp4;
            for (const SeekCost& s : costs[name][i]) {
                wall.push_back(s.wall);
                cpu.push_back(s.cpu);
                decoded.push_back(double(s.decoded));
                mb.push_back(s.megabytes);
            }
            for (const SeekCost& s : costs["mp4"][i]) mp4.push_back(s.wall);
            std::printf("  %g s: %.3f/%.3f/%.0f/%.0f %.2fx", o.at[i], percentile(wall, 0.5), percentile(cpu, 0.5),
                        percentile(decoded, 0.5), percentile(mb, 0.5), percentile(wall, 0.5) / percentile(mp4, 0.5));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

void benchProbe(const Options& o) {
    const auto clips = makeClips(o, o.gopSeconds);
    const struct {
        const char* name;
        void (*step)(const fs::path&);
    } kSteps[] = {
        {"description (the card's facts)", [](const fs::path& p) { probeMediaToShow(p); }},
        {"then the whole file checked", [](const fs::path& p) { checkWholeRecording(p); }},
        {"a probe checked whole", [](const fs::path& p) { probeMedia(p); }},
    };
    std::printf("\nimport of a clip not read yet: %s, %d s (wall s / CPU s / MB read, median of %d)\n", o.size.c_str(),
                o.seconds, o.repeats);
    for (const Container& c : kContainers) {
        std::printf("  %-12s", c.name);
        for (const auto& step : kSteps) {
            std::vector<double> wall, cpu, mb;
            for (int k = 0; k < o.repeats; ++k) {
                forget(clips.at(c.name));
                // The check after the description reads what the description did not.
                if (step.step == kSteps[1].step) kSteps[0].step(clips.at(c.name));
                const SeekCost s = measuredProbe(clips.at(c.name), step.step);
                wall.push_back(s.wall);
                cpu.push_back(s.cpu);
                mb.push_back(s.megabytes);
            }
            std::printf("  %s: %.3f / %.3f / %.0f", step.name, percentile(wall, 0.5), percentile(cpu, 0.5),
                        percentile(mb, 0.5));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

void benchTwice(const Options& o) {
    const auto clips = makeClips(o, o.gopSeconds);
    const auto first = firstPictures(clips);
    if (o.at.size() < 2) return;
    std::printf("\ntwo starts in one process, %g s then %g s (pictures decoded by each)\n", o.at[0], o.at[1]);
    for (const Container& c : kContainers) {
        forget(clips.at(c.name));
        const SeekCost a = measuredSeek(clips.at(c.name), first.at(c.name) + o.at[0]);
        const SeekCost b = measuredSeek(clips.at(c.name), first.at(c.name) + o.at[1]);
        std::printf("  %-12s %6lld %6lld\n", c.name, (long long)a.decoded, (long long)b.decoded);
    }
    std::fflush(stdout);
}

// The clip with its edit list rewritten to each kind (see the head of the file).
void benchEdits(const Options& o) {
    const std::string stem = "edits_" + o.size + "_" + std::to_string(o.seconds) + "s_gop" + std::to_string(o.gopSeconds);
    // An offset start gives the file a list of two edits to rewrite.
    const fs::path source = o.dir / (stem + ".mp4");
    if (!fs::exists(source)) {
        std::printf("making %s ...\n", source.filename().c_str());
        std::fflush(stdout);
        const std::string gop = std::to_string(o.gopSeconds * 30);
        const fs::path part = o.dir / (stem + ".part.mp4");
        run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + o.size + ":rate=30:duration=" +
            std::to_string(o.seconds) + " -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p -threads 6 " +
            "-x264-params open-gop=1:keyint=" + gop + ":min-keyint=" + gop + ":scenecut=0 -output_ts_offset 1 " +
            shellPath(part) + " && mv " + shellPath(part) + " " + shellPath(source));
    }
    constexpr int64_t kScale = 1000;   // the movie time scale ffmpeg writes
    const double n = o.seconds;
    const struct {
        const char* name;
        double firstSeconds, secondFrom;
    } kinds[] = {{"forward", 0.4 * n, 0.5 * n}, {"back", 0.6 * n, 0.3 * n}};
    std::printf("\nfirst exact seek after the second edit begins: %s, %d s, key frame every %d s, open GOP "
                "(wall s / CPU s / pictures decoded, median of %d)\n",
                o.size.c_str(), o.seconds, o.gopSeconds, o.repeats);
    for (const auto& k : kinds) {
        const fs::path clip = o.dir / (stem + "." + k.name + ".mp4");
        const int64_t first = int64_t(k.firstSeconds * kScale), second = int64_t((n - k.secondFrom) * kScale);
        if (!fs::exists(clip) && !test::rewriteEditList(source, clip, {{first, 0}, {second, k.secondFrom}})) {
            std::fprintf(stderr, "cannot rewrite the edit list of %s\n", source.c_str());
            std::exit(1);
        }
        std::printf("  %-8s", k.name);
        for (const double at : o.at) {
            std::vector<double> wall, cpu, decoded;
            for (int r = 0; r < o.repeats; ++r) {
                forget(clip);
                const SeekCost c = measuredSeek(clip, k.firstSeconds + at);
                wall.push_back(c.wall);
                cpu.push_back(c.cpu);
                decoded.push_back(double(c.decoded));
            }
            std::printf("  +%g s: %.3f/%.3f/%.0f", at, percentile(wall, 0.5), percentile(cpu, 0.5),
                        percentile(decoded, 0.5));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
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
        else if (std::strncmp(a, "--at=", 5) == 0) {
            o.at.clear();
            for (const char* p = a + 5; *p;) {
                char* end = nullptr;
                o.at.push_back(std::strtod(p, &end));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p) break;
            }
        } else if (std::strncmp(a, "--seed=", 7) == 0) o.seed = unsigned(std::strtoul(a + 7, nullptr, 10));
        else o.modes.insert(a);
    }
    if (o.dir.empty()) o.dir = fs::temp_directory_path() / ("vlm-seek-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(o.dir);
    auto wanted = [&](const char* mode) { return o.modes.empty() || o.modes.count(mode); };
    if (wanted("random")) benchRandom(o);
    if (o.modes.count("probe")) benchProbe(o);
    if (o.modes.count("first")) benchFirst(o);
    if (o.modes.count("twice")) benchTwice(o);
    if (o.modes.count("edits")) benchEdits(o);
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
