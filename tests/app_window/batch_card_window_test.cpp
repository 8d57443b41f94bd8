// The library's cards in the real window at its minimum size (and at 200 %
// through BatchCardWindowAt200Percent), driven as a user drives them: five
// clips dropped on the library keep readable, distinct names; a box drawn at
// 0 s outside the range dragged after it shows on the card as what it is,
// and the batch, started from the bottom bar, skips just that clip; a
// batch's lines and its time go with its clips. Screenshots go to
// <build>/shots/cards_*.png.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenuBar>
#include <QToolButton>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "tests/app_window/window_fixture.h"
#include "tests/support/common/test_support.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/timeline/单时间线视图.h"
#include "ui/timeline/时间线轨道部件.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace window_test;

std::string shotName(const char* name) { return shotFile("cards_", name); }

struct Window {
    test::ShownWindow shown{QSize(1020, 680)};
    test::ScratchDir media;
    应用状态& app = shown.app;
    主窗口* window = &shown.window;

    素材库视图* library() { return window->内容()->素材库(); }
    素材卡片* card(const Uuid& id) { return library()->卡片(id); }
    底部操作区* bar() { return window->内容()->底部(); }
    单时间线视图& timeline() { return *window->内容()->时间线(); }
    视频预览区* area() { return window->内容()->预览()->预览区(); }

    Uuid idOf(const std::string& name) {
        for (const auto& m : app.素材列表())
            if (m.文件名 == name) return m.id;
        ADD_FAILURE() << "no clip " << name;
        return {};
    }
    // A click on the card's picture, then the clip's first frame on screen.
    void select(const Uuid& id) {
        card(id)->findChild<QAbstractButton*>()->click();
        ASSERT_TRUE(waitFor(
            [&] {
                const auto& f = area()->播放器视图()->当前帧();
                return app.素材().当前素材ID() == id && app.播放器().总时长() && !app.播放器().正在加载() && f;
            },
            60000));
    }
    // A drag along the timeline's track from one time to another.
    void dragRange(double from, double to) {
        QWidget* track = timeline().交互层();
        const auto at = [&](double t) {
            return QPointF(track->width() * t / timeline().控制器().时间线时长(), track->height() / 2.0);
        };
        mouse(track, QEvent::MouseButtonPress, at(from));
        mouse(track, QEvent::MouseMove, at((from + to) / 2));
        mouse(track, QEvent::MouseMove, at(to));
        mouse(track, QEvent::MouseButtonRelease, at(to));
    }
    // A box drawn with the mouse over the picture (in the clip's pixels).
    void drawBox(double x0, double y0, double x1, double y1) {
        auto& pv = app.预览();
        QWidget* under = nullptr;
        const auto at = [&](double px, double py) {
            const double s = std::max(pv.屏幕缩放因子(), 1.0);
            const auto a = pv.视频点到视图点(px / s, py / s);
            const QPoint p = area()->mapTo(window, QPointF(a->x, a->y)).toPoint();
            if (!under) under = window->childAt(p);
            return under->mapFrom(window, QPointF(p));
        };
        const QPointF from = at(x0, y0);
        mouse(under, QEvent::MouseButtonPress, from);
        mouse(under, QEvent::MouseMove, at((x0 + x1) / 2, (y0 + y1) / 2));
        mouse(under, QEvent::MouseMove, at(x1, y1));
        mouse(under, QEvent::MouseButtonRelease, at(x1, y1));
    }
    // Waits for the playhead near `t` and its frame on screen.
    bool frameShownAt(double t) {
        return waitFor(
            [&] {
                const double now = app.播放器().当前播放头().当前时间;
                const auto& f = area()->播放器视图()->当前帧();
                return std::abs(now - t) < 0.05 && f && std::abs(f->time.seconds() - now) < 0.001;
            },
            30000);
    }
    QString batchLine(const Uuid& id) {
        QLabel* l = card(id)->流水线摘要标签();
        return l->isVisibleTo(card(id)) ? l->text() : QString();
    }
};

TEST(BatchCardWindow, NamesStayReadableAndTheCardSaysWhatTheBatchWillDo) {
    Window w;
    // box.mp4 cut to its first 300 kB: a second name that starts with "box".
    const fs::path truncated =
            test::writeTruncatedCopy(test::dataFile("box.mp4"), w.media.path() / "box_truncated.mp4", 300000);
    // Random bytes named like a movie: its card must say why, whole.
    const fs::path noise = w.media.path() / "noise.mp4";
    {
        std::mt19937 gen(7);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 200000; ++i) out.put(char(gen() & 0xff));
    }
    // Two names that differ only in the middle.
    const fs::path takeA = w.media.path() / "holiday_beach_take_A_final.mp4";
    const fs::path takeB = w.media.path() / "holiday_beach_take_B_final.mp4";
    fs::copy_file(test::dataFile("cup.mp4"), takeA);
    fs::copy_file(test::dataFile("cup.mp4"), takeB);
    drop(w.library(), {test::dataFile("box.mp4"), truncated, test::dataFile("shaky_box.mp4"),
                       test::dataFile("shaky_walkway.mp4"), test::dataFile("cup.mp4"), noise, takeA, takeB});
    ASSERT_EQ(w.app.素材列表().size(), 8u);
    ASSERT_TRUE(waitFor([&] { return w.app.待读取媒体信息数() == 0; }, 60000));
    for (int i = 0; i < 4; ++i) QApplication::processEvents();

    // A name that fits is shown whole; cut ones keep both ends of the stem
    // and stay apart from each other, at the minimum size and the default one.
    const auto expectNamesApart = [&](const char* size) {
        std::set<QString> shownNames;
        for (const auto& m : w.app.素材列表()) {
            QLabel* name = w.card(m.id)->名称标签();
            const QString full = QString::fromStdString(m.文件名);
            if (name->fontMetrics().horizontalAdvance(full) <= name->width()) {
                EXPECT_EQ(name->text(), full) << "a name that fits is cut";
            }
            EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width()) << m.文件名;
            EXPECT_TRUE(name->text().endsWith(".mp4")) << m.文件名;
            shownNames.insert(name->text());
        }
        EXPECT_EQ(shownNames.size(), 8u) << "two clips read alike at " << size;
    };
    expectNamesApart("1020x680");
    {
        auto* list = w.library()->findChild<QScrollArea*>();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        shoot(*w.window, shotName("01_names_scrolled").c_str());
        list->verticalScrollBar()->setValue(0);
    }
    w.window->resize(1400, 900);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    expectNamesApart("1400x900");
    shoot(*w.window, shotName("01_names_1400x900").c_str());
    w.window->resize(1020, 680);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    // A reason is never cut: it takes the lines it needs.
    const Uuid unreadable = w.idOf("noise.mp4");
    ASSERT_TRUE(waitFor([&] { return w.card(unreadable)->状态文本() == "素材没有视频轨道"; }, 30000));
    EXPECT_EQ(w.card(unreadable)->状态文本标签()->text(), "素材没有视频轨道");
    EXPECT_EQ(w.card(w.idOf("box.mp4"))->名称标签()->text(), "box.mp4");
    EXPECT_EQ(w.card(w.idOf("cup.mp4"))->名称标签()->text(), "cup.mp4");
    shoot(*w.window, shotName("01_names").c_str());

    // A range on shaky_box.mp4 and no box: the card says the range lacks one.
    const Uuid rangeOnly = w.idOf("shaky_box.mp4");
    w.select(rangeOnly);
    w.dragRange(1.51, 4.795);
    ASSERT_EQ(w.app.素材().当前素材()->跟踪片段数组.size(), 1u);
    EXPECT_EQ(w.card(rangeOnly)->状态文本(), "范围未设置目标 · 请在范围内框选目标");

    // A box at 0.000 s on box.mp4, then a range of 1.292-7.753 s: the box is
    // outside every range, and the card says so instead of promising it.
    const Uuid box = w.idOf("box.mp4");
    w.select(box);
    ASSERT_LT(w.app.播放器().当前播放头().当前时间, 0.001);
    w.drawBox(205, 85, 385, 152);
    ASSERT_TRUE(w.app.素材().当前素材()->待绑定目标初始化);
    w.dragRange(1.292, 7.753);
    ASSERT_EQ(w.app.素材().当前素材()->跟踪片段数组.size(), 1u);
    ASSERT_FALSE(w.app.素材().当前素材()->跟踪片段数组[0].跟踪框);
    EXPECT_EQ(w.card(box)->状态文本(), "目标框在范围外 · 目标框须在跟踪范围内");
    // Nothing the batch would take yet: the start button says so too.
    ASSERT_TRUE(waitFor([&] { return w.bar()->主按钮()->text() == "开始稳定"; }, 10000));
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    EXPECT_FALSE(w.bar()->主按钮()->isEnabled());
    shoot(*w.window, shotName("02_box_outside_its_range").c_str());

    // cup.mp4 gets a range and a box inside it: now the batch has work.
    const Uuid cup = w.idOf("cup.mp4");
    w.select(cup);
    w.dragRange(1.0, 2.0);
    // The edit ends with the frame in the middle of the range on screen.
    ASSERT_TRUE(w.frameShownAt(1.5));
    w.drawBox(200, 150, 400, 330);
    ASSERT_TRUE(w.app.素材().当前素材()->跟踪片段数组.at(0).跟踪框)
        << "pending box: " << w.app.素材().当前素材()->待绑定目标初始化.has_value() << " at "
        << w.app.播放器().当前播放头().当前时间;
    EXPECT_EQ(w.card(cup)->状态文本(), "目标已设置 · 范围已设置");
    // A click on the track away from the range seeks there and leaves the
    // range unselected: still the clip's one range, for the card and the batch.
    {
        QWidget* track = w.timeline().交互层();
        const QPointF away(track->width() * 5.0 / w.timeline().控制器().时间线时长(), track->height() / 2.0);
        mouse(track, QEvent::MouseButtonPress, away);
        mouse(track, QEvent::MouseButtonRelease, away);
        ASSERT_TRUE(waitFor([&] { return std::abs(w.app.播放器().当前播放头().当前时间 - 5.0) < 0.05; }, 30000));
        ASSERT_FALSE(w.app.素材().当前素材()->跟踪片段数组.at(0).是否当前激活);
    }
    EXPECT_EQ(w.card(cup)->状态文本(), "目标已设置 · 范围已设置");
    ASSERT_TRUE(waitFor([&] { return w.bar()->主按钮()->isEnabled() && w.bar()->自动导出开关()->isEnabled(); }, 30000));
    if (w.bar()->自动导出开关()->isChecked()) w.bar()->自动导出开关()->click();
    w.bar()->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return w.timeline().计时()->文本().startsWith("批次 "); }, 30000));
    ASSERT_TRUE(waitFor([&] { return !w.app.批量流水线运行中() && w.app.批次计时().状态值() == 当前批次处理计时::状态::finished; },
                        300000));
    ASSERT_TRUE(w.app.查找素材(cup)->正式导出可用()) << "the batch skipped the clip the card said was ready";
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    // Just the clips the cards said were not ready were skipped; each line
    // gives its card's reason, and the card still says why.
    EXPECT_EQ(w.batchLine(box), "目标框在范围外 · 已跳过");
    EXPECT_EQ(w.card(box)->状态文本(), "目标框在范围外 · 目标框须在跟踪范围内");
    EXPECT_EQ(w.batchLine(rangeOnly), "范围未设置目标 · 已跳过");
    EXPECT_EQ(w.card(rangeOnly)->状态文本(), "范围未设置目标 · 请在范围内框选目标");
    EXPECT_EQ(w.batchLine(cup), "稳定完成");
    for (const auto& m : w.app.素材列表())
        if (m.id != box && m.id != cup && m.id != rangeOnly) {
            EXPECT_EQ(w.batchLine(m.id), "未设置目标 · 已跳过") << m.文件名;
        }
    shoot(*w.window, shotName("03_after_the_batch").c_str());

    // Every clip removed through its card: the batch's time goes with them.
    EXPECT_TRUE(w.timeline().计时()->文本().startsWith("批次 "));
    for (const auto& m : w.app.素材列表()) {
        w.card(m.id)->移除按钮()->click();
        if (QMessageBox* ask = waitForBox("从项目中移除素材？", 2000)) clickButton(ask, "从项目中移除");
        ASSERT_TRUE(waitFor([&] { return !w.app.查找素材(m.id); }, 10000)) << m.文件名;
    }
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    EXPECT_EQ(w.library()->卡片数(), 0);
    EXPECT_FALSE(w.library()->提示文本()) << "the hint of the drop outlives its clips";
    EXPECT_TRUE(w.timeline().计时()->文本().isEmpty()) << w.timeline().计时()->文本().toStdString();
    shoot(*w.window, shotName("04_every_clip_removed").c_str());
}

// A whole-frame clip analysed by one batch stays done when the next batch,
// which has nothing to do for it, drops its line: its card reads "稳定完成",
// as a tracked target clip's does, not "待设置" as a clip never processed.
TEST(BatchCardWindow, AClipDoneInAnEarlierBatchStillReadsDone) {
    Window w;
    drop(w.library(), {test::dataFile("cup.mp4"), test::dataFile("box.mp4")});
    ASSERT_TRUE(waitFor([&] { return w.app.待读取媒体信息数() == 0; }, 60000));
    const Uuid cup = w.idOf("cup.mp4"), box = w.idOf("box.mp4");
    // cup.mp4 whole-frame over 1-3 s, box.mp4 a box in a range of 1.0-1.5 s.
    w.select(cup);
    w.card(cup)->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
    ASSERT_EQ(w.app.查找素材(cup)->稳定模式, 稳定模式::global);
    w.dragRange(1.0, 3.0);
    ASSERT_TRUE(w.app.整画面().rangeSelection(cup));
    const auto boxIn = [&](double at) {
        w.select(box);
        w.dragRange(1.0, 1.5);
        ASSERT_TRUE(w.frameShownAt(at));
        w.drawBox(205, 85, 385, 152);
        ASSERT_TRUE(w.app.素材().当前素材()->跟踪片段数组.at(0).跟踪框);
    };
    boxIn(1.25);
    const auto runBatch = [&] {
        ASSERT_TRUE(waitFor([&] { return w.bar()->主按钮()->isEnabled() && w.bar()->自动导出开关()->isEnabled(); },
                            30000));
        if (w.bar()->自动导出开关()->isChecked()) w.bar()->自动导出开关()->click();
        w.bar()->主按钮()->click();
        ASSERT_TRUE(waitFor([&] { return w.app.批量流水线运行中(); }, 30000));
        ASSERT_TRUE(waitFor([&] { return !w.app.批量流水线运行中(); }, 300000));
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    };
    runBatch();
    ASSERT_TRUE(w.app.素材已完成(*w.app.查找素材(cup)));
    EXPECT_EQ(w.batchLine(cup), "分析完成，等待导出");
    EXPECT_EQ(w.batchLine(box), "稳定完成");

    // A new box on box.mp4 undoes its result; the next batch tracks it alone.
    const auto before = w.app.查找素材(box)->跟踪片段数组.at(0).跟踪框;
    w.select(box);
    w.app.播放器().定位到时间(true, 1.25);
    ASSERT_TRUE(w.frameShownAt(1.25));
    // Back on the source picture, "选择目标" from the menu, then a new box.
    QAbstractButton* original = nullptr;
    for (auto* b : w.window->内容()->预览()->findChildren<QAbstractButton*>())
        if (b->text() == "原视频") original = b;
    ASSERT_TRUE(original);
    original->click();
    ASSERT_TRUE(waitFor([&] { return w.app.预览().显示模式() == 目标稳定预览模式::原视频; }, 10000));
    for (auto* a : w.window->menuBar()->findChildren<QAction*>())
        if (a->text().startsWith("选择目标")) a->trigger();
    w.drawBox(20, 20, 200, 120);
    ASSERT_NE(w.app.查找素材(box)->跟踪片段数组.at(0).跟踪框, before);
    ASSERT_FALSE(w.app.素材已完成(*w.app.查找素材(box)));
    runBatch();
    EXPECT_EQ(w.batchLine(box), "稳定完成");
    EXPECT_EQ(w.batchLine(cup), "") << "the line of a clip the batch did not take";
    EXPECT_TRUE(w.card(cup)->结果标签()->isVisibleTo(w.card(cup)));
    EXPECT_EQ(w.card(cup)->结果标签()->text(), "稳定完成");
    EXPECT_EQ(w.card(cup)->状态文本(), "全局稳定");
    shoot(*w.window, shotName("05_done_in_an_earlier_batch").c_str());
}

// What a card's trailing element shows: the batch line, the result or the
// task state's label, whichever is visible.
QString shownElement(素材卡片* card) {
    if (card->流水线摘要标签()->isVisibleTo(card)) return card->流水线摘要标签()->text();
    if (card->结果标签()->isVisibleTo(card)) return card->结果标签()->text();
    for (auto* l : card->findChildren<QLabel*>())
        if (l->isVisibleTo(card) && l != card->名称标签() && l != card->时长标签() &&
            l != static_cast<QLabel*>(card->状态文本标签()) && !l->text().isEmpty() && l->text().size() <= 6)
            return l->text();
    return {};
}

// box.mp4 tracked as a whole clip by a batch, then a new box drawn over the
// tracked one at the last frame ("选择目标", as the B key does, and a drag):
// the result no longer belongs to the box, so the card, the bottom bar and
// the actions all say the clip waits to be tracked; a second box drawn at
// 4.339 s is taken too, and the next start tracks the clip again.
TEST(BatchCardWindow, ABoxChangedOnAFinishedClipLeavesNothingSayingDone) {
    Window w;
    drop(w.library(), {test::dataFile("box.mp4")});
    ASSERT_TRUE(waitFor([&] { return w.app.待读取媒体信息数() == 0; }, 60000));
    const Uuid box = w.idOf("box.mp4");
    w.select(box);
    w.drawBox(205, 85, 385, 152);
    ASSERT_TRUE(w.app.查找素材(box)->待绑定目标初始化);
    ASSERT_TRUE(waitFor([&] { return w.bar()->主按钮()->isEnabled() && w.bar()->自动导出开关()->isEnabled(); }, 30000));
    if (w.bar()->自动导出开关()->isChecked()) w.bar()->自动导出开关()->click();
    w.bar()->主按钮()->click();
    QMessageBox* whole = waitForBox("按整段视频处理", 30000);
    ASSERT_TRUE(whole);
    clickButton(whole, "整段处理");
    ASSERT_TRUE(waitFor([&] { return w.app.批量流水线运行中(); }, 30000));
    ASSERT_TRUE(waitFor([&] { return !w.app.批量流水线运行中() && w.app.素材已完成(*w.app.查找素材(box)); }, 600000));
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const QString barLine = [&] { return static_cast<省略标签*>(w.bar()->状态文本())->全文(); }();
    EXPECT_TRUE(barLine.startsWith("跟踪完成")) << barLine.toStdString();
    EXPECT_EQ(w.card(box)->状态文本(), "目标已设置 · 整段处理");
    shoot(*w.window, shotName("06_whole_clip_done").c_str());

    // The last frame, "选择目标" and a drag over the tracked box.
    const auto choose = [&] {
        for (auto* a : w.window->menuBar()->findChildren<QAction*>())
            if (a->text().startsWith("选择目标")) a->trigger();
    };
    // On the source picture, where boxes are drawn.
    for (auto* b : w.window->内容()->预览()->findChildren<QAbstractButton*>())
        if (b->text() == "原视频") b->click();
    ASSERT_TRUE(waitFor([&] { return w.app.预览().显示模式() == 目标稳定预览模式::原视频; }, 10000));
    // The last picture, where the control bar's step forward stops.
    const double length = *w.app.查找素材(box)->时长;
    w.app.播放器().定位到时间(true, length - 0.5);
    ASSERT_TRUE(w.frameShownAt(length - 0.5));
    for (int i = 0; i < 40 && w.app.播放器().当前播放头().当前时间 < length - 0.05; ++i) {
        w.app.播放器().下一帧();
        for (int k = 0; k < 4; ++k) QApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return w.app.播放器().当前播放头().当前时间 > length - 0.1; }, 30000));
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const auto before = w.app.查找素材(box)->跟踪片段数组.at(0);
    choose();
    w.drawBox(215, 95, 395, 160);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const auto changed = w.app.查找素材(box)->跟踪片段数组.at(0);
    ASSERT_NE(changed.跟踪框, before.跟踪框) << "the box was not taken";
    ASSERT_FALSE(w.app.素材已完成(*w.app.查找素材(box)));
    const auto bar = [&] { return static_cast<省略标签*>(w.bar()->状态文本())->全文().toStdString(); };
    waitFor([&] { return bar() == "待开始"; }, 10000);
    EXPECT_EQ(bar(), "待开始") << "the bar still speaks of the tracking the box undid";
    EXPECT_EQ(w.card(box)->状态文本(), "目标已设置 · 整段处理");
    const QString element = shownElement(w.card(box));
    EXPECT_TRUE(element != "已完成" && element != "稳定完成" && element != "跟踪完成") << element.toStdString();
    EXPECT_TRUE(w.bar()->主按钮()->isEnabled()) << "nothing offers to track the new box";
    EXPECT_EQ(w.bar()->主按钮()->text(), "开始稳定");
    shoot(*w.window, shotName("07_box_changed_after_done").c_str());

    // A second box at 4.339 s is drawn and taken as well.
    w.app.播放器().定位到时间(true, 4.339);
    ASSERT_TRUE(w.frameShownAt(4.339));
    choose();
    w.drawBox(180, 70, 360, 140);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const auto again = w.app.查找素材(box)->跟踪片段数组.at(0);
    EXPECT_NE(again.跟踪框, changed.跟踪框) << "the second box drew nothing";
    ASSERT_TRUE(again.初始化时间);
    EXPECT_NEAR(*again.初始化时间, 4.339, 0.05);
    EXPECT_EQ(bar(), "待开始");
    shoot(*w.window, shotName("08_second_box").c_str());
}

}  // namespace
}  // namespace velmora
