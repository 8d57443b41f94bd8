// The rules behind the preview area's widgets: the playback bar's enabling,
// status and texts, the source badge's texts, where the picture lands, which
// picture is shown, and what the area keeps when materials come and go.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "event_loop_wait.h"
#include "tests/stabilization/tracking_fixture.h"
#include "media/源媒体信息服务.h"
#include "ui/preview/state/播放控制栏规则.h"
#include "ui/preview/state/构图滑块刻度.h"
#include "ui/preview/state/源媒体HUD状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/state/预览画面规则.h"

namespace velmora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The five flags are, in order: has a material, tracking job running, player ready, loading,
// playback error. The first row is the only enabled one, and each later row flips exactly one of
// its flags, so a failing row points at the condition that stopped counting.
TEST(PlaybackBarRules, ButtonsWorkOnlyWithAReadyPlayerAndNoTrackingJob) {
    using 规则 = 播放控制栏规则::输入;
    struct Case {
        规则 in;
        bool enabled;
    } cases[] = {
        {{true, false, true, false, false}, true},
        {{false, false, true, false, false}, false},   // no material
        {{true, true, true, false, false}, false},     // tracking job in progress
        {{true, false, false, false, false}, false},   // no player yet
        {{true, false, true, true, false}, false},     // loading
        {{true, false, true, false, true}, false},     // playback error
    };
    for (const auto& c : cases) EXPECT_EQ(播放控制栏规则::按钮可用(c.in), c.enabled);
}

// The rows switch off one flag at a time from the top, so each expected item also has to beat
// those below it: loading hides a playback error, which hides a tracking error, and the hint is
// left for when none of them applies.
TEST(PlaybackBarRules, StatusSlotPrecedenceAndTexts) {
    using enum 播放控制栏规则::状态项;
    struct Case {
        bool loading, playbackError, trackingError;
        播放控制栏规则::状态项 item;
    } cases[] = {
        {true, true, true, 加载中},   {false, true, true, 播放错误}, {false, false, true, 跟踪错误},
        {false, false, false, 提示},
    };
    for (const auto& c : cases)
        EXPECT_EQ(播放控制栏规则::选择状态项(c.loading, c.playbackError, c.trackingError), c.item);
    EXPECT_EQ(播放控制栏规则::提示文本(false), "拖动时间线可实时预览");
    EXPECT_EQ(播放控制栏规则::提示文本(true), "跟踪阶段由后台帧读取器驱动");

    // Halves round up: 0.125 is 12.5 percent and shows 13%, and 0.005 is 0.5 percent and shows 1%.
    // Rounding halves to even would give 12% and 0% here. NaN gets a placeholder instead of a
    // number.
    const std::pair<double, const char*> percents[] = {
        {0.125, "13%"}, {1.0, "100%"}, {0.375, "38%"}, {0.005, "1%"}, {0.0, "0%"}, {kNaN, "--%"}};
    for (auto [v, text] : percents) EXPECT_EQ(播放控制栏规则::百分比文本(v), text) << v;
}

TEST(SourceBadge, TextsPerState) {
    EXPECT_EQ(源媒体HUD状态::未加载().徽标文本(), "等待读取素材信息");
    EXPECT_EQ(源媒体HUD状态::读取中().徽标文本(), "正在读取素材信息…");
    EXPECT_TRUE(源媒体HUD状态::读取中().显示进度());
    EXPECT_FALSE(源媒体HUD状态::未加载().显示进度());
    EXPECT_EQ(源媒体HUD状态::已读取().徽标文本(), "素材信息读取成功");
    // A failed read becomes a state that carries the message of its error. Equality includes that
    // message, so two failures with different causes are different states.
    const auto failed = 源媒体HUD状态::按读取结果(源媒体读取结果::失败(源媒体信息读取错误::文件不可访问));
    EXPECT_EQ(failed.徽标文本(), "源素材不可访问");
    EXPECT_EQ(failed, 源媒体HUD状态::失败("源素材不可访问"));
    EXPECT_FALSE(failed == 源媒体HUD状态::失败("素材没有视频轨道"));
}

TEST(PreviewPictureRules, ContentLandsAtTheZoomedAndPannedCentre) {
    // Zoom 2, pan (10, 0), a 1000 x 600 panel and a 960 x 540 content box.
    const auto T = 预览画面规则::内容到面板(1000, 600, 10, 0, 2, 960, 540);
    // The content centre (480, 270) goes to the panel centre (500, 300) plus the pan, which is
    // (510, 300). The corner is half the content away, scaled by 2: 510 - 960 = -450 and 300 - 540
    // = -240. The pan is therefore in panel units and is not multiplied by the zoom.
    EXPECT_EQ(T.变换点({0, 0}), (二维点{-450, -240}));
    EXPECT_EQ(T.变换点({480, 270}), (二维点{510, 300}));
}

TEST(PreviewPictureRules, StoredFramesAreTurnedUprightAndFillTheContent) {
    struct Case {
        PreferredTransform r;
        二维点 topLeftGoesTo;   // the stored frame's (0, 0) in a 480 x 640 content box
    };
    // A 640 x 480 stored frame shown 480 x 640 (turned either way) or 640 x 480 upside down.
    const Case turned[] = {
        {{0, 1, -1, 0, 480, 0}, {480, 0}},    // 90 degrees clockwise
        {{0, -1, 1, 0, 0, 640}, {0, 640}},    // 90 degrees counter-clockwise
    };
    for (const auto& c : turned) {
        const auto T = 预览画面规则::帧到内容(c.r, 640, 480, 480, 640);
        EXPECT_EQ(T.变换点({0, 0}), c.topLeftGoesTo);
        const auto far = T.变换点({640, 480});
        // The opposite corner must land diagonally across the box. Together with the first corner,
        // this shows that the frame covers the content instead of hanging outside it.
        EXPECT_EQ(far, (二维点{480 - c.topLeftGoesTo.x, 640 - c.topLeftGoesTo.y}));
    }
    // The half turn sends (0, 0) to (640, 480) in upright pixels, and the box of half that size
    // then scales it to (320, 240). The turn comes first and the fit after it.
    const auto flip = 预览画面规则::帧到内容({-1, 0, 0, -1, 640, 480}, 640, 480, 320, 240);
    EXPECT_EQ(flip.变换点({0, 0}), (二维点{320, 240}));
    const auto plain = 预览画面规则::帧到内容({}, 1920, 1080, 960, 540);
    EXPECT_EQ(plain.变换点({1920, 1080}), (二维点{960, 540}));
}

// Builds the smallest plan that can stabilize something: one 640 x 480 frame at time t. Its
// translation must stay different from the identity, because the tests tell a stabilized picture
// from an original one by comparing the transform with the identity.
WholeFrameRenderPlan planWithOneFrame(const MediaTime& t) {
    WholeFrameRenderPlan plan;
    plan.displaySize = WholeFrameSize::make(640, 480);
    WholeFrameCropFramePlan frame;
    frame.pts = WholeFrameTime(t);
    frame.finalForwardTransform = WholeFrameMatrix::translation(12, -7);
    plan.frames.push_back(frame);
    return plan;
}

TEST(PreviewPictureRules, WhichPictureIsShown) {
    const MediaTime t(1, 10);
    const auto plan = planWithOneFrame(t);
    素材模型 global("/clips/a.mp4");
    global.稳定模式 = 稳定模式::global;
    素材模型 target("/clips/b.mp4");
    素材模型 off("/clips/c.mp4");
    off.稳定模式 = 稳定模式::disabled;
    // Any value other than the identity will do here; with an identity transform the target row
    // could not be told from an unstabilized one.
    目标稳定仿射变换 targetT;
    targetT.tx = 5;
    using enum 目标稳定预览模式;

    // Each refused row still offers what would stabilize it in another state, or leaves out the
    // one thing needed. The disabled and no-material rows carry both a plan and a target
    // transform, so the refusal must come from the material and not from lacking data.
    struct Case {
        const char* what;
        const 素材模型* material;
        目标稳定预览模式 mode;
        bool trackingPreview;
        const WholeFrameRenderPlan* plan;
        std::optional<目标稳定仿射变换> target;
        MediaTime time;
        bool stabilized;
    } cases[] = {
        {"global, stabilized, plan", &global, 稳定后, false, &plan, std::nullopt, t, true},
        {"global, original", &global, 原视频, false, &plan, std::nullopt, t, false},
        {"global, no plan", &global, 稳定后, false, nullptr, std::nullopt, t, false},
        {"global, live tracking preview", &global, 稳定后, true, &plan, std::nullopt, t, false},
        {"target with its transform", &target, 稳定后, false, nullptr, targetT, t, true},
        {"target without a cache", &target, 稳定后, false, nullptr, std::nullopt, t, false},
        {"disabled", &off, 稳定后, false, &plan, targetT, t, false},
        {"no material", nullptr, 稳定后, false, &plan, targetT, t, false},
    };
    for (const auto& c : cases) {
        预览画面规则::标准画面输入 in;
        in.素材 = c.material;
        in.显示模式 = c.mode;
        in.正在显示跟踪预览 = c.trackingPreview;
        in.整画面计划 = c.plan;
        in.目标变换 = c.target;
        in.帧时间 = c.time;
        in.内容宽 = 640;
        in.内容高 = 480;
        const auto out = 预览画面规则::计算标准画面(in);
        EXPECT_EQ(out.显示稳定, c.stabilized) << c.what;
        // No framing offset is set in these rows, so an unstabilized picture must have exactly the
        // identity transform. This ties the reported flag to the transform that is really applied.
        EXPECT_EQ(out.变换 == 目标稳定仿射变换::单位, !c.stabilized) << c.what;
    }

    // A frame the plan does not cover is shown unstabilized; the framing still applies.
    预览画面规则::标准画面输入 gap;
    gap.素材 = &global;
    gap.显示模式 = 稳定后;
    gap.整画面计划 = &plan;
    // The plan has its only frame at 1/10 s, so nothing matches 3/10 s.
    gap.帧时间 = MediaTime(3, 10);
    gap.内容宽 = 640;
    gap.内容高 = 480;
    gap.构图偏移 = 目标稳定构图偏移(0.1, 0, 1);
    const auto out = 预览画面规则::计算标准画面(gap);
    // The offset is a fraction of the content size: 0.1 of 640 is 64, and zoom 1 adds nothing. The
    // plan's (12, -7) must not show up in the result.
    EXPECT_EQ(out.变换.变换点({0, 0}), (二维点{64, 0}));
}

// One text in the middle of the preview, never two over each other.
TEST(PreviewPictureRules, OneTextInTheMiddle) {
    using 提示 = 预览画面规则::中央提示;
    struct Case { bool material, picture, loading, error; 提示 shown; };
    // Without a material nothing is shown, even while loading and error are both set. With a
    // material but no picture, an error replaces the placeholder while loading does not; the
    // loading text needs a picture behind it.
    const Case cases[] = {
        {false, false, true, true, 提示::无},
        {true, false, false, false, 提示::准备占位},
        {true, false, true, false, 提示::准备占位},   // not yet a player: preparing says it
        {true, false, false, true, 提示::播放错误},   // a file that cannot be played
        {true, true, true, false, 提示::正在加载},
        {true, true, false, true, 提示::播放错误},
        {true, true, false, false, 提示::无},
    };
    for (const auto& c : cases)
        EXPECT_EQ(预览画面规则::选择中央提示(c.material, c.picture, c.loading, c.error), c.shown)
            << c.material << c.picture << c.loading << c.error;
}

TEST(PreviewPictureRules, AvailabilityAndStartingDisplayMode) {
    素材模型 global("/clips/a.mp4");
    global.稳定模式 = 稳定模式::global;
    素材模型 target("/clips/b.mp4");
    素材模型 off("/clips/c.mp4");
    off.稳定模式 = 稳定模式::disabled;
    EXPECT_FALSE(预览画面规则::稳定预览可用(nullptr, true));
    EXPECT_FALSE(预览画面规则::稳定预览可用(&off, true));
    EXPECT_TRUE(预览画面规则::稳定预览可用(&global, true));
    EXPECT_FALSE(预览画面规则::稳定预览可用(&global, false));
    // The flag decides only for the global material. A target material depends on its own tracking
    // results, so passing true does not help it, and neither does it help a disabled one.
    EXPECT_FALSE(预览画面规则::稳定预览可用(&target, true));   // no formal export yet
    EXPECT_FALSE(预览画面规则::存在跟踪结果(&target));

    预览变换状态 preview;
    // Start from the stabilized mode, so that the disabled material has to change it actively to
    // pass.
    preview.设置显示模式(目标稳定预览模式::稳定后);
    预览画面规则::应用显示模式(preview, &off, true);
    EXPECT_EQ(preview.显示模式(), 目标稳定预览模式::原视频);
    预览画面规则::应用显示模式(preview, &global, true);
    EXPECT_EQ(preview.显示模式(), 目标稳定预览模式::稳定后);
    // A stored preference wins over the default, even though a stabilized picture is available.
    // Once it is reset, the choice goes back to availability, as the last step shows with the flag
    // false.
    global.整画面预览显示偏好 = 目标稳定预览模式::原视频;
    预览画面规则::应用显示模式(preview, &global, true);
    EXPECT_EQ(preview.显示模式(), 目标稳定预览模式::原视频);
    global.整画面预览显示偏好.reset();
    预览画面规则::应用显示模式(preview, &global, false);
    EXPECT_EQ(preview.显示模式(), 目标稳定预览模式::原视频);
}

// The area works on the preview and framing objects beside it, and its plan callback captures
// this. Members are built in declaration order, so area has to stay last, and a copied fixture
// would still ask the old object for its plan. The callback returns whatever plan holds at that
// moment and ignores the material, so a test can change the answer between calls.
struct AreaFixture {
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    std::optional<WholeFrameRenderPlan> plan;
    视频预览区状态 area{{preview, framing, nullptr,
                         [this](const Uuid&, const std::filesystem::path&) { return plan; }, {}, {}, nullptr}};
};

TEST(PreviewAreaState, SwitchingMaterialsResetsTheViewButAStoredChangeOnlyReloadsSettings) {
    AreaFixture f;
    素材模型 a("/clips/a.mp4");
    a.稳定构图偏移 = 目标稳定构图偏移(0.05, 0, 1.2);
    素材模型 b("/clips/b.mp4");
    f.area.设置素材(a);
    // Setting a material writes its stored framing and id into the shared framing state, which is
    // why the checks read f.framing and not the area.
    EXPECT_EQ(f.framing.偏移(), a.稳定构图偏移);
    EXPECT_EQ(f.framing.当前素材ID(), a.id);

    // These three changes depart from the values a switch of material restores, so they reveal
    // whether the next call resets the view.
    f.preview.设置缩放倍率(2);
    f.area.设置显示参考线(false);
    f.area.设置渲染质量(稳定预览渲染质量::标准);
    // The same material with a stored configuration: settings reload, nothing resets.
    稳定配置快照 off;
    off.稳定质量 = "off";
    off.透视稳定 = false;
    a.稳定预览配置 = off;
    f.area.设置素材(a);
    EXPECT_FALSE(f.preview.是否适合窗口());
    EXPECT_FALSE(f.area.显示参考线());
    EXPECT_FALSE(f.area.防抖平滑());
    // The chosen strength and the mode in force are separate values. A stored "off" clears the
    // smoothing switch and makes the effective mode off, while the quality still reads as a real
    // strength.
    EXPECT_EQ(f.area.稳定质量(), 目标稳定防抖模式::专业较强);
    EXPECT_EQ(f.area.有效防抖模式(), 目标稳定防抖模式::关闭);
    // This is the 1.2 zoom of a's framing; for b, which has the default framing, the same value is
    // 1.0 below.
    EXPECT_DOUBLE_EQ(f.area.固定边缘填充倍率(), 1.2);

    // Another material: fit, guides on, defaults, default render quality.
    f.area.设置素材(b);
    EXPECT_TRUE(f.preview.是否适合窗口());
    EXPECT_TRUE(f.area.显示参考线());
    EXPECT_TRUE(f.area.防抖平滑());
    EXPECT_EQ(f.area.分量开关(), 目标稳定分量开关::默认);
    EXPECT_DOUBLE_EQ(f.area.固定边缘填充倍率(), 1.0);
    EXPECT_EQ(f.area.渲染质量(), 稳定预览默认项::渲染质量);
    EXPECT_EQ(f.framing.偏移(), 目标稳定构图偏移::默认);

    f.area.设置素材(std::nullopt);
    EXPECT_EQ(f.area.HUD状态(), 源媒体HUD状态::未加载());
    EXPECT_FALSE(f.framing.当前素材ID());
}

TEST(PreviewAreaState, KeepsOnlyTheDescriptionOfTheMaterialStillShown) {
    const auto clip = std::filesystem::path(VELMORA_TEST_DATA_DIR) / "cup.mp4";
    // The service is declared before the area that holds its address, so it is destroyed after the
    // area.
    源媒体信息服务 service;
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    视频预览区状态 area({preview, framing, &service, {}, {}, {}, nullptr});
    素材模型 a(clip);
    素材模型 missing("/no/such/file.mp4");
    area.设置素材(a);
    EXPECT_EQ(area.HUD状态(), 源媒体HUD状态::读取中());
    // No event loop has run since the first request, so the answer for a is still outstanding when
    // the material changes and must be dropped when it comes.
    area.设置素材(missing);   // before a's answer can arrive
    ASSERT_TRUE(test_support::runUntil([&] { return area.HUD状态() != 源媒体HUD状态::读取中(); }));
    // The wait above ends with the first final state. Settling gives a late answer for a the
    // chance to arrive, so that the checks below would notice it overwriting the failure.
    test_support::settle();
    EXPECT_EQ(area.HUD状态(), 源媒体HUD状态::失败("源素材不可访问"));
    EXPECT_FALSE(area.当前源媒体描述());

    area.设置素材(a);
    ASSERT_TRUE(test_support::runUntil([&] { return area.HUD状态() == 源媒体HUD状态::已读取(); }));
    ASSERT_TRUE(area.当前源媒体描述());
    EXPECT_EQ(area.当前源媒体描述()->文件名, "cup.mp4");
}

TEST(PreviewAreaState, FollowsTheWholeFramePlanOfAGlobalMaterial) {
    AreaFixture f;
    素材模型 g("/clips/g.mp4");
    g.稳定模式 = 稳定模式::global;
    int planChanges = 0;
    // Connected before the first material is set, so the count of 1 below covers three calls:
    // setting g while no plan exists, the refresh that finds one, and the refresh that finds it
    // unchanged.
    QObject::connect(&f.area.notifier(), &Notifier::changed, [&](int field) {
        planChanges += field == 视频预览区状态::计划字段;
    });
    f.area.设置素材(g);
    EXPECT_FALSE(f.area.存在当前计划());
    f.plan = planWithOneFrame(MediaTime(0, 1));
    f.area.刷新整画面计划();
    EXPECT_TRUE(f.area.存在当前计划());
    f.area.刷新整画面计划();   // unchanged: no announcement
    EXPECT_EQ(planChanges, 1);
    // The fixture's callback would still return the plan here, so the area itself has to leave it
    // out.
    素材模型 t("/clips/t.mp4");   // target mode never carries a whole-frame plan
    f.area.设置素材(t);
    EXPECT_FALSE(f.area.存在当前计划());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A range of 0.2 with 200 steps makes one step 0.001. For 0.0123456 the distance from the lower
// end is 112.3456 steps, which becomes step 112 and writes back -0.1 + 0.112 = 0.012. Values
// outside the range go to the nearer end, NaN goes to step 0, and a reversed range has no steps at
// all.
TEST(FramingSliderSteps, ValuesBecomeWholeStepsOfTheRange) {
    const 目标稳定构图闭区间 r{-0.1, 0.1};
    EXPECT_EQ(构图滑块刻度::刻度数(r), 200);
    struct Case {
        double value;
        int step;
        double written;
    } cases[] = {
        {0.0, 100, 0.0}, {0.12345, 200, 0.1}, {-0.5, 0, -0.1}, {0.0123456, 112, 0.012}, {kNaN, 0, -0.1},
    };
    for (const auto& c : cases) {
        const int step = 构图滑块刻度::刻度(c.value, r);
        EXPECT_EQ(step, c.step) << c.value;
        EXPECT_NEAR(构图滑块刻度::值(step, r), c.written, 1e-12) << c.value;
    }
    EXPECT_EQ(构图滑块刻度::刻度数({0.3, 0.2}), 0);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Follows one correction from start to end: building the trajectory gives the framing a safe area,
// the stored offset falls outside it, the framing is moved, and the commit callback runs once so
// that the change can be stored.
TEST(PreviewAreaState, ANewTrajectoryBringsAFramingOutsideItsSafeAreaBackAndCommitsIt) {
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    int commits = 0;
    视频预览区状态 area({preview, framing, nullptr, {}, [&] { ++commits; }, {}, nullptr});
    素材模型 m("/clips/tracked.mp4");
    const Uuid segment = Uuid::generate();
    m.添加跟踪片段(跟踪片段模型(segment, 0, 4, true, std::nullopt, 1.0, 跟踪片段状态::completed, std::nullopt,
                                std::nullopt, test::构造结果(test::移动目标(0, 4), 1, 0, 4, segment, m.id)));
    m.稳定构图偏移 = 目标稳定构图偏移(0.45, 0, 1.1);   // far outside any safe area
    // Turning smoothing off makes the build synchronous, so this test can check the result
    // directly without running an event loop.
    稳定配置快照 noSmoothing;
    noSmoothing.稳定质量 = "off";
    m.稳定预览配置 = noSmoothing;
    area.设置素材(m);
    const std::string key = area.稳定轨迹缓存键(1920, 1080);
    // Only the part from "-target-" on is compared. If that marker were missing, find would return
    // npos and substr would throw, which fails the test. Settings, anchor, output size and segment
    // are all part of the key, so a change to one of them leads to a new trajectory.
    EXPECT_EQ(key.substr(key.find("-target-")), "-target-" + noSmoothing.分量开关().标识串() + "-off-" +
                                                     目标稳定锚点::中心.标识串() + "-1920x1080-" + segment.text() +
                                                     "-" + std::to_string(test::移动目标(0, 4).size()) + "-4.0");

    area.同步稳定轨迹缓存(1920, 1080);   // without smoothing: built at once
    ASSERT_TRUE(area.稳定轨迹缓存());
    EXPECT_FALSE(area.正在优化稳定轨迹());
    ASSERT_TRUE(framing.安全区域());
    // Only the position is corrected; the 1.1 zoom the user stored is kept.
    EXPECT_EQ(framing.偏移(), 目标稳定构图偏移(0, 0, 1.1));
    EXPECT_EQ(commits, 1);
    ASSERT_TRUE(area.目标变换(2.0, 1920, 1080));

    // The same key again builds nothing; a centred framing is never checked.
    area.同步稳定轨迹缓存(1920, 1080);
    EXPECT_EQ(commits, 1);
    // Another output size means another key, so this call does not reuse the first entry. The
    // framing is already centred by now, so nothing is committed again.
    area.同步稳定轨迹缓存(960, 540);
    EXPECT_EQ(commits, 1);
}

}  // namespace
}  // namespace velmora
