// The bottom action bar: the primary button through its eight rules, what a
// click runs and the fallback feedback, the framing sliders committing on
// release, wheel and keys, and the one-row/two-row switch of the real bar.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>

#include "tests/support/qt_main/wait_for_events.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/views/底栏布局.h"
#include "ui/library/views/底部操作区.h"
#include "ui/preview/state/目标稳定构图控制状态.h"

namespace velmora {
namespace {

// A bar wired to a real composition state, with callbacks that log their names in calls. Members
// are built in declaration order, so bar stays last: its initialiser uses composition and the
// callbacks from actions(). Those callbacks hold this, so they are tied to the address of the Bar
// they were made in.
struct Bar {
    目标稳定构图控制状态 composition;
    std::vector<std::string> calls;
    std::optional<QString> feedback;
    // False makes the start callback report a refusal, which is what the fallback feedback below
    // depends on.
    bool startAnswer = false;
    std::vector<QString> pending;
    底部操作区 bar{composition, actions()};

    底部操作区::动作集 actions() {
        底部操作区::动作集 a;
        a.提交正式构图 = [this] { calls.push_back("commit"); };
        a.暂停跟踪动作 = [this] { calls.push_back("pause"); };
        a.继续跟踪动作 = [this] { calls.push_back("resume"); };
        a.取消跟踪动作 = [this] { calls.push_back("cancel-tracking"); };
        a.取消整画面分析动作 = [this] { calls.push_back("cancel-analysis"); };
        // The name is logged before the answer is given, so a refused start still appears in
        // calls.
        a.开始批量稳定动作 = [this] {
            calls.push_back("start");
            return startAnswer;
        };
        a.待确认批量整段素材名称 = [this] { return pending; };
        a.开始OFF批量导出动作 = [this] {
            calls.push_back("batch-export");
            return false;
        };
        // Reading and writing share one optional, so the bar can find a message that is already
        // there before it writes its own.
        a.读取反馈 = [this] { return feedback; };
        a.写入反馈 = [this](std::optional<QString> t) { feedback = t; };
        return a;
    }
};

TEST(BottomBar, PrimaryButtonFollowsTheRuleTable) {
    // A source keeps only a pointer to its material, so both materials are declared outside the
    // loop and outlive each source.
    素材模型 target("/v/a.mov");
    素材模型 global("/v/b.mov");
    global.稳定模式 = 稳定模式::global;
    struct Case {
        const char* name;
        // Changes a default-made source, so a case names only the fields that differ. Where fields
        // compete the table also fixes the order: exporting and a running pipeline together give
        // "正在导出", not "正在处理".
        std::function<void(底部操作区来源&)> set;
        const char* title;
        bool enabled, bordered, autoExport, cancelShown;
        const char* click;  // what a click runs ("" for nothing)
    } cases[] = {
        {"pause", [&](auto& s) { s.当前素材 = &target; s.当前素材拥有Target会话 = true; s.跟踪状态 = 跟踪运行状态::运行中; },
         "暂停跟踪", true, true, false, false, "pause"},
        {"resume", [&](auto& s) { s.当前素材 = &target; s.当前素材拥有Target会话 = true; s.跟踪状态 = 跟踪运行状态::已暂停; },
         "继续跟踪", true, false, false, true, "resume"},
        {"cancel analysis", [&](auto& s) { s.当前素材 = &global; s.当前素材分析中 = true; s.任一素材分析中 = true; },
         "取消分析", true, true, false, false, "cancel-analysis"},
        {"exporting", [&](auto& s) { s.当前素材 = &target; s.导出中 = true; s.流水线运行中 = true; },
         "正在导出", false, false, false, false, ""},
        {"busy", [&](auto& s) { s.流水线运行中 = true; }, "正在处理", false, false, false, false, ""},
        {"no material", [&](auto&) {}, "开始稳定", false, false, false, false, ""},
        {"batch export", [&](auto& s) { s.当前素材 = &target; s.自动导出 = false; s.可执行OFF批量导出 = true; },
         "批量导出", true, false, false, false, "batch-export"},
        {"start", [&](auto& s) { s.当前素材 = &target; s.流水线任务总数 = 2; }, "开始稳定", true, false, true, false, "start"},
        {"start without tasks", [&](auto& s) { s.当前素材 = &target; }, "开始稳定", false, false, true, false, ""},
    };
    for (const auto& c : cases) {
        // A new bar for each case keeps the clicks of one case out of the log of the next.
        Bar b;
        底部操作区来源 source;
        c.set(source);
        b.bar.设置快照(计算底部操作区(source));
        EXPECT_EQ(b.bar.主按钮()->text(), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(b.bar.主按钮()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(b.bar.快照().主按钮描边样式, c.bordered) << c.name;
        EXPECT_EQ(b.bar.自动导出开关()->isEnabled(), c.autoExport) << c.name;
        // The bar is never shown here, so isVisible() would be false throughout; isVisibleTo tells
        // whether the button would appear along with the bar.
        EXPECT_EQ(b.bar.取消跟踪按钮()->isVisibleTo(&b.bar), c.cancelShown) << c.name;
        // Qt ignores click() on a disabled button, so the disabled cases leave the log empty and
        // match "".
        b.bar.主按钮()->click();
        EXPECT_EQ(b.calls.empty() ? std::string() : b.calls.front(), c.click) << c.name;
    }
}

TEST(BottomBar, StatusLineAndRefusalFeedback) {
    素材模型 target("/v/a.mov");
    底部操作区来源 s;
    Bar b;
    // A default source has no material: the status waits and the framing controls are off.
    b.bar.设置快照(计算底部操作区(s));
    EXPECT_EQ(b.bar.状态文本()->toolTip().contains("待开始"), true);
    EXPECT_FALSE(b.bar.构图区()->isEnabled());

    s.当前素材 = &target;
    s.当前素材拥有Target会话 = true;
    s.跟踪状态 = 跟踪运行状态::运行中;
    s.跟踪用时文本 = "00:12.3";
    EXPECT_EQ(计算底部操作区(s).状态文本, "正在跟踪 · 用时 00:12.3");
    EXPECT_FALSE(计算底部操作区(s).构图可用);  // no framing while tracking runs
    // A finished session speaks for the clip only while the clip holds its
    // result: once a new box undid it, the clip waits to be tracked again.
    s.跟踪状态 = 跟踪运行状态::已完成;
    // With the session finished, this flag alone decides the text: true gives "跟踪完成 · 用时 00:12.3",
    // false goes back to "待开始" and offers the start again.
    s.当前素材已稳定 = true;
    EXPECT_EQ(计算底部操作区(s).状态文本, "跟踪完成 · 用时 00:12.3");
    s.当前素材已稳定 = false;
    s.流水线任务总数 = 1;
    EXPECT_EQ(计算底部操作区(s).状态文本, "待开始");
    EXPECT_EQ(计算底部操作区(s).主操作.动作值, 稳定底栏主操作::动作::开始);

    // A refused start shows the fallback only when no feedback is there.
    s = {};
    s.当前素材 = &target;
    // The start button is enabled only with a task to run, and a disabled button would swallow the
    // clicks below.
    s.流水线任务总数 = 1;
    b.bar.设置快照(计算底部操作区(s));
    b.bar.主按钮()->click();
    EXPECT_EQ(b.feedback, QString("无法启动批量流水线"));
    // The first click left the fallback here. A different text has to replace it, or the second
    // refusal could overwrite the message unnoticed.
    b.feedback = QStringLiteral("无法创建导出文件夹，请检查导出位置或文件夹权限。");
    b.bar.主按钮()->click();
    EXPECT_EQ(b.feedback, QString("无法创建导出文件夹，请检查导出位置或文件夹权限。"));

    // Positions are fractions shown as percent with one decimal, while zoom is rounded to whole
    // percent: 1.256 is 125.6%, shown as "126%".
    EXPECT_EQ(构图位置文本(-0.035), "-3.5%");
    EXPECT_EQ(构图位置文本(0.125), "12.5%");
    EXPECT_EQ(构图缩放文本(1.0), "100%");
    EXPECT_EQ(构图缩放文本(1.256), "126%");
}

TEST(BottomBar, ZoomCommitsOnReleaseWheelAndKeysNotDuringADrag) {
    Bar b;
    // Starts from the default offset, so the zoom read below comes from the slider alone.
    b.composition.载入素材偏移(Uuid::generate(), 目标稳定构图偏移::默认);
    素材模型 target("/v/a.mov");
    底部操作区来源 s;
    // Without a material the framing area is disabled, and a disabled slider takes neither keys
    // nor wheel.
    s.当前素材 = &target;
    b.bar.设置快照(计算底部操作区(s));
    b.bar.show();
    QSlider* zoom = b.bar.缩放滑块();

    zoom->setSliderDown(true);  // a drag: values flow, nothing is committed
    // Position 200 stands for a factor of 1.2, which reaches the composition at once while the
    // commit waits for the release.
    zoom->setValue(200);
    EXPECT_NEAR(b.composition.偏移().用户缩放倍率, 1.2, 1e-9);
    EXPECT_TRUE(b.calls.empty());
    zoom->setSliderDown(false);  // release
    EXPECT_EQ(b.calls.size(), 1u);

    // A key press has no release to wait for, so it commits by itself and the count goes from 1 to
    // 2.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(zoom, &right);
    EXPECT_EQ(b.calls.size(), 2u);
    // The wheel moves the slider only once it has the focus.
    const double zoomBefore = b.composition.偏移().用户缩放倍率;
    // Sends one wheel notch, an angle delta of 120, straight to the slider. Each call builds a new
    // event, so no accepted flag carries over.
    const auto turn = [&] {
        QWheelEvent wheel(QPointF(5, 5), zoom->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(zoom, &wheel);
    };
    turn();
    // Both the log and the zoom are checked, since a wheel turn could move the value without
    // committing it.
    EXPECT_EQ(b.calls.size(), 2u);
    EXPECT_EQ(b.composition.偏移().用户缩放倍率, zoomBefore);
    b.bar.activateWindow();
    // A widget gets the keyboard focus only in an active window, and activation arrives
    // asynchronously, so the test waits up to ten seconds and stops here if it fails.
    ASSERT_TRUE(test::pumpUntil([&] { return b.bar.isActiveWindow(); }, 10000));
    zoom->setFocus(Qt::TabFocusReason);
    turn();
    EXPECT_EQ(b.calls.size(), 3u);
    EXPECT_NE(b.composition.偏移().用户缩放倍率, zoomBefore);

    // Without a safe area the position axes show their locked bar.
    EXPECT_FALSE(b.bar.findChild<QSlider*>("composition-x")->isVisibleTo(&b.bar));
}

TEST(BottomBar, TheRealBarFallsBackToTwoRowsWhenNarrow) {
    Bar b;
    素材模型 target("/v/a.mov");
    底部操作区来源 s;
    s.当前素材 = &target;
    b.bar.设置快照(计算底部操作区(s));
    b.bar.show();
    // The 200 spare pixels leave room for everything in one row.
    const int wide = b.bar.sizeHint().width() + 200;
    // heightForWidth returns a negative number when a widget has no width-dependent height; 80
    // then stands in.
    b.bar.resize(wide, b.bar.heightForWidth(wide) > 0 ? b.bar.heightForWidth(wide) : 80);
    // Lets the pending layout run, since 单行() reports the arrangement last made.
    QApplication::processEvents();
    EXPECT_TRUE(b.bar.布局()->单行());
    const int oneRowHeight = b.bar.布局()->heightForWidth(wide);
    b.bar.resize(260, 200);
    QApplication::processEvents();
    EXPECT_FALSE(b.bar.布局()->单行());
    // Asks the layout for its height at 260, so the 200 given to the bar above plays no part.
    EXPECT_GT(b.bar.布局()->heightForWidth(260), oneRowHeight);
    // The action group keeps its width and stays flush right.
    auto* primary = b.bar.主按钮();
    // The button's right edge in bar coordinates may reach 260 - 16 + 1 = 245 at most: the bar's
    // width less the 16 at its side, with one pixel of tolerance.
    EXPECT_LE(primary->mapTo(&b.bar, QPoint(primary->width(), 0)).x(), 260 - 16 + 1);
}

TEST(BottomBar, ATrackingStatusIsNeverCutInsideItsTime) {
    Bar b;
    素材模型 target("/v/a.mov");
    底部操作区来源 s;
    s.当前素材 = &target;
    s.当前素材拥有Target会话 = true;
    // Needed for the finished state, which shows its time only while the material counts as
    // stabilised.
    s.当前素材已稳定 = true;
    b.bar.show();
    int shortened = 0;
    // 718 points: the bar under the preview of the window at its minimum size.
    for (const int width : {718, 520}) {
        b.bar.resize(width, b.bar.heightForWidth(width) > 0 ? b.bar.heightForWidth(width) : 80);
        for (const auto state : {跟踪运行状态::已暂停, 跟踪运行状态::运行中, 跟踪运行状态::已完成}) {
            for (const char* time : {"00:12.3", "01:02:03.4"}) {
                s.跟踪状态 = state;
                s.跟踪用时文本 = time;
                b.bar.设置快照(计算底部操作区(s));
                // The label's text and width are settled only after the layout has run.
                QApplication::processEvents();
                const QLabel* status = b.bar.状态文本();
                const QString full = QString::fromStdString(计算底部操作区(s).状态文本);
                SCOPED_TRACE(full.toStdString() + " at " + std::to_string(width));
                EXPECT_TRUE(status->text().endsWith(QStringLiteral(" · 用时 ") + QString::fromUtf8(time)))
                    << status->text().toStdString();
                // Measured in the label's own font, so a text that is too wide fails even though
                // text() would still return it whole.
                EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
                // A shortened status must carry an ellipsis (U+2026), so a silent cut fails as
                // well.
                EXPECT_TRUE(status->text() == full || status->text().contains(QChar(0x2026)));
                EXPECT_TRUE(status->toolTip().contains(full));
                shortened += status->text() != full;
            }
        }
    }
    // The area is as wide as the wider of "跟踪完成 · 用时 00:00.0" and the
    // status itself, so at these widths every status shows whole.
    EXPECT_EQ(shortened, 0);
    // The source still holds the last round of the loops: finished, with 01:02:03.4. The tail to
    // keep is the separator together with the time; without a session there is none.
    EXPECT_EQ(计算底部操作区(s).状态保留尾部, " · 用时 01:02:03.4");
    s.当前素材拥有Target会话 = false;
    EXPECT_EQ(计算底部操作区(s).状态保留尾部, "");

    // Paused at the minimum width, in both appearances.
    s.当前素材拥有Target会话 = true;
    s.跟踪状态 = 跟踪运行状态::已暂停;
    s.跟踪用时文本 = "00:12.3";
    b.bar.设置快照(计算底部操作区(s));
    b.bar.resize(718, b.bar.heightForWidth(718));
    const auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "shots" / "library";
    std::filesystem::create_directories(dir);
    // Null when the variable is unset, hence the check where the name is built. A suffix "_a"
    // gives bottom_paused_dark_a.png.
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    for (const auto scheme : {颜色方案::light, 颜色方案::dark}) {
        b.bar.setPalette(香槟铜配色::窗口调色板(scheme));
        // Lets the palette change be handled before the picture is taken.
        QApplication::processEvents();
        const std::string name = std::string("bottom_paused_") + (scheme == 颜色方案::dark ? "dark" : "light");
        b.bar.grab().save(QString::fromStdString((dir / (name + (suffix ? suffix : "") + ".png")).string()));
    }
}

}  // namespace
}  // namespace velmora
