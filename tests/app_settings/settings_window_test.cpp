// The settings area and the menus in the real main window, driven as a
// user does: clicks on the real controls and key presses through the window
// system's road (shortcut override, the shortcut map, then the focus widget).

#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/应用快捷键命令.h"
#include "export/导出产品设置状态.h"
#include "tests/export/export_test_support.h"
#include "tests/app_settings/settings_support.h"
#include "tests/support/qt_main/wheel_road.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/settings/state/缓存管理服务.h"
#include "ui/settings/views/导出设置视图.h"
#include "ui/settings/views/快捷键录制控件.h"
#include "ui/settings/views/快捷键设置视图.h"
#include "ui/settings/views/第三方开源声明视图.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace settings_test;

TEST(SettingsWindow, TheWindowTakesTheFocusBackWhenTheSettingsPanelCloses) {
    Sandbox sandbox;
    应用状态 app;
    主窗口 window(app);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    // Both ways of closing run against the same window, so the second pass starts from whatever
    // the first one left behind.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "完成");
        auto* panel = openSettings(window);
        ASSERT_TRUE(panel);
        // Until the panel is the active window, the check after closing would prove nothing: the
        // main window might never have lost the focus.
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
        // Key 1 leaves the fitted view, so the view must be fitted before each press. Without this
        // the second pass would start from the actual size set by the first, and the last check
        // would pass even if the key did nothing.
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
    // The counters hang on the menu actions themselves, so they count however an action is
    // triggered. They run through the whole test: a key that acted while it was being recorded
    // would still show in the totals at the end.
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
        // Empty when the key already belongs to the action being recorded, in which case no
        // conflict box is expected.
        std::optional<QString> conflictWith;
    };
    const Case cases[] = {
        {快捷键动作::取消当前操作, Qt::Key_Escape, QString(QChar(27)), std::nullopt},
        {快捷键动作::下一帧, Qt::Key_Delete, QString(), QString("删除当前选中对象")},
        {快捷键动作::选择目标, Qt::Key_Space, " ", QString("播放 / 暂停")},
    };
    for (const auto& c : cases) {
        section->快捷键按钮(c.action)->click();
        // The click on the key button alone switches the context to recording; the check after
        // each case expects the main context again, whether the key was taken or the conflict was
        // cancelled.
        EXPECT_EQ(app.快捷键().当前上下文(), 快捷键上下文::快捷键录制);
        // The press goes straight to the recorder, which is created by the click and takes the
        // focus a little later. Both are awaited, so that the key meets the same state as one
        // typed by a user.
        ASSERT_TRUE(waitFor([&] { return section->录制控件() && section->window()->focusWidget() == section->录制控件(); }, 10000));
        press(section->录制控件(), c.key, Qt::NoModifier, c.text);
        if (c.conflictWith) {
            auto* box = waitForBox("快捷键冲突");
            ASSERT_TRUE(box);
            EXPECT_EQ(box->informativeText(), "该快捷键已用于：" + *c.conflictWith + "。替换后原动作将变为未设置。");
            // Cancelling must leave the old bindings in place. The later cases and the replacement
            // below rely on it: 选择目标 still has to hold B after its attempt to take Space.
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
    // The button texts are read only once the prompt is gone, since replacing changes two rows:
    // the one that gains B and the one that loses it.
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
    // One press of B gives exactly one step back. A count of 2 would mean that the recording press
    // had acted as well, and a selection would mean that B still reached its former action.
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
    // Zooming in carries a second sequence because Shift with the = key can arrive as either
    // Key_Equal or Key_Plus, depending on how the platform reports the shifted key.
    EXPECT_TRUE(menus.动作(快捷键动作::放大)->shortcuts().contains(QKeySequence(Qt::SHIFT | Qt::Key_Plus)));

    // While a key is being recorded neither the key nor a click acts; the
    // notices still open.
    ASSERT_TRUE(app.预览().是否适合窗口());
    // The context is set by hand, with no recorder open, so what stops the key and the trigger
    // here is the context alone and not a widget that swallows the key.
    app.快捷键().设置当前上下文(快捷键上下文::快捷键录制);
    press(&window, Qt::Key_1, Qt::NoModifier, "1");
    menus.动作(快捷键动作::实际大小)->trigger();
    EXPECT_TRUE(app.预览().是否适合窗口());
    menus.声明动作()->trigger();
    ASSERT_TRUE(waitForWidget<第三方开源声明视图>([&] { return menus.声明窗口(); }));
    menus.声明窗口()->close();
    app.快捷键().设置当前上下文(快捷键上下文::主界面);
    // The notices had their own window, so the main window is made active again before keys are
    // sent to it. The same key 1 that was ignored above must now act, which shows that the context
    // made the difference.
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
    press(&window, Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_FALSE(app.预览().是否适合窗口());
    press(&window, Qt::Key_F, Qt::NoModifier, "f");
    EXPECT_TRUE(app.预览().是否适合窗口());

    // A cleared binding leaves the item in its menu, without a key.
    (void)app.快捷键().清除快捷键(快捷键动作::适合窗口);
    // Checked at once, without running the event loop: clearing a binding has to update the menu
    // action directly.
    EXPECT_TRUE(menus.动作(快捷键动作::适合窗口)->shortcuts().isEmpty());
    EXPECT_TRUE(menus.菜单(2)->actions().contains(menus.动作(快捷键动作::适合窗口)));
}

// Records what a menu draws in its key column, as its style is asked to paint it.
class MenuKeyProbe : public QProxyStyle {
public:
    // Mutable because drawControl is const in QStyle, yet has to note what it sees.
    mutable QStringList keys;
    void drawControl(ControlElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(o); e == CE_MenuItem && item) {
            // QMenu hands its style the label and the key in one string, parted by a tab: a label,
            // a tab and "Ctrl+K" yield "Ctrl+K". An item without a tab adds an empty string, so
            // the list keeps one entry for each normal item and its positions match the menu's.
            const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
            if (item->menuItemType == QStyleOptionMenuItem::Normal) keys << (tab < 0 ? QString() : item->text.mid(tab + 1));
        }
        QProxyStyle::drawControl(e, o, p, w);
    }
};

QStringList drawnKeys(QMenu* menu) {
    MenuKeyProbe probe;
    // A widget does not own a style set on it, and the probe lives only in this function. The
    // style is therefore taken off again before returning, or the menu would keep a pointer to a
    // destroyed object. Grabbing renders the menu without opening it.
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
    // The return to the main context marks the end of the recording; the rows are compared only
    // after that.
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
            // Temporary panning is a drag with a held key, so it is ruled out before its menu
            // action is asked for. A menu item that belongs to no shortcut action adds nothing to
            // the expected list, while the probe still records it, so such an item would make the
            // comparison fail.
            for (快捷键动作 a : 全部快捷键动作)
                if (a != 快捷键动作::临时平移 && menus.动作(a) == act) expected << QString::fromStdString(app.快捷键().显示文本(a));
        }
        EXPECT_EQ(drawnKeys(menu), expected) << menu->title().toStdString();
    }
    // The loop compares two texts that could both be wrong in the same way, so one is pinned to a
    // literal. Using value(1) gives an empty string for a list that is too short, where an index
    // would be out of range.
    EXPECT_EQ(drawnKeys(menus.菜单(1)).value(1), "Ctrl+K");
    // The key works, and is stored in the form it always had.
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
    press(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(selections, 1);
    const QByteArray stored = QSettings().value("Quenvar.快捷键.v1").toByteArray();
    // Ctrl is stored as "command", and the list holds only the binding that was changed, not the
    // defaults. Both sides are parsed, so spacing in the stored text does not matter.
    EXPECT_EQ(Json::parse(stored.toStdString()),
              Json::parse(R"([{"动作ID":"drawTrackingBox","当前快捷键":{"主按键":"k","修饰键":["command"]}}])"));
}

TEST(SettingsWindow, CleaningTheCacheRemovesFilesButNeverFollowsALink) {
    Sandbox sandbox;
    应用状态 app;
    const fs::path root = app.缓存管理().根目录();
    // An ASSERT, because the test goes on to create and delete files below this root: if it lay
    // outside the sandbox, the test has to stop here.
    ASSERT_EQ(root, sandbox.dir / "caches" / "app.velmora.Velmora");
    const fs::path outside = sandbox.dir / "precious";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.bin") << std::string(4096, 'k');
    fs::create_directories(root / "素材缩略图" / "sub");
    std::ofstream(root / "素材缩略图" / "sub" / "thumb.bin") << std::string(3000, 't');
    // Two kinds of link: one to a file, inside a real cache folder, and one that takes the place
    // of a whole cache folder. Both lead to the same outside file, which must survive.
    fs::create_symlink(outside / "keep.bin", root / "素材缩略图" / "link-to-precious");
    fs::create_symlink(outside, root / "解码临时");

    主窗口 window(app);
    window.resize(1020, 680);
    window.show();
    auto* panel = openSettings(window);
    ASSERT_TRUE(panel);
    // Only the 3000 bytes of thumb.bin count, shown as 3 KB. Following the file link would add
    // 4096 bytes and give about 7 KB, and following the folder link would add them once more.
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
    // is_symlink looks at the link itself, where exists would follow it to its target. The links
    // stay in place, and the size of keep.bin shows that its content was not cut short through
    // them.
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
    // Changing the index in code does not emit activated, which Qt sends only for a choice made by
    // the user. It is emitted by hand so that the form handles the change as a real choice.
    emit form->选择器(导出设置行::编码)->activated(1);
    form->码率选择器()->setCurrentIndex(1);
    emit form->码率选择器()->activated(1);
    ASSERT_TRUE(form->自定义码率行()->isVisible())
        << app.导出产品设置().当前().摘要文本() << " " << form->错误行()->text().toStdString();
    form->码率输入框()->setFocus();
    // The old number is selected and deleted first; otherwise the typed 2 could join its digits
    // and give another rate. The stored mode is checked while the panel is still open, so typing
    // alone must have stored it.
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
    // A drop follows an enter, as in a real drag. sendEvent returns only once the event is
    // handled, so the events and their data can live on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(library, &enter);
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(library, &dropEvent);
    ASSERT_EQ(app.素材().素材列表().size(), 1u);
    const Uuid id = app.素材().素材列表()[0].id;
    // The clip is in the list as soon as the drop returns, but its card appears later, through the
    // event loop.
    ASSERT_TRUE(waitFor([&] { return library->卡片(id) != nullptr; }, 30000));
    library->卡片(id)->findChild<QAbstractButton*>()->click();
    library->卡片(id)->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
    auto* bar = window.内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->自动导出开关()->isEnabled(); }, 60000));
    // Clicked only when checked, because a click toggles it. With automatic export off, the file
    // is written by the manual export through the dialog below.
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    bar->主按钮()->click();
    // Both conditions are needed: the export action has to be available and the batch has to be
    // finished. The limit is five minutes, since real footage is processed here.
    ASSERT_TRUE(waitFor([&] { return window.导出动作()->isEnabled() && !app.批量流水线运行中(); }, 300000));
    const fs::path target = sandbox.dir / "out.mp4";
    window.导出动作()->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = window.findChild<QFileDialog*>("export-dialog")) && dialog->isVisible(); },
                        30000));
    dialog->selectFile(QString::fromStdString(target.string()));
    // accept is protected in QFileDialog but is a slot, so it can be called by name. The direct
    // connection runs it before the next line.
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
    // Skips the nine characters of "bit_rate="; atof then stops at the end of the line. A value
    // that is not a number reads as 0 and fails the lower bound.
    const double bitRate = std::atof(probe.c_str() + pos + 9);
    // An encoder only comes near its target rate, above all in a short clip, so anything between
    // 1.2 and 2.8 Mbps passes for the 2 Mbps that were asked for.
    EXPECT_GT(bitRate, 2e6 * 0.6) << probe;
    EXPECT_LT(bitRate, 2e6 * 1.4) << probe;
}

}  // namespace
}  // namespace velmora
