// Where the settings live: which odd items under the settings files' names
// send a scope's settings aside for a run (only what the run would open, or
// write, and cannot use), starts and write-backs that never wait on or
// follow a file swapped for a FIFO, the system scope's files merged as Qt
// reads them, and the clean-up of the folders that killed runs left in the
// temporary folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>
#include <fstream>
#include <optional>
#include <string>

#include "platform/settings_storage.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"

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
// read and written) and "Velmora.conf" (the organization's, only read). A folder where a file is only read is passed over, as Qt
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
        // Qt's lock lies beside the run's own copy: the user's never matters.
        {"Velmora/Velmora.conf.lock", Kind::folder, false, false},
        {"Velmora/Velmora.conf.lock", Kind::fifo, false, false},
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

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `start` in `count` forked processes, each as a start of its own
// (this run's environment and one guardSettingsStorage()), and waits for
// them all within the stretched bound. Returns how many were still running
// then (those are killed) and how many failed.
struct Starts {
    int blocked = 0;
    int failed = 0;
};
Starts runStarts(int count, const std::function<bool()>& start, int boundMs) {
    std::vector<pid_t> running;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(start() ? 0 : 1);
        running.push_back(child);
    }
    Starts starts;
    const auto reap = [&] {
        std::erase_if(running, [&](pid_t pid) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) return false;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++starts.failed;
            return true;
        });
        return running.empty();
    };
    test::pumpUntil(reap, boundMs);
    starts.blocked = int(running.size());
    for (pid_t pid : running) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return starts;
}

// One start: the guard, then what the application does with its settings
// (read a value, change one, which goes back to the user's file).
bool oneStart(const std::string& value) {
    QCoreApplication::setOrganizationName("Velmora");
    QCoreApplication::setApplicationName("Velmora");
    guardSettingsStorage();
    {
        QSettings settings;
        (void)settings.value("kept").toString();
        settings.setValue("run", QString::fromStdString(value));
        settings.sync();
    }
    writeSettingsBack();
    return true;
}

// The settings file swapped, again and again, with a FIFO while the
// application starts: no start waits on the FIFO (11 of 25 once stayed in
// fifo_open), none opens or follows it when it writes back, and each of the
// two names holds the FIFO or a whole settings file afterwards, nothing
// else. (A write-back whose rename meets the FIFO swapped in a moment after
// it looked replaces it: a rename never opens what it replaces.)
TEST(SettingsStorage, AStartNeverWaitsOnASettingsFileSwappedForAFifo) {
    test::ScratchDir dir;
    const fs::path config = dir / "config", own = config / "Velmora";
    fs::create_directories(own);
    std::ofstream(own / "Velmora.conf") << "[General]\nkept=yes\n";
    ASSERT_EQ(::mkfifo((own / "alt").c_str(), 0600), 0);
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
    fs::create_directory(dir / "tmp");
    const ScopedEnv temp("TMPDIR", (dir / "tmp").string());

    // The swapper: the file and the FIFO trade names without pause.
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        const int folder = ::open(own.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (;;) ::renameat2(folder, "Velmora.conf", folder, "alt", RENAME_EXCHANGE);
    }
    const Starts starts = runStarts(25, [] { return oneStart("swapped"); }, 30000);
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(starts.blocked, 0) << "starts still waiting on the FIFO";
    EXPECT_EQ(starts.failed, 0);

    // One of the two names holds the FIFO, the other a settings file that
    // is whole: the one the test wrote, or one a start wrote back.
    int fifos = 0;
    for (const char* name : {"Velmora.conf", "alt"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((own / name).c_str(), &st), 0) << name;
        if (S_ISFIFO(st.st_mode)) {
            ++fifos;
            continue;
        }
        ASSERT_TRUE(S_ISREG(st.st_mode)) << name;
        const std::string text = readText(own / name);
        EXPECT_NE(text.find("kept=yes"), std::string::npos) << text;
    }
    EXPECT_LE(fifos, 1);
    for (const auto& e : fs::directory_iterator(own))
        EXPECT_TRUE(e.path().filename() == "Velmora.conf" || e.path().filename() == "alt") << e.path();
    // The starts were cut off without their end: later starts remove their folders.
    removeAbandonedSettingsFolders(dir / "tmp");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A change goes back to the user's own file, and only as that file allows:
// a regular file is replaced whole, a link to one is written through (the
// link stays), and a FIFO, a folder or a device that took the name after
// the start (or a link to a FIFO) is neither opened nor replaced, and the
// change stays with the run. (Only items inside the test's own folder: an
// old write-back followed a link onto what it led to and replaced that.)
TEST(SettingsStorage, AChangeGoesBackToTheUsersFileWithoutOpeningWhatTookItsName) {
    enum class Then { nothing, fifo, folder, linkToFifo, link };
    const struct {
        const char* what;
        Then then;
        bool written;
    } cases[] = {
        {"a regular file", Then::nothing, true},
        {"a link to a regular file", Then::link, true},
        {"a FIFO swapped in after the start", Then::fifo, false},
        {"a folder swapped in after the start", Then::folder, false},
        {"a link to a FIFO swapped in after the start", Then::linkToFifo, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const fs::path config = dir / "config", own = config / "Velmora", file = own / "Velmora.conf";
        fs::create_directories(own);
        if (c.then == Then::link) {
            std::ofstream(dir / "kept.conf") << "[General]\nkept=yes\n";
            fs::create_symlink(dir / "kept.conf", file);
        } else {
            std::ofstream(file) << "[General]\nkept=yes\n";
        }
        const ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
        fs::create_directory(dir / "tmp");
        const ScopedEnv temp("TMPDIR", (dir / "tmp").string());
        const Then then = c.then;
        const Starts starts = runStarts(
            1,
            [&] {
                QCoreApplication::setOrganizationName("Velmora");
                QCoreApplication::setApplicationName("Velmora");
                if (guardSettingsStorage().userScopeMoved) return false;
                QSettings settings;
                if (settings.value("kept").toString() != "yes") return false;
                if (then == Then::fifo || then == Then::folder || then == Then::linkToFifo) fs::remove(file);
                if (then == Then::fifo) ::mkfifo(file.c_str(), 0600);
                if (then == Then::folder) fs::create_directory(file);
                if (then == Then::linkToFifo) {
                    ::mkfifo((dir / "fifo").c_str(), 0600);
                    fs::create_symlink(dir / "fifo", file);
                }
                settings.setValue("run", "changed");
                settings.sync();
                return writeSettingsBack() == (then == Then::link || then == Then::nothing);
            },
            30000);
        EXPECT_EQ(starts.blocked, 0);
        EXPECT_EQ(starts.failed, 0);
        const fs::path written = c.then == Then::link ? dir / "kept.conf" : file;
        if (c.written) {
            EXPECT_NE(readText(written).find("run=changed"), std::string::npos);
            EXPECT_NE(readText(written).find("kept=yes"), std::string::npos);
            EXPECT_EQ(fs::is_symlink(file), c.then == Then::link);
        }
        if (c.then == Then::fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file)));
        }
        if (c.then == Then::folder) {
            EXPECT_TRUE(fs::is_empty(file));
        }
        if (c.then == Then::linkToFifo) {
            EXPECT_EQ(fs::read_symlink(file), dir / "fifo");
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
        }
    }
}

// The system scope's files (XDG_CONFIG_DIRS) read as Qt reads them, each
// through one descriptor: an earlier folder's value before a later one's,
// the application's file before the organization's; one of them swapped
// for a FIFO again and again never holds a start (the scope then reads
// nothing that run).
TEST(SettingsStorage, TheSystemScopeIsReadAsQtReadsItAndNeverWaitsOnAFifo) {
    test::ScratchDir dir;
    const fs::path first = dir / "first", second = dir / "second";
    fs::create_directories(first / "Velmora");
    fs::create_directories(second / "Velmora");
    std::ofstream(first / "Velmora" / "Velmora.conf") << "[General]\na=first\n";
    std::ofstream(second / "Velmora" / "Velmora.conf") << "[General]\na=second\nb=second\n";
    std::ofstream(first / "Velmora.conf") << "[General]\nc=organization\nb=organization\n";
    const ScopedEnv configHome("XDG_CONFIG_HOME", (dir / "config").string());
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", first.string() + ":" + second.string());
    fs::create_directory(dir / "tmp");
    const ScopedEnv temp("TMPDIR", (dir / "tmp").string());
    const auto read = [] {
        QCoreApplication::setOrganizationName("Velmora");
        QCoreApplication::setApplicationName("Velmora");
        const bool moved = guardSettingsStorage().systemScopeMoved;
        QSettings settings;
        const std::string got = settings.value("a").toString().toStdString() + "," +
                                settings.value("b").toString().toStdString() + "," +
                                settings.value("c").toString().toStdString();
        return moved ? got == ",," : got == "first,second,organization";
    };
    Starts starts = runStarts(1, read, 30000);
    EXPECT_EQ(starts.blocked, 0);
    EXPECT_EQ(starts.failed, 0) << "the values as Qt gives them";

    ASSERT_EQ(::mkfifo((second / "Velmora" / "alt").c_str(), 0600), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        const int folder = ::open((second / "Velmora").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (;;) ::renameat2(folder, "Velmora.conf", folder, "alt", RENAME_EXCHANGE);
    }
    starts = runStarts(25, read, 30000);
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(starts.blocked, 0) << "starts still waiting on the FIFO";
    EXPECT_EQ(starts.failed, 0) << "all of the system's settings, or none";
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
