/*
 * Checks two collectors that are fed frame by frame during a run and read through snapshots: one
 * gathers timings per stage and flags slow frames, the other counts which backend handled the
 * frames in each direction. Both start a new run with a call naming the requested backend, 重置 for
 * the first and 记录请求 for the second. What is recorded afterwards adds up until the next such call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/OpenCV真实性统计器.h"
#include "model/跟踪性能聚合器.h"

using namespace velmora;

namespace {
// Half the total goes to the optical flow, so a stage figure can be checked from the same input:
// 0.04 in total gives 0.02 there.
跟踪帧耗时统计 frameOf(double total) {
    跟踪帧耗时统计 t;
    t.总耗时 = total;
    t.光流耗时 = total / 2;
    return t;
}
}  // namespace

TEST(跟踪性能聚合器, FreshSnapshotIsEmpty) {
    const 跟踪性能聚合器 a;
    const auto s = a.快照();
    EXPECT_EQ(s.总耗时, 0);
    EXPECT_EQ(s.请求后端, 跟踪算法后端::未知);
    EXPECT_EQ(s.实际后端, 跟踪算法后端::未知);
    EXPECT_TRUE(s.阶段.empty());
    EXPECT_EQ(s.平均帧耗时, 0);
}

TEST(跟踪性能聚合器, SlowFramesAgainstTheRecentMedian) {
    struct Case {
        std::vector<double> window;
        double frame;
        bool slow;
    };
    // Being above three times the median is needed but not enough. With a median of 0.001 a frame
    // of 0.02 is twenty times as long and still not slow, while 0.021 is, which keeps jitter among
    // very short frames from being flagged.
    const Case cases[] = {
        {{1, 1, 1, 1}, 100, false},  // fewer than five earlier frames: never slow
        {{1, 1, 1, 1, 1}, 1, false},
        {{1, 1, 1, 1, 1}, 3, false},  // exactly 3 x the median
        {{1, 1, 1, 1, 1}, 3.5, true},
        {{0.001, 0.001, 0.001, 0.001, 0.001}, 0.021, true},
        {{0.001, 0.001, 0.001, 0.001, 0.001}, 0.02, false},
        {{1, 1, 1, 0.001, 0.001, 0.001}, 3.1, true},  // upper median of an even window is 1
    };
    for (const auto& c : cases) {
        跟踪性能聚合器 a;
        a.重置(跟踪算法后端::openCV);
        for (double t : c.window) EXPECT_FALSE(a.记录帧(frameOf(t)));
        EXPECT_EQ(a.记录帧(frameOf(c.frame)), c.slow) << c.frame;
        EXPECT_EQ(a.快照().慢帧数, c.slow ? 1 : 0);
    }
}

TEST(跟踪性能聚合器, ClampsSumsAndSnapshots) {
    跟踪性能聚合器 a;
    a.重置(跟踪算法后端::openCV);
    // The negative and the NaN duration enter as 0 but still count as frames, so the mean is 0.04
    // / 3 and not 0.04.
    a.记录帧(frameOf(-1));
    a.记录帧(frameOf(std::nan("")));
    a.记录帧(frameOf(0.04));
    a.记录预览图像耗时(0.01);
    // This also counts as a sample of 0, giving a mean of 0.01 / 2 = 0.005.
    a.记录预览图像耗时(-3);
    // The first report is the one kept: -0.5 is clamped to 0 and the later 0.3 must not replace
    // it.
    a.记录首结果耗时(-0.5);
    a.记录首结果耗时(0.3);
    const auto s = a.快照();
    EXPECT_EQ(s.帧数, 3);
    EXPECT_EQ(s.最大帧耗时, 0.04);
    EXPECT_DOUBLE_EQ(s.平均帧耗时, 0.04 / 3);
    EXPECT_EQ(s.首结果耗时, 0.0);
    ASSERT_TRUE(s.阶段.count(跟踪性能阶段::预览图像));
    EXPECT_EQ(s.阶段.at(跟踪性能阶段::预览图像).样本数, 2);
    EXPECT_EQ(s.阶段.at(跟踪性能阶段::预览图像).平均耗时, 0.005);
    EXPECT_EQ(s.阶段.at(跟踪性能阶段::光流).样本数, 3);
    EXPECT_EQ(s.阶段.at(跟踪性能阶段::光流).最大耗时, 0.02);
    // A stage without samples is missing from the map, so callers must look before using at().
    EXPECT_FALSE(s.阶段.count(跟踪性能阶段::主线程));
    EXPECT_GE(s.总耗时, 0);

    const Json j = toJson(s);
    ASSERT_TRUE(j["阶段"].is_array());
    // The map is written as one flat array of alternating keys and values, hence two entries per
    // stage.
    EXPECT_EQ(j["阶段"].size(), 2 * s.阶段.size());
    EXPECT_EQ(j["阶段"][0], "解码");
    EXPECT_EQ(fromJson<跟踪性能聚合快照>(j), s);
    EXPECT_FALSE(j.contains("回退原因"));
}

TEST(跟踪性能聚合器, FallbackReasonText) {
    跟踪性能聚合器 a;
    a.重置(跟踪算法后端::openCV);
    a.设置实际后端(跟踪算法后端::builtinFallback);
    EXPECT_EQ(a.快照().回退原因, "请求后端为 openCV，实际使用 builtinFallback");
    // The backend changes again but the first fallback text must stay. Only returning to the
    // requested backend clears it, and a reason given by the caller is kept even when the two
    // backends match.
    a.设置实际后端(跟踪算法后端::混合);
    EXPECT_EQ(a.快照().回退原因, "请求后端为 openCV，实际使用 builtinFallback");
    a.设置实际后端(跟踪算法后端::openCV);
    EXPECT_FALSE(a.快照().回退原因);
    a.设置实际后端(跟踪算法后端::openCV, "手动");
    EXPECT_EQ(a.快照().回退原因, "手动");
    // With two arguments the second one is the requested backend.
    a.重置(跟踪算法后端::builtinFallback, 跟踪算法后端::openCV);
    EXPECT_EQ(a.快照().请求后端, 跟踪算法后端::openCV);
    EXPECT_FALSE(a.快照().回退原因);
}

TEST(OpenCV真实性统计器, CountsPerDirectionAndReportsFallbacks) {
    std::vector<std::string> reported;
    OpenCV真实性统计器 stats([&](跟踪方向来源, const std::string& reason, std::optional<int64_t>,
                                 std::optional<double>) { reported.push_back(reason); });
    stats.记录请求(跟踪算法后端::openCV, "4.6.0", true);
    stats.记录帧(跟踪方向来源::forward, true);
    stats.记录帧(跟踪方向来源::forward, false);
    stats.记录特征检测(跟踪方向来源::forward, true);
    // An empty reason is stored as the fixed text "未提供回退原因". Together with the OpenCV frames
    // above, this fallback makes the forward direction report the mixed backend.
    stats.记录回退(跟踪方向来源::forward, "");
    // Forty fallbacks bring 35 different reasons. The frame count reaches 40 but the list of
    // reasons stops at 32, while the callback hears of each one: 40 here and one forward make 41.
    for (int i = 0; i < 40; ++i) stats.记录回退(跟踪方向来源::backward, "r" + std::to_string(i % 35));

    const auto all = stats.全部快照();
    // A snapshot comes back for all three directions, in the order initialization, forward,
    // backward, even for one that recorded nothing.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].方向, 跟踪方向来源::initialization);
    EXPECT_EQ(all[0].实际后端, 跟踪算法后端::未知);
    EXPECT_FALSE(all[0].OpenCV核心收到真实视频帧());
    const auto forward = all[1];
    EXPECT_EQ(forward.OpenCV处理帧数, 2);
    EXPECT_EQ(forward.OpenCV成功处理帧数, 1);
    EXPECT_EQ(forward.实际后端, 跟踪算法后端::混合);
    EXPECT_EQ(forward.回退原因, std::vector<std::string>{"未提供回退原因"});
    EXPECT_EQ(forward.OpenCV版本, "4.6.0");
    const auto backward = all[2];
    EXPECT_EQ(backward.实际后端, 跟踪算法后端::builtinFallback);
    EXPECT_EQ(backward.Builtin回退帧数, 40);
    EXPECT_EQ(backward.回退原因.size(), 32u);
    EXPECT_EQ(reported.size(), 41u);
    EXPECT_EQ(fromJson<OpenCV方向真实性快照>(toJson(forward)), forward);

    // A new request clears the counts of the previous run.
    stats.记录请求(跟踪算法后端::openCV, "4.6.0", true);
    EXPECT_EQ(stats.方向快照(跟踪方向来源::forward).OpenCV处理帧数, 0);
}
