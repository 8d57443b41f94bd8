// The timeline in the real window at its minimum size, driven as a user
// drives it: tracking ranges drawn, refused and deleted, the playhead
// scrubbed, a whole-frame range set and cleared, thumbnails filling while
// the main thread stays free, and a range with its box tracked from the
// bottom bar, after which playback keeps to that range. Screenshots go to
// <build>/shots/timeline_*.png (with VELMORA_SHOT_SUFFIX at 200 %).

#include <gtest/gtest.h>

#include "tests/support/qt_main/key_road.h"
#include "tests/support/qt_main/wait_for_events.h"

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QCheckBox>
#include <QSettings>
#include <QTimer>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "tests/support/common/test_support.h"
#include "ui/library/views/底部操作区.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/views/目标框覆盖层.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/timeline/单时间线视图.h"
#include "ui/timeline/时间线轨道部件.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "window_support.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/platform_media/time_line_clip.h"
#include "ui/common/时间码格式化工具.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using namespace window_test;

std::string shotName(const char* name) { return shotFile("timeline_", name); }

struct Window {
    test::ScratchDir scratch;
    应用状态 app;
    std::unique_ptr<主窗口> window;
    Window() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(scratch.path().string()));
        window = std::make_unique<主窗口>(app);
        window->resize(1020, 680);
        window->show();
    }
    单时间线视图& timeline() { return *window->内容()->时间线(); }
    时间线交互层* track() { return timeline().交互层(); }
    QPointF at(double t) {
        const double d = timeline().控制器().时间线时长();
        return QPointF(track()->width() * t / d, track()->height() / 2.0);
    }
    void drag(double from, double to) {
        mouse(track(), QEvent::MouseButtonPress, at(from));
        mouse(track(), QEvent::MouseMove, at((from + to) / 2));
        mouse(track(), QEvent::MouseMove, at(to));
        mouse(track(), QEvent::MouseButtonRelease, at(to));
    }
    // Opens the track's context menu at t and triggers its one item.
    void menu(double t, const QString& item) {
        const QPoint p = at(t).toPoint();
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, track()->mapToGlobal(p));
        QApplication::sendEvent(track(), &e);
        QMenu* menu = track()->findChild<QMenu*>("timeline-range-menu");
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), item);
        menu->actions()[0]->trigger();
        menu->close();
    }
    QString feedback() { return timeline().反馈标签()->isVisibleTo(&timeline()) ? timeline().反馈标签()->text() : ""; }
    void select(const Uuid& id) {
        app.选择素材(id);
        ASSERT_TRUE(waitFor([&] { return app.播放器().总时长() && !app.播放器().正在加载(); }, 60000));
    }
};

TEST(TimelineWindow, RangesScrubAndTheWholeFrameRangeWhileThumbnailsFill) {
    Window w;
    MainThreadWatch watch;
    const auto ids = w.app.导入素材({test::dataFile("box.mp4"), test::dataFile("cup.mp4")});
    ASSERT_EQ(ids.size(), 2u);
    w.select(ids[0]);
    ASSERT_TRUE(waitFor([&] { return w.timeline().缩略图()->已加载数量() == 28 && w.app.待读取媒体信息数() == 0; },
                        120000));
    EXPECT_LT(watch.worst, 0.1) << "main thread busy while thumbnails were made";
    std::printf("[ figures  ] 28 thumbnails: worst main-thread CPU between 10 ms ticks %.1f ms; worst tick gap %lld ms\n",
                watch.worst * 1000, static_cast<long long>(watch.worstGapMs));

    // Two ranges, then an overlapping third that is refused.
    ASSERT_TRUE(w.app.素材().设置目标稳定子模式(ids[0], 目标稳定子模式::multipleSegments, true).是否成功());
    w.drag(1.0, 3.0);
    w.drag(8.0, 5.0);
    const auto ranges = [&] {
        std::vector<std::pair<double, double>> out;
        // The material is a copy: iterating a member of the temporary would read freed memory.
        const auto material = w.app.素材().当前素材();
        for (const auto& s : material->跟踪片段数组) out.emplace_back(s.开始时间, s.结束时间);
        return out;
    };
    ASSERT_EQ(ranges().size(), 2u);
    EXPECT_NEAR(ranges()[0].first, 1.0, 0.05);
    EXPECT_NEAR(ranges()[1].second, 8.0, 0.05);
    w.drag(9.5, 7.5);
    EXPECT_EQ(ranges().size(), 2u);
    EXPECT_EQ(w.feedback(), "跟踪范围不能重叠");
    shoot(*w.window, shotName("01_ranges").c_str());

    // Delete the first through its menu.
    w.menu(2.0, "删除跟踪范围");
    ASSERT_EQ(ranges().size(), 1u);
    EXPECT_NEAR(ranges()[0].first, 5.0, 0.05);

    // Scrub: grab the playhead and drag it to 12 s.
    // Pictures of a duration read late may still be on their way.
    const auto& strip = *w.timeline().缩略图();
    ASSERT_TRUE(waitFor([&] { return strip.已加载数量() == 28 && strip.空闲(); }, 60000));
    const int stripDrawn = strip.重绘次数();
    const int rangesDrawn = w.timeline().范围层()->重绘次数();
    watch.reset();
    const double from = w.app.播放器().当前播放头().当前时间;
    mouse(w.track(), QEvent::MouseButtonPress, w.at(from));
    mouse(w.track(), QEvent::MouseMove, w.at(11.0));
    mouse(w.track(), QEvent::MouseMove, w.at(12.0));
    mouse(w.track(), QEvent::MouseButtonRelease, w.at(12.0));
    ASSERT_TRUE(waitFor([&] { return std::abs(w.app.播放器().当前播放头().当前时间 - 12.0) < 0.1; }, 30000));
    ASSERT_EQ(ranges().size(), 1u);  // scrubbing made no range
    const QRect leaf = w.timeline().播放头()->geometry();
    EXPECT_NEAR(leaf.x() + 3, w.at(12.0).x(), 2);
    // The playhead moved; the strip kept what it drew.
    EXPECT_EQ(w.timeline().缩略图()->重绘次数(), stripDrawn);
    EXPECT_EQ(w.timeline().范围层()->重绘次数(), rangesDrawn);
    EXPECT_LT(watch.worst, 0.1) << "main thread busy while scrubbing";
    shoot(*w.window, shotName("02_scrubbed").c_str());

    // A click inside the range selects it; Backspace on the track deletes it.
    mouse(w.track(), QEvent::MouseButtonPress, w.at(6.5));
    mouse(w.track(), QEvent::MouseButtonRelease, w.at(6.5));
    ASSERT_TRUE(w.app.素材().当前素材()->跟踪片段数组.at(0).是否当前激活);
    ASSERT_EQ(w.window->focusWidget(), w.track());  // the press took focus
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(w.track(), &backspace);
    EXPECT_TRUE(ranges().empty());

    // The whole-frame range on the other clip, then cleared from its menu.
    w.select(ids[1]);
    ASSERT_TRUE(w.app.设置稳定模式(ids[1], 稳定模式::global));
    w.drag(2.0, 5.0);
    auto selection = w.app.整画面().rangeSelection(ids[1]);
    ASSERT_TRUE(selection);
    EXPECT_NEAR(selection->startSeconds, 2.0, 0.05);
    EXPECT_NEAR(selection->endSeconds, 5.0, 0.05);
    EXPECT_EQ(w.feedback(), "稳定范围已更改，请重新分析");
    EXPECT_TRUE(w.timeline().入出点标签()->text().startsWith("入点 00:00:0"));
    shoot(*w.window, shotName("03_global_range").c_str());
    w.menu(3.0, "清除 Global 范围（恢复默认整段）");
    EXPECT_FALSE(w.app.整画面().rangeSelection(ids[1]));
    EXPECT_EQ(w.feedback(), "已恢复默认整段范围，请重新分析");
}

// A range drawn on the timeline and a box drawn on the picture at the
// range's middle are tracked together from the bottom bar; the batch
// stopwatch runs meanwhile; afterwards the preview keeps to the range.
TEST(TimelineWindow, ABoxAndItsRangeTrackTogetherFromTheBottomBar) {
    Window w;
    const auto ids = w.app.导入素材({test::dataFile("box.mp4")});
    ASSERT_EQ(ids.size(), 1u);
    w.select(ids[0]);
    w.drag(2.0, 4.0);
    auto m = w.app.素材().当前素材();
    ASSERT_EQ(m->跟踪片段数组.size(), 1u);
    const Uuid segment = m->跟踪片段数组[0].id;
    const double in = m->跟踪片段数组[0].开始时间, out = m->跟踪片段数组[0].结束时间;
    // The edit ends with the frame in the middle of the range on screen.
    视频预览区* area = w.window->内容()->预览()->预览区();
    ASSERT_TRUE(waitFor(
        [&] {
            const double now = w.app.播放器().当前播放头().当前时间;
            const auto& f = area->播放器视图()->当前帧();
            return std::abs(now - 3.0) < 0.05 && f && std::abs(f->time.seconds() - now) < 0.001;
        },
        30000));
    const double boxTime = w.app.播放器().当前播放头().当前时间;

    // Draw the box on the picture with the mouse: it belongs to the range
    // around the playhead.
    QWidget* layer = area->目标框层();
    ASSERT_TRUE(layer);
    auto& pv = w.app.预览();
    // A pixel of the clip's picture as a point of the widget under it.
    QWidget* under = nullptr;
    const auto at = [&](double px, double py) {
        const double s = std::max(pv.屏幕缩放因子(), 1.0);
        const auto a = pv.视频点到视图点(px / s, py / s);
        const QPoint p = area->mapTo(w.window.get(), QPointF(a->x, a->y)).toPoint();
        if (!under) under = w.window->childAt(p);
        return under->mapFrom(w.window.get(), QPointF(p));
    };
    const QPointF from = at(205, 85);
    mouse(under, QEvent::MouseButtonPress, from);
    mouse(under, QEvent::MouseMove, at(300, 120));
    mouse(under, QEvent::MouseMove, at(385, 152));
    mouse(under, QEvent::MouseButtonRelease, at(385, 152));
    m = w.app.素材().当前素材();
    ASSERT_EQ(m->跟踪片段数组.size(), 1u);
    ASSERT_TRUE(m->跟踪片段数组[0].跟踪框) << "the box did not go to the range; pending box: "
                                            << m->待绑定目标初始化.has_value() << ", pressed on "
                                            << under->metaObject()->className() << " "
                                            << under->objectName().toStdString();
    EXPECT_DOUBLE_EQ(*m->跟踪片段数组[0].初始化时间, boxTime);
    EXPECT_FALSE(m->待绑定目标初始化);
    ASSERT_TRUE(waitFor([&] { return w.timeline().标记().size() == 1; }, 10000));
    EXPECT_EQ(w.timeline().标记()[0]->toolTip().toStdString(), 时间线规则::标记提示(boxTime));
    shoot(*w.window, shotName("04_box_in_range").c_str());
    // Away with a click on the track, back with a click on the marker, which
    // selects the range's box.
    mouse(w.track(), QEvent::MouseButtonPress, w.at(8.0));
    mouse(w.track(), QEvent::MouseButtonRelease, w.at(8.0));
    ASSERT_TRUE(waitFor([&] { return std::abs(w.app.播放器().当前播放头().当前时间 - 8.0) < 0.05; }, 30000));
    EXPECT_FALSE(w.app.目标框编辑().选中片段ID());
    w.timeline().标记()[0]->click();
    EXPECT_EQ(w.app.目标框编辑().选中片段ID(), segment);
    ASSERT_TRUE(waitFor([&] { return std::abs(w.app.播放器().当前播放头().当前时间 - boxTime) < 0.001; }, 30000));

    auto* bar = w.window->内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled(); }, 30000));
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    EXPECT_TRUE(w.timeline().计时()->文本().isEmpty());
    bar->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return w.timeline().计时()->文本().startsWith("批次 "); }, 30000));
    shoot(*w.window, shotName("05_tracking").c_str());
    ASSERT_TRUE(waitFor([&] { return !w.app.批量流水线运行中() && w.app.素材().当前素材()->正式导出可用(); }, 300000));
    EXPECT_EQ(w.app.批次计时().状态值(), 当前批次处理计时::状态::finished);
    EXPECT_TRUE(w.timeline().计时()->文本().startsWith("批次 00:"));

    // The result binds the preview to the range: the timeline locks range
    // editing and playback stays inside it.
    ASSERT_TRUE(waitFor([&] { return w.timeline().控制器().范围编辑已锁定(); }, 10000));
    const auto policy = w.timeline().控制器().当前预览策略();
    ASSERT_TRUE(policy);
    EXPECT_NEAR(policy->入点, in, 0.05);
    EXPECT_NEAR(policy->出点, out, 0.05);
    w.drag(10.0, 12.0);  // locked: a scrub, clamped into the range
    ASSERT_TRUE(waitFor([&] { return !w.app.播放器().正在加载(); }, 30000));
    EXPECT_LE(w.app.播放器().当前播放头().当前时间, out + 0.05);
    EXPECT_EQ(w.app.素材().当前素材()->跟踪片段数组.size(), 1u);
    // The stabilized preview has its transform inside the range.
    ASSERT_TRUE(waitFor([&] { return pv.显示模式() == 目标稳定预览模式::稳定后; }, 30000));
    视频预览区状态& state = area->状态();
    const 预览大小 content = pv.视频点尺寸();
    ASSERT_TRUE(waitFor([&] { return state.目标变换(3.0, content.宽, content.高).has_value(); }, 120000));
    // The stabilized picture shows the tracked box of the frame on screen,
    // moved as the picture is; "跟踪框" takes it away.
    mouse(w.track(), QEvent::MouseButtonPress, w.at(3.0));
    mouse(w.track(), QEvent::MouseButtonRelease, w.at(3.0));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto& f = area->播放器视图()->当前帧();
            return f && std::abs(f->time.seconds() - 3.0) < 0.05;
        },
        30000));
    目标框覆盖层* overlay = area->目标框层();
    ASSERT_TRUE(overlay);
    const auto tracked = [&] {
        const auto items = overlay->控制器().绘制内容();
        return !items.empty() && items[0].类型 != 目标框绘制项::种类::目标框;
    };
    ASSERT_TRUE(waitFor([&] { return tracked() && overlay->画面投影 && overlay->画面投影(); }, 30000))
        << "no tracked box over the stabilized picture";
    shoot(*w.window, shotName("06_tracked").c_str());
    QCheckBox* boxSwitch = nullptr;
    for (auto* c : w.window->findChildren<QCheckBox*>())
        if (c->text() == "跟踪框" && c->isVisible()) boxSwitch = c;
    ASSERT_TRUE(boxSwitch);
    boxSwitch->click();
    EXPECT_TRUE(overlay->控制器().绘制内容().empty());
    boxSwitch->click();
    EXPECT_TRUE(tracked());
}

// Delete and Backspace on the focused timeline act on what the timeline has
// selected, pressed through the window's own key road, where the menu
// command "删除当前选中对象" listens for Delete as well: the whole-frame range
// goes back to the whole clip and a tracking range is deleted, whatever key
// the menu command is bound to. Only with nothing selected there does the
// key reach the menu command, which offers to remove the clip.
TEST(TimelineWindow, DeleteKeysActOnTheTimelinesSelectionBeforeTheMenuCommand) {
    Window w;
    w.window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.window->isActiveWindow(); }, 10000));
    const auto ids = w.app.导入素材({test::dataFile("shaky_box.mp4")});
    ASSERT_EQ(ids.size(), 1u);
    w.select(ids[0]);
    const auto removalAsked = [] {
        for (auto* top : QApplication::topLevelWidgets())
            for (auto* box : top->findChildren<QMessageBox*>())
                if (box->isVisible() && box->text() == "从项目中移除素材？") return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    const auto segments = [&] { return w.app.素材().当前素材()->跟踪片段数组.size(); };

    struct Case {
        const char* what;
        稳定模式 mode;
        int key;
        bool menuOnX;  // the menu command bound to X instead of Delete
    };
    const Case cases[] = {
        {"whole-frame range, Delete", 稳定模式::global, Qt::Key_Delete, false},
        {"whole-frame range, Backspace", 稳定模式::global, Qt::Key_Backspace, false},
        {"whole-frame range, Delete, menu on X", 稳定模式::global, Qt::Key_Delete, true},
        {"tracking range, Delete", 稳定模式::target, Qt::Key_Delete, false},
        {"tracking range, Backspace, menu on X", 稳定模式::target, Qt::Key_Backspace, true},
        {"whole-frame range, X, menu on X", 稳定模式::global, Qt::Key_X, true},
        {"tracking range, X, menu on X", 稳定模式::target, Qt::Key_X, true},
    };
    // The hint, the menu and the settings name the remove key alike, by its binding.
    const auto menuItem = [&] {
        for (auto* a : w.window->menuBar()->findChildren<QAction*>())
            if (a->text().startsWith("删除当前选中对象")) return a->text();
        return QString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& keys = w.app.快捷键();
        if (c.menuOnX)
            ASSERT_EQ(keys.设置快捷键(快捷键绑定::单键("x"), 快捷键动作::删除当前选中对象),
                      快捷键设置结果::成功());
        else
            ASSERT_EQ(keys.恢复默认(快捷键动作::删除当前选中对象), 快捷键设置结果::成功());
        ASSERT_TRUE(w.app.设置稳定模式(ids[0], c.mode));
        w.drag(2.0, 5.0);  // the press gives the track the focus
        ASSERT_EQ(QApplication::focusWidget(), w.track());
        if (c.mode == 稳定模式::global)
            ASSERT_TRUE(w.app.整画面().rangeSelection(ids[0]));
        else
            ASSERT_EQ(segments(), 1u);
        const QString key = c.menuOnX ? "X" : "Backspace";
        EXPECT_EQ(w.timeline().提示标签()->text(),
                  c.mode == 稳定模式::global ? "未选范围时默认整段 · 拖动选择稳定范围 · " + key + " 恢复整段"
                                             : "拖动创建范围 · 点击定位 · " + key + " 删除");
        EXPECT_EQ(menuItem(), "删除当前选中对象\t" + key);
        EXPECT_EQ(keys.显示文本(快捷键动作::删除当前选中对象), key.toStdString());
        if (c.mode == 稳定模式::global && c.key == Qt::Key_Delete && !c.menuOnX)
            shoot(*w.window, shotName("07_range_before_delete").c_str());
        if (c.mode == 稳定模式::target && c.key == Qt::Key_X)
            shoot(*w.window, shotName("10_hint_follows_the_binding").c_str());

        ASSERT_TRUE(test::pressKey(w.window.get(), c.key));
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        EXPECT_EQ(removalAsked(), nullptr);
        ASSERT_TRUE(w.app.素材().查找素材(ids[0]));
        if (c.mode == 稳定模式::global) {
            EXPECT_FALSE(w.app.整画面().rangeSelection(ids[0]));
            EXPECT_EQ(w.feedback(), "已恢复默认整段范围，请重新分析");
        } else {
            EXPECT_EQ(segments(), 0u);
        }
        if (c.mode == 稳定模式::global && c.key == Qt::Key_Delete && !c.menuOnX)
            shoot(*w.window, shotName("08_range_deleted_by_key").c_str());
    }

    // Nothing selected on the timeline: Delete is the menu command's, and the
    // clip with its settings asks before it goes.
    ASSERT_EQ(w.app.快捷键().恢复默认(快捷键动作::删除当前选中对象), 快捷键设置结果::成功());
    ASSERT_TRUE(w.app.设置稳定模式(ids[0], 稳定模式::global));
    ASSERT_EQ(QApplication::focusWidget(), w.track());
    ASSERT_TRUE(test::pressKey(w.window.get(), Qt::Key_Delete));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = removalAsked()) != nullptr; }, 10000));
    shoot(*box, shotName("09_delete_asks_for_the_clip").c_str());
    box->reject();
    EXPECT_TRUE(w.app.素材().查找素材(ids[0]));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The same numbered pictures (30 fps) in an MP4 from 0, an MPEG-TS from its
// muxer's 1.4 s and one from 101.4 s, clicked on the timeline of the real
// window at the minimum size: each click shows the picture of the time the
// user sees, from the first picture to the last, the time code says that
// time, and a range drawn in the user's times keeps those times. Shots
// timeline_late_start_*.png (with VELMORA_SHOT_SUFFIX at 200 %).
TEST(TimelineWindow, AClipWhoseTimesStartLateIsShownOnItsOwnTimeLine) {
    test::ScratchDir dir;
    const auto make = [&](test::TimeLineContainer c, test::TimeLineStart s, const char* name) {
        test::TimeLineClip clip;
        clip.container = c;
        clip.start = s;
        clip.frames = 300;
        fs::create_directories(dir / name);
        return test::makeTimeLineClip(clip, dir / name);
    };
    const fs::path mp4 = make(test::TimeLineContainer::mp4, test::TimeLineStart::zero, "mp4");
    const fs::path ts = make(test::TimeLineContainer::mpegTs, test::TimeLineStart::oneFour, "ts");
    const fs::path late = make(test::TimeLineContainer::mpegTs, test::TimeLineStart::hundred, "late");
    Window w;
    const auto ids = w.app.导入素材({mp4, ts, late});
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(waitFor([&] { return w.app.待读取媒体信息数() == 0; }, 60000));
    视频预览区* area = w.window->内容()->预览()->预览区();
    auto* timeCode = w.window->findChild<QLabel*>("currentTime");
    ASSERT_TRUE(timeCode);
    const auto shown = [&] {
        const auto& f = area->播放器视图()->当前帧();
        return f ? test::readIndexFrame(f->bgra) : -1;
    };
    const char* names[] = {"mp4", "ts", "late"};
    for (size_t c = 0; c < ids.size(); ++c) {
        SCOPED_TRACE(names[c]);
        w.select(ids[c]);
        const auto m = *w.app.查找素材(ids[c]);
        ASSERT_TRUE(m.时长);
        EXPECT_NEAR(*m.时长, 10.0, 0.05) << "the card's length";
        // Clicks at the user's times: frame k shows from k / 30 s on.
        for (const auto& [t, frame] : std::vector<std::pair<double, int>>{
                 {1.0 + 0.01, 30}, {7.57, 227}, {0.0, 0}, {9.97, 299}, {*m.时长, 299}}) {
            mouse(w.track(), QEvent::MouseButtonPress, w.at(t));
            mouse(w.track(), QEvent::MouseButtonRelease, w.at(t));
            EXPECT_TRUE(waitFor([&] { return shown() == frame; }, 30000))
                << "a click at " << t << " s shows picture " << shown() << ", not " << frame;
            // The time code counts from the first picture, as the track does.
            const double playhead = w.app.播放器().显示时间(w.app.播放器().当前播放头().当前时间);
            EXPECT_NEAR(playhead, std::min(t, *m.时长), 1.0 / 30 + 0.001);
            EXPECT_EQ(timeCode->text().toStdString(), 时间码格式化工具::含毫秒(playhead));
        }
        // A range drawn from 1.045 s to 8.013 s of the user's times.
        ASSERT_TRUE(w.app.设置稳定模式(ids[c], 稳定模式::target));
        w.drag(1.045, 8.013);
        const auto now = *w.app.查找素材(ids[c]);
        ASSERT_EQ(now.跟踪片段数组.size(), 1u);
        const auto line = *now.时间线();
        EXPECT_NEAR(line.显示时间(now.跟踪片段数组[0].开始时间), 1.045, 0.02);
        EXPECT_NEAR(line.显示时间(now.跟踪片段数组[0].结束时间), 8.013, 0.02);
        EXPECT_TRUE(w.timeline().入出点标签()->text().startsWith("入点 00:00:01.0"))
            << w.timeline().入出点标签()->text().toStdString();
        shoot(*w.window, shotName((std::string("late_start_") + names[c]).c_str()).c_str());
    }
}

}  // namespace
}  // namespace velmora
