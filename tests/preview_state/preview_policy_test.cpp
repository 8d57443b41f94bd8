/*
 * Checks the decisions behind previewing as plain values: which time range of a material may be
 * played and whether playback is locked to it, how often scrubbing may seek, when the displayed
 * playhead is announced, and which audio track is picked. Range policies are derived from a
 * material or a plan identity and then clamp times. The seek scheduler and the playhead state
 * remember earlier calls, so the order of steps in their tests matters. Time is passed in as
 * numbers, so nothing here waits for a real clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/preview/state/主工作区预览策略.h"
#include "ui/preview/state/实时Seek调度状态.h"
#include "ui/preview/state/播放头显示状态.h"
#include "ui/preview/state/预览媒体兼容服务.h"

namespace velmora {
namespace {

// Inside this namespace the constant hides the C library function nan, which <cmath> may also
// declare globally. At global scope the two names would clash.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

素材模型 targetMaterial(std::vector<跟踪片段模型> segments) {
    素材模型 m("/clips/a.mp4");
    m.稳定模式 = 稳定模式::target;
    m.跟踪片段数组 = std::move(segments);
    return m;
}

TEST(PreviewPolicy, TargetSpanOfUserSegmentsIsUnlocked) {
    // The segments are given out of order and with a gap. The span runs from the smallest start to
    // the largest end, 1 to 6, and includes the gap from 2 to 4.
    auto m = targetMaterial({跟踪片段模型(Uuid::generate(), 4, 6), 跟踪片段模型(Uuid::generate(), 1, 2)});
    auto p = 主工作区预览策略::目标稳定策略(m, 10);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (主工作区预览策略{m.id, 1, 6, std::nullopt, false}));

    // The last argument marks the segment as a system one. If it counted, the span would grow to 0
    // to 10.
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0, 10, false, std::nullopt, std::nullopt,
                                        跟踪片段状态::notConfigured, std::nullopt, std::nullopt, std::nullopt, true));
    EXPECT_EQ(主工作区预览策略::目标稳定策略(m, 10), p) << "a system whole-span segment is ignored";
    // An end past the duration by at most a microsecond is cut; further is refused.
    m.跟踪片段数组 = {跟踪片段模型(Uuid::generate(), 1, 10.0000005)};
    EXPECT_EQ(主工作区预览策略::目标稳定策略(m, 10)->出点, 10.0);
    m.跟踪片段数组 = {跟踪片段模型(Uuid::generate(), 1, 10.001)};
    EXPECT_FALSE(主工作区预览策略::目标稳定策略(m, 10));
    for (double d : {0.0, nan, inf}) EXPECT_FALSE(主工作区预览策略::目标稳定策略(m, d)) << d;
    m.跟踪片段数组.clear();
    EXPECT_FALSE(主工作区预览策略::目标稳定策略(m, 10));
    m = targetMaterial({跟踪片段模型(Uuid::generate(), 1, 2)});
    m.稳定模式 = 稳定模式::disabled;
    EXPECT_FALSE(主工作区预览策略::目标稳定策略(m, 10));
}

TEST(PreviewPolicy, WholeFrameLocksOnceAPlanForTheRangeExists) {
    const Uuid id = Uuid::generate();
    WholeFrameCropPlanIdentity plan;
    plan.mediaID = id;
    plan.jobID = Uuid::generate();
    plan.generation = 3;
    plan.sourceRevision = Uuid::generate();
    plan.g3Revision = Uuid::generate();

    // Without a plan the whole duration is playable and unlocked, with no result identity.
    auto free = 主工作区预览策略::整画面策略(id, std::nullopt, std::nullopt, 12);
    EXPECT_EQ(free, (主工作区预览策略{id, 0, 12, std::nullopt, false}));

    auto whole = 主工作区预览策略::整画面策略(id, std::nullopt, plan, 12);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->已锁定);
    EXPECT_EQ(*whole->正式结果身份, "global:" + plan.jobID.text() + ":3:" + plan.sourceRevision.text() + ":" +
                                     plan.g3Revision.text() + ":full");

    WholeFrameStabilityRangeSelection range{2, 5, Uuid::generate()};
    // A plan that does not belong to the selected range gives no policy at all, not an unlocked
    // one. Once the plan carries the range's revision, the same call succeeds.
    EXPECT_FALSE(主工作区预览策略::整画面策略(id, range, plan, 12)) << "a plan without the range's revision";
    plan.analysisRangeRevision = range.revision;
    auto ranged = 主工作区预览策略::整画面策略(id, range, plan, 12);
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->入点, 2);
    EXPECT_EQ(ranged->出点, 5);
    EXPECT_TRUE(ranged->正式结果身份->ends_with(range.revision.text()));
    EXPECT_FALSE(主工作区预览策略::整画面策略(Uuid::generate(), range, plan, 12)) << "another material's plan";
    // The plan matches the revision in both calls, so only the bounds can cause the refusal: first
    // an empty range, then a negative start.
    EXPECT_FALSE(主工作区预览策略::整画面策略(id, WholeFrameStabilityRangeSelection{5, 5, range.revision}, plan, 12));
    EXPECT_FALSE(主工作区预览策略::整画面策略(id, WholeFrameStabilityRangeSelection{-1, 5, range.revision}, plan, 12));
}

TEST(PreviewPolicy, ClampsAndRangeTests) {
    const 主工作区预览策略 locked{Uuid::generate(), 2, 5, std::nullopt, true};
    主工作区预览策略 unlocked = locked;
    unlocked.已锁定 = false;
    struct Case { double t, d, lockedResult, unlockedResult; };
    // Locked times are held to 2 to 5, unlocked ones to 0 up to the duration. NaN goes to the
    // lower end. A duration of 0 or infinity sets no upper limit, so 12 and 7 pass unchanged when
    // unlocked, while the lock still cuts both to 5.
    const Case cases[] = {
        {nan, 10, 2, 0}, {-1, 10, 2, 0}, {12, 10, 5, 10}, {3, 10, 3, 3}, {12, inf, 5, 12}, {7, 0, 5, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(locked.限制时间(c.t, c.d), c.lockedResult) << c.t << " " << c.d;
        EXPECT_EQ(unlocked.限制时间(c.t, c.d), c.unlockedResult) << c.t << " " << c.d;
    }
    // The start belongs to the locked range and the end does not. NaN counts as outside the range
    // but not as having reached the end, so code that reacts to the two tests must not treat them
    // as opposites.
    EXPECT_TRUE(locked.超出锁定范围(5));
    EXPECT_FALSE(locked.超出锁定范围(2));
    EXPECT_TRUE(locked.超出锁定范围(nan));
    EXPECT_FALSE(unlocked.超出锁定范围(nan));
    EXPECT_TRUE(locked.已到达出点(5));
    EXPECT_FALSE(locked.已到达出点(nan));
    主工作区预览策略 other = locked;
    other.正式结果身份 = "target:x";
    EXPECT_NE(other, locked);
    EXPECT_NE(other.生成令牌(), locked.生成令牌());
}

TEST(ScrubThrottle, IssuesAtMostOneSeekPer16MsAndKeepsTheNewest) {
    实时Seek调度状态 s;
    EXPECT_EQ(s.请求(1.0, 10.000), 1.0);
    EXPECT_EQ(s.世代, 1u);
    EXPECT_FALSE(s.请求(2.0, 10.005));
    EXPECT_FALSE(s.请求(3.0, 10.010));
    // The newer request replaces the waiting one. It is due 16 ms after the issue at 10.000, so at
    // 10.010 there are 6 ms left.
    EXPECT_EQ(s.待处理时间, 3.0);
    EXPECT_NEAR(*s.剩余等待(10.010), 0.006, 1e-9);
    EXPECT_FALSE(s.取出到期请求(10.015));
    EXPECT_EQ(s.取出到期请求(10.016), 3.0);   // the second request is never issued
    EXPECT_FALSE(s.剩余等待(10.017));
    EXPECT_EQ(s.请求(4.0, 10.036), 4.0) << "20 ms after the last issue: at once";
    s.结束会话();
    EXPECT_EQ(s.世代, 2u);
    EXPECT_FALSE(s.会话活跃);
    // Only 1 ms has passed since the last issue, so this works only because ending the session
    // forgets that time. The generation goes up both when a session ends and when one starts.
    EXPECT_EQ(s.请求(5.0, 10.037), 5.0) << "a new session issues at once";
    EXPECT_EQ(s.世代, 3u);
}

TEST(PlayheadDisplay, PublishesOnlyRealChanges) {
    播放头显示状态 s;
    int published = 0;
    QObject::connect(&s.notifier(), &Notifier::changed, [&](int) { ++published; });
    s.重置();
    EXPECT_EQ(published, 0);
    s.更新(时间线播放头(3, 0.1), std::nullopt);
    s.更新(时间线播放头(3, 0.1), std::nullopt);
    EXPECT_EQ(published, 1);
    s.更新(时间线播放头(3, 0.1), 0.1);
    EXPECT_EQ(published, 2);
    // Updating the playhead alone keeps the displayed time of 0.1 but still counts as a change.
    s.更新播放头(时间线播放头(4, 0.2));
    EXPECT_EQ(s.当前显示PTS(), 0.1);
    EXPECT_EQ(published, 3);
    s.更新(时间线播放头(4, 0.2), nan);
    s.更新(时间线播放头(4, 0.2), nan);
    EXPECT_EQ(published, 5) << "a NaN time equals nothing";
}

TEST(PreviewCompatibility, ChoosesTheAudioTrackByChannelsFormatAndId) {
    using namespace 预览媒体兼容服务;
    using D = 音频轨道描述;
    struct Case {
        const char* name;
        std::vector<D> tracks;
        音频选择 expected;
    };
    // A track is id, channel count and format. The flag is false only when there is no audio or a
    // single usable track. Of two equal tracks the lower id wins, 2 over 3, and a mono track in
    // another format is preferred to a stereo apac one. A lone unsuitable track leaves nothing to
    // select.
    const Case cases[] = {
        {"no audio", {}, {false, std::nullopt}},
        {"one stereo AAC", {{1, 2, "mp4a"}}, {false, 1}},
        {"one six-channel track", {{1, 6, "mp4a"}}, {true, std::nullopt}},
        {"one apac track", {{1, 2, "apac"}}, {true, std::nullopt}},
        {"apac in capitals", {{1, 2, "APAC"}}, {true, std::nullopt}},
        {"two stereo tracks, ids 3 and 2", {{3, 2, "mp4a"}, {2, 2, "mp4a"}}, {true, 2}},
        {"apac stereo below a mono AAC", {{2, 2, "apac"}, {5, 1, "mp4a"}}, {true, 5}},
        {"non-ASCII code counts as not apac", {{1, 2, ""}}, {false, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(选择音频(c.tracks), c.expected) << c.name;
    EXPECT_EQ(格式标识文本(0x61706163), "apac");
    EXPECT_EQ(格式标识文本(0x61FF6163), "");
}

}  // namespace
}  // namespace velmora
