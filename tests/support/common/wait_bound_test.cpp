// Every bound a test waits under is stretched by the build's slowdown
// (wait_bound.h): a bound set for a plain build is outrun under a sanitizer
// on a loaded machine, and the test then fails for no fault of the code.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/common/test_support.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The ways of waiting under a bound of one's own. A wait that is expected to
// run out (something stays blocked) is no bound and is left alone.
const std::vector<std::pair<std::regex, const char*>>& unstretchedWaits() {
    static const std::vector<std::pair<std::regex, const char*>> kinds = {
        {std::regex(R"(\.wait_(for|until)\s*\()"), "a condition or future waited on under its own bound"},
        {std::regex(R"(QDeadlineTimer)"), "a deadline of its own"},
        {std::regex(R"(steady_clock::now\(\)\s*\+)"), "a deadline of its own"},
        {std::regex(R"(\.elapsed\(\)\s*>[^=])"), "a loop on a clock of its own"},
        {std::regex(R"(waitFor(Finished|Started|ReadyRead|BytesWritten|Connected)\(\s*[0-9]{4,})"),
         "a process or socket waited on under its own bound"},
        {std::regex(R"(QTest::qWait|QSignalSpy)"), "a Qt test wait under its own bound"},
    };
    return kinds;
}

std::vector<std::string> unstretchedWaitsIn(const fs::path& root) {
    const fs::path self = fs::path(__FILE__).filename();
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const auto name = entry.path().filename();
        if (name == "wait_bound.h" || name == self) continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.find("future_status::timeout") != std::string::npos) continue;
            for (const auto& [pattern, what] : unstretchedWaits()) {
                if (std::regex_search(line, pattern)) {
                    found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " +
                                    what + ": " + line);
                    break;
                }
            }
        }
    }
    return found;
}

TEST(WaitBound, EveryWaitInTheTestsGoesThroughTheStretchedBound) {
    const auto found = unstretchedWaitsIn(fs::path(VELMORA_SOURCE_DIR) / "tests");
    std::string listed;
    for (const auto& f : found) listed += f + "\n";
    EXPECT_TRUE(found.empty()) << "wait through wait_bound.h (or pumpUntil) instead:\n" << listed;
}

TEST(WaitBound, TheCheckFindsEachKindOfUnstretchedWait) {
    const ScratchDir dir;
    const std::vector<std::string> planted = {
        "cv.wait_for(lock, std::chrono::seconds(300), [&] { return done; });",
        "QDeadlineTimer deadline(5000);",
        "const auto end = std::chrono::steady_clock::now() + timeout;",
        "if (clock.elapsed() > timeout.count()) return false;",
        "EXPECT_TRUE(p.waitForFinished(30000));",
        "QSignalSpy spy(&o, &O::done); spy.wait(1000);",
    };
    {
        std::ofstream out(dir / "planted_test.cpp");
        for (const auto& line : planted) out << line << "\n";
        out << "EXPECT_EQ(a.wait_for(50ms), std::future_status::timeout);\n";
        out << "ASSERT_TRUE(test::waitUntil(cv, lock, bound, [&] { return done; }));\n";
        out << "while (timer.elapsed() < ms) pump();\n";
    }
    const auto found = unstretchedWaitsIn(dir.path());
    ASSERT_EQ(found.size(), planted.size());
    for (size_t i = 0; i < planted.size(); ++i)
        EXPECT_NE(found[i].find(planted[i]), std::string::npos) << found[i];
}

}  // namespace
}  // namespace velmora::test
