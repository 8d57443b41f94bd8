// The settings screens and the launch animation in the real main window:
// the launch overlay plays and leaves, the appearance survives a restart,
// the guide and notices open, and the wheel scrolls the panel. Screenshots
// go to <build>/shots/settings.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "app/state/品牌启动动画协调器.h"
#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/品牌启动动画视图.h"
#include "app/应用快捷键命令.h"
#include "export/导出产品设置状态.h"
#include "tests/app_settings/settings_support.h"
#include "tests/support/qt_main/wheel_road.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/views/素材卡片.h"
#include "ui/settings/views/发布使用指引视图.h"
#include "ui/settings/views/导出设置视图.h"
#include "ui/settings/views/快捷键设置视图.h"
#include "ui/settings/views/第三方开源声明视图.h"
#include "ui/settings/views/金色强调色.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace settings_test;

// The sequence runs on a clock the test moves, so each screenshot shows the
// moment it is named after and the overlay is read only while it is surely
// there: on a busy machine the real four seconds can pass between two lines
// of a test, and the overlay is then already gone. Its own timers still
// apply the steps, redraw it and remove it.
TEST(SettingsScreens, LaunchAnimationPlaysAndGetsOutOfTheWay) {
    Sandbox sandbox;
    int64_t now = 0;
    应用状态 app;
    品牌启动动画协调器 launch([&now] { return now; });
    主窗口 window(app);
    window.resize(1020, 680);
    QPointer<品牌启动动画视图> overlay = new 品牌启动动画视图(launch, &window);
    QElapsedTimer clock;
    clock.start();
    window.show();
    EXPECT_TRUE(launch.已启动());
    EXPECT_FALSE(launch.减少动态效果());
    EXPECT_EQ(overlay->geometry(), window.rect());
    // Moves the clock from step to step up to a moment; each step applies
    // when the sequence's own timer next fires, so it animates from its own
    // deadline as on the real clock.
    const auto reach = [&](int ms) {
        while (launch.下一截止毫秒() && *launch.下一截止毫秒() <= ms) {
            const int due = *launch.下一截止毫秒();
            now = due;
            if (!waitFor([&] { return launch.下一截止毫秒() != std::optional<int>(due); }, 20000)) return false;
        }
        now = ms;
        return true;
    };
    ASSERT_TRUE(reach(1300));
    // It redraws on its own while the sequence runs.
    const int paintsAtStart = overlay->重绘次数();
    ASSERT_TRUE(waitFor([&] { return overlay->重绘次数() >= paintsAtStart + 3; }, 20000));
    shoot(window, "launch_1_gathering");
    ASSERT_TRUE(reach(3100));
    EXPECT_EQ(launch.值(启动动画值::锁定显现), 1);
    shoot(window, "launch_2_locked_brand");
    // Just before its end it is still there.
    ASSERT_TRUE(reach(3999));
    EXPECT_EQ(launch.下一截止毫秒(), std::optional<int>(品牌启动动画时间轴::总时长毫秒));
    ASSERT_FALSE(overlay.isNull());
    EXPECT_FALSE(launch.已完成());
    const int paintsBeforeEnd = overlay->重绘次数();
    now = 品牌启动动画时间轴::总时长毫秒;
    ASSERT_TRUE(waitFor([&] { return overlay.isNull(); }, 30000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(launch.已完成());
    EXPECT_FALSE(launch.有动画任务());
    ASSERT_TRUE(launch.动画结束时间());
    EXPECT_EQ(launch.值(启动动画值::整体透明度), 0);
    // At most 30 redraws a second, plus one for each step and each screenshot.
    EXPECT_LE(paintsBeforeEnd, elapsed / 品牌启动动画视图::重绘间隔毫秒 + 12);
    shoot(window, "launch_3_done");
}

TEST(LaunchAnimation, ReducedMotionSettingTakesTheShortPath) {
    Sandbox sandbox;
    QSettings().setValue("Velmora.reduceMotion.v1", true);
    应用状态 app;
    品牌启动动画协调器 launch;
    主窗口 window(app);
    window.resize(1020, 680);
    QPointer<品牌启动动画视图> overlay = new 品牌启动动画视图(launch, &window);
    window.show();
    EXPECT_TRUE(launch.减少动态效果());
    ASSERT_TRUE(waitFor([&] { return launch.已过秒数() >= 0.5; }, 20000));
    shoot(window, "launch_reduced");
    ASSERT_TRUE(waitFor([&] { return overlay.isNull(); }, 30000));
    ASSERT_TRUE(launch.动画结束时间());
    // The short path ends at 1150 ms on the monotonic clock; the recorded dates are wall-clock
    // readings taken around those moments, which can land a few milliseconds apart from it.
    const qint64 took = launch.动画起始时间()->msecsTo(*launch.动画结束时间());
    EXPECT_GE(took, 1140);
    EXPECT_LT(launch.已过秒数(), 30);
}

TEST(SettingsScreens, AppearanceGuideAndNoticesFromTheRealWindow) {
    Sandbox sandbox;
    应用状态 app;
    auto window = std::make_unique<主窗口>(app);
    window->resize(1020, 680);
    window->show();
    auto* panel = openSettings(*window);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(660, 620));
    shoot(*panel, "settings_panel_light");
    panel->外观选择器()->分段按钮(2)->click();  // 深色
    EXPECT_EQ(QSettings().value("Velmora.appearance.v1").toString(), "dark");
    EXPECT_EQ(香槟铜配色::方案(window->内容()), 颜色方案::dark);
    shoot(*panel, "settings_panel_dark");
    // The shortcut section's chevron is drawn in the dark scheme's secondary colour.
    {
        const QImage chevron = static_cast<快捷键设置视图*>(panel->快捷键区域())->标题按钮()->icon().pixmap(20, 20).toImage();
        int lightest = 0;
        for (int y = 0; y < chevron.height(); ++y)
            for (int x = 0; x < chevron.width(); ++x)
                if (chevron.pixelColor(x, y).alpha() > 200) lightest = std::max(lightest, chevron.pixelColor(x, y).lightness());
        EXPECT_GE(lightest, 100);
    }

    panel->使用指引按钮()->click();
    auto* guide = waitForWidget<发布使用指引视图>([&] { return panel->使用指引(); });
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->步骤编号().size(), 5);
    // A sheet over all of the panel: nothing of the panel shows around it.
    ASSERT_TRUE(waitFor([&] { return guide->isVisible(); }, 10000));
    EXPECT_TRUE(QRect(guide->mapToGlobal(QPoint(0, 0)), guide->size())
                    .contains(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size())))
        << guide->width() << "x" << guide->height() << " at " << guide->mapToGlobal(QPoint(0, 0)).x() << ","
        << guide->mapToGlobal(QPoint(0, 0)).y() << " over " << panel->width() << "x" << panel->height() << " at "
        << panel->mapToGlobal(QPoint(0, 0)).x() << "," << panel->mapToGlobal(QPoint(0, 0)).y();
    // The help link takes the settings' gold, not the default blue.
    auto* help = guide->findChild<QLabel*>("usage-guide-help-link");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->text().contains(金色强调色(颜色方案::dark).name())) << help->text().toStdString();
    shoot(*guide, "usage_guide_quick");
    guide->切换按钮()->click();
    EXPECT_EQ(guide->步骤编号().size(), 11);
    shoot(*guide, "usage_guide_detailed");
    guide->完成按钮()->click();
    ASSERT_TRUE(waitFor([&] { return panel->使用指引() == nullptr; }, 10000));
    panel->完成按钮()->click();
    ASSERT_TRUE(waitFor([&] { return window->设置面板() == nullptr; }, 10000));
    shoot(*window, "main_window_dark");

    // The notices from the first menu.
    EXPECT_EQ(window->菜单命令().菜单(0)->title(), "Velmora");
    window->菜单命令().声明动作()->trigger();
    auto* notices = waitForWidget<第三方开源声明视图>([&] { return window->菜单命令().声明窗口(); });
    ASSERT_TRUE(notices);
    ASSERT_TRUE(notices->文本区());
    EXPECT_TRUE(notices->文本区()->toPlainText().startsWith("第三方开源声明\n\n"));
    notices->resize(640, 480);
    shoot(*notices, "notices_minimum");
    notices->close();

    // After a restart the window and the panel come back dark.
    window.reset();
    主窗口 again(app);
    again.resize(1020, 680);
    again.show();
    EXPECT_EQ(香槟铜配色::方案(again.内容()), 颜色方案::dark);
    auto* reopened = openSettings(again);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->外观选择器()->选中(), std::optional<int>(2));
    reopened->完成按钮()->click();
}

// Scrolling the settings panel with the wheel over the export pickers
// scrolls the panel and stores nothing; a picker changes on the wheel only
// once it has the focus.
TEST(SettingsScreens, TheWheelScrollsThePanelOverThePickersWithoutChangingThem) {
    Sandbox sandbox;
    应用状态 app;
    主窗口 window(app);
    window.resize(1020, 680);
    window.show();
    auto* panel = openSettings(window);
    ASSERT_TRUE(panel);
    auto* form = panel->导出区域();
    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    const 导出产品设置 stored = app.导出产品设置().当前();
    for (const auto row : {导出设置行::分辨率, 导出设置行::音频}) {
        QComboBox* picker = form->选择器(row);
        SCOPED_TRACE(picker->accessibleName().toStdString());
        // The picker near the top of the visible part, the pointer on it;
        // two notches (down, or up at the end of the panel) with the
        // pointer kept where it is.
        bar->setValue(picker->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40);
        QApplication::processEvents();
        const int before = bar->value();
        const QPoint notch(0, before < bar->maximum() ? -120 : 120);
        const QPoint pointer = picker->mapTo(panel, picker->rect().center());
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(test::turnWheel(panel, pointer, notch));
        QApplication::processEvents();
        EXPECT_NE(bar->value(), before) << "the panel did not scroll";
        EXPECT_EQ(app.导出产品设置().当前(), stored) << app.导出产品设置().当前().摘要文本();
    }
    shoot(*panel, "settings_wheel_scrolled");

    // With the focus (Tab) the wheel is the picker's, and it stores at once.
    QComboBox* resolution = form->选择器(导出设置行::分辨率);
    scroll->ensureWidgetVisible(resolution);
    resolution->setFocus(Qt::TabFocusReason);
    const int index = resolution->currentIndex();
    ASSERT_TRUE(test::turnWheel(resolution, resolution->rect().center(), QPoint(0, -120)));
    QApplication::processEvents();
    EXPECT_EQ(resolution->currentIndex(), index + 1);
    EXPECT_NE(app.导出产品设置().当前(), stored);
}

// Once the settings panel closes, by its button or by Escape, the window has
// the focus again and its shortcuts work without a click into it first.

}  // namespace
}  // namespace velmora
