// The settings area, the menus and the launch animation in the real main
// window, driven as a user does: clicks on the real controls and key presses
// through the window system's road (shortcut override, the shortcut map,
// then the focus widget).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QSettings>
#include <QToolButton>
#include <QWindow>

#include "app/state/品牌启动动画协调器.h"
#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "app/品牌启动动画视图.h"
#include "app/应用快捷键命令.h"
#include "export/导出产品设置状态.h"
#include "tests/export/export_test_support.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/key_road.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "tests/support/qt_main/wheel_road.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/settings/state/缓存管理服务.h"
#include "ui/settings/views/发布使用指引视图.h"
#include "ui/settings/views/导出设置视图.h"
#include "ui/settings/views/快捷键录制控件.h"
#include "ui/settings/views/快捷键设置视图.h"
#include "ui/settings/views/第三方开源声明视图.h"
#include "ui/settings/views/设置占位面板.h"
#include "ui/settings/views/金色强调色.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms) { return test::pumpUntil(pred, ms); }

void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    ASSERT_TRUE(test::pressKey(w, key, mods, text));
}

void shoot(QWidget& w, const std::string& name) {
    const char* chosen = std::getenv("VELMORA_SHOT_DIR");
    const fs::path dir = (chosen && *chosen ? fs::path(chosen) : fs::path(VELMORA_BINARY_DIR) / "shots") / "settings";
    fs::create_directories(dir);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    std::string file = name;
    if (const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX")) file += suffix;
    w.grab().save(QString::fromStdString((dir / (file + ".png")).string()));
}

// A fresh settings store and cache folder for each test.
struct Sandbox {
    test::ScratchDir dir;
    Sandbox() {
        QCoreApplication::setOrganizationName("Velmora");
        QCoreApplication::setApplicationName("Velmora");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
        QSettings().clear();
        QSettings().setValue("direct.update.checkOnLaunch", false);
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "caches").string()));
    }
    ~Sandbox() { qunsetenv("XDG_CACHE_HOME"); }
};

template <class T>
T* waitForWidget(const std::function<T*()>& find, int ms = 10000) {
    T* found = nullptr;
    waitFor([&] { return (found = find()) && found->isVisible(); }, ms);
    return found;
}

QMessageBox* waitForBox(const QString& text, int ms = 10000) {
    return waitForWidget<QMessageBox>(
        [&]() -> QMessageBox* {
            for (auto* w : QApplication::topLevelWidgets())
                for (auto* box : w->findChildren<QMessageBox*>())
                    if (box->isVisible() && box->text() == text) return box;
            return nullptr;
        },
        ms);
}

void click(QMessageBox* box, const QString& text) {
    for (auto* b : box->buttons())
        if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Shows the window at its minimum size and waits until it has the focus.
void showActive(主窗口& window) {
    window.resize(1020, 680);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
}

设置占位面板* openSettings(主窗口& window) {
    window.设置动作()->trigger();
    return waitForWidget<设置占位面板>([&] { return window.设置面板(); });
}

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
TEST(SettingsWindow, TheWindowTakesTheFocusBackWhenTheSettingsPanelCloses) {
    Sandbox sandbox;
    应用状态 app;
    主窗口 window(app);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "完成");
        auto* panel = openSettings(window);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(waitFor([&] { return panel->isActiveWindow(); }, 10000));
        if (byEscape)
            press(panel, Qt::Key_Escape);
        else
            panel->完成按钮()->click();
        ASSERT_TRUE(waitFor([&] { return !window.设置面板(); }, 10000));
        QApplication::processEvents();
        // The next key goes where the window system sends keys: to the focus window.
        QWindow* focus = QGuiApplication::focusWindow();
        ASSERT_EQ(focus, window.windowHandle()) << "the window did not take the focus back";
        app.预览().切换到适合窗口();
        press(&window, Qt::Key_1, Qt::NoModifier, "1");
        EXPECT_FALSE(app.预览().是否适合窗口()) << "the shortcut did not act";
    }
}

TEST(SettingsWindow, RebindOntoAUsedKeyReplaceAndUseTheNewKey) {
    Sandbox sandbox;
    应用状态 app;
    主窗口 window(app);
    window.resize(1020, 680);
    window.show();
    auto& menus = window.菜单命令();
    int previousFrames = 0, selections = 0;
    QObject::connect(menus.动作(快捷键动作::上一帧), &QAction::triggered, [&] { ++previousFrames; });
    QObject::connect(menus.动作(快捷键动作::选择目标), &QAction::triggered, [&] { ++selections; });

    auto* panel = openSettings(window);
    ASSERT_TRUE(panel);
    auto* section = static_cast<快捷键设置视图*>(panel->快捷键区域());
    ASSERT_TRUE(section);
    section->标题按钮()->click();
    ASSERT_TRUE(section->已展开());

    // The recorder claims Escape and Delete: recorded (a conflict, or the
    // action's own key), never acted on, so the panel stays open.
    struct Case {
        快捷键动作 action;
        int key;
        QString text;
        std::optional<QString> conflictWith;
    };
    const Case cases[] = {
        {快捷键动作::取消当前操作, Qt::Key_Escape, QString(QChar(27)), std::nullopt},
        {快捷键动作::下一帧, Qt::Key_Delete, QString(), QString("删除当前选中对象")},
        {快捷键动作::选择目标, Qt::Key_Space, " ", QString("播放 / 暂停")},
    };
    for (const auto& c : cases) {
        section->快捷键按钮(c.action)->click();
        EXPECT_EQ(app.快捷键().当前上下文(), 快捷键上下文::快捷键录制);
        ASSERT_TRUE(waitFor([&] { return section->录制控件() && section->window()->focusWidget() == section->录制控件(); }, 10000));
        press(section->录制控件(), c.key, Qt::NoModifier, c.text);
        if (c.conflictWith) {
            auto* box = waitForBox("快捷键冲突");
            ASSERT_TRUE(box);
            EXPECT_EQ(box->informativeText(), "该快捷键已用于：" + *c.conflictWith + "。替换后原动作将变为未设置。");
            click(box, "取消");
            ASSERT_TRUE(waitFor([&] { return section->提示框() == nullptr; }, 10000));
        }
        EXPECT_EQ(app.快捷键().当前上下文(), 快捷键上下文::主界面);
        EXPECT_TRUE(panel->isVisible());
    }
    EXPECT_EQ(app.快捷键().当前快捷键(快捷键动作::下一帧), 默认快捷键(快捷键动作::下一帧));

    // B, held by 选择目标, for 上一帧: the conflict, then "替换".
    section->快捷键按钮(快捷键动作::上一帧)->click();
    ASSERT_TRUE(waitFor([&] { return section->录制控件() && section->window()->focusWidget() == section->录制控件(); }, 10000));
    press(section->录制控件(), Qt::Key_B, Qt::NoModifier, "b");
    auto* box = waitForBox("快捷键冲突");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), "该快捷键已用于：选择目标。替换后原动作将变为未设置。");
    shoot(*panel, "shortcut_recording_conflict_panel");
    shoot(*box, "shortcut_conflict_alert");
    click(box, "替换");
    ASSERT_TRUE(waitFor([&] { return section->提示框() == nullptr; }, 10000));
    EXPECT_EQ(section->快捷键按钮(快捷键动作::上一帧)->text(), "B");
    EXPECT_EQ(section->快捷键按钮(快捷键动作::选择目标)->text(), "未设置");
    shoot(*panel, "shortcut_replaced");
    panel->完成按钮()->click();
    ASSERT_TRUE(waitFor([&] { return window.设置面板() == nullptr; }, 10000));

    // The new key works in the window, the old one no longer selects.
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
    press(&window, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(previousFrames, 1);
    EXPECT_EQ(selections, 0);
    EXPECT_TRUE(menus.动作(快捷键动作::选择目标)->shortcuts().isEmpty());
    // Stored: a new manager reads the same bindings.
    快捷键管理器 reread;
    EXPECT_EQ(reread.当前快捷键(快捷键动作::上一帧), 快捷键绑定::单键("b"));
    EXPECT_FALSE(reread.当前快捷键(快捷键动作::选择目标));
}

TEST(SettingsWindow, MenusCarryTheBoundKeysAndActOnlyOutsideRecording) {
    Sandbox sandbox;
    应用状态 app;
    主窗口 window(app);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    auto& menus = window.菜单命令();
    QStringList titles;
    for (int i = 0; i < 4; ++i) titles << menus.菜单(i)->title();
    EXPECT_EQ(titles, QStringList({"Velmora", "视频", "视图", "编辑"}));
    const auto first = menus.菜单(0)->actions();
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0]->text(), "第三方开源声明…");
    EXPECT_EQ(first[2], window.退出动作());
    EXPECT_EQ(first[2]->text(), "Quit Velmora");
    EXPECT_EQ(first[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    const std::pair<快捷键动作, QKeySequence> keys[] = {
        {快捷键动作::播放暂停, QKeySequence(Qt::Key_Space)}, {快捷键动作::选择目标, QKeySequence(Qt::Key_B)},
        {快捷键动作::上一帧, QKeySequence(Qt::Key_Left)},    {快捷键动作::下一帧, QKeySequence(Qt::Key_Right)},
        {快捷键动作::适合窗口, QKeySequence(Qt::Key_F)},    {快捷键动作::实际大小, QKeySequence(Qt::Key_1)},
        {快捷键动作::放大, QKeySequence(Qt::SHIFT | Qt::Key_Equal)}, {快捷键动作::缩小, QKeySequence(Qt::Key_Minus)},
        {快捷键动作::删除当前选中对象, QKeySequence(Qt::Key_Delete)},
        {快捷键动作::取消当前操作, QKeySequence(Qt::Key_Escape)},
    };
    for (const auto& [action, key] : keys)
        EXPECT_TRUE(menus.动作(action)->shortcuts().contains(key)) << 标题(action) << ' ' << key.toString().toStdString();
    EXPECT_TRUE(menus.动作(快捷键动作::放大)->shortcuts().contains(QKeySequence(Qt::SHIFT | Qt::Key_Plus)));

    // While a key is being recorded neither the key nor a click acts; the
    // notices still open.
    ASSERT_TRUE(app.预览().是否适合窗口());
    app.快捷键().设置当前上下文(快捷键上下文::快捷键录制);
    press(&window, Qt::Key_1, Qt::NoModifier, "1");
    menus.动作(快捷键动作::实际大小)->trigger();
    EXPECT_TRUE(app.预览().是否适合窗口());
    menus.声明动作()->trigger();
    ASSERT_TRUE(waitForWidget<第三方开源声明视图>([&] { return menus.声明窗口(); }));
    menus.声明窗口()->close();
    app.快捷键().设置当前上下文(快捷键上下文::主界面);
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
    press(&window, Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_FALSE(app.预览().是否适合窗口());
    press(&window, Qt::Key_F, Qt::NoModifier, "f");
    EXPECT_TRUE(app.预览().是否适合窗口());

    // A cleared binding leaves the item in its menu, without a key.
    (void)app.快捷键().清除快捷键(快捷键动作::适合窗口);
    EXPECT_TRUE(menus.动作(快捷键动作::适合窗口)->shortcuts().isEmpty());
    EXPECT_TRUE(menus.菜单(2)->actions().contains(menus.动作(快捷键动作::适合窗口)));
}

// Records what a menu draws in its key column, as its style is asked to paint it.
class MenuKeyProbe : public QProxyStyle {
public:
    mutable QStringList keys;
    void drawControl(ControlElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(o); e == CE_MenuItem && item) {
            const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
            if (item->menuItemType == QStyleOptionMenuItem::Normal) keys << (tab < 0 ? QString() : item->text.mid(tab + 1));
        }
        QProxyStyle::drawControl(e, o, p, w);
    }
};

QStringList drawnKeys(QMenu* menu) {
    MenuKeyProbe probe;
    menu->setStyle(&probe);
    menu->adjustSize();
    (void)menu->grab();
    menu->setStyle(nullptr);
    return probe.keys;
}

TEST(SettingsWindow, KeysReadWithLinuxNamesAlikeInTheSettingsAndTheMenus) {
    Sandbox sandbox;
    应用状态 app;
    主窗口 window(app);
    window.resize(1020, 680);
    window.show();
    auto& menus = window.菜单命令();
    int selections = 0;
    QObject::connect(menus.动作(快捷键动作::选择目标), &QAction::triggered, [&] { ++selections; });

    auto* panel = openSettings(window);
    ASSERT_TRUE(panel);
    auto* section = static_cast<快捷键设置视图*>(panel->快捷键区域());
    section->标题按钮()->click();
    // Ctrl+K for 选择目标, recorded as a user presses it.
    section->快捷键按钮(快捷键动作::选择目标)->click();
    ASSERT_TRUE(waitFor([&] { return section->录制控件() && section->window()->focusWidget() == section->录制控件(); }, 10000));
    press(section->录制控件(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return app.快捷键().当前上下文() == 快捷键上下文::主界面; }, 10000));
    const std::pair<快捷键动作, QString> shown[] = {
        {快捷键动作::播放暂停, "Space"},           {快捷键动作::选择目标, "Ctrl+K"},
        {快捷键动作::上一帧, "←"},                 {快捷键动作::放大, "+"},
        {快捷键动作::删除当前选中对象, "Backspace"}, {快捷键动作::取消当前操作, "Esc"},
        {快捷键动作::临时平移, "Alt + 拖动"},
    };
    for (const auto& [a, text] : shown) EXPECT_EQ(section->快捷键按钮(a)->text(), text) << 标题(a);
    if (auto* scroll = panel->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(section->快捷键按钮(快捷键动作::临时平移));
    shoot(*panel, "shortcut_linux_names");
    panel->完成按钮()->click();
    ASSERT_TRUE(waitFor([&] { return window.设置面板() == nullptr; }, 10000));

    // Each menu item's key column reads what its settings row reads.
    for (int i = 1; i <= 3; ++i) {
        QMenu* menu = menus.菜单(i);
        QStringList expected;
        for (QAction* act : menu->actions()) {
            if (act->isSeparator()) continue;
            for (快捷键动作 a : 全部快捷键动作)
                if (a != 快捷键动作::临时平移 && menus.动作(a) == act) expected << QString::fromStdString(app.快捷键().显示文本(a));
        }
        EXPECT_EQ(drawnKeys(menu), expected) << menu->title().toStdString();
    }
    EXPECT_EQ(drawnKeys(menus.菜单(1)).value(1), "Ctrl+K");
    // The key works, and is stored in the form it always had.
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
    press(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(selections, 1);
    const QByteArray stored = QSettings().value("Quenvar.快捷键.v1").toByteArray();
    EXPECT_EQ(Json::parse(stored.toStdString()),
              Json::parse(R"([{"动作ID":"drawTrackingBox","当前快捷键":{"主按键":"k","修饰键":["command"]}}])"));
}

TEST(SettingsWindow, CleaningTheCacheRemovesFilesButNeverFollowsALink) {
    Sandbox sandbox;
    应用状态 app;
    const fs::path root = app.缓存管理().根目录();
    ASSERT_EQ(root, sandbox.dir / "caches" / "app.velmora.Velmora");
    const fs::path outside = sandbox.dir / "precious";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.bin") << std::string(4096, 'k');
    fs::create_directories(root / "素材缩略图" / "sub");
    std::ofstream(root / "素材缩略图" / "sub" / "thumb.bin") << std::string(3000, 't');
    fs::create_symlink(outside / "keep.bin", root / "素材缩略图" / "link-to-precious");
    fs::create_symlink(outside, root / "解码临时");

    主窗口 window(app);
    window.resize(1020, 680);
    window.show();
    auto* panel = openSettings(window);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return panel->缓存占用文本()->text() == "3 KB"; }, 30000));
    panel->清理缓存按钮()->click();
    auto* box = waitForBox("清理缓存？");
    ASSERT_TRUE(box);
    shoot(*box, "cache_clean_confirmation");
    click(box, "清理缓存");
    // A cache folder that is a link is left alone, and the clean says so.
    ASSERT_TRUE(waitFor([&] { return panel->缓存状态文本()->text() == "部分缓存无法删除，已清理其余内容。"; }, 30000));
    EXPECT_EQ(panel->缓存占用文本()->text(), "0 KB");
    panel->findChild<QScrollArea*>()->ensureWidgetVisible(panel->缓存状态文本());
    shoot(*panel, "settings_cache_cleaned");
    EXPECT_FALSE(fs::exists(root / "素材缩略图" / "sub"));
    EXPECT_TRUE(fs::is_symlink(root / "素材缩略图" / "link-to-precious"));
    EXPECT_TRUE(fs::is_symlink(root / "解码临时"));
    EXPECT_EQ(fs::file_size(outside / "keep.bin"), 4096u);
}

TEST(SettingsWindow, CustomBitRateReachesTheNextExport) {
    Sandbox sandbox;
    // Two seconds of real footage, so the encoder has detail to spend the rate on.
    const fs::path source = test::dataFile("cup_hlg_hevc10.mov");

    应用状态 app;
    主窗口 window(app);
    window.resize(1400, 900);
    window.show();

    // Custom 2 Mbps, H.264, typed in the settings.
    auto* panel = openSettings(window);
    ASSERT_TRUE(panel);
    auto* form = panel->导出区域();
    form->选择器(导出设置行::编码)->setCurrentIndex(1);
    emit form->选择器(导出设置行::编码)->activated(1);
    form->码率选择器()->setCurrentIndex(1);
    emit form->码率选择器()->activated(1);
    ASSERT_TRUE(form->自定义码率行()->isVisible())
        << app.导出产品设置().当前().摘要文本() << " " << form->错误行()->text().toStdString();
    form->码率输入框()->setFocus();
    form->码率输入框()->selectAll();
    press(form->码率输入框(), Qt::Key_Delete);
    press(form->码率输入框(), Qt::Key_2, Qt::NoModifier, "2");
    EXPECT_EQ(app.导出产品设置().当前().码率, 导出码率模式::自定义Mbps(2));
    shoot(*panel, "settings_custom_bitrate");
    panel->完成按钮()->click();
    ASSERT_TRUE(waitFor([&] { return window.设置面板() == nullptr; }, 10000));

    // Whole-frame for the clip, then a manual export through the save dialog.
    auto* library = window.内容()->素材库();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(source.string()))});
    const QPoint at = library->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(library, &enter);
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(library, &dropEvent);
    ASSERT_EQ(app.素材().素材列表().size(), 1u);
    const Uuid id = app.素材().素材列表()[0].id;
    ASSERT_TRUE(waitFor([&] { return library->卡片(id) != nullptr; }, 30000));
    library->卡片(id)->findChild<QAbstractButton*>()->click();
    library->卡片(id)->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
    auto* bar = window.内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->自动导出开关()->isEnabled(); }, 60000));
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    bar->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return window.导出动作()->isEnabled() && !app.批量流水线运行中(); }, 300000));
    const fs::path target = sandbox.dir / "out.mp4";
    window.导出动作()->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = window.findChild<QFileDialog*>("export-dialog")) && dialog->isVisible(); },
                        30000));
    dialog->selectFile(QString::fromStdString(target.string()));
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    auto* done = waitForBox("导出状态", 300000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->informativeText().startsWith("导出完成")) << done->informativeText().toStdString();
    click(done, "知道了");

    const std::string probe = test::runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,bit_rate "
                                               "-of default=noprint_wrappers=1 " + test::shellQuote(target.string()));
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    const auto pos = probe.find("bit_rate=");
    ASSERT_NE(pos, std::string::npos) << probe;
    const double bitRate = std::atof(probe.c_str() + pos + 9);
    EXPECT_GT(bitRate, 2e6 * 0.6) << probe;
    EXPECT_LT(bitRate, 2e6 * 1.4) << probe;
}

}  // namespace
}  // namespace velmora
