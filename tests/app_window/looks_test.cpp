// What a user sees of the real window at its minimum size in the light and
// the dark appearance (and at 200 % when run again with QT_SCALE_FACTOR=2):
// the player's symbols stand out from the bar, menus and dialogs take the
// appearance too, and long file names keep their start and extension with
// the whole name in a tool tip. Screenshots go to <build>/shots/looks_*.png.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QToolButton>
#include <QToolTip>

#include "app/应用快捷键命令.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "app/state/应用状态.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/common/提示框.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/预览工作区.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms = 60000) { return test::pumpUntil(pred, ms); }

void shoot(QWidget& w, const std::string& name) { window_test::shoot(w, window_test::shotFile("looks_", name.c_str()).c_str()); }

// The largest lightness difference between a widget's pixels and its corner,
// where only the ground shows: how far its drawing stands out.
int contrast(QWidget* w) {
    const QImage img = w->grab().toImage();
    const int ground = img.pixelColor(1, 1).lightness();
    int most = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) most = std::max(most, std::abs(img.pixelColor(x, y).lightness() - ground));
    return most;
}

// The window over a fresh state whose stored appearance is `choice`.
struct LooksWindow {
    test::ScratchDir dir;
    std::unique_ptr<应用状态> app;
    std::unique_ptr<主窗口> window;

    explicit LooksWindow(const char* choice) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((dir / "settings").string()));
        QSettings().setValue("Velmora.appearance.v1", QString::fromUtf8(choice));
        app = std::make_unique<应用状态>();
        window = std::make_unique<主窗口>(*app);
        window->resize(1020, 680);
        window->show();
    }
    ~LooksWindow() {
        window.reset();
        app.reset();
        香槟铜配色::应用到程序(界面外观选择::system);
    }
};

TEST(WindowLooks, PlayerSymbolsMenusDialogsAndFileNamesInBothAppearances) {
    for (const auto& [choice, scheme] : {std::pair{"light", 颜色方案::light}, std::pair{"dark", 颜色方案::dark}}) {
        SCOPED_TRACE(choice);
        LooksWindow w(choice);
        // Long names, as cameras and editors write them.
        const fs::path mp4 = w.dir / "box_shake_handheld.mp4", mov = w.dir / "box_shake_rotated.mov";
        fs::copy_file(test::dataFile("box.mp4"), mp4);
        fs::copy_file(test::dataFile("box_rot90.mov"), mov);
        window_test::drop(w.window->内容()->素材库(), {mp4, mov});
        ASSERT_TRUE(waitFor([&] {
            const auto list = w.app->素材().素材列表();
            if (list.size() != 2) return false;
            for (const auto& m : list)
                if (!m.时长 || m.缩略图状态 != 缩略图状态::ready) return false;
            return true;
        }));
        const auto list = w.app->素材().素材列表();
        ASSERT_TRUE(w.app->选择素材(list[0].id));
        播放控制栏& bar = *w.window->内容()->预览()->控制栏();
        ASSERT_TRUE(waitFor([&] { return bar.播放按钮()->isEnabled(); }));
        shoot(*w.window, std::string("window_1020_") + choice);

        // The symbols of play, previous and next frame are drawn in the bar's text colour.
        for (QToolButton* b : {bar.上一帧按钮(), bar.播放按钮(), bar.下一帧按钮()})
            EXPECT_GE(contrast(b), 120) << b->toolTip().toStdString();

        // Menus, message boxes and file dialogs have no palette of their own: they follow.
        QMenu* video = w.window->菜单命令().菜单(1);
        ASSERT_TRUE(video);
        EXPECT_EQ(香槟铜配色::方案(video), scheme);
        video->adjustSize();
        shoot(*video, std::string("menu_video_") + choice);
        QPointer<QMessageBox> box = 显示提示(w.window.get(), QStringLiteral("标题"), QStringLiteral("说明"));
        ASSERT_TRUE(waitFor([&] { return box && box->isVisible(); }));
        EXPECT_EQ(香槟铜配色::方案(box), scheme);
        shoot(*box, std::string("message_box_") + choice);
        box->close();
        QFileDialog dialog(w.window.get());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(香槟铜配色::方案(&dialog), scheme);

        // Each card keeps the start and the end of its stem and its extension; the tool tip has it all.
        auto* library = w.window->内容()->素材库();
        for (const auto& m : list) {
            QLabel* name = library->卡片(m.id)->名称标签();
            const QString full = QString::fromStdString(m.文件名);
            const QString shown = name->text();
            SCOPED_TRACE(shown.toStdString());
            EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->width());
            // The stem's start, an ellipsis, the stem's last characters (names
            // alike at the start stay apart), the whole extension.
            const QStringList parts = shown.split(QChar(0x2026));
            ASSERT_EQ(parts.size(), 2);
            const QString ext = full.mid(full.lastIndexOf('.'));
            ASSERT_TRUE(parts[1].endsWith(ext));
            const QString tail = parts[1].chopped(ext.size());
            EXPECT_GE(parts[0].size(), 3);
            EXPECT_GE(tail.size(), 1);
            EXPECT_GE(parts[0].size(), tail.size());
            EXPECT_TRUE(full.startsWith(parts[0]));
            EXPECT_TRUE(full.chopped(ext.size()).endsWith(tail));
            EXPECT_EQ(name->toolTip(), 纯文本提示(full));
            // Hovering the name shows it.
            QHelpEvent hover(QEvent::ToolTip, name->rect().center(), name->mapToGlobal(name->rect().center()));
            QApplication::sendEvent(name, &hover);
            EXPECT_TRUE(waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == 纯文本提示(full); }, 10000))
                << QToolTip::text().toStdString();
            QToolTip::hideText();
        }
    }
}

// A run whose settings cannot be kept says so once, in plain words, over
// the window at its minimum size; Return closes the notice.
TEST(WindowLooks, TheNoticeThatSettingsAreNotKeptIsShownOnce) {
    LooksWindow w("light");
    QPointer<QMessageBox> box = w.window->提示设置不会保存();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitFor([&] { return box && box->isVisible(); }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("设置不会保存"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("设置文件的位置被其他项目占用。本次使用默认设置，所做的更改在退出后不会保留。"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    shoot(*w.window, "settings_not_kept_window");
    shoot(*box, "settings_not_kept_box");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    EXPECT_TRUE(waitFor([&] { return !box || !box->isVisible(); }));
    EXPECT_EQ(w.window->提示设置不会保存(), nullptr) << "told twice";
}

}  // namespace
}  // namespace velmora
