/*
 * Builds trajectory caches from synthetic tracking results and checks how frames turn into pieces
 * of samples: where a run is cut or bridged, which flags samples carry, and how edge fill enters.
 * The constructor computes the samples up front and 变换 only looks them up. The query service
 * receives the same results and settings, and also answers at times where the cache has nothing.
 * Three tests share one result with gaps, so their indices and counts depend on how it is built.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "stabilization/core/目标稳定轨迹缓存.h"
#include "stabilization/core/目标稳定轨迹连续化器.h"
#include "stabilization/core/正式稳定轨迹查询服务.h"
#include "tracking_fixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// 0 ... 3 s at 30 fps; frame 30 (1.0 s) is lost, 2.0 ... 2.3 s is missing, frame 45 only holds
// the target and frame 60 recovers it. Initialized at 0.5 s.
跟踪结果 有缺口的结果() {
    std::vector<帧描述> frames;
    for (auto& d : 移动目标(0, 3)) {
        // Of the 91 frames, numbers 61 to 68 are dropped, which leaves 83. The tolerances keep the
        // frames at 2.0 and 2.3 s themselves.
        if (d.时间 > 2.0 + 1e-9 && d.时间 < 2.3 - 1e-9) continue;
        frames.push_back(d);
    }
    frames[30].丢失 = true;
    frames[30].状态 = 跟踪帧状态::目标丢失;
    frames[45].状态 = 跟踪帧状态::低置信度;
    frames[45].回退原因 = "HeldLastReliable";
    // Index 52 lies before the dropped frames, so it still means 52 / 30 s, about 1.73 s. Only the
    // reason is set; the state stays 跟踪中, and the sample must be flagged as recovering all the
    // same.
    frames[52].回退原因 = "recoveringLocal";
    return 构造结果(frames, 0.5, 0, 3);
}

// The corner mean equals the centre of the square at any turn, here converted back to pixels.
二维点 像素中心(const 归一化跟踪四边形& q) {
    const auto p = q.点数组();
    return {画宽 * ((p[0].x + p[1].x + p[2].x + p[3].x) / 4), 画高 * ((p[0].y + p[1].y + p[2].y + p[3].y) / 4)};
}

}  // namespace

TEST(TrajectoryCacheBuild, LostFramesAndGapsCutPieces) {
    const auto result = 有缺口的结果();
    const 目标稳定轨迹缓存 cache({result}, 目标稳定分量开关::默认, 目标稳定防抖模式::专业较强, 目标稳定锚点::中心, 画宽, 画高);
    // The lost frame ends the first piece at 29 / 30 s and the missing stretch ends the second at
    // 2.0 s. The held and recovering frames do not cut.
    ASSERT_EQ(cache.片段数组().size(), 3u);
    for (std::size_t p = 0; p < 3; ++p)
        for (const auto& s : cache.片段数组()[p].样本数组) EXPECT_EQ(s.分段编号, static_cast<int64_t>(p));
    EXPECT_EQ(cache.片段数组()[0].样本数组.back().时间, 29 / 30.0);
    EXPECT_NEAR(cache.片段数组()[2].样本数组.front().时间, 2.3, 1e-9);

    // Inside the gap the cache has nothing; the query service answers from the tracking result.
    EXPECT_FALSE(cache.变换(2.15, 画宽, 画高));
    const 正式稳定轨迹查询服务 service(result.素材ID(), "v", {result}, {画宽, 画高}, 目标稳定分量开关::默认,
                                       目标稳定防抖模式::专业较强, 目标稳定锚点::中心);
    // The time counts as valid because the result covers 0 to 3 s as a whole, even though no frame
    // lies near it.
    const auto inGap = service.查询(2.15);
    EXPECT_TRUE(inGap.位于有效稳定范围);
    EXPECT_EQ(inGap.最终矩阵, 目标稳定变换计算器::实时变换(&result, 目标稳定分量开关::默认, 目标稳定锚点::中心, 2.15, 画宽,
                                                           画高, 0.15, 0.15, 1.0));
    // Rules out that the comparison above passed merely because both sides were identity.
    EXPECT_NE(inGap.最终矩阵, 目标稳定仿射变换::单位);

    // Before the first sample: the held first sample, outside the valid range.
    const auto before = service.查询(-0.2);
    EXPECT_FALSE(before.位于有效稳定范围);
    EXPECT_EQ(before.最终矩阵, cache.片段数组()[0].样本数组.front().变换);
    EXPECT_EQ(before.坐标空间, "DisplayOrientedSource");
    EXPECT_EQ(service.查询(1.3), service.查询(1.3));
}

TEST(TrajectoryCacheBuild, MeasuredCentreLandsOnTheAnchorForEveryPresetAndSwitch) {
    const auto result = 有缺口的结果();
    const 目标稳定锚点 anchor(0.4, 0.6);
    // The centre must reach the anchor for each of these sets, even with the first switch off, so
    // smoothing may change the rest of the transform but not where a measured target lands.
    const 目标稳定分量开关 switches[] = {目标稳定分量开关::默认, {false, true, true, true, false}, {true, false, false, false, true}};
    for (auto mode : enumAllCases<目标稳定防抖模式>()) {
        for (const auto& sw : switches) {
            const 目标稳定轨迹缓存 cache({result}, sw, mode, anchor, 画宽, 画高);
            // Counts the samples really compared; without it an empty cache would pass the loops
            // unnoticed.
            int checked = 0;
            for (const auto& piece : cache.片段数组()) {
                for (const auto& s : piece.样本数组) {
                    // Held and recovering samples are exempt from the anchor rule, and the lost
                    // frame has no sample at all.
                    if (s.是否保持 || s.是否恢复) continue;
                    // Matching by exact time relies on samples keeping the frame times unchanged.
                    // It would not hold for bridge samples, whose times belong to no frame, but a
                    // single result has none.
                    const auto it = std::find_if(result.帧结果数组().begin(), result.帧结果数组().end(),
                                                 [&](const 跟踪帧结果& f) { return f.当前时间 == s.时间; });
                    const auto p = s.变换.变换点(像素中心(*it->目标四边形));
                    ASSERT_NEAR(p.x, 画宽 * 0.4, 1e-6) << 原始值(mode) << " " << sw.标识串() << " " << s.时间;
                    ASSERT_NEAR(p.y, 画高 * 0.6, 1e-6) << 原始值(mode) << " " << sw.标识串() << " " << s.时间;
                    ++checked;
                }
            }
            EXPECT_EQ(checked, 80);  // 83 frames, one lost, one held, one recovering
        }
    }
}

TEST(TrajectoryCacheBuild, SampleFlagsComeFromTheFrames) {
    const auto result = 有缺口的结果();
    const 目标稳定轨迹缓存 cache({result}, 目标稳定分量开关::默认, 目标稳定防抖模式::标准, 目标稳定锚点::中心, 画宽, 画高);
    // Returns a copy, and compares with a tolerance because 0.5 + 1 / 30.0 need not equal 16 /
    // 30.0 to the last bit.
    const auto find = [&](double t) {
        for (const auto& p : cache.片段数组())
            for (const auto& s : p.样本数组)
                if (std::fabs(s.时间 - t) < 1e-9) return s;
        ADD_FAILURE() << t;
        return 目标稳定轨迹样本{};
    };
    // Only the frame at the initialization time, number 15, is expected to carry the flag; its
    // direct successor must not.
    EXPECT_TRUE(find(0.5).是否初始化);
    EXPECT_FALSE(find(0.5 + 1 / 30.0).是否初始化);
    EXPECT_TRUE(find(1.5).是否保持);
    EXPECT_TRUE(find(result.帧结果数组()[52].当前时间).是否恢复);
    EXPECT_NEAR(find(0.1).置信度, 0.9, 1e-12);
    // The initialization frame: with the default switches its target sits exactly on the anchor.
    EXPECT_EQ(cache.边缘填充结果(), (目标稳定变换计算器::边缘填充结果{1, 1, false}));
    EXPECT_FALSE(cache.是否启用填充());
}

TEST(TrajectoryCacheBuild, EdgeFillIsOneFixedRatio) {
    const auto result = 构造结果(移动目标(0, 2), 1.0, 0, 2);
    目标稳定分量开关 sw = 目标稳定分量开关::默认;
    // The default switches leave filling off, which keeps the ratio at 1, so it has to be turned
    // on here.
    sw.填充边缘 = true;
    const 目标稳定轨迹缓存 cache({result}, sw, 目标稳定防抖模式::较强, 目标稳定锚点::中心, 画宽, 画高);
    EXPECT_GT(cache.固定边缘填充倍率(), 1);
    EXPECT_LE(cache.固定边缘填充倍率(), 1.2);
    EXPECT_EQ(cache.固定边缘填充倍率(), cache.边缘填充结果().实际倍率);
    // Samples hold the transform before edge fill, and the lookup applies the one ratio. Putting
    // the zoom into the samples as well would apply it twice.
    const auto& s = cache.片段数组()[0].样本数组[10];
    EXPECT_EQ(*cache.变换(s.时间, 画宽, 画高),
              目标稳定变换计算器::应用边缘填充(s.变换, 画宽, 画高, cache.固定边缘填充倍率()));
}

TEST(TrajectoryCacheBuild, InitializationTimeMustLieInAFrameCell) {
    // The first frame is at 1.0 s and frames are about 0.033 s apart. An initialization at 0.9 s
    // is three intervals early and yields no samples, while 0.98 s is within one interval and
    // works.
    const auto frames = 移动目标(1, 2);
    // More than one frame interval before the first usable frame: nothing.
    EXPECT_EQ(目标稳定轨迹缓存({构造结果(frames, 0.9, 0.9, 2)}, 目标稳定分量开关::默认, 目标稳定防抖模式::标准, std::nullopt,
                               画宽, 画高)
                  .样本总数(),
              0u);
    // Within one frame interval before it: the first frame is the reference.
    EXPECT_GT(目标稳定轨迹缓存({构造结果(frames, 1 - 0.02, 0.9, 2)}, 目标稳定分量开关::默认, 目标稳定防抖模式::标准,
                               std::nullopt, 画宽, 画高)
                  .样本总数(),
              0u);
    // Without results the lookup returns nothing, so callers can tell this from a real identity
    // transform.
    EXPECT_EQ(目标稳定轨迹缓存({}, 目标稳定分量开关::默认, 目标稳定防抖模式::标准, std::nullopt, 画宽, 画高).变换(1, 画宽, 画高),
              std::nullopt);
    // An invalid content size gives identity transforms, but samples all the same.
    const 目标稳定轨迹缓存 zero({构造结果(frames, 1.5, 1, 2)}, 目标稳定分量开关::默认, 目标稳定防抖模式::关闭, std::nullopt, 0, 画高);
    // Stops the test here if there are no samples, since the next line indexes into the first
    // piece.
    ASSERT_GT(zero.样本总数(), 0u);
    EXPECT_EQ(zero.片段数组()[0].样本数组[3].变换, 目标稳定仿射变换::单位);
}

TEST(TrajectoryCacheBuild, SeveralResultsAreJoinedIntoOnePiece) {
    const auto first = 构造结果(移动目标(0, 1), 0.5, 0, 1);
    const auto second = 构造结果(移动目标(1.5, 2.5), 2.0, 1.5, 2.5);
    const 目标稳定轨迹缓存 cache({first, second}, 目标稳定分量开关::默认, 目标稳定防抖模式::专业, 目标稳定锚点::中心, 画宽, 画高);
    // A hole within one result cuts the trajectory, but the gap from 1.0 to 1.5 s between two
    // results is filled with bridge samples, so everything stays one piece.
    ASSERT_EQ(cache.片段数组().size(), 1u);
    EXPECT_EQ(cache.样本总数(), 31u + 31u + 23u);  // 0.5 s gap: 23 bridge samples
    ASSERT_TRUE(cache.变换(1.25, 画宽, 画高));

    const 正式稳定轨迹查询服务 service(Uuid::generate(), "v", {first, second}, {画宽, 画高}, 目标稳定分量开关::默认,
                                       目标稳定防抖模式::专业, 目标稳定锚点::中心);
    // The cache does have a transform at 1.25 s, but it comes from the bridge and no result covers
    // that time, so the service reports it as outside the valid range.
    EXPECT_FALSE(service.查询(1.25).位于有效稳定范围);
    EXPECT_TRUE(service.查询(2.0).位于有效稳定范围);
    // The end of the range has a small tolerance: 0.9 microseconds past it still counts, 2
    // microseconds does not.
    EXPECT_TRUE(service.查询(2.5 + 0.9e-6).位于有效稳定范围);
    EXPECT_FALSE(service.查询(2.5 + 2e-6).位于有效稳定范围);
    // A NaN time gets a neutral answer, identity with ratio 1 and marked invalid, instead of a
    // failure.
    const auto nan = service.查询(std::nan(""));
    EXPECT_EQ(nan.最终矩阵, 目标稳定仿射变换::单位);
    EXPECT_FALSE(nan.位于有效稳定范围);
    EXPECT_EQ(nan.固定边缘填充倍率, 1);
}

TEST(HeldFrameClassification, FallbackReasonsAndStates) {
    struct Case {
        跟踪帧状态 state;
        bool lost;
        std::optional<std::string> reason;
        bool held;
        bool recovery;
    };
    // Holding needs low confidence, a frame that is not lost, and a recognized reason: changing
    // only the state or the lost flag in the first row turns it off. Recovery wording is matched
    // regardless of case and usually counts as held too, but "recoveringLocal" is recovery alone.
    // An empty or absent reason gives neither.
    const Case cases[] = {
        {跟踪帧状态::低置信度, false, "HeldLastReliable", true, false},
        {跟踪帧状态::跟踪中, false, "HeldLastReliable", false, false},
        {跟踪帧状态::低置信度, true, "HeldLastReliable", false, false},
        {跟踪帧状态::低置信度, false, "recoveringLocal", false, true},
        {跟踪帧状态::低置信度, false, "RECOVERY window", true, true},
        {跟踪帧状态::低置信度, false, "目标恢复中", true, true},
        {跟踪帧状态::低置信度, false, "无有效特征", true, false},
        {跟踪帧状态::低置信度, false, "", false, false},
        {跟踪帧状态::低置信度, false, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // The frame has no quad, so the outcome can depend only on state, lost flag and reason.
        const auto f = 构造帧(描述(1, std::nullopt, c.state, c.lost, c.reason), 0);
        EXPECT_EQ(目标稳定轨迹连续化器::是否保持帧(f), c.held) << c.reason.value_or("-");
        EXPECT_EQ(目标稳定轨迹连续化器::是否恢复帧(f), c.recovery) << c.reason.value_or("-");
    }
}
