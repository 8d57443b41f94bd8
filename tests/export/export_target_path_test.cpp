// Where the finished file goes, checked before the work and reached through
// what the export holds: a target whose whole path the system cannot open
// is refused before a frame is read, a path just within the limit exports
// whole, and a folder renamed while the export runs still receives its
// file.

#include <gtest/gtest.h>

#include <climits>

#include "export/Stage62正式导出引擎.h"
#include "export/导出目标文件.h"
#include "export/导出错误.h"
#include "export_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class ExportTargetPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new test::ScratchDir();
        clip.frames = 12;
        test::writeSquareClip(*shared / "square.mp4", clip);
        material = Uuid::generate();
    }
    static void TearDownTestSuite() { delete shared; }

    static 导出任务 job(const fs::path& target) {
        return 导出任务(test::targetJob(*shared / "square.mp4", target,
                                        {test::squareTracking(clip, Uuid::generate(), material)}, material));
    }

    // A folder below `dir` whose absolute path is `bytes` long (in 200-byte steps and one shorter).
    static fs::path folderOfLength(const fs::path& dir, size_t bytes) {
        fs::path folder = fs::absolute(dir);
        while (folder.native().size() + 1 + 200 < bytes) folder /= std::string(200, 'f');
        folder /= std::string(bytes - folder.native().size() - 1, 'g');
        fs::create_directories(folder);
        return folder;
    }

    static inline test::ScratchDir* shared = nullptr;
    static inline test::SquareClip clip{};
    static inline Uuid material;
};

// Whole paths about the limit: those the system cannot open are refused at
// once, before any stage runs; one at the limit itself exports whole.
TEST_F(ExportTargetPath, AWholePathTheSystemCannotOpenIsRefusedBeforeAnyWork) {
    test::ScratchDir dir;
    const fs::path folder = folderOfLength(dir.path(), 3950);
    for (size_t whole : {size_t(PATH_MAX) - 2, size_t(PATH_MAX) - 1, size_t(PATH_MAX), size_t(PATH_MAX) + 1,
                         size_t(PATH_MAX) + 60}) {
        SCOPED_TRACE("a whole path of " + std::to_string(whole) + " bytes");
        const fs::path target = folder / (std::string(whole - folder.native().size() - 1 - 4, 'n') + ".mp4");
        ASSERT_EQ(target.native().size(), whole);
        EXPECT_EQ(路径长度可用(target), whole < PATH_MAX);
        EXPECT_EQ(test::exportErrorOf([&] { 检查导出目标(target, *shared / "square.mp4"); }),
                  whole < PATH_MAX ? std::nullopt : std::optional(导出错误::写文件失败));
    }

    std::vector<导出任务状态> stages;
    Stage62正式导出引擎 refused([&](const 导出进度& p) { stages.push_back(p.阶段); });
    const fs::path over = folder / (std::string(PATH_MAX - folder.native().size() - 4, 'o') + ".mp4");
    EXPECT_EQ(test::exportErrorOf([&] { refused.导出(job(over)); }), 导出错误::写文件失败);
    EXPECT_TRUE(stages.empty()) << "no stage ran";
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing was made";

    // The longest whole path the system opens: the export runs through the
    // descriptors it holds and the file is there, whole.
    Stage62正式导出引擎 engine;
    const fs::path longest = folder / (std::string(PATH_MAX - 1 - folder.native().size() - 1 - 4, 'l') + ".mp4");
    const auto error = test::exportErrorOf([&] { engine.导出(job(longest)); });
    ASSERT_FALSE(error) << 消息(*error);
    EXPECT_EQ(engine.最后输出路径(), longest);
    EXPECT_EQ(test::readFrames(longest).size(), size_t(clip.frames));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The folder renamed while the frames are written: the finished file lands
// in that very folder, under its new name, and nothing is left at the old
// path or beside the file.
TEST_F(ExportTargetPath, AFolderRenamedWhileTheExportRunsStillReceivesItsFile) {
    test::ScratchDir dir;
    const fs::path chosen = dir / "chosen", renamed = dir / "renamed";
    fs::create_directory(chosen);
    bool moved = false;
    Stage62正式导出引擎 engine([&](const 导出进度& p) {
        if (p.阶段 != 导出任务状态::渲染中 || moved) return;
        fs::rename(chosen, renamed);
        moved = true;
    });
    const auto error = test::exportErrorOf([&] { engine.导出(job(chosen / "out.mp4")); });
    ASSERT_TRUE(moved);
    ASSERT_FALSE(error) << 消息(*error);
    EXPECT_EQ(engine.最后输出路径(), renamed / "out.mp4");
    EXPECT_EQ(test::readFrames(renamed / "out.mp4").size(), size_t(clip.frames));
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(std::distance(fs::directory_iterator(renamed), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velmora
