#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scripted_player.h"

namespace velmora {
namespace {

using preview_test::ScriptedPlayer;
using preview_test::ScriptedRig;
using preview_test::runUntil;
using preview_test::settle;

const double nan = std::numeric_limits<double>::quiet_NaN();

素材模型 material(double fps = 30) {
    素材模型 m("/clips/a.mp4");
    m.稳定模式 = 稳定模式::target;
    m.帧率 = fps;
    m.时长 = 10;
    m.宽度 = 1920;
    m.高度 = 1080;
    return m;
}

TEST(PlayerState, FrameIndexOfATime) {
    struct Case { double t; std::optional<double> fps; int64_t index; };
    const Case cases[] = {
        {1.999, 30, 59}, {1.0, std::nullopt, 30}, {1.0, 0.0, 30}, {1.0, nan, 30}, {-1, 30, 0},
        // A 29.97 fps frame time rounded through seconds still names its own frame.
        {1001.0 / 30000.0 * 7, 30000.0 / 1001.0, 7}, {1e300, 30, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(播放器状态::帧序号(c.t, c.fps), c.index) << c.t;
}

TEST(PlayerState, LoadingPublishesAndTeardownRestoresEverything) {
    ScriptedRig rig;
    auto m = material();
    rig.state->载入素材(m);
    ASSERT_TRUE(runUntil([&] { return rig.players.size() == 1; }));
    settle();
    EXPECT_TRUE(rig.state->正在加载());
    EXPECT_EQ(rig.state->当前素材ID(), m.id);
    EXPECT_EQ(rig.state->视频像素尺寸(), (预览尺寸{1920, 1080}));
    rig.player().becomeReady(12.5, 640, 480);
    settle();
    EXPECT_FALSE(rig.state->正在加载());
    EXPECT_EQ(rig.state->总时长(), 10) << "the material's measured length, not the movie's stated one";
    EXPECT_EQ(rig.state->视频像素尺寸(), (预览尺寸{640, 480}));

    rig.state->切换播放暂停();
    EXPECT_TRUE(rig.state->正在播放());
    rig.player().tick(3.0);
    settle();
    EXPECT_EQ(rig.state->当前播放头(), 时间线播放头(90, 3.0));
    EXPECT_EQ(rig.state->当前显示PTS(), 3.0);

    rig.state->载入素材(std::nullopt);
    EXPECT_EQ(rig.player().rate(), 0.0);
    EXPECT_FALSE(rig.state->播放器() || rig.state->正在播放() || rig.state->总时长() || rig.state->当前素材ID() ||
                 rig.state->视频像素尺寸());
    EXPECT_EQ(rig.state->当前播放头(), 时间线播放头(0, 0.0));
    EXPECT_FALSE(rig.state->当前显示PTS());
    rig.player().tick(4.0);   // a late tick of the old player
    settle();
    EXPECT_EQ(rig.state->当前播放头(), 时间线播放头(0, 0.0));
}

TEST(PlayerState, OnlyTheLastOfTwoQuickLoadsGetsAPlayer) {
    ScriptedRig rig;
    auto a = material(), b = material();
    rig.state->载入素材(a);
    rig.state->载入素材(b);
    ASSERT_TRUE(runUntil([&] { return !rig.players.empty(); }));
    settle();
    EXPECT_EQ(rig.players.size(), 1u);
    EXPECT_EQ(rig.state->当前素材ID(), b.id);
}

TEST(PlayerState, AFailedItemShowsTheMessage) {
    ScriptedRig rig;
    rig.state->载入素材(material());
    ASSERT_TRUE(runUntil([&] { return !rig.players.empty(); }));
    settle();
    rig.player().fail();
    settle();
    EXPECT_EQ(rig.state->播放错误(), "视频无法播放");
    EXPECT_FALSE(rig.state->正在加载());
    rig.state->切换播放暂停();
    EXPECT_EQ(rig.player().plays, 0);
}

TEST(PlayerState, ClampsSeeksToTheDuration) {
    ScriptedRig rig;
    auto& p = rig.loadReady(material(), 10);
    rig.state->定位到时间(true, 12);
    rig.state->定位到时间(true, nan);
    EXPECT_EQ(p.seekSeconds().size(), 2u);
    EXPECT_NEAR(p.seekSeconds()[0], 10.0, 1e-5);
    EXPECT_NEAR(p.seekSeconds()[1], 0.0, 1e-5);
    EXPECT_EQ(p.seeks[0].tolerance, MediaTime::zero());
    rig.state->移动播放头显示(-1);
    EXPECT_EQ(rig.state->当前播放头().当前时间, 0.0);
}

TEST(PlayerState, ScrubbingIsThrottledAndAnExactSeekEndsIt) {
    ScriptedRig rig;
    auto& p = rig.loadReady(material(), 60);
    rig.uptime = 10.000;
    rig.state->定位到时间(false, 1.0);
    rig.uptime = 10.005;
    rig.state->定位到时间(false, 2.0);
    rig.uptime = 10.010;
    rig.state->定位到时间(false, 3.0);
    EXPECT_EQ(rig.state->当前播放头().当前时间, 3.0) << "the display follows every request at once";
    ASSERT_EQ(p.seeks.size(), 1u);
    EXPECT_EQ(p.seeks[0].tolerance, MediaTime(48, 600));
    rig.uptime = 10.017;
    ASSERT_TRUE(runUntil([&] { return p.seeks.size() == 2; }));
    EXPECT_NEAR(p.seekSeconds()[1], 3.0, 1e-5);   // 2.0 was never issued

    // An exact seek during the drag: the drag's pending time and completions are dropped.
    rig.uptime = 10.020;
    rig.state->定位到时间(false, 4.0);   // waits
    rig.state->定位到时间(true, 8.0);
    runUntil([] { return false; }, 60);
    EXPECT_NEAR(p.seekSeconds().back(), 8.0, 1e-5);
    EXPECT_EQ(p.seeks.size(), 3u);
}

// The locked [2, 5] policy: one automatic seek to 2.0, a stop at 5.0, a
// restart from 2.0, and policy seeks clamped into the stretch.
TEST(PlayerState, LockedPolicyKeepsPlaybackInItsStretch) {
    ScriptedRig rig;
    auto m = material();
    rig.state->载入素材(m);
    ASSERT_TRUE(runUntil([&] { return !rig.players.empty(); }));
    settle();
    const 主工作区预览策略 policy{m.id, 2.0, 5.0, std::string("target:x"), true};
    rig.state->更新主工作区预览策略(policy);
    auto& p = rig.player();
    EXPECT_TRUE(p.seeks.empty()) << "still loading";
    p.becomeReady(10);
    settle();
    ASSERT_EQ(p.seekSeconds().size(), 1u);
    EXPECT_NEAR(p.seekSeconds()[0], 2.0, 1e-5);
    rig.state->更新主工作区预览策略(policy);
    EXPECT_EQ(p.seeks.size(), 1u) << "the same policy seeks once";
    p.landLastSeek();
    settle();
    EXPECT_NEAR(rig.state->当前播放头().当前时间, 2.0, 1e-5);

    rig.state->按策略定位(true, 4.9);
    rig.state->切换播放暂停();
    EXPECT_TRUE(rig.state->正在播放());
    p.tick(1.0);
    settle();
    EXPECT_EQ(rig.state->当前播放头().当前时间, 2.0) << "a tick before the stretch shows its in-point";
    p.tick(5.01);
    settle();
    EXPECT_FALSE(rig.state->正在播放());
    EXPECT_NEAR(p.seekSeconds().back(), 5.0, 1e-5);
    const size_t seeksAfterStop = p.seeks.size();
    p.tick(5.2);
    p.tick(6.0);
    settle();
    EXPECT_EQ(p.seeks.size(), seeksAfterStop) << "the out-point is handled once";
    EXPECT_EQ(rig.state->当前播放头().当前时间, 5.0);

    const int playsBefore = p.plays;
    rig.state->切换播放暂停();   // 5.0 is outside [2, 5): restart from 2.0 once the seek lands
    EXPECT_NEAR(p.seekSeconds().back(), 2.0, 1e-5);
    EXPECT_EQ(p.plays, playsBefore);
    p.landLastSeek();
    settle();
    EXPECT_EQ(p.plays, playsBefore + 1);
    EXPECT_TRUE(rig.state->正在播放());

    rig.state->按策略暂停();
    rig.state->按策略定位(true, 7.0);
    EXPECT_NEAR(p.seekSeconds().back(), 5.0, 1e-5);
    EXPECT_EQ(rig.state->当前播放头().当前时间, 5.0);
    rig.state->切换播放暂停();
    EXPECT_NEAR(p.seekSeconds().back(), 2.0, 1e-5) << "the next play starts at the in-point";

    // A policy differing only in its out-point is new and seeks to its in-point again.
    主工作区预览策略 longer = policy;
    longer.出点 = 6.0;
    const size_t before = p.seeks.size();
    rig.state->更新主工作区预览策略(longer);
    EXPECT_EQ(p.seeks.size(), before + 1);
}

TEST(PlayerState, UnlockedOrForeignPoliciesNeverConfinePlayback) {
    ScriptedRig rig;
    auto m = material();
    auto& p = rig.loadReady(m, 10);
    rig.state->更新主工作区预览策略(主工作区预览策略{m.id, 2.0, 5.0, std::nullopt, false});
    rig.state->更新主工作区预览策略(主工作区预览策略{Uuid::generate(), 2.0, 5.0, std::nullopt, true});
    EXPECT_TRUE(p.seeks.empty());
    rig.state->按策略定位(true, 7.0);
    EXPECT_NEAR(p.seekSeconds().back(), 7.0, 1e-5);
    rig.state->切换播放暂停();
    p.tick(6.0);
    settle();
    EXPECT_TRUE(rig.state->正在播放());
}

TEST(PlayerState, EndOfItemWithoutPolicyStopsOnTheDuration) {
    ScriptedRig rig;
    auto& p = rig.loadReady(material(), 10);
    rig.state->切换播放暂停();
    p.reachEnd();
    settle();
    EXPECT_FALSE(rig.state->正在播放());
    EXPECT_EQ(rig.state->当前播放头().当前时间, 10.0);
    EXPECT_EQ(rig.state->当前显示PTS(), 10.0);
}

// A clip lasts as long as its material measured, whatever the movie's header
// states (a copy cut short keeps its header): seeks, the end of playback and
// the playhead keep to that length, also when it is measured only after the
// player was loaded; the header's length stands in only without a measure.
TEST(PlayerState, TheMaterialsMeasuredLengthHoldsOverTheMoviesStatedOne) {
    ScriptedRig rig;
    auto m = material();
    m.时长.reset();   // not measured yet when the player loads
    auto& p = rig.loadReady(m, 15.0);
    EXPECT_EQ(rig.state->总时长(), 15.0);
    rig.state->定位到时间(true, 10.5);
    p.landLastSeek();
    settle();
    ASSERT_NEAR(rig.state->当前播放头().当前时间, 10.5, 1e-3);

    rig.state->采用素材时长(素材模型("/clips/other.mp4").id, 1.0);   // another material's: ignored
    EXPECT_EQ(rig.state->总时长(), 15.0);
    rig.state->采用素材时长(m.id, 2.3);
    EXPECT_EQ(rig.state->总时长(), 2.3);
    EXPECT_EQ(rig.state->当前播放头().当前时间, 2.3) << "a playhead past the measured end moves onto it";
    rig.state->定位到时间(true, 10.5);
    EXPECT_NEAR(p.seekSeconds().back(), 2.3, 1e-3);
    rig.state->切换播放暂停();
    p.reachEnd();   // the player reports the header's length at its end
    settle();
    EXPECT_EQ(rig.state->当前播放头().当前时间, 2.3);

    // Reloaded with the measured length, the player's stated one never replaces it.
    m.时长 = 2.3;
    rig.loadReady(m, 15.0);
    EXPECT_EQ(rig.state->总时长(), 2.3);
    // A measure that is no length gives the stated one back.
    rig.state->采用素材时长(m.id, 0.0);
    EXPECT_EQ(rig.state->总时长(), 15.0);
}

// Play pressed where a finished playback stopped starts again from the
// beginning, with or without an unlocked stretch; a locked one restarts at
// its in-point (above).
TEST(PlayerState, PlayAtTheEndStartsFromTheBeginning) {
    for (const bool withUnlockedPolicy : {false, true}) {
        SCOPED_TRACE(withUnlockedPolicy ? "unlocked stretch" : "no stretch");
        ScriptedRig rig;
        auto m = material();
        auto& p = rig.loadReady(m, 10);
        if (withUnlockedPolicy) rig.state->更新主工作区预览策略(主工作区预览策略{m.id, 2.0, 5.0, std::nullopt, false});
        rig.state->切换播放暂停();
        p.reachEnd();
        settle();
        ASSERT_FALSE(rig.state->正在播放());
        const int playsBefore = p.plays;
        rig.state->切换播放暂停();
        ASSERT_FALSE(p.seekSeconds().empty());
        EXPECT_NEAR(p.seekSeconds().back(), 0.0, 1e-5);
        EXPECT_EQ(rig.state->当前播放头().当前时间, 0.0);
        EXPECT_EQ(p.plays, playsBefore) << "plays only once the seek has landed";
        p.landLastSeek();
        settle();
        EXPECT_EQ(p.plays, playsBefore + 1);
        EXPECT_TRUE(rig.state->正在播放());
        p.tick(0.5);
        settle();
        EXPECT_NEAR(rig.state->当前播放头().当前时间, 0.5, 1e-3);

        // Half a frame before the end still counts as the end; a frame and a half does not.
        rig.state->切换播放暂停();
        rig.state->定位到时间(true, 10.0 - 0.4 / 30);
        p.landLastSeek();
        settle();
        rig.state->切换播放暂停();
        EXPECT_NEAR(p.seekSeconds().back(), 0.0, 1e-5);
        p.landLastSeek();
        settle();
        rig.state->切换播放暂停();
        rig.state->定位到时间(true, 10.0 - 1.5 / 30);
        p.landLastSeek();
        settle();
        const size_t seeks = p.seeks.size();
        rig.state->切换播放暂停();
        EXPECT_EQ(p.seeks.size(), seeks);
        EXPECT_TRUE(rig.state->正在播放());
    }
}

// Frame steps go by the file's real frame times: variable-rate gaps and NTSC
// times included.
TEST(PlayerState, AReportQueuedBeforeAPauseOrSeekNeverMovesThePlayheadBack) {
    ScriptedRig rig;
    auto& p = rig.loadReady(material(), 10);
    rig.state->切换播放暂停();
    p.tick(1.0);   // queued
    p.show(1.2);   // the next frame is on screen when the user pauses
    rig.state->切换播放暂停();
    settle();
    EXPECT_NEAR(rig.state->当前播放头().当前时间, 1.2, 1e-3) << "a step now starts from the frame on screen";

    p.tick(1.2);   // queued
    rig.state->定位到时间(true, 4.0);
    settle();
    EXPECT_NEAR(rig.state->当前播放头().当前时间, 4.0, 1e-3);
    p.landLastSeek();
    p.tick(4.0);   // the report after the seek lands counts
    settle();
    EXPECT_NEAR(rig.state->当前显示PTS().value_or(-1), 4.0, 1e-3);
}

TEST(PlayerState, FrameStepsVisitTheRealFrameTimes) {
    ScriptedRig rig;
    rig.frameTimes = {MediaTime(0, 1000), MediaTime(730, 1000), MediaTime(1130, 1000), MediaTime(1600, 1000)};
    auto& p = rig.loadReady(material(15), 10);
    rig.state->下一帧();
    ASSERT_TRUE(runUntil([&] { return !p.seeks.empty(); }));
    EXPECT_EQ(p.seeks.back().time, MediaTime(730, 1000));
    rig.state->下一帧();
    rig.state->下一帧();
    rig.state->下一帧();
    EXPECT_EQ(p.seeks.back().time, MediaTime(1600, 1000)) << "the last frame holds";
    rig.state->上一帧();
    EXPECT_EQ(p.seeks.back().time, MediaTime(1130, 1000));
    EXPECT_EQ(rig.scans, 1) << "the index is kept for the material";
}

TEST(PlayerState, MidpointSeekLandsOnTheNearestFrame) {
    ScriptedRig rig;
    for (int i = 0; i <= 4; ++i) rig.frameTimes.push_back(MediaTime(i, 2));
    auto m = material();
    m.帧率.reset();
    auto& p = rig.loadReady(m, 10);
    rig.state->定位到目标区间中点(m, 0.4, 1.6);
    ASSERT_TRUE(runUntil([&] { return !p.seeks.empty(); }));
    EXPECT_EQ(p.seeks.back().time, MediaTime(1, 1));

    rig.state->标记手动定位();
    rig.state->定位到目标区间中点(m, 0.0, 2.0);
    runUntil([] { return false; }, 50);
    EXPECT_EQ(p.seeks.size(), 1u) << "no midpoint seek after a manual position";
    rig.state->重置中点定位();
    rig.state->定位到目标区间中点(m, 0.0, 0.2);
    rig.state->定位到目标区间中点(m, 1.2, 2.0);
    ASSERT_TRUE(runUntil([&] { return p.seeks.size() == 2; }));
    runUntil([] { return false; }, 50);
    EXPECT_EQ(p.seeks.size(), 2u) << "only the second request seeks";
    EXPECT_EQ(p.seeks.back().time, MediaTime(3, 2));
    EXPECT_EQ(rig.scans, 1) << "the index is kept for the material";
    // Frames at 1.0 and 2.0 are equally near the middle of [1, 2]: the earlier one wins.
    rig.frameTimes = {MediaTime(1, 1), MediaTime(2, 1)};
    rig.state->载入素材(m);
    ASSERT_TRUE(runUntil([&] { return rig.players.size() == 2; }));
    preview_test::settle();
    rig.player().becomeReady(10);
    preview_test::settle();
    rig.state->定位到目标区间中点(m, 1.0, 2.0);
    ASSERT_TRUE(runUntil([&] { return !rig.player().seeks.empty(); }));
    EXPECT_EQ(rig.player().seeks.back().time, MediaTime(1, 1));
    EXPECT_EQ(rig.scans, 2) << "a new load scans again";

    m.稳定模式 = 稳定模式::global;
    const size_t before = rig.player().seeks.size();
    rig.state->定位到目标区间中点(m, 0.4, 1.6);
    runUntil([] { return false; }, 50);
    EXPECT_EQ(rig.player().seeks.size(), before);
}

}  // namespace
}  // namespace velmora
