// What the window shows for clips it cannot use and for what changed under
// the user: a file that is no movie, a truncated movie whose analysis
// fails, the timeline strip of a clip with nothing to show, and the range
// hint that asks for an analysis. Driven in the real window at its minimum
// size; screenshots go to <build>/shots/show_*.png (with
// VELMORA_SHOT_SUFFIX at 200 %).

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <fstream>
#include <random>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "tests/support/common/test_support.h"
#include "ui/common/时间码格式化工具.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/timeline/单时间线视图.h"
#include "ui/timeline/时间线轨道部件.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "window_fixture.h"
#include "window_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using namespace window_test;

std::string shotName(const char* name) { return shotFile("show_", name); }

// Random bytes under a movie's name.
fs::path noise(const fs::path& at) {
    std::mt19937 gen(7);
    std::ofstream out(at, std::ios::binary);
    for (int i = 0; i < 200000; ++i) out.put(char(gen() & 0xff));
    return at;
}

// Every visible text of the window, elided labels by their whole text.
QStringList shownTexts(QWidget& w) {
    QStringList out;
    for (auto* l : w.findChildren<QLabel*>()) {
        if (!l->isVisible()) continue;
        if (auto* e = dynamic_cast<省略标签*>(l)) out << e->全文();
        else if (!l->text().isEmpty()) out << l->text();
    }
    return out;
}

// An internal code or an English technical message among texts the user reads.
bool showsInternalText(const QStringList& texts) {
    static const QRegularExpression code(
        "(fileNotFound|fileUnreadable|unsupportedContainer|invalidMedia|noVideoStream|unsupportedCodec|"
        "decodeFailed|internal|truncated|the movie file)");
    for (const auto& t : texts)
        if (code.match(t).hasMatch()) return true;
    return false;
}

// The window at its minimum size.
struct Window {
    test::ShownWindow shown{QSize(1020, 680)};
    test::ScratchDir media;
    应用状态& app = shown.app;
    主窗口* window = &shown.window;
    单时间线视图& timeline() { return *window->内容()->时间线(); }
    const 时间线缩略图轨道& strip() { return *timeline().缩略图(); }
    素材库视图* library() { return window->内容()->素材库(); }
    底部操作区* bar() { return window->内容()->底部(); }
    QString cardLine(const Uuid& id) { return library()->卡片(id)->状态文本标签()->全文(); }
    QString barLine() { return static_cast<省略标签*>(bar()->状态文本())->全文(); }
    // Imports the first 300 kB of box.mp4 as `name` and selects it once its media is read.
    void importTruncatedBox(const char* name, Uuid& id) {
        const fs::path cut = test::writeTruncatedCopy(test::dataFile("box.mp4"), media / name, 300000);
        const auto ids = app.导入素材({cut});
        ASSERT_EQ(ids.size(), 1u);
        id = ids[0];
        app.选择素材(id);
        ASSERT_TRUE(waitFor([&] { return app.待读取媒体信息数() == 0; }, 60000));
    }
    void toGlobal(const Uuid& id) {
        library()->卡片(id)->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();
        ASSERT_EQ(app.素材().查找素材(id)->稳定模式, 稳定模式::global);
        ASSERT_TRUE(waitFor([&] { return bar()->主按钮()->isEnabled() && bar()->自动导出开关()->isEnabled(); }, 60000));
        if (bar()->自动导出开关()->isChecked()) bar()->自动导出开关()->click();
    }
};

// A clip that cannot be decoded shows no pictures in the strip, not the
// last clip's; removing every clip empties the strip. Its card says at
// import what is wrong with the file.
TEST(WindowShows, TheStripEmptiesForAClipWithNothingToShow) {
    Window w;
    const fs::path bad = noise(w.media / "noise.mp4");
    const auto ids = w.app.导入素材({test::dataFile("box.mp4"), bad});
    ASSERT_EQ(ids.size(), 2u);
    w.app.选择素材(ids[0]);
    ASSERT_TRUE(waitFor([&] { return w.strip().已加载数量() == 28; }, 120000));

    ASSERT_TRUE(waitFor([&] { return w.app.待读取媒体信息数() == 0; }, 60000));
    w.app.选择素材(ids[1]);
    EXPECT_TRUE(waitFor([&] { return w.strip().已加载数量() == 0 && w.strip().空闲(); }, 30000))
        << w.strip().已加载数量() << " pictures of box.mp4 still shown";
    EXPECT_EQ(w.cardLine(ids[1]).toStdString(), "素材没有视频轨道");
    EXPECT_NE(w.cardLine(ids[0]).toStdString(), "素材没有视频轨道");
    // The bar follows the selection a turn later.
    EXPECT_TRUE(waitFor([&] { return w.barLine() == "素材没有视频轨道"; }, 10000)) << w.barLine().toStdString();
    // The player gives up in its own words too.
    ASSERT_TRUE(waitFor([&] { return !w.app.播放器().正在加载() && w.app.播放器().播放错误(); }, 60000));
    const QStringList texts = shownTexts(*w.window);
    EXPECT_FALSE(showsInternalText(texts)) << texts.join(" | ").toStdString();
    shoot(*w.window, shotName("01_unreadable_clip").c_str());

    // Back to the good clip, then every clip away.
    w.app.选择素材(ids[0]);
    ASSERT_TRUE(waitFor([&] { return w.strip().已加载数量() == 28; }, 120000));
    for (const auto& id : ids) ASSERT_EQ(w.app.移除素材(id), 素材移除操作结果::已移除);
    EXPECT_TRUE(waitFor([&] { return w.strip().已加载数量() == 0; }, 30000))
        << w.strip().已加载数量() << " pictures of the removed clip still shown";
    shoot(*w.window, shotName("02_no_clips").c_str());
}

// A truncated movie: the card gives the length that really decodes, and
// when its analysis fails the card and the bottom bar say why, in Chinese.
TEST(WindowShows, ATruncatedClipTellsWhyItsAnalysisFailed) {
    Window w;
    std::vector<Uuid> ids(1);
    ASSERT_NO_FATAL_FAILURE(w.importTruncatedBox("cut.mp4", ids[0]));
    const auto duration = w.app.素材().查找素材(ids[0])->时长;
    ASSERT_TRUE(duration);
    EXPECT_LT(*duration, 4.0) << "the header's length, not what the file holds";
    EXPECT_GT(*duration, 1.0);
    EXPECT_EQ(w.library()->卡片(ids[0])->时长标签()->text().toStdString(), "00:00:02");

    w.toGlobal(ids[0]);
    w.bar()->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return w.app.流水线摘要().查找(ids[0]) && !w.app.批量流水线运行中(); }, 300000));
    // The card and the bar take the outcome a turn later.
    waitFor([&] { return w.cardLine(ids[0]).contains("源文件已损坏或不完整") && w.barLine().contains("源文件已损坏或不完整"); },
            30000);
    const QString card = w.cardLine(ids[0]);
    const QString bar = w.barLine();
    const QStringList texts = shownTexts(*w.window);
    shoot(*w.window, shotName("03_analysis_failed").c_str());
    EXPECT_TRUE(card.contains("源文件已损坏或不完整")) << card.toStdString();
    EXPECT_TRUE(bar.contains("源文件已损坏或不完整")) << bar.toStdString();
    EXPECT_FALSE(bar.contains("未分析")) << bar.toStdString();
    EXPECT_FALSE(showsInternalText(texts)) << texts.join(" | ").toStdString();
    for (const auto& [id, line] : w.app.流水线摘要().摘要())
        if (line.最后错误) {
            EXPECT_FALSE(showsInternalText({QString::fromStdString(*line.最后错误)})) << *line.最后错误;
        }
    for (const auto& [id, text] : w.app.整画面().errorMessages())
        EXPECT_FALSE(showsInternalText({QString::fromStdString(text)})) << text;
}

// The texts the preview can show in its middle that are visible now.
QStringList centreTexts(QWidget& preview) {
    static const QStringList centre{"正在准备视频预览", "正在加载视频", "视频无法播放"};
    QStringList out;
    for (auto* l : preview.findChildren<QLabel*>())
        if (l->isVisibleTo(&preview) && centre.contains(l->text())) out << l->text();
    return out;
}

// One text at a time in the middle of the preview: while a clip loads, for
// a clip that cannot be played (only "视频无法播放"), and none over a
// picture that plays.
TEST(WindowShows, OneTextAtATimeInTheMiddleOfThePreview) {
    Window w;
    QWidget& preview = *w.window->内容()->预览()->预览区();
    const fs::path bad = noise(w.media / "noise.mp4");
    const auto ids = w.app.导入素材({bad, test::dataFile("box.mp4")});
    ASSERT_EQ(ids.size(), 2u);
    QStringList overlapping;
    const auto oneAtATime = [&] {
        if (const QStringList now = centreTexts(preview); now.size() > 1) overlapping = now;
    };
    const auto& player = w.app.播放器();

    w.app.选择素材(ids[0]);
    ASSERT_TRUE(waitFor([&] { oneAtATime(); return !player.正在加载() && player.播放错误(); }, 60000));
    ASSERT_TRUE(waitFor([&] { oneAtATime(); return w.app.待读取媒体信息数() == 0; }, 60000));
    EXPECT_EQ(centreTexts(preview).join(" | ").toStdString(), "视频无法播放");
    EXPECT_TRUE(overlapping.isEmpty()) << overlapping.join(" over ").toStdString();
    shoot(*w.window, shotName("06_unplayable_one_text").c_str());

    overlapping.clear();
    w.app.选择素材(ids[1]);
    ASSERT_TRUE(waitFor([&] { oneAtATime(); return player.播放器() && !player.正在加载(); }, 60000));
    EXPECT_TRUE(centreTexts(preview).isEmpty()) << centreTexts(preview).join(" | ").toStdString();
    EXPECT_TRUE(overlapping.isEmpty()) << overlapping.join(" over ").toStdString();
}

// A truncated movie lasts as long as what its file holds, wherever the
// window shows or uses its length: the playback bar, the timeline's scale
// and out point, a range dragged to the end, the playhead dragged past the
// end and a frame step there, and the strip's pictures.
TEST(WindowShows, ATruncatedClipHasItsMeasuredLengthEverywhere) {
    Window w;
    std::vector<Uuid> ids(1);
    ASSERT_NO_FATAL_FAILURE(w.importTruncatedBox("box_truncated.mp4", ids[0]));
    ASSERT_TRUE(waitFor([&] { return w.app.播放器().播放器() && !w.app.播放器().正在加载(); }, 60000));
    const double length = *w.app.素材().查找素材(ids[0])->时长;
    ASSERT_LT(length, 4.0) << "the header's length, not what the file holds";
    ASSERT_TRUE(w.app.设置稳定模式(ids[0], 稳定模式::global));   // the whole clip is its stretch
    auto* bar = w.window->内容()->预览()->控制栏();
    auto& timeline = w.timeline();
    const auto& player = w.app.播放器();
    // Both may settle a turn after the player is ready.
    waitFor([&] { return bar->总时长标签()->text() == "00:00:02" && player.总时长() == length; }, 10000);
    EXPECT_EQ(bar->总时长标签()->text().toStdString(), "00:00:02");
    EXPECT_EQ(player.总时长(), length);
    EXPECT_EQ(timeline.控制器().时间线时长(), length);
    const std::string out = 时间码格式化工具::含毫秒(length);
    EXPECT_TRUE(timeline.入出点标签()->text().endsWith(QString::fromStdString("出点 " + out)))
        << timeline.入出点标签()->text().toStdString() << " against " << out;

    auto* track = timeline.交互层();
    const auto at = [&](double t) { return QPointF(track->width() * t / length, track->height() / 2.0); };
    // A range dragged beyond the right end ends at the clip's end.
    mouse(track, QEvent::MouseButtonPress, at(length * 0.5));
    mouse(track, QEvent::MouseMove, at(length * 0.8));
    mouse(track, QEvent::MouseMove, at(length * 1.5));
    mouse(track, QEvent::MouseButtonRelease, at(length * 1.5));
    const auto range = w.app.整画面().rangeSelection(ids[0]);
    ASSERT_TRUE(range);
    EXPECT_LE(range->endSeconds, length + 1e-9);
    EXPECT_GT(range->endSeconds, length - 0.1);
    EXPECT_TRUE(timeline.入出点标签()->text().endsWith(QString::fromStdString("出点 " + out)))
        << timeline.入出点标签()->text().toStdString();

    // The playhead dragged far past the end stops on it, as does a frame step there.
    mouse(track, QEvent::MouseButtonPress, at(player.当前播放头().当前时间));
    mouse(track, QEvent::MouseMove, at(length * 2));
    mouse(track, QEvent::MouseMove, at(10.5));
    mouse(track, QEvent::MouseButtonRelease, at(10.5));
    ASSERT_TRUE(waitFor([&] { return player.当前播放头().当前时间 > length - 0.1; }, 30000));
    EXPECT_LE(player.当前播放头().当前时间, length);
    w.app.播放器().下一帧();
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    EXPECT_LE(player.当前播放头().当前时间, length);
    EXPECT_LE(bar->时间码标签()->text().toStdString(), out);

    // Every picture of the strip lies inside what the file holds.
    ASSERT_TRUE(waitFor([&] { return w.strip().空闲(); }, 120000));
    EXPECT_EQ(w.strip().已加载数量(), 时间线规则::默认缩略图数量);
    shoot(*w.window, shotName("05_truncated_length").c_str());
}

// A clip cut short on disk while it is open: the window notices, and its
// card, the playback bar, the time line and its out point take the length
// the file holds now, like the player.
TEST(WindowShows, AClipCutShortOnDiskWhileOpenTakesItsNewLength) {
    Window w;
    const fs::path clip = w.media / "live.mp4";
    fs::copy_file(test::dataFile("box.mp4"), clip);
    const auto ids = w.app.导入素材({clip});
    ASSERT_EQ(ids.size(), 1u);
    w.app.选择素材(ids[0]);
    ASSERT_TRUE(waitFor([&] { return w.app.待读取媒体信息数() == 0; }, 60000));
    ASSERT_TRUE(waitFor([&] { return w.app.播放器().播放器() && !w.app.播放器().正在加载() && w.app.播放器().总时长(); },
                        60000));
    ASSERT_EQ(w.library()->卡片(ids[0])->时长标签()->text().toStdString(), "00:00:15");
    ASSERT_TRUE(w.app.设置稳定模式(ids[0], 稳定模式::global));   // the whole clip is its stretch
    ASSERT_TRUE(waitFor([&] { return w.timeline().入出点标签()->text().endsWith("出点 00:00:15.184"); }, 10000))
        << w.timeline().入出点标签()->text().toStdString();

    fs::resize_file(clip, 300000);
    auto* bar = w.window->内容()->预览()->控制栏();
    auto& timeline = w.timeline();
    const auto shorter = [&] {
        const auto m = w.app.素材().查找素材(ids[0]);
        return m && m->时长 && *m->时长 < 4 && w.app.播放器().总时长() && *w.app.播放器().总时长() < 4 &&
               timeline.控制器().时间线时长() < 4 && !w.app.播放器().正在加载();
    };
    const bool became = waitFor(shorter, 60000);
    ASSERT_TRUE(became) << "the window kept the length the file had";
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const double length = *w.app.素材().查找素材(ids[0])->时长;
    EXPECT_EQ(w.library()->卡片(ids[0])->时长标签()->text().toStdString(), "00:00:02");
    EXPECT_EQ(bar->总时长标签()->text().toStdString(), "00:00:02");
    const std::string out = 时间码格式化工具::含毫秒(length);
    EXPECT_TRUE(timeline.入出点标签()->text().endsWith(QString::fromStdString("出点 " + out)))
        << timeline.入出点标签()->text().toStdString() << " against " << out;
    shoot(*w.window, shotName("07_cut_short_while_open").c_str());
}

// "稳定范围已更改，请重新分析" asks for an analysis; once it has run the
// hint goes.
TEST(WindowShows, TheRangeHintGoesOnceTheAnalysisHasRun) {
    Window w;
    const auto ids = w.app.导入素材({test::dataFile("cup.mp4")});
    ASSERT_EQ(ids.size(), 1u);
    w.app.选择素材(ids[0]);
    ASSERT_TRUE(waitFor([&] { return w.app.播放器().总时长() && !w.app.播放器().正在加载(); }, 60000));
    w.toGlobal(ids[0]);
    auto* track = w.timeline().交互层();
    const double d = w.timeline().控制器().时间线时长();
    const auto at = [&](double t) { return QPointF(track->width() * t / d, track->height() / 2.0); };
    mouse(track, QEvent::MouseButtonPress, at(1.0));
    mouse(track, QEvent::MouseMove, at(2.0));
    mouse(track, QEvent::MouseMove, at(3.0));
    mouse(track, QEvent::MouseButtonRelease, at(3.0));
    ASSERT_TRUE(w.app.整画面().rangeSelection(ids[0]));
    auto* feedback = w.timeline().反馈标签();
    ASSERT_TRUE(feedback->isVisibleTo(&w.timeline()));
    EXPECT_EQ(feedback->text().toStdString(), "稳定范围已更改，请重新分析");

    ASSERT_TRUE(waitFor([&] { return w.bar()->主按钮()->isEnabled(); }, 60000));
    w.bar()->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return !w.app.批量流水线运行中(); }, 300000));
    ASSERT_EQ(w.app.整画面().status(ids[0]), WholeFrame正式分析状态::已完成);
    EXPECT_FALSE(feedback->isVisibleTo(&w.timeline())) << feedback->text().toStdString();
    shoot(*w.window, shotName("04_range_analysed").c_str());
}

}  // namespace
}  // namespace velmora
