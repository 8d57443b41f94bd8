// Every control of the library cards and the preview's settings strip stays
// whole at the window's minimum size and at a roomy one, also at 200 %
// scale (the test runs again with QT_SCALE_FACTOR=2). Screenshots of each
// size go to <build>/shots/layout.

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include "app/主界面内容.h"
#include "tracking/session/跟踪会话.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/省略标签.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/views/预览倍率菜单.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/preview/views/预览底部控制条.h"
#include "window_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms = 60000) { return test::pumpUntil(pred, ms); }

void shoot(QWidget& w, const std::string& name) {
    const char* chosen = std::getenv("VELMORA_SHOT_DIR");
    const fs::path dir = (chosen && *chosen ? fs::path(chosen) : fs::path(VELMORA_BINARY_DIR) / "shots") / "layout";
    fs::create_directories(dir);
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    w.grab().save(QString::fromStdString((dir / (name + (suffix ? suffix : "") + ".png")).string()));
}

// `w` is shown whole: inside `within` and, for a label, wide enough for its text.
void expectWhole(QWidget* w, QWidget* within, const std::string& what) {
    if (!w->isVisibleTo(within)) return;
    const QRect r(w->mapTo(within, QPoint(0, 0)), w->size());
    EXPECT_TRUE(within->rect().contains(r)) << what << " is cut: " << r.x() << "," << r.y() << " " << r.width() << "x"
                                            << r.height() << " in " << within->width() << "x" << within->height();
    if (auto* label = dynamic_cast<QLabel*>(w)) {
        EXPECT_GE(w->width(), label->fontMetrics().horizontalAdvance(label->text())) << what << " text cut";
    }
}

// Three clips: two in target mode (their sub-mode shows), one whole-frame
// with the longest batch status a card shows.
TEST(WindowLayout, EveryControlStaysWholeAtTheMinimumAndARoomySize) {
    test::ShownWindow shown;
    auto* library = shown.window.内容()->素材库();
    QMimeData data;
    QList<QUrl> urls;
    for (const char* f : {"box.mp4", "Megamind.avi", "cup.mp4"})
        urls << QUrl::fromLocalFile(QString::fromStdString(test::dataFile(f).string()));
    data.setUrls(urls);
    library->导入拖放(data);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : shown.app.素材().素材列表())
            if (!m.时长 || m.缩略图状态 != 缩略图状态::ready) return false;
        return true;
    }));
    const auto list = shown.app.素材().素材列表();
    ASSERT_TRUE(shown.app.设置稳定模式(list[1].id, 稳定模式::global));
    shown.app.更新流水线摘要(list[1].id, Uuid::generate(), std::nullopt, 流水线业务状态::全局稳定分析结果已过期, std::nullopt);
    auto* area = shown.window.内容()->预览()->预览区();

    for (auto size : {QSize(1020, 700), QSize(1400, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        shown.window.resize(size);
        shoot(shown.window, "window_" + std::to_string(size.width()));

        QWidget* viewport = library->卡片(list[0].id)->parentWidget()->parentWidget();
        for (const auto& m : list) {
            auto* card = library->卡片(m.id);
            expectWhole(card, viewport, m.文件名 + " card");
            expectWhole(card->时长标签(), card, m.文件名 + " duration");
            expectWhole(card->模式控件(), card, m.文件名 + " mode");
            expectWhole(card->子模式控件(), card, m.文件名 + " sub-mode");
            expectWhole(card->重置按钮(), card, m.文件名 + " reset");
            expectWhole(card->移除按钮(), card, m.文件名 + " remove");
            // The trailing status: a state label, a result or a batch line.
            for (auto* l : card->findChildren<QLabel*>())
                if (l != card->名称标签() && l != card->状态文本标签()) expectWhole(l, card, m.文件名 + " status");
            // The target and range text take a line each where one is too
            // narrow; a line may be cut short, but with an ellipsis, never mid-glyph.
            auto* text = card->状态文本标签();
            for (const QString& shownLine : text->text().split(QLatin1Char('\n'))) {
                EXPECT_LE(text->fontMetrics().horizontalAdvance(shownLine), text->width()) << m.文件名;
                EXPECT_TRUE(text->全文().split(QLatin1Char('\n')).contains(shownLine) ||
                            shownLine.endsWith(QChar(0x2026)))
                    << m.文件名;
            }
        }

        // The settings strip keeps clear of the zoom menu and shows its menus whole.
        auto* strip = area->控制条();
        auto* zoom = area->倍率菜单();
        EXPECT_FALSE(strip->geometry().intersects(zoom->geometry())) << "the settings strip runs under the zoom menu";
        expectWhole(strip, area, "settings strip");
        for (auto* combo : strip->findChildren<QComboBox*>()) expectWhole(combo, strip, "a settings menu");
    }
}

// The bottom bar's status says each state of a tracking run whole, paused
// too, at the minimum size and at the default one (the paused text is wider
// than the template the status area is sized by, and the action group gets
// wider by the cancel button).
TEST(WindowLayout, TheBottomBarShowsATrackingRunsStatusWhole) {
    test::ShownWindow shown;
    auto& app = shown.app;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(test::dataFile("box.mp4").string()))});
    shown.window.内容()->素材库()->导入拖放(data);
    ASSERT_TRUE(waitFor([&] { return app.待读取媒体信息数() == 0 && app.当前素材ID(); }));
    const Uuid id = *app.当前素材ID();
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().创建跟踪范围(1.0, 14.0).是否成功());
    ASSERT_TRUE(app.素材().设置目标框(app.素材().当前素材()->跟踪片段数组.at(0).id, 0.3, 0.25, 0.3, 0.3, 5.0).是否成功());
    auto* bar = shown.window.内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->主按钮()->text() == "开始稳定"; }))
        << bar->主按钮()->text().toStdString();
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    bar->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->text() == "暂停跟踪"; }, 30000)) << bar->主按钮()->text().toStdString();
    bar->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->text() == "继续跟踪"; }));
    auto* status = bar->findChild<省略标签*>("bottom-status");
    ASSERT_TRUE(status);
    for (auto size : {QSize(1020, 680), QSize(1400, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        shown.window.resize(size);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        EXPECT_TRUE(status->全文().startsWith("跟踪已暂停 · 用时 ")) << status->全文().toStdString();
        EXPECT_EQ(status->text(), status->全文());
        expectWhole(status, bar, "the status");
        shoot(shown.window, "paused_" + std::to_string(size.width()));
    }
    app.取消跟踪();
    ASSERT_TRUE(waitFor([&] { return !是否进行中(app.跟踪().状态()); }));
}

}  // namespace
}  // namespace velmora
