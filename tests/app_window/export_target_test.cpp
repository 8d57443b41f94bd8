// Where a single export writes: the chosen file, unless something is there
// the user did not agree to replace.

#include <gtest/gtest.h>

#include <set>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "export/导出产品设置状态.h"
#include "tests/app_window/window_fixture.h"
#include "tests/support/common/test_support.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "window_support.h"

namespace velmora {
namespace {

TEST(SingleExportTarget, ReplacesOnlyWithConsentAndOtherwiseTakesTheNextFreeName) {
    struct Case {
        std::set<std::string> existing;
        bool agreed;
        const char* written;
    } cases[] = {
        {{}, false, "/m/out.mp4"},
        {{"/m/out.mp4"}, true, "/m/out.mp4"},  // the dialog asked and the user agreed
        {{"/m/out.mp4"}, false, "/m/out_2.mp4"},  // appeared after the dialog closed
        {{"/m/out.mp4", "/m/out_2.mp4", "/m/out_3.mp4"}, false, "/m/out_4.mp4"},
        {{"/m/out.mp4"}, false, "/m/out_2.mp4"},
    };
    for (const auto& c : cases) {
        const auto exists = [&](const std::filesystem::path& p) { return c.existing.count(p.string()) > 0; };
        EXPECT_EQ(单素材导出目标路径("/m/out.mp4", c.agreed, exists), c.written);
    }
    EXPECT_EQ(单素材导出目标路径("/m/trip.final_稳定.mov", false,
                                 [](const std::filesystem::path& p) { return p == "/m/trip.final_稳定.mov"; }),
              "/m/trip.final_稳定_2.mov");

    const auto none = [](const std::filesystem::path&) { return false; };
    // A name longer than the file system takes, chosen or numbered, gives
    // up the end of its stem and keeps its number and extension.
    const std::string full = std::string(251, 'a') + ".mov";   // 255 bytes
    EXPECT_EQ(单素材导出目标路径("/m/" + full, false, [&](const std::filesystem::path& p) { return p == "/m/" + full; }),
              "/m/" + std::string(249, 'a') + "_2.mov");
    EXPECT_EQ(单素材导出目标路径("/m/" + std::string(300, 'b') + ".mp4", false, none),
              "/m/" + std::string(251, 'b') + ".mp4");

    // A name a queued batch job will write is taken, consent or not: the
    // dialog knew nothing of it.
    for (bool agreed : {false, true}) {
        EXPECT_EQ(单素材导出目标路径("/m/out.mp4", agreed, none, {"/m/out.mp4", "/m/out_2.mp4"}), "/m/out_3.mp4");
        EXPECT_EQ(单素材导出目标路径("/m/out.mp4", agreed, none, {"/m/other.mp4"}), "/m/out.mp4");
    }
}

// A name typed in the save dialog becomes a file of the chosen container,
// whatever extension was typed.
TEST(SingleExportTarget, TheTypedNameTakesTheChosenContainersExtension) {
    const struct {
        const char* typed;
        导出容器 container;
        const char* named;
    } cases[] = {
        {"/m/out.mp4", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.MP4", 导出容器::MP4, "/m/out.MP4"},
        {"/m/out.mov", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.MOV", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.m4v", 导出容器::MP4, "/m/out.mp4"},
        {"/m/out.mp4", 导出容器::MOV, "/m/out.mov"},
        {"/m/out.Mov", 导出容器::MOV, "/m/out.Mov"},
        {"/m/trip.final", 导出容器::MP4, "/m/trip.final.mp4"},
        {"/m/clip.mkv", 导出容器::MOV, "/m/clip.mkv.mov"},
        {"/m/out", 导出容器::MOV, "/m/out.mov"},
    };
    for (const auto& c : cases) EXPECT_EQ(单素材导出跟随容器(c.typed, c.container), c.named) << c.typed;
}

// In the real window at its minimum size: a whole-frame result of cup.mp4
// exported while the format is MP4, with "cup_out.mov" typed in the save
// dialog, is written as the MP4 the dialog's one file type promised,
// cup_out.mp4, and the export says it is done.
TEST(SingleExportTarget, AMovNameTypedWhileTheFormatIsMp4IsWrittenAsTheMp4TheDialogOffers) {
    using namespace window_test;
    namespace fs = std::filesystem;
    test::ShownWindow shown{QSize(1020, 680)};
    auto& app = shown.app;
    auto& window = shown.window;
    ASSERT_EQ(app.导出产品设置().当前().容器, 导出容器::MP4);
    const auto ids = app.导入素材({test::dataFile("cup.mp4")});
    ASSERT_EQ(ids.size(), 1u);
    auto* card = window.内容()->素材库()->卡片(ids[0]);
    card->findChild<QAbstractButton*>()->click();
    card->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
    auto* bar = window.内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->自动导出开关()->isEnabled(); }, 60000));
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    bar->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return app.整画面().status(ids[0]) == WholeFrame正式分析状态::已完成; }, 300000));
    ASSERT_TRUE(waitFor([&] { return !app.批量流水线运行中() && window.导出动作()->isEnabled(); }, 60000));

    test::ScratchDir out;
    window.导出动作()->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = window.findChild<QFileDialog*>("export-dialog")) && dialog->isVisible(); },
                        30000));
    dialog->setDirectory(QString::fromStdString(out.path().string()));
    dialog->selectFile(QStringLiteral("cup_out.mov"));
    shoot(*dialog, shotFile("export_", "01_mov_typed_for_mp4").c_str());
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    QMessageBox* done = waitForBox("导出状态", 300000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->informativeText().startsWith("导出完成")) << done->informativeText().toStdString();
    shoot(*done, shotFile("export_", "02_outcome").c_str());
    clickButton(done, "知道了");
    EXPECT_EQ(out.entries(), std::vector<std::string>{"cup_out.mp4"});
}

}  // namespace
}  // namespace velmora
