// What a card says about a whole-frame analysis that did not end in a result:
// cancelled by the user, or its source file deleted.

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "app/主界面内容.h"
#include "media/源媒体读取结果.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/views/预览工作区.h"
#include "window_fixture.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms = 120000) { return test::pumpUntil(pred, ms); }

// The texts a card shows that are visible.
QStringList shownTexts(QWidget* card) {
    QStringList out;
    for (auto* l : card->findChildren<QLabel*>())
        if (l->isVisibleTo(card) && !l->text().isEmpty()) out << l->text();
    return out;
}

struct GlobalClip {
    test::ShownWindow shown;
    test::ScratchDir media;
    fs::path clip = media / "walk.mp4";
    Uuid id;

    explicit GlobalClip(const char* source) {
        fs::copy_file(test::dataFile(source), clip);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip.string()))});
        library()->导入拖放(data);
        id = shown.app.素材().素材列表().at(0).id;
        library()->卡片(id)->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
        EXPECT_EQ(shown.app.素材().查找素材(id)->稳定模式, 稳定模式::global);
        auto* bar = shown.window.内容()->底部();
        EXPECT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->自动导出开关()->isEnabled(); }));
        if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    }
    素材库视图* library() { return shown.window.内容()->素材库(); }
    QPushButton* mainButton() { return shown.window.内容()->底部()->主按钮(); }
    std::optional<流水线业务状态> status() {
        const auto line = shown.app.流水线摘要().查找(id);
        return line ? std::optional(line->状态) : std::nullopt;
    }
};

// Cancelling a batch's analysis from the bottom bar: the card says it was
// cancelled, not that its result went stale.
TEST(AnalysisStatus, ACancelledAnalysisSaysCancelled) {
    GlobalClip g("box.mp4");
    g.mainButton()->click();
    // The bar shows the cancel once it has taken up the running analysis.
    ASSERT_TRUE(waitFor([&] {
        return g.status() == 流水线业务状态::正在全局稳定分析 && g.mainButton()->text() == "取消分析";
    }));
    g.mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return !g.shown.app.批量流水线运行中(); }));
    EXPECT_EQ(g.status(), 流水线业务状态::全局稳定分析已取消);
    const auto texts = shownTexts(g.library()->卡片(g.id));
    EXPECT_TRUE(texts.contains("全局稳定分析已取消")) << texts.join(" | ").toStdString();
}

// A source deleted after import: the card, the bottom bar and the source
// badge say the file is missing instead of asking for a new analysis.
TEST(AnalysisStatus, ADeletedSourceIsSaidToBeMissing) {
    GlobalClip g("cup.mp4");
    auto* preview = g.shown.window.内容()->预览()->预览区();
    ASSERT_TRUE(waitFor([&] { return preview->状态().当前源媒体描述().has_value(); }));
    fs::remove(g.clip);
    g.mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return g.status() && !g.shown.app.批量流水线运行中(); }));
    EXPECT_EQ(g.status(), 流水线业务状态::全局稳定分析结果已过期);
    // In the words import uses for a source it cannot reach.
    EXPECT_EQ(g.shown.app.流水线摘要().查找(g.id)->最后错误, std::string(提示文本(源媒体信息读取错误::文件不可访问)));
    ASSERT_TRUE(waitFor([&] { return preview->状态().源文件缺失(); }, 10000));
    const auto card = shownTexts(g.library()->卡片(g.id));
    EXPECT_TRUE(card.contains("源素材不可访问")) << card.join(" | ").toStdString();
    EXPECT_FALSE(card.contains("全局稳定分析结果已失效"));
    QStringList window;
    for (auto* l : g.shown.window.findChildren<QLabel*>())
        if (l->isVisible()) window << l->text();
    EXPECT_FALSE(window.contains("需要重新分析")) << window.join(" | ").toStdString();
    EXPECT_TRUE(window.contains("原始文件已不存在")) << window.join(" | ").toStdString();
    EXPECT_FALSE(window.contains("原始文件 ✓"));
    window_test::shoot(g.shown.window, "10_source_missing.png");
}

}  // namespace
}  // namespace velmora
