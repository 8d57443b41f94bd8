// The preview's widgets bound to the real player state on real clips: what a
// user does with the playback bar reaches the player, what the player shows
// reaches the picture, and a whole-frame plan changes the picture.

#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QScrollArea>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "event_loop_wait.h"
#include "media/源媒体信息服务.h"
#include "platform/player/playback_player.h"
#include "ui/common/时间码格式化工具.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/空素材引导视图.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/preview/views/源媒体信息HUD.h"
#include "ui/preview/views/目标稳定构图轴控件.h"
#include "ui/preview/views/预览底部控制条.h"
#include "ui/preview/views/预览倍率菜单.h"
#include "ui/common/全局预览画面选择控件.h"
#include "tests/stabilization/tracking_fixture.h"
#include "tests/support/qt_main/wheel_road.h"
#include "widget_events.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/views/跟踪状态徽标.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

using test_support::runUntil;
using namespace view_test;

std::filesystem::path clip(const char* name) { return std::filesystem::path(VELMORA_TEST_DATA_DIR) / name; }

// An engine that reports one poorly tracked frame with a live picture, then
// waits to be cancelled.
class OnePreviewEngine : public 跟踪引擎 {
public:
    // Sends all its events before it returns. The handler is kept so that a later cancel can still
    // report through it.
    void 开始跟踪(const 跟踪请求& r, 跟踪事件处理器 h) override {
        handler_ = h;
        h(跟踪事件::状态(跟踪运行状态::运行中));
        h(跟踪事件::进度(任务进度模型(3, 10, 1.25, 4.0, 0.375, 任务状态::tracking, 跟踪处理阶段::forward)));
        // A 320 x 240 upright picture, solid blue.
        auto pixels = std::make_shared<std::vector<uint8_t>>(320 * 240 * 4);
        for (size_t i = 0; i < pixels->size(); i += 4) (*pixels)[i] = 255, (*pixels)[i + 3] = 255;
        // Points at the bytes but shares ownership of the vector, so the pixels live as long as
        // some copy of this pointer does.
        std::shared_ptr<const uint8_t> data(pixels, pixels->data());
        auto preview = std::make_shared<const 跟踪预览帧>(跟踪预览图像{320, 240, 320 * 4, data}, 3, 1.25, r.会话ID, 1,
                                                          跟踪方向来源::forward, 跟踪预览来源::sourceFull, std::nullopt,
                                                          std::nullopt);
        跟踪帧结果参数 p;
        p.帧编号 = 3;
        p.当前时间 = 1.25;
        p.帧状态 = 跟踪帧状态::低置信度;
        p.跟踪质量 = 0.815;
        h(跟踪事件::帧结果(跟踪帧事件(跟踪帧结果::创建(p), preview, r.会话ID, 1, r.素材.id, r.媒体代)));
    }
    void 暂停() override {}
    void 继续() override {}
    void 取消() override {
        // The handler is empty until a run has started, and a cancel before that reports nothing.
        if (handler_) handler_(跟踪事件::状态(跟踪运行状态::已取消));
    }

private:
    跟踪事件处理器 handler_;
};

struct PreviewFixture {
    播放器状态 player;
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    源媒体信息服务 sources;
    WholeFrame正式分析会话 wholeFrame;
    跟踪会话 tracking{std::make_shared<OnePreviewEngine>()};
    int imports = 0;
    // Declared after the states it is given, because members are destroyed in reverse order and
    // the widget has to go before them.
    std::unique_ptr<预览工作区> widget;

    PreviewFixture() {
        widget = std::make_unique<预览工作区>(视频预览区::输入{
            .播放器 = player,
            .预览 = preview,
            .构图 = framing,
            .源媒体信息 = &sources,
            .整画面 = &wholeFrame,
            .跟踪 = &tracking,
            .导出配置 = nullptr,
            .导入动作 = [this] { ++imports; },
            .提交正式构图 = {},
            // As the window does for a whole-frame material: store and show the choice.
            .设置预览显示偏好 = [this](目标稳定预览模式 mode) { preview.设置显示模式(mode); },
            .保存稳定预览配置 = {},
        });
        widget->resize(960, 620);
        // A child of a hidden window does not count as visible, so the isVisible() checks in these
        // tests depend on this call.
        widget->show();
    }
    ~PreviewFixture() { widget.reset(); }

    播放控制栏& bar() { return *widget->控制栏(); }
    视频播放器视图& picture() { return *widget->预览区()->播放器视图(); }
    PlaybackPlayer* onScreenPlayer() { return player.播放器(); }
    // Time of the frame in the picture, kept apart from the playhead so that tests can check that
    // both have moved. It is empty while no frame is shown.
    std::optional<MediaTime> frameTime() {
        const auto& f = picture().当前帧();
        return f ? std::optional(f->time) : std::nullopt;
    }

    // Selects the material as the window does and waits for its first frame on screen.
    bool show(const 素材模型& m) {
        player.载入素材(m);
        widget->设置素材(m);
        // Waits for the player, the end of loading, a frame and the transform it was drawn with.
        // Tests dereference the frame and the transform afterwards without checking, so a true
        // result is their precondition.
        return runUntil([&] {
            return player.播放器() && !player.正在加载() && picture().当前帧() && picture().最近变换();
        });
    }
    std::string timeText() { return bar().时间码标签()->text().toStdString(); }
    // Formats the playhead as it is at this moment. The label can follow a little later, so tests
    // wait for the two to agree and do not compare them once.
    std::string expectedTimeText() { return 时间码格式化工具::含毫秒(player.播放头显示().当前时间()); }
};

TEST(PreviewWidgets, NothingSelectedShowsTheGuideAndAnIdleBar) {
    PreviewFixture f;
    auto* guide = f.widget->预览区()->空素材引导();
    EXPECT_TRUE(guide->isVisible());
    for (QToolButton* b : {f.bar().上一帧按钮(), f.bar().播放按钮(), f.bar().下一帧按钮()}) EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(f.bar().总时长标签()->text(), "00:00:00");
    EXPECT_EQ(f.bar().状态标签()->text(), "拖动时间线可实时预览");
    guide->导入按钮()->click();
    EXPECT_EQ(f.imports, 1);
    // The second click shows that the guide still works after the first and that one click means
    // one import.
    guide->导入按钮()->click();
    EXPECT_EQ(f.imports, 2);
}

TEST(PreviewWidgets, PlayPauseStepAndSeekThroughTheBar) {
    PreviewFixture f;
    素材模型 m(clip("cup.mp4"));
    ASSERT_TRUE(f.show(m));
    EXPECT_FALSE(f.widget->预览区()->空素材引导()->isVisible());
    EXPECT_EQ(f.bar().总时长标签()->text().toStdString(), 时间码格式化工具::时分秒(f.player.总时长()));
    ASSERT_TRUE(f.bar().播放按钮()->isEnabled());

    // Play until the picture has moved on, then pause.
    const auto first = f.frameTime();
    f.bar().播放按钮()->click();
    EXPECT_TRUE(f.player.正在播放());
    // Both conditions are needed: a playhead that runs over a frozen picture would satisfy the
    // first alone.
    ASSERT_TRUE(runUntil([&] { return f.player.播放头显示().当前时间() > 0.5 && f.frameTime() != first; }));
    f.bar().播放按钮()->click();
    EXPECT_FALSE(f.player.正在播放());
    ASSERT_TRUE(runUntil([&] { return f.timeText() == f.expectedTimeText(); }));

    // One frame forward, one back: cup.mp4 runs at 26.777 frames a second.
    ASSERT_TRUE(runUntil([&] { return f.frameTime().has_value(); }));
    // Lets outstanding events run, so that the frame noted next is the one the pause ended on and
    // not one about to be replaced.
    test_support::settle();
    const MediaTime before = *f.frameTime();
    f.bar().下一帧按钮()->click();
    ASSERT_TRUE(runUntil([&] { return f.frameTime() && *f.frameTime() > before; }));
    // One frame lasts 1 / 26.777 = 0.0373 s. The tolerance of 0.004 s therefore refuses both a
    // repeated frame and a step of two, 0.0747 s.
    EXPECT_NEAR(f.frameTime()->seconds() - before.seconds(), 1 / 26.777, 0.004);
    f.bar().上一帧按钮()->click();
    // Compared without tolerance: one step forward and one back has to return to the very same
    // frame.
    ASSERT_TRUE(runUntil([&] { return f.frameTime() == before; }));

    // Seeks as the timeline asks for them: exact, to the end, the start and mid-way.
    const double duration = *f.player.总时长();
    struct Seek {
        const char* how;
        std::function<void()> act;
        double target;
    } seeks[] = {
        {"end", [&] { f.player.按策略定位(true, duration); }, duration},
        {"start", [&] { f.player.按策略定位(true, 0.0); }, 0.0},
        {"4 s", [&] { f.player.按策略定位(true, 4.0); }, 4.0},
    };
    for (const auto& s : seeks) {
        s.act();
        // The playhead and the picture must both arrive. The margin is needed at the end, where
        // the last frame starts before the clip's full duration and cannot equal the target.
        ASSERT_TRUE(runUntil([&] {
            return std::fabs(f.player.播放头显示().当前时间() - s.target) < 0.3 && f.frameTime() &&
                   std::fabs(f.frameTime()->seconds() - s.target) < 0.3;
        })) << s.how << ": playhead at " << f.player.播放头显示().当前时间();
        ASSERT_TRUE(runUntil([&] { return f.timeText() == f.expectedTimeText(); })) << s.how;
    }
}

// cup.mp4 in target mode with a tracked target that drifts and bobs.
素材模型 trackedCup() {
    素材模型 m(clip("cup.mp4"));
    const Uuid segment = Uuid::generate();
    // The result is built with the same segment id, material id and span of 0 to 8 s that the
    // segment below is stored with.
    auto result = test::构造结果(test::移动目标(0, 8), 1, 0, 8, segment, m.id);
    m.添加跟踪片段(跟踪片段模型(segment, 0, 8, true, std::nullopt, 1.0, 跟踪片段状态::completed, std::nullopt, std::nullopt,
                                std::move(result)));
    return m;
}

TEST(PreviewWidgets, ATrackedTargetStabilizesThePictureOnceItsTrajectoryIsReady) {
    PreviewFixture f;
    素材模型 m = trackedCup();
    auto& area = f.widget->预览区()->状态();
    // Set on the widget without loading the player, so the next checks see the area while the
    // trajectory is still being computed.
    f.widget->设置素材(m);
    EXPECT_TRUE(area.正在优化稳定轨迹()) << "the default smoothing computes in the background";
    EXPECT_FALSE(area.目标变换(1.0, 640, 480)) << "no stabilized picture before the trajectory is ready";
    ASSERT_TRUE(f.show(m));
    // Waits for the cached trajectory and for the end of the work, so that the mode and the safe
    // area read below are the final ones.
    ASSERT_TRUE(runUntil([&] { return area.稳定轨迹缓存() && !area.正在优化稳定轨迹(); }, 120000));
    EXPECT_EQ(area.稳定轨迹缓存()->模式(), 目标稳定防抖模式::专业较强);
    EXPECT_TRUE(f.framing.安全区域()) << "the framing limits follow the trajectory";

    f.player.按策略定位(true, 4.0);
    ASSERT_TRUE(runUntil([&] { return f.frameTime() && std::fabs(f.frameTime()->seconds() - 4.0) < 0.05; }));
    test_support::settle();
    // The clip is not playing, so between this transform and the one compared below just the
    // display mode changes. At 4 s the target has drifted, which gives the stabilized picture
    // something to correct.
    const QTransform originalT = *f.picture().最近变换();
    f.preview.设置显示模式(目标稳定预览模式::稳定后);
    test_support::settle();
    EXPECT_NE(*f.picture().最近变换(), originalT);

    // Smoothing off: the trajectory is rebuilt at once, for the new mode.
    area.设置防抖平滑(false);
    // Checked with no wait in between, so the rebuild has to be finished when the call above
    // returns.
    EXPECT_FALSE(area.正在优化稳定轨迹());
    ASSERT_TRUE(area.稳定轨迹缓存());
    EXPECT_EQ(area.稳定轨迹缓存()->模式(), 目标稳定防抖模式::关闭);
}

TEST(PreviewWidgets, ALiveTrackingRunTakesThePictureAndShowsItsProgress) {
    PreviewFixture f;
    素材模型 m(clip("cup.mp4"));
    ASSERT_TRUE(f.show(m));
    ASSERT_TRUE(runUntil([&] { return f.widget->预览区()->状态().当前源媒体描述().has_value(); }));
    // Opened beforehand, since otherwise the later check that the run closes the details would
    // pass without proving anything.
    f.widget->预览区()->状态().设置显示源媒体详情(true);

    f.tracking.开始跟踪(跟踪请求{Uuid::generate(), m, 视频时间范围(0, 4), 1.0, 归一化跟踪框(0.4, 0.4, 0.2, 0.2),
                                 Uuid::generate(), 0, nullptr},
                        true, {});
    ASSERT_TRUE(runUntil([&] { return f.tracking.正在显示跟踪预览(); }));
    test_support::settle();

    EXPECT_TRUE(f.picture().显示预览图像());
    EXPECT_FALSE(f.widget->预览区()->状态().显示源媒体详情()) << "the details close when a run shows its preview";
    auto* badge = f.widget->预览区()->跟踪徽标();
    ASSERT_TRUE(badge->isVisible());
    const QString text = badge->全部文本();
    // The texts come from the engine's events: progress 0.375 is shown as 38%, quality 0.815 as
    // 82%, and the times are 1.25 s of 4 s. The last text is the warning for the frame's
    // low-confidence status.
    for (const char* part : {"正在跟踪", "正在分析后半段", "00:00:01.250 / 00:00:04", "38%", "跟踪质量 82%", "跟踪质量下降"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in\n" << text.toStdString();
    // The bar shows the run in place of its buttons.
    EXPECT_FALSE(f.bar().播放按钮()->isVisible());
    EXPECT_EQ(f.bar().状态标签()->text(), "跟踪阶段由后台帧读取器驱动");
    截图(f.widget.get(), "tracking");

    // The cancel travels to the engine, whose cancelled event has to come back before the video
    // and the buttons return. Hence the wait.
    f.tracking.取消();
    ASSERT_TRUE(runUntil([&] { return !f.tracking.正在显示跟踪预览(); }));
    test_support::settle();
    EXPECT_FALSE(f.picture().显示预览图像());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_TRUE(f.bar().播放按钮()->isVisible());
}

TEST(PreviewWidgets, OverlayControlsWriteWhatTheyShow) {
    PreviewFixture f;
    // The zoom menu: each item sets its zoom, "适合窗口" fits again; the label follows.
    auto* zoom = f.widget->预览区()->倍率菜单();
    const QList<QAction*> items = zoom->menu()->actions();
    struct Pick {
        const char* item;
        bool fit;
        double zoom;
    } picks[] = {{"200%", false, 2}, {"25%", false, 0.25}, {"800%", false, 8}, {"适合窗口", true, 0}};
    // The fit item comes last, after three fixed zooms, so it has to undo a real change. Its zoom
    // value of 0 is a filler that is not compared.
    for (const auto& p : picks) {
        auto at = std::find_if(items.begin(), items.end(), [&](QAction* a) { return a->text() == p.item; });
        ASSERT_NE(at, items.end()) << p.item;
        (*at)->trigger();
        EXPECT_EQ(f.preview.是否适合窗口(), p.fit) << p.item;
        if (!p.fit) {
            EXPECT_DOUBLE_EQ(f.preview.固定倍率(), p.zoom) << p.item;
        }
        EXPECT_EQ(zoom->text().toStdString(), f.preview.倍率文本()) << p.item;
    }

    // The settings of a target material write the area's state; the preset
    // menu waits while smoothing is off and keeps its value.
    素材模型 m = trackedCup();
    f.widget->设置素材(m);
    auto* strip = f.widget->预览区()->控制条();
    ASSERT_TRUE(strip->设置组()->isVisible());
    ASSERT_TRUE(strip->设置组()->isEnabled());
    auto& area = f.widget->预览区()->状态();
    // Finds a check box by its exact label and gives null when none matches, so the texts used
    // below must equal those on the strip.
    auto box = [&](const char* text) {
        for (auto* b : strip->findChildren<QCheckBox*>())
            if (b->text() == text) return b;
        return static_cast<QCheckBox*>(nullptr);
    };
    auto* quality = strip->findChild<QComboBox*>("smoothingPreset");
    ASSERT_TRUE(quality);
    // The preset is disabled, not reset: it still reads 专业较强 while smoothing is off, and the
    // second click makes it available again with that value.
    box("防抖平滑")->click();
    EXPECT_FALSE(area.防抖平滑());
    EXPECT_FALSE(quality->isEnabled());
    EXPECT_EQ(area.稳定质量(), 目标稳定防抖模式::专业较强);
    box("防抖平滑")->click();
    ASSERT_TRUE(quality->isEnabled());
    quality->setCurrentIndex(0);
    // Setting the index from code does not emit activated, which Qt sends for a user's pick, so
    // the test emits it to act as the user.
    emit quality->activated(0);
    EXPECT_EQ(area.稳定质量(), 目标稳定防抖模式::标准);
    // The wheel over the strip's pickers, which have no focus, changes neither.
    auto* renderer = strip->findChild<QComboBox*>("renderQuality");
    ASSERT_TRUE(renderer);
    const auto rendering = area.渲染质量();
    // Turned in both directions, because a picker at one end of its list could not move one way
    // and would seem to ignore the wheel.
    for (QComboBox* picker : {quality, renderer})
        for (const int notch : {-120, -120, 120})
            ASSERT_TRUE(test::turnWheel(picker, picker->rect().center(), QPoint(0, notch)));
    EXPECT_EQ(area.稳定质量(), 目标稳定防抖模式::标准);
    EXPECT_EQ(area.渲染质量(), rendering);
    // Perspective starts off and the guide lines start on, so one click on each has to give
    // opposite results.
    box("透视")->click();
    EXPECT_TRUE(area.分量开关().透视稳定);
    box("参考线")->click();
    EXPECT_FALSE(area.显示参考线());
}

// Equal-sized grabs differ in this share of their pixels.
double differingShare(const QImage& a, const QImage& b) {
    // Grabs of different size cannot be compared pixel by pixel and count as wholly different.
    if (a.size() != b.size()) return 1;
    // Format_RGB32 stores each pixel as one 32-bit value, which is what allows the scan lines to
    // be read as QRgb below.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int64_t differ = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        // Compares grey levels and counts a pixel when they are more than 24 of 255 apart, so
        // slight differences in drawing do not add up. A change of hue at equal grey is not seen.
        for (int c = 0; c < x.width(); ++c)
            differ += std::abs(qGray(p[c]) - qGray(q[c])) > 24;
    }
    // For example, 500 differing pixels in a 100 x 100 grab give 0.05, which is the share the
    // whole-frame test has to exceed.
    return double(differ) / (double(x.width()) * x.height());
}

TEST(PreviewWidgets, AWholeFramePlanStabilizesThePicture) {
    PreviewFixture f;
    素材模型 m(clip("shaky_walkway.mp4"));
    m.稳定模式 = 稳定模式::global;
    // Runs to its end before the material is shown, so the preview finds the plan ready and opens
    // with the stabilized picture.
    f.wholeFrame.startAnalysis(m.id, m.文件URL);
    ASSERT_TRUE(runUntil([&] { return !f.wholeFrame.hasTask(m.id); }, 240000));
    // A task that is gone says just that the analysis has ended, so the plan itself is checked
    // before anything relies on it.
    ASSERT_TRUE(f.wholeFrame.hasCurrentPlan(m.id, m.文件URL));

    ASSERT_TRUE(f.show(m));
    EXPECT_TRUE(f.widget->预览区()->状态().存在当前计划());
    EXPECT_EQ(f.preview.显示模式(), 目标稳定预览模式::稳定后) << "a plan shows the stabilized picture first";
    // Go to a frame well inside the clip, where the camera has moved.
    f.player.按策略定位(true, 12.0);
    // 0.05 s is little more than a frame or so. Playback is not running, so both grabs below show
    // the same source frame and differ by the display mode.
    ASSERT_TRUE(runUntil([&] { return f.frameTime() && std::fabs(f.frameTime()->seconds() - 12.0) < 0.05; }));
    test_support::settle();
    const QTransform stabilizedT = *f.picture().最近变换();
    const QImage stabilized = f.picture().grab().toImage();

    // Compare with the source through the picker over the preview.
    auto* picker = f.widget->预览区()->控制条()->整画面画面选择();
    ASSERT_TRUE(picker->isVisible());
    ASSERT_TRUE(picker->分段按钮(1)->isEnabled());
    picker->分段按钮(0)->click();
    EXPECT_EQ(f.preview.显示模式(), 目标稳定预览模式::原视频);
    // The new mode reaches the picture through the event loop, so the transform and the grab are
    // taken after it has settled.
    test_support::settle();
    const QTransform originalT = *f.picture().最近变换();
    const QImage original = f.picture().grab().toImage();
    // The transform shows that the correction was chosen and the pixels show that it was drawn.
    // Either check alone could pass with the other part broken.
    EXPECT_NE(stabilizedT, originalT);
    EXPECT_GT(differingShare(stabilized, original), 0.05);
}

// The preview in each state a user meets, saved for a look (also at 200 %).
TEST(PreviewScreens, EachStateOfThePreview) {
    PreviewFixture f;
    截图(f.widget.get(), "empty");

    素材模型 cup(clip("cup.mp4"));
    ASSERT_TRUE(f.show(cup));
    // The source details are read in the background. Without this wait the picture could be saved
    // before they appear.
    ASSERT_TRUE(runUntil([&] { return f.widget->预览区()->状态().HUD状态() == 源媒体HUD状态::已读取(); }));
    截图(f.widget.get(), "clip_loaded");
    auto* badge = f.widget->预览区()->源媒体徽标();
    badge->详情按钮()->click();
    ASSERT_TRUE(badge->详情弹窗() && badge->详情弹窗()->isVisible());
    截图(f.widget.get(), badge->详情弹窗(), "details_panel");
    // A scroll area shows just the part that fits, so its whole content is saved separately.
    if (auto* panel = badge->详情弹窗()->findChild<QScrollArea*>()) 截图(panel->widget(), "details_panel_content");
    badge->详情弹窗()->close();
    // Closing the popup directly must also clear the flag in the area's state, or the two would
    // disagree about whether the details are open.
    EXPECT_FALSE(f.widget->预览区()->状态().显示源媒体详情());
    f.bar().播放按钮()->click();
    ASSERT_TRUE(runUntil([&] { return f.player.播放头显示().当前时间() > 1.0; }));
    截图(f.widget.get(), "playing");
    f.bar().播放按钮()->click();

    素材模型 shaky(clip("shaky_walkway.mp4"));
    shaky.稳定模式 = 稳定模式::global;
    f.wholeFrame.startAnalysis(shaky.id, shaky.文件URL);
    ASSERT_TRUE(runUntil([&] { return !f.wholeFrame.hasTask(shaky.id); }, 240000));
    ASSERT_TRUE(f.show(shaky));
    f.player.按策略定位(true, 12.0);
    ASSERT_TRUE(runUntil([&] { return f.frameTime() && std::fabs(f.frameTime()->seconds() - 12.0) < 0.05; }));
    test_support::settle();
    截图(f.widget.get(), "stabilized");
    f.widget->预览区()->控制条()->整画面画面选择()->分段按钮(0)->click();
    test_support::settle();
    截图(f.widget.get(), "stabilized_original");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Keeps |h| <= 0.1 and |v| <= 0.05 at any zoom.
目标稳定构图安全区域 boxArea() {
    目标稳定构图安全区域 area;
    area.是否可用 = true;
    area.内容尺寸 = {640, 480};
    // The first row reads h <= 0.1 and the second -h <= 0.1, which is h >= -0.1. The last two rows
    // bound v in the same way at 0.05.
    area.约束数组 = {{1, 0, 0.1, 0}, {-1, 0, 0.1, 0}, {0, 1, 0.05, 0}, {0, -1, 0.05, 0}};
    return area;
}

TEST(FramingSliders, EveryWayOfMovingASliderCommitsOnce) {
    目标稳定构图控制状态 framing;
    const Uuid material = Uuid::generate();
    // Gives the framing a baseline for this material, against which each later move is seen as a
    // pending change.
    framing.载入素材偏移(material, 目标稳定构图偏移::默认);
    目标稳定构图轴控件 x("X", framing);
    目标稳定构图轴控件 y("Y", framing);
    int commits = 0;
    std::vector<bool> editing;
    for (auto* axis : {&x, &y}) {
        // Plays the owner's part: a pending offset is marked as committed. The counter rises on
        // every call, even with nothing pending, so a superfluous commit is noticed.
        axis->提交 = [&] {
            ++commits;
            if (framing.待提交偏移(material)) framing.标记已提交(material);
        };
        axis->编辑状态变化 = [&](bool on) { editing.push_back(on); };
        axis->resize(240, 24);
        axis->show();
    }
    EXPECT_EQ(x.滑块()->accessibleName(), "水平位置");
    EXPECT_EQ(y.滑块()->accessibleName(), "垂直位置");

    // No safe area yet: both axes are locked capsules.
    EXPECT_TRUE(x.已锁定());
    EXPECT_FALSE(x.滑块()->isVisible());
    EXPECT_EQ(x.toolTip(), "适当放大画面后可调整位置");

    framing.设置安全区域(boxArea());
    ASSERT_FALSE(x.已锁定());
    ASSERT_TRUE(x.滑块()->isVisible());
    // The range of -0.1 to 0.1 is divided into 200 steps of 0.001, so the middle position 100 is
    // offset 0 and position 150 is 0.05.
    EXPECT_EQ(x.滑块()->maximum(), 200);
    EXPECT_EQ(x.滑块()->value(), 100);

    // The moves build on each other and must run in this order: a drag to 0.05, one step to 0.051
    // and a page of ten steps to 0.061. X then keeps that value while Y moves.
    struct Move {
        const char* how;
        目标稳定构图轴控件* axis;
        std::function<void()> act;
        double horizontal, vertical;
    } moves[] = {
        {"drag X to 0.05", &x, [&] { 拖动滑块(x.滑块(), 150); }, 0.05, 0},
        {"Right key on X", &x, [&] { 按键(x.滑块(), Qt::Key_Right); }, 0.051, 0},
        {"Page Up on X", &x, [&] { 按键(x.滑块(), Qt::Key_PageUp); }, 0.061, 0},
        {"wheel on Y with the focus", &y,
         [&] {
             y.activateWindow();
             // The slider can take the focus only in an active window, and the wheel is meant to
             // work with focus. A failed ASSERT leaves just this lambda, after which the commit
             // count below fails as well.
             ASSERT_TRUE(runUntil([&] { return y.isActiveWindow(); }));
             y.滑块()->setFocus(Qt::TabFocusReason);
             滚轮(y.滑块(), 1);
         },
         0.061, 0.003},
        {"Home key on Y", &y, [&] { 按键(y.滑块(), Qt::Key_Home); }, 0.061, -0.05},
    };
    for (const auto& m : moves) {
        // Reset for each move, so a missing commit cannot be hidden by an extra one from the move
        // before.
        commits = 0;
        m.act();
        EXPECT_EQ(commits, 1) << m.how;
        // The tolerance is a little over one slider step of 0.001, so a drag may land one position
        // beside its aim.
        EXPECT_NEAR(framing.偏移().水平归一化偏移, m.horizontal, 0.0011) << m.how;
        EXPECT_NEAR(framing.偏移().垂直归一化偏移, m.vertical, 0.0011) << m.how;
        EXPECT_FALSE(framing.待提交偏移(material)) << m.how << ": the framing reached the material";
    }
    // The list gathers reports from both axes over all five moves. Keys and the wheel commit
    // without announcing an edit, so the single start and end belong to the drag.
    EXPECT_EQ(editing, (std::vector<bool>{true, false})) << "only the drag edits";
}

}  // namespace
}  // namespace velmora
