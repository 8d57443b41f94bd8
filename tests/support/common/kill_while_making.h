#pragma once
// A run killed at an arbitrary instant while it makes things for outputs
// (scratch files, batch folders) one after another, and what the next
// start's clean-up leaves of them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/scratch_file.h"
#include "tests/support/common/wait_bound.h"

namespace velmora::test {

// Forks a run that starts the scratch clean-up in `journals` and then calls
// `makeOne` over and over (what it makes is kept); kills it with SIGKILL
// once `folder` holds `count` entries, then runs the clean-up of the next
// start. The names left in `folder`, or nothing when the run made fewer
// than `count` within the bound or could not be started or ended.
inline std::optional<std::vector<std::string>> leftAfterAKillWhileMaking(const std::filesystem::path& journals,
                                                                         const std::filesystem::path& folder,
                                                                         long count,
                                                                         const std::function<void()>& makeOne) {
    namespace fs = std::filesystem;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        startScratchCleanup(journals);
        for (int i = 0; i < 2000; ++i) makeOne();
        for (;;) ::pause();
    }
    const auto entries = [&] {
        std::error_code ec;
        return std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator());
    };
    for (const WaitDeadline bound{std::chrono::seconds(60)}; entries() < count && !bound.passed();) {
    }
    int status = 0;
    if (::kill(child, SIGKILL) != 0 || ::waitpid(child, &status, 0) != child || entries() < count) return std::nullopt;
    removeAbandonedScratchFiles(journals);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    return left;
}

}  // namespace velmora::test
