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

#include "tests/support/qt_main/key_road.h"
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
#include <QTranslator>
#include <QUrl>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主界面联动.h"
#include "app/主窗口.h"
#include "app/应用快捷键命令.h"
#include "app/界面翻译.h"
#include "export/导出状态模型.h"
#include "platform/media/video_reader.h"
#include "tests/support/common/test_support.h"
#include "tracking/session/跟踪会话.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/settings/views/第三方开源声明视图.h"
#include "ui/timeline/单时间线视图.h"
#include "ui/timeline/时间线轨道部件.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "window_fixture.h"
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
    // Qt's own texts in the interface's language, as the application installs
    // them: its dialogs speak Chinese while the close question keeps its texts.
    std::unique_ptr<QTranslator> qtTexts(安装Qt界面翻译(*qApp));
    ASSERT_TRUE(qtTexts) << "Qt's translations are not installed (qt6-translations-l10n)";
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
    // That the export was stopped, not waited for, shows in its missing file
    // below; the wait is only a bound for a stop that never ends.
    clickButton(ask, "Stop Task and Close");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 120000));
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
    window.退出动作()->trigger();  // nothing to ask: cleared and closed
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }, 30000));
    EXPECT_EQ(window.关闭确认框(), nullptr);
    EXPECT_TRUE(app.素材().素材列表().empty());
}

// Play at the end of a clip plays it again from the beginning.
TEST(MainWindow, PlayAtTheEndStartsAgainFromTheBeginning) {
    test::ShownWindow shown;
    auto& app = shown.app;
    auto& window = shown.window;
    drop(window.内容()->素材库(), {test::dataFile("cup.mp4")});
    ASSERT_TRUE(waitFor([&] { return app.播放器().总时长().has_value() && !app.播放器().正在加载(); }, 60000));
    auto* bar = window.内容()->预览()->控制栏();
    const double end = *app.播放器().总时长();
    app.播放器().定位到时间(true, end - 0.3);
    ASSERT_TRUE(waitFor([&] { return app.播放器().当前播放头().当前时间 > end - 0.5; }, 30000));
    bar->播放按钮()->click();
    ASSERT_TRUE(waitFor([&] { return !app.播放器().正在播放(); }, 30000)) << "playback never ended";
    EXPECT_GT(app.播放器().当前播放头().当前时间, end - 0.1);

    bar->播放按钮()->click();
    ASSERT_TRUE(waitFor(
        [&] {
            const double t = app.播放器().当前播放头().当前时间;
            return app.播放器().正在播放() && t > 0.2 && t < end - 1.0;
        },
        30000))
        << "play at the end did not start again from the beginning";
    bar->播放按钮()->click();
    EXPECT_FALSE(app.播放器().正在播放());
}

// Megamind.avi opens on black: its card shows the middle frame, which the
// card can only ask for once the probe has told the duration.
TEST(MainWindow, MegamindCardShowsItsMiddleFrameNotTheBlackFirstOne) {
    test::ShownWindow shown;
    drop(shown.window.内容()->素材库(), {test::dataFile("Megamind.avi")});
    const Uuid id = shown.app.素材().素材列表().at(0).id;
    auto* card = shown.window.内容()->素材库()->卡片(id);
    const auto brightness = [&] {
        const QImage& t = card->缩略图();
        if (t.isNull()) return 0.0;
        double sum = 0;
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) sum += qGray(t.pixel(x, y));
        return sum / (t.width() * t.height());
    };
    EXPECT_TRUE(waitFor([&] { return shown.app.素材().查找素材(id)->时长 && brightness() > 20; }, 60000))
        << "the card's picture stays dark: " << brightness();
}

// Runs the application's event loop, as the program does, until the
// application ends; false when it still runs after `ms`.
bool applicationEndsWithin(int ms) {
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(ms);
    return QApplication::exec() == 0 && !timedOut;
}

// The notices window open beside the main window: Ctrl+Q pressed in it,
// "Quit Velmora" chosen, or the main window closed, ends the application
// with both windows closed, as nothing runs.
TEST(Quitting, EveryWayOutEndsTheApplicationWithTheNoticesWindowOpen) {
    const struct {
        const char* way;
        std::function<void(主窗口&)> act;
    } ways[] = {
        {"Ctrl+Q in the notices window",
         [](主窗口& w) {
             ASSERT_TRUE(test::pressKey(w.菜单命令().声明窗口(), Qt::Key_Q, Qt::ControlModifier, "q"));
         }},
        {"Quit Velmora", [](主窗口& w) { w.退出动作()->trigger(); }},
        {"the main window's close button", [](主窗口& w) { w.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        test::ShownWindow shown;
        主窗口& window = shown.window;
        window.resize(1020, 680);
        window.菜单命令().声明动作()->trigger();
        第三方开源声明视图* notices = window.菜单命令().声明窗口();
        ASSERT_TRUE(notices);
        ASSERT_TRUE(waitFor([&] { return notices->isActiveWindow(); }, 10000));
        QTimer::singleShot(0, &window, [&] { way.act(window); });
        EXPECT_TRUE(applicationEndsWithin(30000)) << "the application kept running";
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(notices->isVisible());
    }
}

// Quitting while work runs asks the quit question, not the close question;
// "Cancel" keeps the work and the window, "Stop Task and Quit" stops the
// work and ends the application.
TEST(Quitting, QuittingWhileWorkRunsAsksWhetherToStopAndQuit) {
    test::ShownWindow shown;
    应用状态& app = shown.app;
    主窗口& window = shown.window;
    window.resize(1020, 680);
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
    drop(window.内容()->素材库(), {test::dataFile("box.mp4")});
    ASSERT_TRUE(waitFor([&] { return app.待读取媒体信息数() == 0 && app.当前素材ID(); }, 60000));
    // Tracking over most of the clip, held paused so that it is still there
    // to be stopped however fast or slow the machine is.
    const Uuid id = *app.当前素材ID();
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().创建跟踪范围(1.0, 14.0).是否成功());
    const Uuid segment = app.素材().当前素材()->跟踪片段数组.at(0).id;
    ASSERT_TRUE(app.素材().设置目标框(segment, 0.3, 0.25, 0.3, 0.3, 5.0).是否成功());
    ASSERT_TRUE(app.开始当前素材跟踪().是否成功());
    app.跟踪().暂停();
    ASSERT_TRUE(app.当前工作会话运行中());

    ASSERT_TRUE(test::pressKey(&window, Qt::Key_Q, Qt::ControlModifier, "q"));
    QMessageBox* ask = waitForBox("A task is still running", 10000);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->informativeText().toStdString(),
              "Stop the current task and quit Velmora? Your settings, source videos and completed exports will be kept.");
    QStringList buttons;
    for (auto* b : ask->buttons()) buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Stop Task and Quit"}));
    shoot(*ask, shotFile("", "quit_question").c_str());
    clickButton(ask, "Cancel");
    ASSERT_TRUE(waitFor([&] { return window.关闭确认框() == nullptr; }, 10000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(app.当前工作会话运行中());
    // The question gone, the window has the focus again for the next Ctrl+Q.
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));

    ASSERT_TRUE(test::pressKey(&window, Qt::Key_Q, Qt::ControlModifier, "q"));
    ask = waitForBox("A task is still running", 10000);
    ASSERT_TRUE(ask);
    QTimer::singleShot(0, ask, [ask] { clickButton(ask, "Stop Task and Quit"); });
    EXPECT_TRUE(applicationEndsWithin(60000)) << "the application kept running";
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(app.当前工作会话运行中());
}

}  // namespace
}  // namespace velmora
