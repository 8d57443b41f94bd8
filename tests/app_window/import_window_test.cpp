// The import dialog of the real window, at its minimum size (and at 200 %
// through ImportWindowAt200Percent): a folder of camcorder and web files
// shows every movie the import reads, whatever the case of its extension;
// names typed in the dialog that are not taken are named with why, and the
// rest are imported. Screenshots go to <build>/shots/import_*.png.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/主界面内容.h"
#include "tests/app_window/window_fixture.h"
#include "tests/support/common/test_support.h"
#include "ui/library/views/素材库视图.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

std::string shotName(const char* name) { return shotFile("import_", name); }

// The names the dialog lists in `dir` under its current filter.
std::set<std::string> listed(QFileDialog& dialog, const fs::path& dir) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    std::set<std::string> out;
    if (!model) return out;
    const QModelIndex parent = model->index(QString::fromStdString(dir.string()));
    for (int i = 0; i < model->rowCount(parent); ++i) out.insert(model->fileName(model->index(i, 0, parent)).toStdString());
    return out;
}

TEST(ImportWindow, TheDialogListsEveryMovieTheImportReadsAndNamesWhatItDidNotTake) {
    test::ShownWindow shown{QSize(1020, 680)};
    test::ScratchDir media;
    auto& app = shown.app;
    // MPEG-TS as camcorders and ffmpeg name it, QuickTime/MPEG-4 in odd cases,
    // WebM, and what is no movie the import reads.
    const fs::path ts = test::dataFile("damaged/mpeg2_block_25.ts");
    for (const char* name : {"hevc_shaky.ts", "single_cam.m2ts", "CAM_0001.MTS", "Take.M2Ts"})
        fs::copy_file(ts, media / name);
    fs::copy_file(test::dataFile("box.mp4"), media / "box.mp4");
    fs::copy_file(test::dataFile("cup.mp4"), media / "Trip.Mp4");
    fs::copy_file(test::dataFile("box_rot90.mov"), media / "ROT.MOV");
    std::ofstream(media / "notes.txt") << "not a movie";
    std::ofstream(media / "clip.webm") << "";
    fs::create_directory(media / "folder.mp4");

    shown.window.内容()->素材库()->findChild<QPushButton*>("import-materials")->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = shown.window.findChild<QFileDialog*>("import-dialog")) && dialog->isVisible(); },
                        30000));
    dialog->setDirectory(QString::fromStdString(media.path().string()));
    const std::set<std::string> movies{"hevc_shaky.ts", "single_cam.m2ts", "CAM_0001.MTS", "Take.M2Ts", "box.mp4",
                                       "Trip.Mp4",      "ROT.MOV",         "clip.webm",    "folder.mp4"};
    waitFor([&] { return listed(*dialog, media.path()) == movies; }, 30000);
    EXPECT_EQ(listed(*dialog, media.path()), movies);
    shoot(*dialog, shotName("01_dialog_lists_camcorder_files").c_str());

    // Names typed in the dialog: the movies are imported, the rest named with why.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(edit);
    edit->setText(R"("hevc_shaky.ts" "box.mp4" "single_cam.m2ts" "notes.txt")");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    QMessageBox* box = waitForBox("文件未导入", 30000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText().toStdString(), "以下文件未导入：\nnotes.txt：不是视频文件");
    std::set<std::string> imported;
    for (const auto& m : app.素材列表()) imported.insert(m.文件名);
    EXPECT_EQ(imported, (std::set<std::string>{"hevc_shaky.ts", "box.mp4", "single_cam.m2ts"}));
    ASSERT_TRUE(waitFor([&] { return app.待读取媒体信息数() == 0; }, 60000));
    for (const auto& m : app.素材列表()) EXPECT_TRUE(m.时长) << m.文件名 << " read without a length";
    shoot(*box, shotName("02_names_not_taken").c_str());
    shoot(shown.window, shotName("03_imported").c_str());
    clickButton(box, "知道了");
}

// Recordings joined end to end (one file whose times start again part-way)
// have no one time line: the import refuses them once they are read, names
// them with the reason, and keeps the rest.
TEST(ImportWindow, AJoinedRecordingIsRefusedWithItsReason) {
    test::ShownWindow shown{QSize(1020, 680)};
    test::ScratchDir media;
    auto& app = shown.app;
    const fs::path joined = media / "camcorder_joined.m2ts";
    {
        std::ifstream part(test::dataFile("damaged/mpeg2_block_25.ts"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(part)), std::istreambuf_iterator<char>());
        std::ofstream(joined, std::ios::binary) << bytes << bytes;
    }
    drop(shown.window.内容()->素材库(), {joined, test::dataFile("box.mp4")});
    QMessageBox* box = waitForBox("文件未导入", 60000);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText().toStdString(),
              "以下文件未导入：\ncamcorder_joined.m2ts：素材由多段录像拼接而成，时间中途重新开始");
    ASSERT_TRUE(waitFor([&] { return app.待读取媒体信息数() == 0; }, 60000));
    ASSERT_EQ(app.素材列表().size(), 1u);
    EXPECT_EQ(app.素材列表()[0].文件名, "box.mp4");
    EXPECT_EQ(shown.window.内容()->素材库()->卡片数(), 1);
    shoot(*box, shotName("04_joined_refused").c_str());
    shoot(shown.window, shotName("05_after_the_refusal").c_str());
    clickButton(box, "知道了");
}

}  // namespace
}  // namespace velmora
