// Removing a tree through folder descriptors: it never leaves the tree it
// was asked to remove, neither through a link nor through a folder mounted
// inside it.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/folder_descriptor.h"
#include "tests/support/common/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::vector<std::string> filesUnder(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A folder outside the tree is bind-mounted onto a folder inside it (the
// same file system, so the device number is the same on both sides): the
// removal takes everything else and leaves the mount point, reports that
// it left something, and the outside folder keeps every file and folder.
TEST(RemoveTree, NeverEntersAFolderMountedInsideTheTree) {
    const struct {
        const char* what;
        const char* mountPoint;  // under "tree"
    } cases[] = {{"directly in the tree", "mounted"}, {"deeper down", "a/b/mounted"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const fs::path tree = dir / "tree";
        const fs::path outside = dir / "outside";
        write(outside / "keep.bin", "outside");
        write(outside / "sub" / "deep.bin", "outside too");
        write(tree / "gone.bin", "cache");
        write(tree / "a" / "gone.bin", "cache");
        fs::create_directories(tree / c.mountPoint);

        const auto run = test::runWithBindMount(outside, tree / c.mountPoint, [&] {
            const FolderDescriptor parent = FolderDescriptor::open(dir.path());
            return removeTreeAt(parent, "tree") ? 1 : 0;
        });
        if (!run.mounted) GTEST_SKIP() << "no bind mount here: " << run.reason;
        EXPECT_EQ(run.result, 0) << "the removal says it removed everything";
        EXPECT_EQ(filesUnder(outside), (std::vector<std::string>{"keep.bin", "sub", "sub/deep.bin"}));
        // What is left of the tree is the way down to the mount point.
        EXPECT_FALSE(fs::exists(tree / "gone.bin"));
        EXPECT_FALSE(fs::exists(tree / "a" / "gone.bin"));
        EXPECT_TRUE(fs::is_directory(tree / c.mountPoint));
    }
}

// Links are removed, never followed; everything else of the tree goes.
TEST(RemoveTree, RemovesLinksWithoutFollowingThem) {
    test::ScratchDir dir;
    write(dir / "outside" / "keep.bin", "outside");
    write(dir / "tree" / "sub" / "gone.bin", "cache");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "sub" / "folder-link");
    fs::create_symlink(dir / "outside" / "keep.bin", dir / "tree" / "file-link");
    EXPECT_TRUE(removeTreeAt(FolderDescriptor::open(dir.path()), "tree"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"outside"});
    EXPECT_EQ(filesUnder(dir / "outside"), std::vector<std::string>{"keep.bin"});
}

}  // namespace
}  // namespace velmora
