// An export process ended in the middle of writing: by a signal it can
// catch, by its own exit or abort, and by a kill it cannot see coming. The
// first ones remove the scratch file at once; after a kill, the next start
// removes it from the journal. Nothing else in the folder is touched.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "export_test_support.h"
#include "tests/support/common/wait_bound.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A child process with pipes on its standard input and output.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Whatever the test runner ignores, the child starts with the usual actions.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attr, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int r = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (r != 0) throw std::runtime_error("spawn");
    }
    ~Child() {
        if (input_ >= 0) ::close(input_);
        ::close(output_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The next line of output; empty at the end or after `timeout` (stretched).
    std::string readLine(std::chrono::seconds timeout) {
        const test::WaitDeadline deadline{timeout};
        while (true) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = deadline.left();
            if (left.count() <= 0) return {};
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(output_, buf, sizeof buf);
            if (n <= 0) return {};
            buffer_.append(buf, size_t(n));
        }
    }
    void signal(int sig) { ::kill(pid_, sig); }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

class ExportInterruption : public test::SquareClipSuite {
protected:
    void SetUp() override {
        journals = dir / "journals";
        folder = dir / "exports";
        fs::create_directories(folder);
        // Looks like a scratch file (of another export), but no journal lists it.
        lookalike = folder / ".square_2.export-00000000000000ff.mp4";
        std::ofstream(lookalike) << "not ours to remove";
    }

    std::vector<std::string> exportArgs(const std::string& action) const {
        return {VELMORA_EXPORT_PROCESS_PATH, journals.string(), squarePath().string(), (folder / "square.mp4").string(),
                action};
    }

    // The scratch file an export announced once its first frame was written.
    fs::path startExport(Child& child, bool stillThere = true) {
        const std::string line = child.readLine(std::chrono::seconds(120));
        const std::string prefix = "exporting ";
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        if (line.rfind(prefix, 0) != 0) return {};
        fs::path scratch = line.substr(prefix.size());
        if (stillThere) {
            EXPECT_TRUE(fs::exists(scratch)) << scratch;
        }
        return scratch;
    }

    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path journals, folder, lookalike;
};

TEST_F(ExportInterruption, CatchableSignalsRemoveTheScratchFileAtOnce) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        Child child(exportArgs("wait"));
        const fs::path scratch = startExport(child);
        ASSERT_FALSE(scratch.empty());
        child.signal(sig);
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the signal still ends the process";
        EXPECT_FALSE(fs::exists(scratch));
        EXPECT_EQ(folderEntries(), std::vector<std::string>{lookalike.filename().string()});
    }
}

// The folder moved away and its name taken by a link to another folder
// before the signal: the file goes from the folder it was made in, and the
// other folder (with a file of the same name) is left as it was.
TEST_F(ExportInterruption, ASignalRemovesTheScratchFileFromItsFolderEvenWhenThatFolderWasMoved) {
    Child child(exportArgs("wait"));
    const fs::path scratch = startExport(child);
    ASSERT_FALSE(scratch.empty());
    const fs::path moved = dir / "moved", elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    { std::ofstream(elsewhere / scratch.filename()) << "someone else's"; }
    fs::rename(folder, moved);
    fs::create_directory_symlink(elsewhere, folder);
    child.signal(SIGTERM);
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(fs::exists(moved / scratch.filename()));
    EXPECT_TRUE(fs::exists(moved / lookalike.filename()));
    EXPECT_EQ(test::fileBytes(elsewhere / scratch.filename()), "someone else's");
}

TEST_F(ExportInterruption, AnExitOrAnAbortDuringTheExportRemovesTheScratchFile) {
    for (const char* action : {"exit", "abort"}) {
        SCOPED_TRACE(action);
        Child child(exportArgs(action));
        const fs::path scratch = startExport(child, false);
        ASSERT_FALSE(scratch.empty());
        const int status = child.wait();
        if (std::string(action) == "exit") {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
        }
        EXPECT_FALSE(fs::exists(scratch));
        EXPECT_EQ(folderEntries(), std::vector<std::string>{lookalike.filename().string()});
    }
}

// A clip whose description promises three seconds and whose read gives no
// picture: the tool ends with its error, not a crash, and leaves nothing.
TEST_F(ExportInterruption, AClipThatReadsAsNoPictureEndsTheExportWithAnError) {
    Child child({VELMORA_EXPORT_PROCESS_PATH, journals.string(), test::dataFile("damaged/base_flip_56.mp4").string(),
                 (folder / "flipped.mp4").string(), "wait"});
    EXPECT_EQ(child.readLine(std::chrono::seconds(120)), "");
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(folderEntries(), std::vector<std::string>{lookalike.filename().string()});
}

// A kill leaves the file; the next start removes it, and only it.
TEST_F(ExportInterruption, AfterAKillTheNextStartRemovesWhatTheJournalLists) {
    Child child(exportArgs("wait"));
    const fs::path scratch = startExport(child);
    ASSERT_FALSE(scratch.empty());
    child.signal(SIGKILL);
    child.wait();
    ASSERT_TRUE(fs::exists(scratch)) << "nothing can run on a kill";

    Child next({VELMORA_EXPORT_PROCESS_PATH, journals.string(), "--start-only"});
    const int status = next.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{lookalike.filename().string()});
    EXPECT_TRUE(fs::is_empty(journals)) << "the ended process's journal is gone, and so is the new one's";
}

}  // namespace
}  // namespace velmora
