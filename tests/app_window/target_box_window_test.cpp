// Target stabilization chosen in the real window, as a user does it on
// box.mp4: pause at 5 s, draw a box on the box's top face with the mouse,
// move and resize it, delete it with the key and draw it back, delete it
// through its context menu and draw it back, zoom with the wheel and pan
// with Alt and a drag, then start target stabilization from the bottom bar,
// see it complete and the stabilized preview hold the box steady, and the
// tracked box drawn over the source picture afterwards. The window
// is at its minimum size; screenshots go to <build>/shots/ at each step.
//
// While a box is dragged during playback the main thread stays free: a 10 ms
// timer's ticks never wait on more than 100 ms of main-thread CPU time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QSettings>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wheel_road.h"
#include "tracking/session/跟踪会话.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/目标框覆盖层.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/timeline/单时间线视图.h"
#include "ui/timeline/时间线轨道部件.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

std::string shotName(const char* name) { return shotFile("box_", name); }

// Mouse input as the window routes it: to the widget under the pointer,
// which keeps the pointer until the button is released.
struct Mouse {
    QWidget* window;
    QPointer<QWidget> grabbed;

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = grabbed ? grabbed.data() : window->childAt(at);
        if (!target) target = window;
        if (type == QEvent::MouseButtonPress) grabbed = target;
        const QPointF local = target->mapFrom(window, QPointF(at));
        QMouseEvent e(type, local, QPointF(window->mapToGlobal(at)), button, buttons, mods);
        QApplication::sendEvent(target, &e);
        if (type == QEvent::MouseButtonRelease) grabbed = nullptr;
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 8) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = from + (to - from) * i / steps;
            send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, mods);
        }
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
        QApplication::processEvents();
    }
    void doubleClick(QPoint at) {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // Notches of a mouse wheel; a touchpad adds its distance in pixels.
    void wheel(QPoint at, int notches, int touchpadPixels = 0) {
        ASSERT_TRUE(test::turnWheel(window, at, QPoint(0, 120 * notches), QPoint(0, touchpadPixels)));
    }
};

void pressKey(int key) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &release);
}

TEST(TargetBoxWindow, DrawEditZoomPanTrackAndSeeTheBoxHeldSteady) {
    test::ScratchDir scratch;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(scratch.path().string()));
    应用状态 app;
    auto window = std::make_unique<主窗口>(app);
    window->resize(1020, 680);
    window->show();
    QApplication::setActiveWindow(window.get());
    Mouse mouse{window.get(), nullptr};

    const auto clip = test::dataFile("box.mp4");
    drop(window->内容()->素材库(), {clip});
    ASSERT_EQ(app.素材().素材列表().size(), 1u);
    const Uuid id = app.素材().素材列表()[0].id;
    window->内容()->素材库()->卡片(id)->findChild<QAbstractButton*>()->click();
    ASSERT_TRUE(waitFor([&] { return app.播放器().总时长().has_value() && !app.播放器().正在加载(); }, 60000));
    ASSERT_EQ(app.素材().当前素材()->稳定模式, 稳定模式::target);

    // Pause at 5 s: a click on the timeline there, and the frame of that time on screen.
    auto* bar = window->内容()->预览()->控制栏();
    auto* timeline = window->内容()->时间线();
    视频预览区* area = window->内容()->预览()->预览区();
    const auto seekTo = [&](double t) {
        QWidget* track = timeline->交互层();
        const QPointF x(track->width() * t / timeline->控制器().时间线时长(), track->height() / 2.0);
        window_test::mouse(track, QEvent::MouseButtonPress, x);
        window_test::mouse(track, QEvent::MouseButtonRelease, x);
        return waitFor(
            [&] {
                const double now = app.播放器().当前播放头().当前时间;
                const auto& f = area->播放器视图()->当前帧();
                return std::abs(now - t) < 0.05 && f && std::abs(f->time.seconds() - now) < 0.001;
            },
            30000);
    };
    ASSERT_TRUE(seekTo(5.0));
    ASSERT_FALSE(app.播放器().正在播放());
    shoot(*window, shotName("01_paused_5s").c_str());
    ASSERT_TRUE(area->目标框层());
    auto& pv = app.预览();
    // Window point of a pixel of the clip's picture, as it is shown now.
    const auto at = [&](double px, double py) {
        const double s = std::max(pv.屏幕缩放因子(), 1.0);
        const auto a = pv.视频点到视图点(px / s, py / s);
        return area->mapTo(window.get(), QPointF(a->x, a->y)).toPoint();
    };
    const auto pending = [&] { return app.素材().当前素材()->待绑定目标初始化; };
    // The stored box in the clip's pixels; a point of the window is a pixel
    // of the picture only to within the zoom, so compare within two pixels.
    const auto expectBox = [&](double x0, double y0, double x1, double y1, const char* what) {
        const auto p = pending();
        ASSERT_TRUE(p) << what;
        const double tol = 2.0 / std::min(1.0, pv.当前倍率()) + 1;
        EXPECT_NEAR(p->目标框.x * 640, x0, tol) << what;
        EXPECT_NEAR(p->目标框.y * 480, y0, tol) << what;
        EXPECT_NEAR((p->目标框.x + p->目标框.width) * 640, x1, tol) << what;
        EXPECT_NEAR((p->目标框.y + p->目标框.height) * 480, y1, tol) << what;
    };

    // Draw on the box's top face, then move and resize it.
    mouse.drag(at(205, 85), at(385, 152));
    expectBox(205, 85, 385, 152, "drawn");
    EXPECT_DOUBLE_EQ(pending()->初始化时间, app.播放器().当前播放头().当前时间);
    EXPECT_TRUE(app.目标框编辑().是否选中待绑定目标());
    shoot(*window, shotName("02_drawn").c_str());
    mouse.drag(at(290, 118), at(300, 123));
    expectBox(215, 90, 395, 157, "moved");
    mouse.drag(at(395, 157), at(402, 162));
    expectBox(215, 90, 402, 162, "resized");
    shoot(*window, shotName("03_moved_resized").c_str());

    // Delete with the key, draw it back.
    pressKey(Qt::Key_Delete);
    EXPECT_FALSE(pending());
    shoot(*window, shotName("04_deleted_by_key").c_str());
    mouse.drag(at(215, 90), at(402, 162));
    expectBox(215, 90, 402, 162, "drawn back");
    // The context menu's only item deletes it; drawn back again.
    {
        const QPoint c = at(300, 125);
        QWidget* target = window->childAt(c);
        ASSERT_EQ(target, static_cast<QWidget*>(area->目标框层()));
        QContextMenuEvent e(QContextMenuEvent::Mouse, target->mapFrom(window.get(), c), window->mapToGlobal(c));
        QApplication::sendEvent(target, &e);
        QMenu* menu = area->目标框层()->菜单();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, 10000));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "删除目标框");
        // The window with the menu where it opened.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QPixmap shot = window->grab();
        {
            QPainter p(&shot);
            p.drawPixmap(window->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
        }
        fs::create_directories(fs::path(VELMORA_BINARY_DIR) / "shots");
        shot.save(QString::fromStdString((fs::path(VELMORA_BINARY_DIR) / "shots" / shotName("05_context_menu")).string()));
        menu->actions()[0]->trigger();
        menu->close();
    }
    EXPECT_FALSE(pending());
    mouse.drag(at(215, 90), at(402, 162));
    expectBox(215, 90, 402, 162, "drawn back after the menu");
    const double drawnAt = pending()->初始化时间;
    EXPECT_TRUE(window->内容()->底部()->反馈文本()->text().isEmpty());
    shoot(*window, shotName("06_back").c_str());

    // Zoom with the wheel about the box's centre, which stays under the
    // pointer. A notch scrolls a line of 10 points: 1.012^10, about 13 %; a
    // touchpad's 40 pixels count a quarter, as much again.
    const QPoint centre = at(308, 126);
    const double fit = pv.当前倍率();
    mouse.wheel(centre, 1);
    EXPECT_NEAR(pv.当前倍率(), fit * std::pow(1.012, 10), 1e-9);
    std::printf("[ figures  ] wheel zoom: fit %.0f%%, one notch %s\n", fit * 100, pv.倍率文本().c_str());
    EXPECT_LE((at(308, 126) - centre).manhattanLength(), 2);
    mouse.wheel(centre, 1, 40);
    EXPECT_NEAR(pv.当前倍率(), fit * std::pow(1.012, 20), 1e-9);
    // Ten notches in one event are still one step of at most 1.012^12.
    mouse.wheel(centre, 10);
    EXPECT_NEAR(pv.当前倍率(), fit * std::pow(1.012, 32), 1e-9);
    const double zoomed = pv.当前倍率();
    EXPECT_GT(zoomed, fit * 1.4);
    shoot(*window, shotName("07_zoomed").c_str());
    // Alt and a drag pan the picture; the box stays where it is on the picture.
    const auto panBefore = pv.平移量();
    const auto boxBefore = pending()->目标框;
    mouse.drag(centre, centre + QPoint(-80, -40), Qt::AltModifier);
    EXPECT_NE(pv.平移量(), panBefore);
    EXPECT_EQ(pending()->目标框, boxBefore);
    EXPECT_DOUBLE_EQ(pv.当前倍率(), zoomed);
    shoot(*window, shotName("08_panned").c_str());
    // A plain drag on the box moves it; dragged back it is where it was.
    // A double click returns to the fitted picture.
    mouse.doubleClick(at(308, 126));
    EXPECT_TRUE(pv.是否适合窗口());
    expectBox(215, 90, 402, 162, "after zoom and pan");

    // A box dragged during playback: the press pauses playback, the play key
    // resumes it while the drag goes on around a loop back to its start.
    MainThreadWatch watch;
    bar->播放按钮()->click();
    ASSERT_TRUE(waitFor([&] { return app.播放器().当前播放头().当前时间 > 5.2; }, 30000));
    const QPoint grip = at(308, 126);
    mouse.send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(app.播放器().正在播放());
    app.播放器().切换播放暂停();
    watch.reset();
    QElapsedTimer dragging;
    dragging.start();
    int moves = 0;
    while (dragging.elapsed() < 2000) {
        const double a = moves * 0.2;
        mouse.send(QEvent::MouseMove, grip + QPoint(int(30 * std::sin(a)), int(20 * (1 - std::cos(a)))), Qt::NoButton,
                   Qt::LeftButton);
        ++moves;
        const qint64 until = dragging.elapsed() + 20;
        waitFor([&] { return dragging.elapsed() >= until; }, 1000);
    }
    const double worstWhileDragging = watch.worst;
    const qint64 worstGap = watch.worstGapMs;
    EXPECT_TRUE(app.播放器().正在播放());
    mouse.send(QEvent::MouseMove, grip, Qt::NoButton, Qt::LeftButton);
    mouse.send(QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);
    bar->播放按钮()->click();
    EXPECT_LT(worstWhileDragging, 0.1) << "main thread busy while a box is dragged during playback";
    std::printf("[ figures  ] %d drag steps during playback; worst main-thread CPU between 10 ms ticks %.1f ms; "
                "worst tick gap %lld ms\n",
                moves, worstWhileDragging * 1000, static_cast<long long>(worstGap));
    EXPECT_EQ(pending()->初始化时间, drawnAt);   // a moved box keeps its frame
    ASSERT_TRUE(seekTo(5.0));
    expectBox(215, 90, 402, 162, "after the drag during playback");

    // Start target stabilization from the bottom bar, over the whole clip.
    auto* bottom = window->内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bottom->主按钮()->isEnabled() && bottom->自动导出开关()->isEnabled(); }, 30000));
    if (bottom->自动导出开关()->isChecked()) bottom->自动导出开关()->click();
    EXPECT_EQ(bottom->主按钮()->text(), "开始稳定");
    bottom->主按钮()->click();
    QMessageBox* whole = waitForBox("按整段视频处理", 30000);
    ASSERT_TRUE(whole);
    clickButton(whole, "整段处理");
    ASSERT_TRUE(waitFor([&] { return app.跟踪().状态() == 跟踪运行状态::运行中; }, 60000));
    waitFor([&] { return app.跟踪().正在显示跟踪预览(); }, 30000);
    shoot(*window, shotName("09_tracking").c_str());
    ASSERT_TRUE(waitFor(
        [&] {
            const auto m = app.素材().当前素材();
            return !app.批量流水线运行中() && !是否进行中(app.跟踪().状态()) && m && !m->跟踪片段数组.empty() &&
                   m->跟踪片段数组[0].跟踪结果.has_value();
        },
        600000));
    const auto done = *app.素材().当前素材();
    ASSERT_EQ(done.跟踪片段数组.size(), 1u);
    const auto& result = *done.跟踪片段数组[0].跟踪结果;
    EXPECT_GT(result.帧结果数组().size(), 400u);
    ASSERT_TRUE(waitFor([&] { return pv.显示模式() == 目标稳定预览模式::稳定后; }, 30000));
    shoot(*window, shotName("10_tracked").c_str());

    // The stabilized preview holds the tracked box's centre in one place: the
    // transform the preview draws with maps the centre to nearly one point.
    视频预览区状态& state = area->状态();
    const 预览大小 content = pv.视频点尺寸();
    ASSERT_TRUE(waitFor([&] { return state.目标变换(5.0, content.宽, content.高).has_value(); }, 120000));
    std::vector<QPointF> shown;
    for (const auto& f : result.帧结果数组()) {
        if (!f.目标位置 || f.当前时间 < 1 || f.当前时间 > 14) continue;
        const auto t = state.目标变换(f.当前时间, content.宽, content.高);
        ASSERT_TRUE(t);
        const QTransform q(t->a, t->b, t->m13, t->c, t->d, t->m23, t->tx, t->ty, t->m33);
        const QPointF c((f.目标位置->x + f.目标位置->width / 2) * content.宽,
                        (f.目标位置->y + f.目标位置->height / 2) * content.高);
        shown.push_back(q.map(c));
    }
    ASSERT_GT(shown.size(), 300u);
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9, rawMinX = 1e9, rawMaxX = -1e9;
    for (const auto& p : shown) {
        minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
    }
    for (const auto& f : result.帧结果数组())
        if (f.目标位置 && f.当前时间 >= 1 && f.当前时间 <= 14) {
            const double cx = (f.目标位置->x + f.目标位置->width / 2) * content.宽;
            rawMinX = std::min(rawMinX, cx), rawMaxX = std::max(rawMaxX, cx);
        }
    std::printf("[ figures  ] tracked centre spread: source %.1f pt wide; stabilized %.1f x %.1f pt\n",
                rawMaxX - rawMinX, maxX - minX, maxY - minY);
    EXPECT_LT(maxX - minX, 0.05 * content.宽);
    EXPECT_LT(maxY - minY, 0.05 * content.高);
    for (const double t : {3.0, 8.0, 12.0}) {
        ASSERT_TRUE(seekTo(t));
        const std::string name = "11_stabilized_" + std::to_string(int(t)) + "s";
        shoot(*window, shotName(name.c_str()).c_str());
    }
    // Back on the source picture, the stored trajectory is drawn where the box went.
    QAbstractButton* original = nullptr;
    for (auto* b : window->内容()->预览()->findChildren<QAbstractButton*>())
        if (b->text() == "原视频") original = b;
    ASSERT_TRUE(original);
    original->click();
    ASSERT_TRUE(waitFor([&] { return pv.显示模式() == 目标稳定预览模式::原视频; }, 10000));
    ASSERT_TRUE(seekTo(8.0));
    const auto drawn = area->目标框层()->控制器().绘制内容();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NE(drawn[0].类型, 目标框绘制项::种类::目标框);
    shoot(*window, shotName("12_original_with_track_8s").c_str());
}

}  // namespace
}  // namespace velmora
