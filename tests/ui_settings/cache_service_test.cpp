// The processing-cache service on real folders: where the root goes, what a
// measurement counts, what a clean removes and keeps (links and their
// targets, hidden entries), the refusal while tracking runs, and a clean
// that could not remove everything.

#include <gtest/gtest.h>

#include <fstream>

#include <QDir>

#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/settings/state/缓存管理服务.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

视频缩略图缓存服务& thumbnails() {
    static 视频缩略图缓存服务 service([](const fs::path&, double, double, double, const CancelToken&) -> cv::Mat { throw 1; });
    return service;
}

std::optional<缓存清理结果> clean(缓存管理服务& s, bool tracking) {
    std::optional<缓存清理结果> result;
    s.清理缓存(thumbnails(), tracking, [&](缓存清理结果 r) { result = r; });
    EXPECT_TRUE(test::pumpUntil([&] { return result.has_value(); }, 60000));
    return result;
}

TEST(CacheService, RootUnderTheIdentifierOrAFreshTemporaryFolder) {
    test::ScratchDir base;
    缓存管理服务 named(base.path(), std::string("app.velmora.Velmora"));
    EXPECT_EQ(named.根目录(), base.path() / "app.velmora.Velmora");
    EXPECT_EQ(named.缓存目录列表().size(), 7u);
    EXPECT_EQ(named.缓存目录列表().front(), named.根目录() / "素材缩略图");
    EXPECT_EQ(named.缓存目录列表().back(), named.根目录() / "分块临时");

    const fs::path temp = QDir::tempPath().toStdString();
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("."),
          std::optional<std::string>(".."), std::optional<std::string>("a/b")}) {
        缓存管理服务 a(base.path(), id), b(base.path(), id);
        EXPECT_EQ(a.根目录().parent_path(), temp) << id.value_or("(none)");
        EXPECT_TRUE(a.根目录().filename().string().starts_with("Velmora-无BundleID-"));
        EXPECT_NE(a.根目录(), b.根目录());
    }
    EXPECT_FALSE(fs::exists(named.根目录()));  // never created
}

TEST(CacheService, CountsAndRemovesOnlyVisibleFilesNeverFollowingLinks) {
    test::ScratchDir dir;
    const fs::path root = dir / "root";
    const fs::path outside = dir / "outside";
    write(outside / "big.bin", 5000);
    write(outside / "folder" / "kept.bin", 700);
    缓存管理服务 s(dir.path(), std::string("root"));
    write(root / "素材缩略图" / "a.bin", 100);
    write(root / "素材缩略图" / "nested" / "deeper" / "b.bin", 50);
    write(root / "素材缩略图" / ".hidden", 30);
    write(root / "素材缩略图" / ".hidden-dir" / "c.bin", 40);
    fs::create_symlink(outside / "big.bin", root / "素材缩略图" / "link-to-big");
    fs::create_symlink(outside / "folder", root / "素材缩略图" / "nested" / "link-to-folder");
    write(root / "分块临时" / "d.bin", 8);

    s.刷新使用量();
    EXPECT_EQ(s.使用字节数(), 158);

    const auto result = clean(s, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 缓存清理结果::已清理(158, 0));
    EXPECT_EQ(s.使用字节数(), 0);
    EXPECT_EQ(s.状态文本(), std::optional<std::string>("缓存已清理。"));
    EXPECT_FALSE(fs::exists(root / "素材缩略图" / "a.bin"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "素材缩略图" / "nested")));
    EXPECT_TRUE(fs::exists(root / "素材缩略图" / ".hidden"));
    EXPECT_TRUE(fs::exists(root / "素材缩略图" / ".hidden-dir" / "c.bin"));
    EXPECT_TRUE(fs::is_symlink(root / "素材缩略图" / "link-to-big"));
    EXPECT_TRUE(fs::is_directory(root / "分块临时"));  // the folder itself stays
    EXPECT_EQ(fs::file_size(outside / "big.bin"), 5000u);
    EXPECT_EQ(fs::file_size(outside / "folder" / "kept.bin"), 700u);
}

// A linked root or cache folder is neither measured nor followed, so what
// it leads to stays: the clean says that part of the cache could not be
// cleaned (a linked root, why), and the folder behind the link keeps every file.
TEST(CacheService, ALinkedRootOrFolderIsLeftAloneAndTheCleanSaysSo) {
    const struct {
        const char* what;
        const char* linked;  // under the base folder
        int64_t before;      // the folders that are not links
    } cases[] = {{"the root", "root", 0}, {"one cache folder", "root/预览临时", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        write(dir / "real" / "素材缩略图" / "a.bin", 100);
        write(dir / "real" / "预览临时" / "b.bin", 50);
        write(dir / "root" / "分块临时" / "c.bin", 8);
        if (std::string(c.linked) == "root") fs::remove_all(dir / "root");
        fs::create_directory_symlink(std::string(c.linked) == "root" ? dir / "real" : dir / "real" / "预览临时",
                                     dir / c.linked);
        缓存管理服务 s(dir.path(), std::string("root"));
        s.刷新使用量();
        EXPECT_EQ(s.使用字节数(), c.before);
        const auto result = clean(s, false);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->结果, 缓存清理结果::种类::部分清理);
        EXPECT_EQ(result->清理前字节数, c.before);
        EXPECT_EQ(result->清理后字节数, 0);
        EXPECT_EQ(s.状态文本(), std::optional<std::string>(std::string(c.linked) == "root"
                                                               ? "缓存位置是一个链接，其中的内容未清理。"
                                                               : "部分缓存无法删除，已清理其余内容。"));
        EXPECT_TRUE(fs::is_symlink(dir / c.linked));
        EXPECT_TRUE(fs::exists(dir / "real" / "素材缩略图" / "a.bin"));
        EXPECT_TRUE(fs::exists(dir / "real" / "预览临时" / "b.bin"));
        EXPECT_FALSE(fs::exists(dir / "root" / "分块临时" / "c.bin"));
    }
}

// A folder outside the cache bind-mounted into it (the same file system, so
// the device number alone does not tell): the clean never enters it, counts
// it as not removed (a root mounted so, every folder), the outside folder
// keeps every file and folder, and its files never count as the cache's.
// The mount lives in a child process of its own and ends with it.
TEST(CacheService, ACleanNeverEntersAFolderMountedInTheCache) {
    const struct {
        const char* what;
        const char* mountPoint;  // under the root ("" for the root itself)
        const char* held;        // where the cache folder's entries lie in the mounted folder
        int failed;              // folders or entries the clean refused
        int64_t counted;         // what a clean would remove
    } cases[] = {{"inside a cache folder", "跟踪临时/mounted", "", 1, 10},
                 {"as a cache folder", "跟踪临时", "", 1, 0},
                 {"as the root", "", "跟踪临时/", 7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const fs::path outside = dir / "outside";
        const fs::path held = outside / c.held;
        write(held / "keep.bin", 10);
        write(held / "sub" / "deep.bin", 10);
        write(dir / "root" / "跟踪临时" / "gone.bin", 10);
        const fs::path mountPoint = *c.mountPoint ? dir / "root" / c.mountPoint : dir / "root";
        fs::create_directories(mountPoint);
        缓存管理服务 s(dir.path(), std::string("root"));
        const auto run = test::runWithBindMount(outside, mountPoint, [&] {
            s.刷新使用量();
            // What the clean refused, and 100 more when the count was not what it removes.
            int failed = s.使用字节数() == c.counted ? 0 : 100;
            for (const auto& folder : s.缓存目录列表()) failed += s.清空目录内容(folder);
            return failed;
        });
        if (!run.mounted) GTEST_SKIP() << "no bind mount here: " << run.reason;
        EXPECT_EQ(run.result, c.failed) << "entries the clean could not remove (100 more: a count of outside files)";
        EXPECT_EQ(fs::file_size(held / "keep.bin"), 10u);
        EXPECT_EQ(fs::file_size(held / "sub" / "deep.bin"), 10u);
        EXPECT_TRUE(fs::is_directory(mountPoint));
        // Beside the mount point the clean goes on.
        if (std::string(c.mountPoint) == "跟踪临时/mounted") {
            EXPECT_FALSE(fs::exists(dir / "root" / "跟踪临时" / "gone.bin"));
        }
    }
}

// How the root stands to its folder decides the clean, from facts given
// here (no mount needed): on its own mount, or a whole file system mounted
// there (a tmpfs chosen for the cache), it is counted and cleaned like any
// root; a folder of elsewhere mounted there counts nothing, keeps every
// file, and the clean says why.
TEST(CacheService, ARootMountedThereIsCleanedOnlyWhenItIsAWholeFileSystem) {
    using M = 缓存管理服务::根挂载;
    const struct {
        const char* what;
        M mount;
        bool cleaned;
    } cases[] = {
        {"on its folder's mount", M::同一挂载, true},
        {"a whole file system (a tmpfs)", M::文件系统根, true},
        {"a folder of elsewhere", M::挂载的文件夹, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        for (const auto& name : 缓存管理服务::缓存目录名称()) write(dir / "root" / name / "a.bin", 10);
        write(dir / "root" / "跟踪临时" / "deep" / ".hidden-inside", 5);   // goes with its folder
        write(dir / "root" / "跟踪临时" / ".hidden", 7);                    // stays
        const M mount = c.mount;
        缓存管理服务 s(dir.path(), std::string("root"), 缓存管理服务::移除,
                       [mount](const FolderDescriptor&, const FolderDescriptor&) { return mount; });
        s.刷新使用量();
        EXPECT_EQ(s.使用字节数(), c.cleaned ? 75 : 0) << "what a clean would remove";
        const auto result = clean(s, false);
        ASSERT_TRUE(result);
        const 缓存清理结果 refused{缓存清理结果::种类::部分清理, 0, 0};
        EXPECT_EQ(*result, c.cleaned ? 缓存清理结果::已清理(75, 0) : refused);
        EXPECT_EQ(s.状态文本(), std::optional<std::string>(c.cleaned ? "缓存已清理。"
                                                                    : "缓存位置是挂载到此处的其他文件夹，其中的内容未清理。"));
        EXPECT_EQ(fs::exists(dir / "root" / "素材缩略图" / "a.bin"), !c.cleaned);
        EXPECT_TRUE(fs::exists(dir / "root" / "跟踪临时" / ".hidden"));
    }
}

// A real tmpfs as the cache root, and the real mount facts: it is counted
// and cleaned inside (it once stayed whole, "部分清理" with all seven
// folders refused), the mount point itself stays.
TEST(CacheService, ATmpfsChosenAsTheRootIsCleanedInside) {
    test::ScratchDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root);
    缓存管理服务 s(dir.path(), std::string("root"));
    const auto run = test::runWithTmpfsMount(root, [&] {
        for (const auto& name : 缓存管理服务::缓存目录名称()) write(root / name / "a.bin", 10);
        if (缓存管理服务::判定根挂载(FolderDescriptor::resolve(dir.path()), FolderDescriptor::open(root)) !=
            缓存管理服务::根挂载::文件系统根)
            return 1;
        s.刷新使用量();
        if (s.使用字节数() != 70) return 2;
        int failed = 0;
        for (const auto& folder : s.缓存目录列表()) failed += s.清空目录内容(folder);
        if (failed != 0) return 3;
        s.刷新使用量();
        if (s.使用字节数() != 0 || fs::exists(root / "素材缩略图" / "a.bin")) return 4;
        return 0;
    });
    ASSERT_TRUE(run.mounted) << run.reason;
    EXPECT_EQ(run.result, 0) << "1: not told a whole file system, 2: miscounted, 3: refused, 4: not emptied";
    EXPECT_TRUE(fs::is_directory(root));
}

TEST(CacheService, RefusedWhileTrackingAndMissingFoldersCleanToZero) {
    test::ScratchDir dir;
    缓存管理服务 s(dir.path(), std::string("root"));
    write(dir / "root" / "跟踪临时" / "a.bin", 10);
    EXPECT_EQ(*clean(s, true), 缓存清理结果::跟踪进行中());
    EXPECT_EQ(s.状态文本(), std::optional<std::string>("请在跟踪完成或取消后清理处理缓存。"));
    EXPECT_EQ(s.使用字节数(), 0);  // not measured
    EXPECT_TRUE(fs::exists(dir / "root" / "跟踪临时" / "a.bin"));

    缓存管理服务 empty(dir.path(), std::string("missing"));
    EXPECT_EQ(*clean(empty, false), 缓存清理结果::已清理(0, 0));
    EXPECT_EQ(empty.状态文本(), std::optional<std::string>("缓存已清理。"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(CacheService, ACleanThatCouldNotRemoveEverythingSaysSo) {
    test::ScratchDir dir;
    缓存管理服务 s(dir.path(), std::string("root"), [](const FolderDescriptor& folder, const std::string& name) {
        return name == "stuck.bin" ? false : 缓存管理服务::移除(folder, name);
    });
    write(dir / "root" / "解码临时" / "stuck.bin", 20);
    write(dir / "root" / "解码临时" / "gone.bin", 5);
    const auto result = clean(s, false);
    EXPECT_EQ(result->结果, 缓存清理结果::种类::部分清理);
    EXPECT_EQ(result->清理前字节数, 25);
    EXPECT_EQ(result->清理后字节数, 20);
    EXPECT_EQ(s.状态文本(), std::optional<std::string>("部分缓存无法删除，已清理其余内容。"));
}

// Another process swaps what the clean works on for a link to a folder of
// its own while the clean runs (made certain here by doing it just before
// the removal of that entry, or of the first one). The clean goes on in the folder it opened, never follows the
// link, leaves the other folder whole, and says when it refused something.
TEST(CacheService, AFolderSwappedForALinkDuringTheCleanIsNeverFollowed) {
    struct Case {
        const char* what;
        const char* swapped;   // under the cache folder "跟踪临时"
        bool refused;          // the clean says it could not remove everything
        std::vector<std::string> leftInMoved;
    };
    const Case cases[] = {
        {"the cache folder itself", "", false, {}},
        {"a subfolder in it", "sub", true, {"c.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const fs::path cache = dir / "root" / "跟踪临时";
        const fs::path swapped = c.swapped[0] ? cache / c.swapped : cache;
        const fs::path outside = dir / "outside";
        const fs::path moved = dir / "moved";
        // The other folder holds the same names as the cache folder.
        for (const fs::path& base : {cache, outside}) {
            write(base / "a.bin", 10);
            write(base / "b.bin", 10);
            write(base / "sub" / "c.bin", 10);
        }
        bool done = false;
        缓存管理服务 s(dir.path(), std::string("root"), [&](const FolderDescriptor& folder, const std::string& name) {
            if (!done && (!c.swapped[0] || name == c.swapped)) {
                done = true;
                fs::rename(swapped, moved);
                fs::create_directory_symlink(c.swapped[0] ? outside / c.swapped : outside, swapped);
            }
            return 缓存管理服务::移除(folder, name);
        });
        const auto result = clean(s, false);
        ASSERT_TRUE(result);
        EXPECT_TRUE(done);
        EXPECT_EQ(result->结果, c.refused ? 缓存清理结果::种类::部分清理 : 缓存清理结果::种类::已清理);
        EXPECT_EQ(result->清理前字节数, 30);
        EXPECT_EQ(s.状态文本(), std::optional<std::string>(c.refused ? "部分缓存无法删除，已清理其余内容。" : "缓存已清理。"));
        for (const char* name : {"a.bin", "b.bin", "sub/c.bin"}) {
            std::error_code ec;
            EXPECT_EQ(fs::file_size(outside / name, ec), 10u) << name;
        }
        EXPECT_TRUE(fs::is_symlink(swapped)) << "the link stays";
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(moved))
            if (e.is_regular_file()) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, c.leftInMoved);
    }
}

TEST(CacheService, SizeText) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1499, "1 KB"}, {999'499, "999 KB"}, {1'250'000, "1.3 MB"}, {4'600'000'000, "4.6 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(缓存管理服务::字节数文本(bytes), text) << bytes;
}

}  // namespace
}  // namespace velmora
