// Removing clips from the real window by every road a user has: the card's
// context menu, the hover trash button (with and without the confirmation
// the store asks for when a clip has settings) and the Delete key. The card
// that starts a removal is removed under its own event handler, so these
// also run under AddressSanitizer (see scripts/test.sh). After each removal
// the neighbouring clip is current and the preview shows no picture of the
// removed clip, not even for a moment.

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "tests/support/common/test_support.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/预览工作区.h"
#include "window_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms = 60000) { return test::pumpUntil(pred, ms); }

enum class 移除方式 { 右键菜单, 悬停垃圾桶, 删除键 };

const char* 名称(移除方式 way) {
    switch (way) {
        case 移除方式::右键菜单: return "context menu";
        case 移除方式::悬停垃圾桶: return "hover trash";
        case 移除方式::删除键: return "Delete key";
    }
    return "?";
}

// The window with clips of three different sizes, so a picture tells which
// clip it came from: tree.avi 320 x 240, cup.mp4 640 x 480, Megamind.avi 720 x 528.
struct WindowWithClips {
    test::ShownWindow shown;
    应用状态* app = &shown.app;
    主窗口* window = &shown.window;
    std::map<Uuid, int> widthOf;

    WindowWithClips() {
        QMimeData data;
        QList<QUrl> urls;
        for (const char* f : {"tree.avi", "cup.mp4", "Megamind.avi"})
            urls << QUrl::fromLocalFile(QString::fromStdString(test::dataFile(f).string()));
        data.setUrls(urls);
        library()->导入拖放(data);
        const int widths[] = {320, 640, 720};
        for (size_t i = 0; i < app->素材().素材列表().size(); ++i) widthOf[app->素材().素材列表()[i].id] = widths[i];
    }

    素材库视图* library() const { return window->内容()->素材库(); }
    视频播放器视图* picture() const { return window->内容()->预览()->预览区()->播放器视图(); }
    const std::vector<素材模型>& list() const { return app->素材().素材列表(); }

    // The width of the frame on screen, 0 when none is shown.
    int shownWidth() const {
        const auto& f = picture()->当前帧();
        return f && picture()->isVisible() ? f->bgra.cols : 0;
    }

    void select(const Uuid& id) {
        library()->卡片(id)->findChild<QAbstractButton*>()->click();
        ASSERT_TRUE(waitFor([&] { return shownWidth() == widthOf[id]; })) << "the selected clip never showed";
    }
};

// Removes the clip `id` as a user would and answers the confirmation when
// the store asks for one.
void 移除(WindowWithClips& w, const Uuid& id, 移除方式 way) {
    素材卡片* card = w.library()->卡片(id);
    ASSERT_NE(card, nullptr);
    const bool asks = w.app->素材().查找素材(id)->含稳定设置();
    switch (way) {
        case 移除方式::右键菜单: {
            // Choose the menu's only item the way a keyboard would, once it is open.
            QTimer::singleShot(0, [] {
                QMenu* menu = nullptr;
                waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
                ASSERT_NE(menu, nullptr);
                menu->setActiveAction(menu->actions().value(0));
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &enter);
            });
            QContextMenuEvent e(QContextMenuEvent::Mouse, card->rect().center(), card->mapToGlobal(card->rect().center()));
            QApplication::sendEvent(card, &e);
            break;
        }
        case 移除方式::悬停垃圾桶: {
            QEnterEvent enter(QPointF(card->rect().center()), QPointF(card->rect().center()),
                              QPointF(card->mapToGlobal(card->rect().center())));
            QApplication::sendEvent(card, &enter);
            ASSERT_TRUE(card->移除按钮()->isVisible());
            card->移除按钮()->click();
            break;
        }
        case 移除方式::删除键: {
            card->setFocus(Qt::TabFocusReason);
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(card, &del);
            break;
        }
    }
    if (asks) {
        // The box opens without blocking: answer it once it shows.
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (auto* b : w.window->findChildren<QMessageBox*>())
                if (b->isVisible() && b->text() == "从项目中移除素材？") box = b;
            return box != nullptr;
        }));
        for (auto* b : box->buttons()) {
            if (b->text() == "从项目中移除") b->click();
        }
    }
    ASSERT_TRUE(waitFor([&] { return !w.app->素材().查找素材(id); }, 30000)) << "not removed by " << 名称(way);
}

TEST(MaterialRemoval, EveryRoadRemovesTheCardAndSelectsTheNeighbour) {
    for (const bool withSettings : {false, true}) {
        for (const auto way : {移除方式::右键菜单, 移除方式::悬停垃圾桶, 移除方式::删除键}) {
            SCOPED_TRACE(std::string(名称(way)) + (withSettings ? ", confirmed" : ", without question"));
            WindowWithClips w;
            ASSERT_EQ(w.list().size(), 3u);
            if (withSettings) {
                for (const auto& m : w.list()) ASSERT_TRUE(w.app->设置稳定模式(m.id, 稳定模式::global));
            }

            // The current last clip: the new last one becomes current.
            const Uuid first = w.list()[0].id, middle = w.list()[1].id, last = w.list()[2].id;
            w.select(last);
            移除(w, last, way);
            EXPECT_EQ(w.app->素材().当前素材ID(), middle);
            EXPECT_NE(w.shownWidth(), w.widthOf[last]) << "the removed clip's picture is still shown";
            ASSERT_TRUE(waitFor([&] { return w.shownWidth() == w.widthOf[middle]; }));
            EXPECT_EQ(w.library()->卡片数(), 2);

            // A clip that is not current: the selection stays.
            移除(w, first, way);
            EXPECT_EQ(w.app->素材().当前素材ID(), middle);
            EXPECT_EQ(w.library()->卡片数(), 1);

            // The only clip: nothing is current and no picture stays under the guide.
            移除(w, middle, way);
            EXPECT_EQ(w.app->素材().当前素材ID(), std::nullopt);
            EXPECT_EQ(w.shownWidth(), 0);
            EXPECT_EQ(w.library()->卡片数(), 0);
            // The removed cards go once their events are over; nothing of them runs after that.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QWidget* c : w.library()->findChildren<QWidget*>())
                EXPECT_EQ(dynamic_cast<素材卡片*>(c), nullptr) << "a removed card is still there";
        }
    }
}

}  // namespace
}  // namespace velmora
