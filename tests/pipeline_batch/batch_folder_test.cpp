// The batch folder: named after the local time, a free suffix when taken,
// and a clear refusal that creates nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <unistd.h>

#include "pipeline/batch/导出批次目录.h"
#include "tests/platform_media/media_test_support.h"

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

}  // namespace
}  // namespace velmora
