// Figures of the preview player on generated H.264 clips:
//   seek     exact-seek latency on 1080p30 with a 2 s key-frame interval
//   headroom decode-thread busy share while playing 4K 30 fps
//   play60   20 s of 1080p60 on the steady clock: frames in order, late, dropped
//   audio    the same clip with a sink consuming at the real rate: distance of
//            the frame on screen from the audio clock
// Usage: bench_player [scratch folder] [seek|headroom|play60|audio ...]
// A seek that fails or does not land within 30 s ends the run with status 1,
// and so does a clip found under a figure's name that is not the clip the
// figure is for (its size, rate or length differ).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/media/media_probe.h"
#include "platform/player/media_player.h"
#include "platform/player/real_rate_audio_output.h"

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Ends the bench with status 1 (thrown, so the player is torn down first).
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message) { throw BenchFailure(message); }

// A clip of the folder kept from an earlier run is measured only when it is
// the clip the figure is for: a figure on another size, rate or length would
// be printed under this one's name.
void checkClip(const fs::path& path, int width, int height, int fps, int seconds, bool audio) {
    const std::string name = path.filename().string();
    const std::string again = " (remove it and the bench makes it again)";
    MediaProbe probe;
    try {
        probe = probeMedia(path);
    } catch (const std::exception& e) {
        fail("cannot play the clip " + name + ": " + e.what() + again);
    }
    if (!probe.video) fail("cannot play the clip " + name + ": it has no video" + again);
    const auto& v = *probe.video;
    const double rate = v.nominalFrameRateValue().value_or(0);
    const double length = clipDurationSeconds(probe).value_or(0);
    // Up to a frame short is still the whole clip (the last frame's length).
    const bool same = v.displayWidth() == width && v.displayHeight() == height && std::fabs(rate - fps) < 0.01 &&
                      length > seconds - 1.5 / fps && length < seconds + 1.0 && (!audio || !probe.audio.empty());
    if (!same) {
        char found[160], wanted[160];
        std::snprintf(found, sizeof found, "%dx%d at %.3f fps, %.2f s%s", v.displayWidth(), v.displayHeight(), rate,
                      length, probe.audio.empty() ? ", no audio" : "");
        std::snprintf(wanted, sizeof wanted, "%dx%d at %d fps, %d s%s", width, height, fps, seconds,
                      audio ? " with audio" : "");
        fail("the clip " + name + " is " + found + ", not the " + wanted + " clip its figure is for" + again);
    }
}

fs::path makeClip(const fs::path& dir, const std::string& name, int width, int height, int fps, int seconds,
                  int gopFrames, bool audio) {
    const fs::path path = dir / name;
    if (fs::exists(path)) {
        checkClip(path, width, height, fps, seconds, audio);
        return path;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(fps) +
                      ":duration=" + std::to_string(seconds);
    if (audio) cmd += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
    cmd += " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " + std::to_string(gopFrames) + " -keyint_min " +
           std::to_string(gopFrames) + " -sc_threshold 0";
    if (audio) cmd += " -c:a aac -ac 2";
    cmd += " '" + (path.string() + ".part.mp4") + "' && mv '" + path.string() + ".part.mp4' '" + path.string() + "'";
    std::printf("making %s ...\n", name.c_str());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed for %s\n", name.c_str());
        std::exit(1);
    }
    return path;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

MediaPlayer::Options silent() {
    MediaPlayer::Options o;
    o.audioOutput = [] { return std::unique_ptr<AudioOutput>(); };
    return o;
}

// Opens the clip and waits until it can play; a clip that fails (or never
// answers) ends the bench: no figure is measured on it.
void openOrFail(MediaPlayer& player, const fs::path& clip, std::optional<int64_t> audioTrack = std::nullopt) {
    player.open(clip, audioTrack);
    if (!runUntil([&] { return player.status() != PlayerItemStatus::unknown; }, 60))
        fail("the clip " + clip.filename().string() + " did not open within 60 s");
    if (player.status() != PlayerItemStatus::readyToPlay)
        fail("cannot play the clip " + clip.filename().string() + ": " + player.errorText() +
             " (remove it and the bench makes it again)");
}

// Each seek counts only once it has landed, within its time limit: the
// seek-latency goal is judged by these figures, so a seek that fails or
// overruns ends the bench instead of passing for a fast one.
void benchSeek(const fs::path& dir) {
    const fs::path clip = makeClip(dir, "seek_1080p30_gop2s.mp4", 1920, 1080, 30, 30, 60, false);
    MediaPlayer player(silent());
    openOrFail(player, clip);
    constexpr double kSeekLimitSeconds = 30;
    std::mt19937 random(7);
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        const MediaTime t(int64_t(random() % 29000), 1000);
        // Its own outcome: a completion that comes after the bench gave up
        // on this seek writes where nothing else reads.
        const auto outcome = std::make_shared<std::optional<bool>>();
        const auto start = Clock::now();
        player.seek(t, MediaTime::zero(), MediaTime::zero(), [outcome](bool landed) { *outcome = landed; });
        const bool answered = runUntil([&] { return outcome->has_value(); }, kSeekLimitSeconds);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        char at[64];
        std::snprintf(at, sizeof at, "seek %d of 60, to %.3f s,", i + 1, t.seconds());
        if (!answered) fail(std::string(at) + " did not land within 30 s");
        if (!**outcome) fail(std::string(at) + " failed: " + player.seekErrorText());
        ms.push_back(took);
    }
    std::printf("exact seek, 1080p30, key frame every 2 s, 60 random seeks: median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0));
}

struct PlayResult {
    std::vector<MediaTime> shown;
    std::vector<double> audioGaps;
    PlaybackStats stats;
    double wallSeconds = 0;
    double decodeBusy = 0;
};

PlayResult play(const fs::path& clip, MediaPlayer::Options options, std::optional<int64_t> audioTrack) {
    MediaPlayer player(std::move(options));
    openOrFail(player, clip, audioTrack);
    PlayResult r;
    r.shown.push_back(player.currentTime());
    player.setFrameObserver([&](const PlayerFrame& f) {
        r.shown.push_back(f.time);
        if (auto a = player.audioClockSeconds()) r.audioGaps.push_back(std::fabs(f.time.seconds() - *a) * 1000.0);
    });
    bool ended = false;
    player.setEndObserver([&] { ended = true; });
    const double busyBefore = player.decodeBusySeconds();
    const auto start = Clock::now();
    player.play();
    runUntil([&] { return ended; }, 600);
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.decodeBusy = player.decodeBusySeconds() - busyBefore;
    r.stats = player.stats();
    return r;
}

bool inOrder(const std::vector<MediaTime>& v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (!(v[i - 1] < v[i])) return false;
    return true;
}

void benchHeadroom(const fs::path& dir) {
    const fs::path clip = makeClip(dir, "headroom_4k30.mp4", 3840, 2160, 30, 10, 60, false);
    const PlayResult r = play(clip, silent(), std::nullopt);
    const double busy = r.decodeBusy / r.wallSeconds;
    std::printf("4K30 playback, %.1f s: decode thread busy %.0f %% of the time (headroom %.0f %%), %.1f ms per frame "
                "against 33.3 ms; %lld shown, %lld late, %lld dropped\n",
                r.wallSeconds, busy * 100, (1 - busy) * 100, r.decodeBusy * 1000 / std::max<size_t>(1, r.shown.size()),
                (long long)r.stats.framesShown, (long long)r.stats.framesLate, (long long)r.stats.framesDropped);
}

void benchPlay60(const fs::path& dir) {
    const fs::path clip = makeClip(dir, "play_1080p60_20s.mp4", 1920, 1080, 60, 20, 120, true);
    MediaPlayer::Options o = silent();
    o.catchUp = false;
    const PlayResult r = play(clip, o, std::nullopt);
    std::printf("1080p60 20 s, steady clock: %zu frames shown (of 1200), in order: %s, late (over one frame): %lld "
                "(%.2f per 1000), dropped %lld, worst lateness %.1f ms, wall %.2f s\n",
                r.shown.size(), inOrder(r.shown) ? "yes" : "no", (long long)r.stats.framesLate,
                1000.0 * r.stats.framesLate / std::max<int64_t>(1, r.stats.framesShown),
                (long long)r.stats.framesDropped, r.stats.worstLateSeconds * 1000, r.wallSeconds);
}

void benchAudio(const fs::path& dir) {
    const fs::path clip = makeClip(dir, "play_1080p60_20s.mp4", 1920, 1080, 60, 20, 120, true);
    MediaPlayer::Options o = silent();
    o.audioOutput = [] { return std::make_unique<RealRateAudioOutput>(1.0); };
    const PlayResult r = play(clip, o, 2);
    std::printf("1080p60 20 s, audio clock (sink at the real rate): frame on screen vs audio clock: median %.1f ms, "
                "p99 %.1f ms, max %.1f ms over %zu frames; within 45 ms: %.2f %%; wall %.2f s\n",
                percentile(r.audioGaps, 0.5), percentile(r.audioGaps, 0.99), percentile(r.audioGaps, 1.0),
                r.audioGaps.size(),
                100.0 * std::count_if(r.audioGaps.begin(), r.audioGaps.end(), [](double g) { return g <= 45; }) /
                    std::max<size_t>(1, r.audioGaps.size()),
                r.wallSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velmora_player_bench";
    fs::create_directories(dir);
    std::set<std::string> which;
    for (int i = 2; i < argc; ++i) which.insert(argv[i]);
    auto wanted = [&](const char* name) { return which.empty() || which.count(name); };
    try {
        if (wanted("seek")) benchSeek(dir);
        if (wanted("headroom")) benchHeadroom(dir);
        if (wanted("play60")) benchPlay60(dir);
        if (wanted("audio")) benchAudio(dir);
    } catch (const BenchFailure& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "bench_player: %s\n", e.what());
        return 1;
    }
    return 0;
}
