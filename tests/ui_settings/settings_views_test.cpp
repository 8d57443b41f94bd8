// The settings panel and the usage guide as a user drives them: sizes, the
// guide's two versions, the appearance stored at once, the export section
// bound to the store, the clean confirmation and its refusal while tracking
// runs, and the one alert shared with the update check's answer.

#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QApplication>
#include <QKeyEvent>

#include "app/state/官网更新服务.h"
#include "export/导出产品设置状态.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/香槟铜配色.h"
#include "ui/settings/state/缓存管理服务.h"
#include "ui/settings/views/发布使用指引视图.h"
#include "ui/settings/views/导出设置视图.h"
#include "ui/settings/views/设置占位面板.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Replaces the field's text key by key, as typing does.
void typeInto(QLineEdit* field, const QString& text) {
    // Deleting the selection and then sending one key press per character makes the field report
    // each intermediate text: "12,5" passes through "1", "12" and "12,". A plain setText would not
    // count as an edit by the user. sendEvent returns after the event is handled, so the caller
    // can check the outcome at once, and events on the stack are fine.
    field->setFocus();
    field->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(field, &del);
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

QStringList texts(const QList<QLabel*>& labels) {
    QStringList out;
    for (auto* l : labels) out << l->text();
    return out;
}

TEST(UsageGuide, QuickThenDetailedSteps) {
    发布使用指引视图 guide;
    guide.show();
    EXPECT_EQ(guide.size(), QSize(620, 600));
    EXPECT_EQ(guide.标题()->text(), "快速操作指引");
    EXPECT_EQ(guide.切换按钮()->text(), "详细指导");
    EXPECT_EQ(texts(guide.步骤编号()), QStringList({"01", "02", "03", "04", "05"}));
    EXPECT_EQ(guide.步骤标题().front()->text(), "导入与选择");
    // One button switches both ways, and its label names the version it leads to, not the one on
    // show.
    guide.切换按钮()->click();
    EXPECT_EQ(guide.标题()->text(), "详细使用指导");
    EXPECT_EQ(guide.切换按钮()->text(), "快速指引");
    ASSERT_EQ(guide.步骤编号().size(), 11);
    EXPECT_EQ(guide.步骤编号().back()->text(), "11");
    EXPECT_EQ(guide.步骤标题().back()->text(), "检查更新与帮助");
    guide.完成按钮()->click();
    EXPECT_FALSE(guide.isVisible());
}

// Member order matters: members are destroyed in reverse, so the panel goes before the settings,
// cache and services it was built with, and the scratch folder goes last.
struct Panel {
    test::ScratchDir dir;
    bool tracking = false;
    QSettings exportStore{QString::fromStdString((dir / "export.ini").string()), QSettings::IniFormat};
    导出产品设置状态 exportSettings{&exportStore};
    缓存管理服务 cache{dir.path(), std::string("cache-root")};
    视频缩略图缓存服务 thumbnails{[](const fs::path&, double, double, double, const CancelToken&) -> cv::Mat { throw 1; }};
    官网更新服务 updates;
    std::unique_ptr<设置占位面板> panel;

    Panel() {
        // Has to come before the first default QSettings() is made, because a changed path does
        // not reach objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
        QSettings().clear();
        fs::create_directories(dir / "cache-root" / "预览临时");
        std::ofstream(dir / "cache-root" / "预览临时" / "a.bin") << std::string(2000, 'x');
    }
    // Kept apart from the constructor so a test can first store a setting or a pending update
    // answer that the panel must find when it opens. The lambda reads the flag at each call, so
    // changing tracking later takes effect without a new panel.
    void open() {
        panel = std::make_unique<设置占位面板>(exportSettings, cache, thumbnails, updates, [this] { return tracking; });
        panel->show();
    }
    // Keeps the event loop going for up to 10 seconds until a box is visible. On a timeout it
    // returns what it saw last, which may be null, so check the result before using it.
    QMessageBox* alert() {
        QMessageBox* box = nullptr;
        test::pumpUntil([&] { return (box = panel->提示框()) && box->isVisible(); }, 10000);
        return box;
    }
    // Matches the whole label and leaves the loop right after the click, since the click may close
    // the box whose buttons are being walked.
    static void press(QMessageBox* box, const QString& text) {
        for (auto* b : box->buttons())
            if (b->text() == text) return b->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

TEST(SettingsPanel, AppearanceIsStoredAtOnceAndTintsThePanel) {
    Panel p;
    QSettings().setValue("Velmora.appearance.v1", "sepia");  // unknown: shown as system
    p.open();
    EXPECT_EQ(p.panel->size(), QSize(660, 620));
    EXPECT_EQ(p.panel->外观选择器()->选中(), std::optional<int>(0));
    // Starts empty, so a callback that never ran differs from one that reported a wrong choice.
    std::optional<界面外观选择> told;
    p.panel->外观变更 = [&](界面外观选择 v) { told = v; };
    p.panel->外观选择器()->分段按钮(2)->click();
    EXPECT_EQ(QSettings().value("Velmora.appearance.v1").toString(), "dark");
    EXPECT_EQ(told, 界面外观选择::dark);
    EXPECT_EQ(香槟铜配色::方案(p.panel.get()), 颜色方案::dark);
    EXPECT_EQ(p.panel->palette().color(QPalette::Highlight), QColor(224, 190, 127));
    // A second choice on the same open panel must change the highlight again, from 224,190,127 to
    // 142,105,53.
    p.panel->外观选择器()->分段按钮(1)->click();
    EXPECT_EQ(p.panel->palette().color(QPalette::Highlight), QColor(142, 105, 53));
    p.panel->减少动态开关()->click();
    EXPECT_TRUE(QSettings().value("Velmora.reduceMotion.v1").toBool());
    p.panel->启动检查开关()->click();
    EXPECT_FALSE(QSettings().value("direct.update.checkOnLaunch").toBool());
}

TEST(SettingsPanel, ExportSectionShowsTheCustomRowOnlyForACustomRate) {
    Panel p;
    p.open();
    auto* view = p.panel->导出区域();
    EXPECT_FALSE(view->自定义码率行()->isVisible());
    view->码率选择器()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit view->码率选择器()->activated(1);
    EXPECT_TRUE(view->自定义码率行()->isVisible());
    EXPECT_EQ(p.exportSettings.当前().码率, 导出码率模式::自定义Mbps(20));
    // The error row has its own prefix before the form's message. Retyping with a point must both
    // save 12.5 and hide the row.
    typeInto(view->码率输入框(), "12,5");
    EXPECT_EQ(view->错误行()->text(), "导出参数无效：自定义码率请输入 1–500 Mbps 的数字");
    EXPECT_TRUE(view->错误行()->isVisible());
    typeInto(view->码率输入框(), "12.5");
    EXPECT_EQ(p.exportSettings.当前().码率, 导出码率模式::自定义Mbps(12.5));
    EXPECT_FALSE(view->错误行()->isVisible());
    // Back on the default rate mode the custom row is hidden, yet its field is reset to "20" as
    // well, so a later switch to custom does not bring back 12.5.
    view->恢复默认按钮()->click();
    EXPECT_FALSE(view->自定义码率行()->isVisible());
    EXPECT_EQ(view->选择器(导出设置行::编码)->currentText(), "H.265 / HEVC");
    EXPECT_EQ(view->码率输入框()->text(), "20");
}

TEST(SettingsPanel, CleanAsksFirstAndIsRefusedWhileTrackingRuns) {
    Panel p;
    p.open();
    // The size arrives some time after the panel opens, so the test waits for it. The one file of
    // 2000 bytes reads as "2 KB", with 1000 bytes to the KB.
    ASSERT_TRUE(test::pumpUntil([&] { return p.cache.使用字节数() == 2000; }, 30000));
    EXPECT_EQ(p.panel->缓存占用文本()->text(), "2 KB");
    p.tracking = true;  // paused tracking counts as running: the caller answers true
    p.panel->清理缓存按钮()->click();
    auto* box = p.alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "清理缓存？");
    // The question appears even while tracking runs; the refusal comes only after the user
    // confirms, and the file stays.
    Panel::press(box, "清理缓存");
    ASSERT_TRUE(test::pumpUntil([&] { return p.panel->缓存状态文本()->isVisible(); }, 10000));
    EXPECT_EQ(p.panel->缓存状态文本()->text(), "请在跟踪完成或取消后清理处理缓存。");
    EXPECT_TRUE(fs::exists(p.dir / "cache-root" / "预览临时" / "a.bin"));
    EXPECT_TRUE(p.panel->清理缓存按钮()->isEnabled());

    p.tracking = false;
    p.panel->清理缓存按钮()->click();
    Panel::press(p.alert(), "清理缓存");
    // Waits for the text, not for visibility: the label is already visible from the refusal above,
    // so a visibility check would pass before the clean is done.
    ASSERT_TRUE(test::pumpUntil([&] { return p.panel->缓存状态文本()->text() == "缓存已清理。"; }, 30000));
    EXPECT_FALSE(fs::exists(p.dir / "cache-root" / "预览临时" / "a.bin"));
    EXPECT_EQ(p.panel->缓存占用文本()->text(), "0 KB");
}

TEST(SettingsPanel, PendingUpdateAnswerWinsTheAlertAndDismissingClearsBoth) {
    Panel p;
    官网更新清单 m;
    m.version = "2.1.0";
    m.build = 1234;
    m.releaseNotes = "<b>修复</b> 若干问题";
    p.updates.设置手动提示(官网更新手动提示{官网更新检查结果::发现, m});
    p.open();
    // Two alerts are now wanted at once, the update answer set before opening and the clean
    // confirmation asked for here. The update answer must be the one shown.
    p.panel->清理缓存按钮()->click();
    auto* box = p.alert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "发现新版本 2.1.0（build 1234）");
    EXPECT_EQ(box->informativeText(), "<b>修复</b> 若干问题");
    // Plain text makes the tags in the release notes appear literally instead of as bold type.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    Panel::press(box, "稍后");
    test::pumpUntil([&] { return p.panel->提示框() == nullptr; }, 10000);
    // A second alert might only come up in a later round of events, so a few more are run before
    // checking that none appeared.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(p.panel->提示框(), nullptr);  // the clean confirmation does not follow
    EXPECT_FALSE(p.updates.手动提示());
}

}  // namespace
}  // namespace velmora
