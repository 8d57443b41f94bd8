// The real window end to end on the shared clips: import by drop (one clip
// rotated, one dropped twice), thumbnails and durations, selection and
// playback, a whole-frame batch, the stabilized preview, an export through
// the save dialog, and closing while an export runs. A screenshot of the
// window is saved at each step under the build folder (shots/).
//
// The main thread must never be busy for long: a 10 ms timer runs through
// the import and the export, and the main thread's own CPU time between two
// ticks stays under 100 ms (CPU time, so a loaded machine that deschedules
// the process does not count against it).

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <time.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QSettings>
#include <QUrl>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主界面联动.h"
#include "app/主窗口.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/timeline/单时间线视图.h"
#include "ui/timeline/时间线轨道部件.h"
#include "platform/media/video_reader.h"
#include "tests/support/common/test_support.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

// Answers the next save dialog with `file`.
void answerSaveDialog(QWidget* window, const fs::path& file) {
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = window->findChild<QFileDialog*>("export-dialog")) && dialog->isVisible(); },
                        30000));
    dialog->selectFile(QString::fromStdString(file.string()));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

TEST(MainWindow, ImportPlayWholeFrameExportAndCloseWhileExporting) {
    test::ScratchDir scratch;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(scratch.path().string()));
    应用状态 app;
    auto window = std::make_unique<主窗口>(app);
    window->resize(1400, 900);
    window->show();
    shoot(*window, "01_empty.png");

    auto* library = window->内容()->素材库();
    MainThreadWatch watch;

    // Import: three clips, one rotated, one dropped twice.
    const auto box = test::dataFile("box.mp4");
    const auto rotated = test::dataFile("box_rot90.mov");
    const auto cup = test::dataFile("cup.mp4");
    drop(library, {box, rotated});
    drop(library, {cup});
    drop(library, {cup});
    EXPECT_EQ(library->提示文本(), QString("所选视频已在素材库中"));
    ASSERT_EQ(app.素材().素材列表().size(), 3u);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& m : app.素材().素材列表())
                if (m.缩略图状态 != 缩略图状态::ready || !m.时长) return false;
            return true;
        },
        120000));
    std::map<std::string, QString> durations;
    for (const auto& m : app.素材().素材列表()) {
        EXPECT_TRUE(library->卡片(m.id)->有缩略图()) << m.文件名;
        durations[m.文件名] = library->卡片(m.id)->时长标签()->text();
    }
    EXPECT_EQ(durations["box.mp4"], "00:00:15");
    EXPECT_EQ(durations["box_rot90.mov"], "00:00:15");
    EXPECT_EQ(durations["cup.mp4"], "00:00:08");
    EXPECT_LT(watch.worst, 0.1) << "main thread busy while importing";
    shoot(*window, "02_imported.png");

    // Select the rotated clip, play two seconds, step one frame, seek.
    const auto idOf = [&](const fs::path& f) {
        for (const auto& m : app.素材().素材列表())
            if (m.文件URL == f) return m.id;
        return Uuid::generate();
    };
    library->卡片(idOf(rotated))->findChild<QAbstractButton*>()->click();
    ASSERT_EQ(app.素材().当前素材ID(), idOf(rotated));
    ASSERT_TRUE(waitFor([&] { return app.播放器().总时长().has_value() && !app.播放器().正在加载(); }, 60000));
    auto* bar0 = window->内容()->预览()->控制栏();
    bar0->播放按钮()->click();
    QElapsedTimer playing;
    playing.start();
    // Two seconds of playback; on a loaded machine the first frames may come
    // late, so wait (bounded) until the playhead has moved too.
    waitFor([&] { return playing.elapsed() >= 2000 && app.播放器().当前播放头().当前时间 > 0.3; }, 30000);
    shoot(*window, "03_playing.png");
    bar0->播放按钮()->click();
    EXPECT_FALSE(app.播放器().正在播放());
    const double afterPlay = app.播放器().当前播放头().当前时间;
    EXPECT_GT(afterPlay, 0.3);
    bar0->下一帧按钮()->click();
    ASSERT_TRUE(waitFor([&] { return app.播放器().当前播放头().当前时间 > afterPlay; }, 30000));
    EXPECT_LT(app.播放器().当前播放头().当前时间 - afterPlay, 0.1);  // one frame of a 29.97 fps clip
    // Seek by dragging the timeline's playhead to 10 s and letting go.
    auto* track = window->内容()->时间线()->交互层();
    const double duration = *app.播放器().总时长();
    const auto xAt = [&](double t) { return QPointF(track->width() * t / duration, track->height() / 2.0); };
    mouse(track, QEvent::MouseButtonPress, xAt(afterPlay + 0.01));
    mouse(track, QEvent::MouseMove, xAt(5.0));
    mouse(track, QEvent::MouseMove, xAt(10.0));
    mouse(track, QEvent::MouseButtonRelease, xAt(10.0));
    ASSERT_TRUE(waitFor([&] { return std::abs(app.播放器().当前播放头().当前时间 - 10.0) < 0.05; }, 30000));
    shoot(*window, "03_playback.png");

    // Whole-frame for cup.mp4, then start with auto-export off.
    const Uuid cupId = idOf(cup);
    library->卡片(cupId)->findChild<QAbstractButton*>()->click();
    library->卡片(cupId)->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
    ASSERT_EQ(app.素材().查找素材(cupId)->稳定模式, 稳定模式::global);
    auto* bar = window->内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->自动导出开关()->isEnabled(); }, 30000));
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    EXPECT_FALSE(app.批量自动导出());
    bar->主按钮()->click();
    shoot(*window, "04_processing.png");
    ASSERT_TRUE(waitFor([&] { return app.整画面().status(cupId) == WholeFrame正式分析状态::已完成; }, 300000));
    ASSERT_TRUE(waitFor([&] { return !app.批量流水线运行中(); }, 60000));
    EXPECT_EQ(app.预览().显示模式(), 目标稳定预览模式::稳定后);
    ASSERT_TRUE(waitFor([&] { return window->导出动作()->isEnabled(); }, 30000));
    EXPECT_EQ(window->导出动作()->toolTip(), "导出当前全局稳定结果");
    shoot(*window, "05_stabilized.png");

    // Export through the save dialog to a scratch folder.
    test::ScratchDir out;
    const fs::path target = out / "cup_out.mp4";
    window->导出动作()->trigger();
    answerSaveDialog(window.get(), target);
    ASSERT_TRUE(waitFor([&] { return app.导出状态().正在导出(); }, 30000));
    shoot(*window, "06_exporting.png");
    // From here until the export ends only the export's own work runs.
    watch.worst = 0;
    watch.last = threadCpuSeconds();
    double worstWhileExporting = -1;
    QObject::connect(&app.导出状态().notifier(), &Notifier::changed, window.get(), [&](int) {
        if (!app.导出状态().正在导出() && worstWhileExporting < 0) worstWhileExporting = watch.worst;
    });
    QMessageBox* done = waitForBox("导出状态", 300000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->informativeText().startsWith("导出完成")) << done->informativeText().toStdString();
    shoot(*done, "07_export_outcome.png");
    clickButton(done, "知道了");
    EXPECT_GE(worstWhileExporting, 0);
    EXPECT_LT(worstWhileExporting, 0.1) << "main thread busy while exporting";
    ASSERT_TRUE(fs::exists(target));
    {
        VideoReader reader(target);
        int frames = 0;
        while (reader.next()) ++frames;
        EXPECT_GT(frames, 100);
    }

    // Close while a second export runs: the window asks, "Stop Task and
    // Close" stops it and closes within a bound, and no partial file stays.
    const fs::path second = out / "cup_second.mp4";
    window->导出动作()->trigger();
    answerSaveDialog(window.get(), second);
    ASSERT_TRUE(waitFor([&] { return app.导出状态().正在导出(); }, 30000));
    window->close();
    ASSERT_TRUE(window->isVisible());
    QMessageBox* ask = waitForBox("A task is still running", 10000);
    ASSERT_TRUE(ask);
    clickButton(ask, "Cancel");  // the work goes on and the window stays
    ASSERT_TRUE(waitFor([&] { return window->关闭确认框() == nullptr; }, 10000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(app.导出状态().正在导出());
    window->close();
    ask = waitForBox("A task is still running", 10000);
    ASSERT_TRUE(ask);
    shoot(*ask, "08_close_question.png");
    QElapsedTimer closing;
    closing.start();
    clickButton(ask, "Stop Task and Close");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 30000));
    EXPECT_LT(closing.elapsed(), 30000);
    EXPECT_FALSE(app.导出状态().正在导出());
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(target));  // the finished export stays
    EXPECT_TRUE(app.素材().素材列表().empty());  // the workspace was cleared
}

TEST(MainWindow, ClosingWithNothingRunningClearsAndClosesWithoutAsking) {
    应用状态 app;
    主窗口 window(app);
    window.show();
    drop(window.内容()->素材库(), {test::dataFile("cup.mp4")});
    ASSERT_EQ(app.素材().素材列表().size(), 1u);
    EXPECT_TRUE(waitFor([&] { return window.导出动作()->toolTip() == "导出当前目标稳定结果"; }, 10000));
    EXPECT_FALSE(window.导出动作()->isEnabled());
    window.退出动作()->trigger();  // Ctrl+Q takes the close path
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }, 30000));
    EXPECT_EQ(window.关闭确认框(), nullptr);
    EXPECT_TRUE(app.素材().素材列表().empty());
}

}  // namespace
}  // namespace velmora
