// The batch folder: named after the local time, a free suffix when taken,
// a clear refusal that creates nothing, and its removal once a batch left
// it empty, or once a signal or a kill ended the run that made it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/batch/导出批次目录.h"
#include "platform/core/scratch_file.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/support/common/kill_while_making.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// 2026-03-05 07:08:09 in the local time zone.
日期 localMarch5() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(ExportBatchFolder, IsNamedAfterTheLocalTimeAndTakesTheNextFreeSuffix) {
    ScratchDir dir;
    const fs::path parent = dir / "导出 位置";
    fs::create_directory(parent);
    const auto when = localMarch5();
    EXPECT_EQ(导出批次目录::创建(parent, when), parent / "稳定导出_20260305_070809");
    EXPECT_EQ(导出批次目录::创建(parent, when), parent / "稳定导出_20260305_070809_2");
    std::ofstream(parent / "稳定导出_20260305_070809_3") << "a file holds the name too";
    EXPECT_EQ(导出批次目录::创建(parent, when), parent / "稳定导出_20260305_070809_4");
    EXPECT_TRUE(fs::is_directory(parent / "稳定导出_20260305_070809_4"));
}

TEST(ExportBatchFolder, AParentThatIsNoFolderFailsAndCreatesNothing) {
    ScratchDir dir;
    std::ofstream(dir / "plain") << "x";
    for (const fs::path& parent : {dir / "plain", dir / "missing", fs::path()}) {
        try {
            导出批次目录::创建(parent, 当前日期());
            ADD_FAILURE() << parent;
        } catch (const 导出批次目录异常& e) {
            EXPECT_STREQ(e.what(), "无法创建导出文件夹，请检查导出位置或文件夹权限。");
        }
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain"});
}

// Root writes into any folder whatever its permissions, but sysfs refuses
// new folders even to root; elsewhere a folder without write permission.
TEST(ExportBatchFolder, AnUnwritableParentFailsAtTheFirstAttempt) {
    ScratchDir dir;
    fs::path parent = "/sys";
    if (::geteuid() != 0) {
        parent = dir / "locked";
        fs::create_directory(parent);
        fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    }
    ASSERT_TRUE(fs::is_directory(parent));
    const 日期 now = 当前日期();
    EXPECT_THROW(导出批次目录::创建(parent, now), 导出批次目录异常);
    EXPECT_FALSE(fs::exists(parent / 导出批次目录::基础名称(now)));
    if (parent != "/sys") {
        fs::permissions(parent, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(parent));
    }
}

// Only the very folder the batch made goes, and only while it holds
// nothing: one with a file (a hidden scratch file of an export under way
// included) stays, as does another folder or a link that took its name.
TEST(ExportBatchFolder, IsRemovedOnlyWhenItIsStillTheEmptyFolderMade) {
    const struct {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& dir)> change;
        bool removed;
    } cases[] = {
        {"left empty", [](const fs::path&, const fs::path&) {}, true},
        {"holding an export", [](const fs::path& f, const fs::path&) { std::ofstream(f / "a_稳定.mp4") << "x"; },
         false},
        {"holding a scratch file",
         [](const fs::path& f, const fs::path&) { std::ofstream(f / ".a.export-0123456789abcdef.mp4") << "x"; }, false},
        {"holding an empty folder", [](const fs::path& f, const fs::path&) { fs::create_directory(f / "sub"); }, false},
        {"moved, another empty folder under its name",
         [](const fs::path& f, const fs::path& dir) {
             fs::rename(f, dir / "moved");
             fs::create_directory(f);
         },
         false},
        {"moved, a link to it under its name",
         [](const fs::path& f, const fs::path& dir) {
             fs::rename(f, dir / "moved");
             fs::create_directory_symlink(dir / "moved", f);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path folder = 导出批次目录::创建(dir.path(), localMarch5());
        const auto made = 导出批次目录::身份(folder);
        ASSERT_TRUE(made);
        c.change(folder, dir.path());
        const auto before = dir.entries();
        EXPECT_EQ(导出批次目录::移除留空目录(folder, *made), c.removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(folder)), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(dir.entries(), before);
        }
        if (fs::exists(dir / "moved")) {
            EXPECT_TRUE(fs::is_directory(dir / "moved"));
        }
    }
}

// A run that made a batch folder ended by a signal: a catchable one removes
// the folder at once, a kill leaves it to the next start, and either only
// while it is the very folder made and holds nothing (an export's scratch
// file, listed too, goes first). A folder kept for what it held, one given
// something by the user, or another folder that took its name stays.
TEST(ExportBatchFolder, ARunEndedBySignalOrKillLeavesNoEmptyFolderItMade) {
    enum class Then { nothing, scratchInside, userFile, replaced, kept };
    const struct {
        const char* what;
        int signal;
        Then then;
        bool goneAtOnce;   // before the next start
        bool goneAfter;    // after it
    } cases[] = {
        {"killed, left empty", SIGKILL, Then::nothing, false, true},
        {"killed while an export wrote into it", SIGKILL, Then::scratchInside, false, true},
        {"killed, the user put a file in it", SIGKILL, Then::userFile, false, false},
        {"killed, another folder took its name", SIGKILL, Then::replaced, false, false},
        {"killed, the folder was kept earlier", SIGKILL, Then::kept, false, false},
        {"terminated, left empty", SIGTERM, Then::nothing, true, true},
        {"terminated while an export wrote into it", SIGTERM, Then::scratchInside, true, true},
        {"terminated, the user put a file in it", SIGTERM, Then::userFile, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path journals = dir / "journals", parent = dir / "chosen";
        fs::create_directory(parent);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // The run: it starts the clean-up as the application does, makes
            // the folder, says so, and waits for its end.
            startScratchCleanup(journals);
            const fs::path folder = 导出批次目录::创建(parent, localMarch5());
            std::optional<ScratchFile> scratch;
            if (c.then == Then::scratchInside) scratch.emplace(folder / "a_稳定.mp4", "export");
            if (c.then == Then::kept) {
                const auto made = *导出批次目录::身份(folder);
                forgetMadeFolder(made.设备, made.节点);
            }
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1);
        ::close(ready[0]);
        const fs::path folder = parent / 导出批次目录::基础名称(localMarch5());
        ASSERT_TRUE(fs::is_directory(folder));
        if (c.then == Then::userFile) std::ofstream(folder / "notes.txt") << "mine";
        if (c.then == Then::replaced) {
            fs::rename(folder, dir / "moved");
            fs::create_directory(folder);
        }
        ASSERT_EQ(::kill(child, c.signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);

        EXPECT_EQ(!fs::exists(folder), c.goneAtOnce);
        removeAbandonedScratchFiles(journals);   // the next start
        EXPECT_EQ(!fs::exists(folder), c.goneAfter);
        if (c.then == Then::userFile) {
            EXPECT_TRUE(fs::exists(folder / "notes.txt"));
        }
        if (c.then == Then::replaced) {
            EXPECT_TRUE(fs::is_directory(dir / "moved")) << "the folder made, moved away, is never looked for";
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), c.goneAfter ? 0 : 1);
    }
}

// A run killed at any instant while it makes folder after folder: whatever
// the kill cut short, the next start finds every folder left listed and
// removes it, so nothing stays behind in the chosen folder. Each round kills
// the run at a later point of its making.
TEST(ExportBatchFolder, AKillAtAnyInstantOfTheMakingLeavesNoFolderTheNextStartMisses) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDir dir;
        const fs::path parent = dir / "chosen";
        fs::create_directory(parent);
        const auto left = test::leftAfterAKillWhileMaking(dir / "journals", parent, 2 + 5 * round,
                                                          [&] { 导出批次目录::创建(parent, localMarch5()); });
        ASSERT_TRUE(left) << "the run made too few folders";
        EXPECT_EQ(*left, std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace velmora
