// The development tools report bad input (a box outside the picture, a
// malformed JSON file) with a message and a non-zero status instead of
// aborting on an uncaught exception, and a benchmark never reports a figure
// measured on failures, and an export bench ended by a signal or a kill
// leaves no scratch file past its own end or the next start.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "export_test_support.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "tests/support/common/test_support.h"

namespace velmora {
namespace {

struct ToolRun {
    bool exited = false;   // ended by exit, not by a signal
    int status = -1;
    std::string output;
};

ToolRun runTool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // The shell reports a child killed by a signal as 128 + its number.
    run.exited = WIFEXITED(status) && WEXITSTATUS(status) < 128;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(BenchTools, BadInputEndsWithAMessageAndStatusOne) {
    test::ScratchDir dir;
    std::ofstream(dir / "broken.json") << "{\"frames\": [1, 2";
    const std::string source = test::shellQuote(test::dataFile("box.mp4").string());
    const std::string broken = test::shellQuote((dir / "broken.json").string());
    const std::string out = test::shellQuote((dir / "out.mp4").string());
    // The export bench keeps its scratch journal in the data folder: the test's own.
    const std::string data = "XDG_DATA_HOME=" + test::shellQuote((dir / "data").string()) + " ";
    const struct {
        const char* what;
        std::string command;
        const char* message;
    } cases[] = {
        {"track_bench with a box past the picture",
         std::string(VELMORA_TRACK_BENCH_PATH) + " " + source + " --box 0.5 0.5 0.8 0.8 --at 1 --out " +
             test::shellQuote((dir / "result.json").string()),
         "track_bench: "},
        {"export_bench with malformed tracking",
         data + std::string(VELMORA_EXPORT_BENCH_PATH) + " target " + source + " " + broken + " " + out, "parse error"},
        {"export_bench with a malformed plan",
         data + std::string(VELMORA_EXPORT_BENCH_PATH) + " wholeframe " + source + " " + out + " --plan " + broken,
         "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = runTool(c.command);
        EXPECT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
    }
}

// Starts `argv` with the environment's data folder at `data`; its pid.
pid_t startTool(const std::vector<std::string>& args, const std::filesystem::path& data) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + data.string());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

std::vector<std::string> scratchFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".export-") != std::string::npos) found.push_back(e.path().filename());
    return found;
}

// The export bench ended while it writes: a catchable signal removes its
// scratch file at once, and what a kill left is removed by the next start
// of the bench (the application's own clean-up, in the same journal).
TEST(BenchTools, AnExportBenchEndedBySignalOrKillLeavesNoScratchFile) {
    test::ScratchDir dir;
    test::SquareClip clip;
    clip.width = 640;
    clip.height = 480;
    clip.frames = 240;
    test::writeSquareClip(dir / "clip.mp4", clip);
    const Uuid material = Uuid::generate();
    std::ofstream(dir / "tracking.json") << toJson(test::squareTracking(clip, Uuid::generate(), material)).dump();
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        const std::filesystem::path out = dir / ("out-" + std::to_string(signal));
        std::filesystem::create_directory(out);
        const pid_t bench = startTool({VELMORA_EXPORT_BENCH_PATH, "target", (dir / "clip.mp4").string(),
                                       (dir / "tracking.json").string(), (out / "o.mp4").string()},
                                      dir / "data");
        ASSERT_GT(bench, 0);
        const bool writing = test::pumpUntil([&] { return !scratchFilesIn(out).empty(); }, 60000);
        ASSERT_EQ(::kill(bench, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(bench, &status, 0), bench);
        ASSERT_TRUE(writing) << "the bench never wrote";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "it finished before the signal";
        if (signal == SIGTERM) {
            EXPECT_EQ(scratchFilesIn(out), std::vector<std::string>{}) << "removed by the signal";
        } else {
            EXPECT_EQ(scratchFilesIn(out).size(), 1u) << "a kill leaves it, listed";
            // The next start: any run that gets as far as its clean-up.
            const pid_t next = startTool({VELMORA_EXPORT_BENCH_PATH, "target", (dir / "missing.mp4").string(),
                                          (dir / "missing.json").string(), (dir / "x.mp4").string()},
                                         dir / "data");
            ASSERT_GT(next, 0);
            ASSERT_EQ(::waitpid(next, &status, 0), next);
            EXPECT_EQ(scratchFilesIn(out), std::vector<std::string>{}) << "removed by the next start";
        }
        EXPECT_FALSE(std::filesystem::exists(out / "o.mp4"));
    }
}

// The seek bench reuses the clip it finds under its name. One that does not
// open, or whose seeks fail, ends the run with status 1 and says which: its
// failed seeks once passed for fast ones ("median 1.1 ms", status 0). So does
// a clip that opens but is not the 1080p30 clip of 30 s the figure is named
// for (a 320x240 clip of 3 s once gave "median 135.9 ms" under that name),
// whole or cut off part-way.
TEST(BenchTools, ThePlayerSeekBenchFailsOnAClipItCannotSeekIn) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        int status;
        const char* message;
    } cases[] = {
        {"300,000 random bytes",
         [](const std::filesystem::path& p) {
             std::string bytes(300000, '\0');
             uint32_t x = 12345;
             for (char& b : bytes) b = char((x = x * 1664525u + 1013904223u) >> 24);
             std::ofstream(p, std::ios::binary) << bytes;
         },
         1, "cannot play the clip"},
        {"a 640x480 clip of 15 s",
         [](const std::filesystem::path& p) { std::filesystem::copy_file(test::dataFile("box.mp4"), p); }, 1,
         "is 640x480 at 29.966 fps, 15.18 s, not the 1920x1080 at 30 fps, 30 s clip"},
        {"the same clip cut off at 60 %",
         [](const std::filesystem::path& p) {
             const auto source = test::dataFile("box.mp4");
             test::writeTruncatedCopy(source, p, std::filesystem::file_size(source) * 6 / 10);
         },
         1, "not the 1920x1080 at 30 fps, 30 s clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        c.make(dir / "seek_1080p30_gop2s.mp4");
        const ToolRun run = runTool(std::string(VELMORA_PLAYER_BENCH_PATH) + " " +
                                    test::shellQuote(dir.path().string()) + " seek");
        EXPECT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        if (c.status != 0) {
            EXPECT_EQ(run.output.find("median"), std::string::npos) << run.output;
        }
    }
}

// An argument that is no usable clip length gets the usage and status 2, as
// the other tools answer a malformed command line.
TEST(BenchTools, HighPrecisionBenchAnswersABadArgumentWithItsUsage) {
    for (const char* argument : {"--help", "-5", "0.01", "nan", "inf", "1e9", "ten", "'10 s'", "10 20"}) {
        SCOPED_TRACE(argument);
        const ToolRun run = runTool(std::string(VELMORA_HIGHPRECISION_BENCH_PATH) + " " + argument);
        EXPECT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("usage: highprecision_bench"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace velmora
