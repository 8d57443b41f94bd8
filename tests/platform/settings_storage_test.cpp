// Where the settings live: which odd items under the settings files' names
// send a scope's settings aside for a run (only what the run would open, or
// write, and cannot use), and the clean-up of the folders that killed runs
// left in the temporary folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/settings_storage.h"
#include "tests/support/common/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

enum class Kind { file, folder, fifo, linkToFile, linkToFolder };

void make(const fs::path& p, Kind kind) {
    fs::create_directories(p.parent_path());
    switch (kind) {
        case Kind::file: std::ofstream(p) << "[General]\n"; break;
        case Kind::folder: fs::create_directory(p); break;
        case Kind::fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
        case Kind::linkToFile:
            std::ofstream(p.string() + ".target") << "[General]\n";
            fs::create_symlink(p.string() + ".target", p);
            break;
        case Kind::linkToFolder:
            fs::create_directory(p.string() + ".target");
            fs::create_directory_symlink(p.string() + ".target", p);
            break;
    }
}

// Under a configuration folder: "Velmora/Velmora.conf" (the run's own file,
// read and written, with its lock) and "Velmora.conf" (the organization's,
// only read). A folder where a file is only read is passed over, as Qt
// passes it over; what Qt would open and wait on never is.
TEST(SettingsStorage, AScopeGoesAsideOnlyForAnItemTheRunCannotUse) {
    QCoreApplication::setOrganizationName("Velmora");
    QCoreApplication::setApplicationName("Velmora");
    const struct {
        const char* name;
        Kind kind;
        bool unsafeWritten;  // the user's scope
        bool unsafeRead;     // a system scope
    } cases[] = {
        {"Velmora.conf", Kind::folder, false, false},
        {"Velmora.conf", Kind::linkToFolder, false, false},
        {"Velmora.conf", Kind::fifo, true, true},
        {"Velmora.conf", Kind::file, false, false},
        {"Velmora.conf.lock", Kind::folder, false, false},
        {"Velmora.conf.lock", Kind::fifo, false, false},
        {"Velmora/Velmora.conf", Kind::folder, true, false},
        {"Velmora/Velmora.conf", Kind::linkToFolder, true, false},
        {"Velmora/Velmora.conf", Kind::fifo, true, true},
        {"Velmora/Velmora.conf", Kind::linkToFile, false, false},
        {"Velmora/Velmora.conf.lock", Kind::folder, true, false},
        {"Velmora/Velmora.conf.lock", Kind::fifo, true, false},
        {"Velmora/Velmora.conf.lock", Kind::file, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as kind " + std::to_string(int(c.kind)));
        test::ScratchDir dir;
        // The valid file beside the odd item, where that is not the item itself.
        if (std::string(c.name) != "Velmora/Velmora.conf") make(dir / "Velmora" / "Velmora.conf", Kind::file);
        make(dir / c.name, c.kind);
        const QString folder = QFile::decodeName(dir.path().c_str());
        EXPECT_EQ(settingsScopeUnsafe(folder, true), c.unsafeWritten);
        EXPECT_EQ(settingsScopeUnsafe(folder, false), c.unsafeRead);
    }
    test::ScratchDir empty;
    EXPECT_FALSE(settingsScopeUnsafe(QFile::decodeName(empty.path().c_str()), true));
}

// Sets an environment variable for the scope of a test, then puts it back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// TMPDIR naming a missing folder: the run folder goes to the user's own
// runtime folder, never to "/" (the empty temporary path), and never to a
// folder that is missing or belongs to someone else.
TEST(SettingsStorage, ARunFolderGoesOnlyToAnExistingFolderOfTheUsersOwn) {
    const struct {
        const char* what;
        Kind runtime;
        bool someoneElses;
        bool taken;
    } cases[] = {
        {"the user's runtime folder", Kind::folder, false, true},
        {"a runtime folder of another user", Kind::folder, true, false},
        {"a runtime folder that is a file", Kind::file, false, false},
        {"a link to the user's folder", Kind::linkToFolder, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        make(dir / "runtime", c.runtime);
        fs::path folder = dir / "runtime";
        // Only root may give a folder away; to anyone else "/" is another user's.
        if (c.someoneElses && ::chown(folder.c_str(), ::geteuid() + 4242, ::getegid()) != 0) folder = "/";
        const ScopedEnv temp("TMPDIR", (dir / "missing").string());
        const ScopedEnv runtime("XDG_RUNTIME_DIR", folder.string());
        const auto places = settingsRunFolderPlaces();
        for (const auto& place : places) {
            EXPECT_FALSE(place.empty());
            EXPECT_NE(place, fs::path("/"));
            EXPECT_TRUE(fs::is_directory(place)) << place;
        }
        EXPECT_EQ(!places.empty() && places.front() == folder, c.taken);
    }
}

// "/" is never a place for a run folder, whoever owns it: as root with HOME
// unset or "/" and every other place unusable, the run goes without one.
TEST(SettingsStorage, NoRunFolderIsEverMadeAtTheRoot) {
    test::ScratchDir dir;
    const ScopedEnv temp("TMPDIR", (dir / "missing").string());
    const ScopedEnv cache("XDG_CACHE_HOME", (dir / "missing").string());
    const auto expectNoRoot = [] {
        for (const auto& place : settingsRunFolderPlaces())
            EXPECT_FALSE(place.lexically_normal().relative_path().empty()) << place;
    };
    for (const char* home : {"/", "//", "/.", ""}) {
        SCOPED_TRACE(std::string("HOME=") + home);
        const ScopedEnv homeEnv("HOME", home);
        const ScopedEnv runtime("XDG_RUNTIME_DIR", "/");
        expectNoRoot();
    }
    const ScopedEnv tempRoot("TMPDIR", "/");
    expectNoRoot();
}

// A pid that no process has: a child's that has ended and been reaped.
pid_t endedPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The folders that runs make for their settings: those of ended runs go,
// with what they hold; a live run's (it holds its lock, or has not taken
// one yet and still runs) stays, as does anything else under a like name.
TEST(SettingsStorage, TheNextStartRemovesOnlyTheFoldersOfEndedRuns) {
    test::ScratchDir dir;
    const std::string self = std::to_string(::getpid());
    const std::string ended = std::to_string(endedPid());
    const auto runFolder = [&](const std::string& name, bool withLock) {
        fs::create_directories(dir / name / "user" / "Velmora");
        std::ofstream(dir / name / "user" / "Velmora" / "Velmora.conf") << "[General]\n";
        if (withLock) std::ofstream(dir / name / ".lock");
    };
    runFolder("Velmora-settings-" + self + "-aaaaaa", true);     // its run ended (nobody holds the lock)
    runFolder("Velmora-settings-" + ended + "-bbbbbb", false);   // ended before it took its lock
    runFolder("Velmora-settings-" + self + "-cccccc", false);    // not locked yet, and running
    runFolder("Velmora-settings-" + self + "-dddddd", true);     // a live run holding its lock
    const int held = ::open((dir / ("Velmora-settings-" + self + "-dddddd") / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    runFolder("Velmora-settings-" + ended + "-bbbbbb-more", false);  // not a run folder's name
    runFolder("Velmora-" + ended + "-eeeeee", false);
    fs::create_directory(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "keep");
    fs::create_directory_symlink(dir / "elsewhere", dir / ("Velmora-settings-" + ended + "-ffffff"));
    std::ofstream(dir / ("Velmora-settings-" + ended + "-gggggg")) << "a file";

    EXPECT_EQ(removeAbandonedSettingsFolders(dir.path()), 2);
    std::vector<std::string> left = {
        "Velmora-" + ended + "-eeeeee",
        "Velmora-settings-" + ended + "-bbbbbb-more",
        "Velmora-settings-" + ended + "-ffffff",
        "Velmora-settings-" + ended + "-gggggg",
        "Velmora-settings-" + self + "-cccccc",
        "Velmora-settings-" + self + "-dddddd",
        "elsewhere",
    };
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.entries(), left);
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep"));
    ::close(held);
    // Its run has ended now.
    EXPECT_EQ(removeAbandonedSettingsFolders(dir.path()), 1);
    EXPECT_FALSE(fs::exists(dir / ("Velmora-settings-" + self + "-dddddd")));
}

}  // namespace
}  // namespace velmora
