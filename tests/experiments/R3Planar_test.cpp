// The long-term planar tracker and its bench run: the quality state machine, the key-frame
// library and its gates, the forward/backward comparison, the tracker on generated frames with an
// occlusion and a zoom, the streamed run in both directions on a generated clip, and the run
// state's ranges, refusals and event folds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>

#include <QCoreApplication>

#include "experiments/state/R3Planar长时实验状态.h"
#include "experiments/state/R3Planar运行流.h"
#include "tests/experiments/平面测试场景.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "tracking/planar/R3Planar长时跟踪会话.h"
#include "tracking/planar/R3Planar质量.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using S = R3Planar状态;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Quality state machine -------------------------------------------------------------

enum class Op { 有效好, 有效弱, 失败, 恢复失败, 恢复好, 恢复弱 };

// Turns a table entry into the matching call on the state machine and returns the state that call
// reports. The switch has no default, and the return after it covers a value outside the
// enumeration.
S apply(R3Planar质量状态机& m, Op op) {
    switch (op) {
        case Op::有效好: return m.记录有效帧(true);
        case Op::有效弱: return m.记录有效帧(false);
        case Op::失败: return m.记录失败帧();
        case Op::恢复失败: return m.记录恢复失败();
        case Op::恢复好: return m.记录恢复成功(true);
        case Op::恢复弱: return m.记录恢复成功(false);
    }
    return S::stable;
}

TEST(R3Planar质量状态机Test, TransitionsAsTables) {
    using enum Op;
    // With both limits at 1, a single failure starts recovery and a single good frame ends it.
    R3Planar配置 quick;
    quick.恢复后稳定所需好帧数 = 1;
    quick.进入Recovering连续失败帧数 = 1;
    // Each row pairs a list of operations with the state expected after each of them. An empty
    // config means the default limits: three failures in a row to recover, two good frames to
    // become stable, five failed recoveries to be lost.
    const struct {
        const char* name;
        R3Planar配置 config;
        std::vector<Op> ops;
        std::vector<S> states;
    } cases[] = {
        {"three failures recover", {}, {失败, 失败, 失败, 失败},
         {S::degraded, S::degraded, S::recovering, S::recovering}},
        {"two good frames make stable", {}, {失败, 失败, 有效好, 有效好},
         {S::degraded, S::degraded, S::degraded, S::stable}},
        {"a weak frame still counts as good", {}, {失败, 失败, 有效弱, 有效好},
         {S::degraded, S::degraded, S::degraded, S::stable}},
        {"five failed recoveries lose; only a recovery leaves lost", {},
         {恢复失败, 恢复失败, 恢复失败, 恢复失败, 恢复失败, 有效好, 失败, 恢复好, 有效弱, 有效好},
         {S::recovering, S::recovering, S::recovering, S::recovering, S::lost, S::lost, S::lost, S::stable, S::degraded,
          S::stable}},
        {"a failed recovery from stable", {}, {恢复失败}, {S::recovering}},
        {"a weak recovery degrades", {}, {失败, 失败, 失败, 恢复弱, 有效好, 有效好},
         {S::degraded, S::degraded, S::recovering, S::degraded, S::degraded, S::stable}},
        {"quick settings", quick, {失败, 有效好}, {S::recovering, S::stable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row, so counters from one sequence do not reach the next.
        R3Planar质量状态机 m(c.config);
        // Both lists are indexed together below, so unequal lengths must stop the test first.
        ASSERT_EQ(c.ops.size(), c.states.size());
        for (size_t i = 0; i < c.ops.size(); ++i) {
            EXPECT_EQ(apply(m, c.ops[i]), c.states[i]) << "step " << i;
            // The returned state and the stored one must agree, since callers may read either.
            EXPECT_EQ(m.状态, c.states[i]);
        }
    }
    R3Planar质量状态机 m;
    for (int i = 0; i < 5; ++i) m.记录恢复失败();
    m.记录恢复成功(true);
    // A good recovery sets the count straight to 2, the number needed for stable, instead of
    // adding 1. This is why the table goes from lost to stable in one step.
    EXPECT_EQ(m.连续好帧数, 2);
}

// ---- Key-frame library -----------------------------------------------------------------

R3Planar关键帧 keyFrame(int64_t id, double score, 平面四边形 quad, double coverage = 0.9) {
    // The default coverage of 0.9 lies well above the stable minimum, so a row that leaves it out
    // tests another gate.
    R3Planar关键帧 k;
    k.id = id;
    k.质量分数 = score;
    k.四边形 = quad;
    k.空间覆盖 = coverage;
    return k;
}

平面四边形 square(double x, double y = 0, double side = 100) { return 平面四边形::从矩形(x, y, side, side); }

TEST(R3Planar关键帧库Test, AdmissionGatesAndReplacement) {
    // The library starts with its anchor, id 0. It is constant and copied for each row, so an
    // accepted candidate cannot change the view test of the next row.
    const R3Planar关键帧库 fresh(keyFrame(0, 1, square(0)), R3Planar配置{});
    const struct {
        const char* name;
        R3Planar关键帧 candidate;
        bool inserted;
    } gates[] = {
        {"id 0", keyFrame(0, 0.9, square(40)), false},
        {"score 0.59", keyFrame(1, 0.59, square(40)), false},
        {"score NaN", keyFrame(1, kNaN, square(40)), false},
        {"coverage below the stable minimum", keyFrame(1, 0.9, square(40), 0.44), false},
        {"same view as the anchor", keyFrame(1, 0.9, square(0)), false},
        {"moved 16 px", keyFrame(1, 0.9, square(16)), false},
        {"moved 17 px", keyFrame(1, 0.9, square(17)), true},
    };
    for (const auto& g : gates) {
        SCOPED_TRACE(g.name);
        R3Planar关键帧库 lib = fresh;
        EXPECT_EQ(lib.插入(g.candidate), g.inserted);
        EXPECT_EQ(lib.关键帧数组.size(), g.inserted ? 2u : 1u);
    }
    // The difference is the corner shift over the diagonal: 17 / 141.42 = 0.1202 and 16 / 141.42 =
    // 0.1131. The admission limit lies between these two, as the last two rows show.
    EXPECT_NEAR(R3Planar视角差异(square(0), square(17)), 0.1202, 1e-4);
    EXPECT_NEAR(R3Planar视角差异(square(0), square(16)), 0.1131, 1e-4);
    // Same centre, twice the area: ln 2 more than the corner shift alone.
    const double side = 100 * std::sqrt(2.0), shift = (side - 100) / 2;
    const double cornerPart = std::hypot(shift, shift) / std::hypot(100, 100);
    EXPECT_NEAR(R3Planar视角差异(square(0), square(-shift, -shift, side)), cornerPart + std::log(2.0), 1e-9);

    // Full at 8: the weakest later key frame (the first of two at 0.7) gives way to a stronger one.
    R3Planar关键帧库 full(keyFrame(0, 0.1, square(0)), R3Planar配置{});
    // These scores get ids 1 to 7, which are also their positions, since the anchor holds position
    // 0. The two at 0.7 are ids 3 and 5.
    const double scores[] = {0.8, 0.9, 0.7, 0.95, 0.7, 0.85, 0.9};
    // Neighbours are 30 px apart, more than the 17 px that passes the view gate, so each insertion
    // succeeds.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(full.插入(keyFrame(i + 1, scores[i], square(30.0 * (i + 1)))));
    ASSERT_EQ(full.关键帧数组.size(), 8u);
    // A tie with the weakest score is not enough to replace it.
    EXPECT_FALSE(full.插入(keyFrame(20, 0.7, square(600))));
    EXPECT_TRUE(full.插入(keyFrame(21, 0.9, square(700))));
    // The newcomer takes over the slot of id 3 in place, so positions do not follow the ids after
    // a replacement.
    EXPECT_EQ(full.关键帧数组[3].id, 21);
    EXPECT_EQ(full.关键帧数组[5].id, 5);
    // The anchor stays although its 0.1 is the lowest score of the eight: it takes no part in the
    // search for the weakest.
    EXPECT_EQ(full.关键帧数组[0].id, 0);

    // A capacity below 2 still keeps the anchor and one replaceable slot.
    R3Planar配置 one;
    one.最大关键帧数 = 1;
    R3Planar关键帧库 small(keyFrame(0, 1, square(0)), one);
    EXPECT_TRUE(small.插入(keyFrame(1, 0.7, square(50))));
    // 0.8 replaces 0.7 in the one free slot, and the anchor stays in front.
    EXPECT_TRUE(small.插入(keyFrame(2, 0.8, square(150))));
    ASSERT_EQ(small.关键帧数组.size(), 2u);
    EXPECT_EQ(small.关键帧数组[1].id, 2);
}

TEST(R3Planar记录Test, PredicatesConsistencyAndTraceCoding) {
    // The numbers alone do not make this evidence stable: an alignment must also have converged,
    // which the next assignment supplies.
    R3Planar质量证据 e{true, 8, 0.65, 0.45, 0.1, 3.0, true, false, 0, false};
    EXPECT_FALSE(e.满足稳定条件());
    e.直接对齐收敛 = true;
    EXPECT_TRUE(e.满足稳定条件());
    // Spatial coverage now falls to 0.1, and the visible coverage of 0.5 makes up for it. One
    // sufficient coverage is enough.
    e.空间覆盖 = 0.1;
    e.可见覆盖 = 0.5;
    EXPECT_TRUE(e.满足稳定条件());
    EXPECT_TRUE(e.满足可用条件());
    // A NaN makes ordinary comparisons false, so a test written as "reject if greater" would let
    // it through. Both predicates must refuse infinity and NaN explicitly or by the way they
    // compare.
    for (double bad : {kInf, kNaN}) {
        R3Planar质量证据 b = e;
        b.重投影误差 = bad;
        EXPECT_FALSE(b.满足稳定条件());
        EXPECT_FALSE(b.满足可用条件());
        // Restores good evidence, so that the inlier ratio is the sole bad value.
        b = e;
        b.内点率 = kNaN;
        EXPECT_FALSE(b.满足稳定条件());
        EXPECT_FALSE(b.满足可用条件());
    }
    EXPECT_EQ(enumFromRaw<R3Planar运行长度>("fullVisibleRange"), R3Planar运行长度::fullVisibleRange);
    // The full range has no fixed number of seconds; its end comes from the segment and the
    // material.
    EXPECT_FALSE(R3Planar运行长度秒数(R3Planar运行长度::fullVisibleRange));
    EXPECT_FALSE(enumFromRaw<R3Planar运行长度>("FiveSeconds"));
    R3Planar配置 changed;
    // Comparing configurations must take this switch into account, or a changed setting would pass
    // for the default.
    changed.启用R32A生命周期保护 = true;
    EXPECT_NE(changed, R3Planar配置::默认());

    // Absent optionals are left out and come back absent; a missing required key fails.
    R3PlanarTrace记录 t;
    t.帧编号 = 4;
    t.方向 = R3Planar方向::backward;
    t.恢复模式 = R3Planar恢复模式::wider;
    const Json j = JsonCodec<R3PlanarTrace记录>::encode(t);
    EXPECT_FALSE(j.contains("四边形"));
    EXPECT_FALSE(j.contains("失败原因"));
    EXPECT_EQ(j.at("恢复模式"), "wider");
    // The whole record must survive encoding and decoding, including the optionals that were left
    // out.
    EXPECT_EQ(JsonCodec<R3PlanarTrace记录>::decode(j), t);
    Json missing = j;
    missing.erase("处理耗时");
    EXPECT_ANY_THROW(JsonCodec<R3PlanarTrace记录>::decode(missing));

    // The comparison of two runs: frames with quads on both sides only.
    const auto result = [](int64_t frame, std::optional<平面四边形> q) {
        R3Planar帧结果 r;
        r.帧.帧编号 = frame;
        r.当前四边形 = q;
        return r;
    };
    // Frame 2 alone has a quad on both sides: frame 3 lacks one in the first list, and frames 1
    // and 4 each occur in one list. At frame 2 the corners differ by 13 - 10 = 3 px.
    const std::vector<R3Planar帧结果> a{result(1, square(0)), result(2, square(10)), result(3, std::nullopt)};
    const std::vector<R3Planar帧结果> b{result(2, square(13)), result(3, square(0)), result(4, square(0))};
    const auto ab = R3Planar双向一致性分析::分析(a, b);
    EXPECT_EQ(ab.共同帧数, 1);
    EXPECT_DOUBLE_EQ(ab.最大角点误差, 3.0);
    EXPECT_EQ(ab.帧误差.at(2), 3.0);
    const auto self = R3Planar双向一致性分析::分析(a, a);
    // Compared with itself, the list still loses frame 3, because a frame without a quad has
    // nothing to measure.
    EXPECT_EQ(self.共同帧数, 2);
    EXPECT_EQ(self.最大角点误差, 0.0);
    // Without a common frame the result is the default one, so no average over zero frames is
    // formed.
    EXPECT_EQ(R3Planar双向一致性分析::分析(a, {result(9, square(0))}), R3Planar双向一致性结果{});
}

// ---- The tracker on generated frames ---------------------------------------------------

using test::kSceneTarget;
cv::Mat sceneFrame(double scale, double dx, bool occluded) { return test::planarSceneFrame(scale, dx, occluded); }
跟踪工作帧 workFrame(int64_t index, const cv::Mat& gray) { return test::planarWorkFrame(index, gray); }

TEST(R3Planar长时跟踪会话Test, AnOcclusionRecoversAndTheOriginalStaysUnchanged) {
    // The constructor takes frame 0 as the reference. Processing therefore starts at frame 1, and
    // frame 0 is not counted in the summary.
    R3Planar长时跟踪会话 tracker(workFrame(0, sceneFrame(1, 0, false)), R3Planar方向::forward, R3Planar配置::默认(),
                                 kSceneTarget);
    const auto first = tracker.处理帧(workFrame(1, sceneFrame(1, 1, false)));
    EXPECT_EQ(first.状态, S::stable);
    EXPECT_EQ(first.Trace.关键帧ID, 0);
    EXPECT_EQ(first.Trace.恢复模式, R3Planar恢复模式::none);
    ASSERT_TRUE(first.当前四边形);
    // The scene moved by 1 px, so the corner goes from 240 to about 241.
    EXPECT_NEAR(first.当前四边形->左上.x, 241, 1.5);

    std::vector<S> states;
    for (int i = 2; i < 40; ++i) {
        const bool occluded = i >= 10 && i < 15;
        // Continues the drift from the 1 px of frame 1 by 0.5 px per frame, also while the target
        // is hidden. On its return at frame 15 the target is at 1 + 0.5 * 14 = 8 px.
        const auto r = tracker.处理帧(workFrame(i, sceneFrame(1, 1 + 0.5 * (i - 1), occluded)));
        states.push_back(r.状态);
        if (!r.当前四边形) {
            // A frame without a quad must say why.
            ASSERT_TRUE(r.Trace.失败原因);
        }
        if (r.Trace.恢复模式 != R3Planar恢复模式::none) {
            // A search offers the whole library as candidates, so the count has to match its size.
            EXPECT_EQ(r.Trace.恢复候选数, static_cast<int64_t>(tracker.关键帧库.关键帧数组.size()));
        }
    }
    // Hidden from frame 10 to 14: two degraded frames, searches from the third, and the anchor found
    // again once the target shows.
    const std::vector<S> around(states.begin() + 8, states.begin() + 15);
    // The list begins with frame 2, so position 8 is frame 10 and the slice covers frames 10 to
    // 16.
    EXPECT_EQ(around, (std::vector<S>{S::degraded, S::degraded, S::recovering, S::recovering, S::recovering, S::stable,
                                      S::stable}));
    // The searches run at frames 12, 13, 14 and 15. The first three meet the occlusion and the
    // fourth succeeds as a local recovery.
    EXPECT_EQ(tracker.恢复次数, 4);
    EXPECT_EQ(tracker.局部恢复成功次数, 1);
    EXPECT_EQ(tracker.错误恢复次数, 0);
    EXPECT_EQ(states.back(), S::stable);
    ASSERT_TRUE(tracker.结果数组.back().当前四边形);
    // At frame 39 the shift is 1 + 0.5 * 38 = 20 px, so the corner belongs at 260. The recovery
    // must not leave a lasting offset.
    EXPECT_NEAR(tracker.结果数组.back().当前四边形->左上.x, 240 + 1 + 0.5 * 38, 2.0);
    EXPECT_TRUE(tracker.原始参考未改变());
    const auto summary = tracker.运行摘要();
    EXPECT_EQ(summary.总帧数, 39);
    // Each processed frame is either valid or invalid, including those spent searching.
    EXPECT_EQ(summary.有效帧数 + summary.无效帧数, 39);
    EXPECT_TRUE(summary.原始引用未改变);
    EXPECT_GT(summary.最大处理耗时, 0);
}

TEST(R3Planar长时跟踪会话Test, AZoomCreatesKeyFramesAndHistoryIsBounded) {
    // The last argument limits the kept history to 5 results; the assertions on both arrays below
    // rely on it.
    R3Planar长时跟踪会话 tracker(workFrame(0, sceneFrame(1, 0, false)), R3Planar方向::backward, R3Planar配置::默认(),
                                 kSceneTarget, 5);
    int created = 0;
    for (int i = 1; i <= 40; ++i) {
        // The zoom grows by 0.01 per frame and reaches 1.40 at frame 40, enough change of view to
        // call for new key frames.
        const auto r = tracker.处理帧(workFrame(i, sceneFrame(1 + 0.01 * i, 0, false)));
        if (r.Trace.创建关键帧) ++created;
        // The label follows the tracking direction and not the frame numbers, which rise here
        // although the tracker runs backward.
        EXPECT_EQ(r.Trace.方向标签, "towardEarlierTime");
    }
    EXPECT_GE(tracker.关键帧库.关键帧数组.size(), 2u);
    EXPECT_GE(created, 1);
    const auto& last = tracker.结果数组.back();
    ASSERT_TRUE(last.Trace.面积比);
    // Area grows with the square of the scale: 1.4 * 1.4 = 1.96.
    EXPECT_NEAR(*last.Trace.面积比, 1.4 * 1.4, 0.1);
    EXPECT_NEAR(last.Trace.局部面积尺度, 1.4 * 1.4, 0.1);
    EXPECT_EQ(tracker.结果数组.size(), 5u);
    EXPECT_EQ(tracker.Trace数组.size(), 5u);
    // The summary covers 40 frames although 5 results are kept, so its totals must be counted
    // during the run and not derived from the history.
    EXPECT_EQ(tracker.运行摘要().总帧数, 40);
    EXPECT_TRUE(tracker.原始参考未改变());
    // Later key frames map the original target through their own matrices.
    for (size_t k = 1; k < tracker.关键帧库.关键帧数组.size(); ++k) {
        // The loop leaves out the anchor at position 0. An area ratio of 1.05 corresponds to a
        // zoom of about 1.025, so the added key frames were taken after a visible change in size.
        EXPECT_GT(tracker.关键帧库.关键帧数组[k].面积比, 1.05);
        // 0.6 is consistent with the library's admission gate, where a score of 0.59 is refused.
        EXPECT_GE(tracker.关键帧库.关键帧数组[k].质量分数, 0.6);
    }
}

TEST(R3Planar长时跟踪会话Test, StepConfigurationClampsAndGradientSamples) {
    // Gives the step configuration values outside its ranges. The assertions show where each one
    // lands, so the limits are part of the contract.
    R3Planar配置 c;
    c.稳定最少特征数 = 2;
    c.稳定最小覆盖 = kNaN;
    c.最大关键帧数 = 0;
    c.模型复杂度惩罚 = -1;
    c.边缘搜索半径 = 0.1;
    c.最高运动模型 = 9;
    c.特征补充循环误差阈值 = 0;
    c.特征补充时序误差阈值 = 0;
    const auto s = R3Planar长时跟踪会话::步骤配置(c);
    EXPECT_EQ(s.最大特征点数, 96);
    // Four point pairs are the least that determine a homography, so a setting of 2 is raised to
    // 4.
    EXPECT_EQ(s.最小内点数, 4);
    // A NaN would pass through a careless clamp; here it becomes the lower limit of 0.2.
    EXPECT_EQ(s.最小空间覆盖, 0.2);
    EXPECT_EQ(s.最大关键帧数, 1);
    EXPECT_EQ(s.模型复杂度惩罚, 0);
    EXPECT_EQ(s.边缘搜索半径, 0.5);
    // The highest model is limited from above as well: 9 becomes 3.
    EXPECT_EQ(s.最高运动模型, 3);
    // The two refill thresholds have different floors, 0.1 for the loop error and 0.25 for the
    // temporal error.
    EXPECT_EQ(s.特征补充循环误差阈值, 0.1);
    EXPECT_EQ(s.特征补充时序误差阈值, 0.25);

    // A width of 2 leaves no column with neighbours on both sides, whatever the height.
    EXPECT_TRUE(R3Planar长时跟踪会话::梯度采样(跟踪工作帧(0, 0, 2, 9, 字节数组(18, 7))).empty());
    // A 6 x 3 frame has one sample, at (1, 1): |250 - 5| + |40 - 10| held to 255.
    字节数组 px{0, 10, 0, 0, 0, 0, 5, 0, 250, 0, 0, 0, 0, 40, 0, 0, 0, 0};
    // With 6 values per row, (1, 1) is index 7. Its neighbours are 5 and 250 at indices 6 and 8,
    // and 10 and 40 at indices 1 and 13. The sum of 245 + 30 = 275 does not fit in a byte and must
    // saturate, not wrap to 19.
    EXPECT_EQ(R3Planar长时跟踪会话::梯度采样(跟踪工作帧(0, 0, 6, 3, px)), 字节数组{static_cast<uint8_t>(255)});
}

// ---- The streamed run on a generated clip ----------------------------------------------

// 70 frames at 29.97 fps of the scene drifting 0.5 px per frame.
constexpr double kRate = 30000.0 / 1001.0;
fs::path driftClip(const fs::path& dir) {
    const fs::path file = dir / "drift.mp4";
    // The last frame, 69, is shifted by 34.5 px. The rate goes in as the fraction 30000/1001, so
    // frame times stay exact over the clip.
    test::writePlanarClip(file, 70, [](int i) { return sceneFrame(1, 0.5 * i, false); }, 30000, 1001);
    return file;
}

struct Collected {
    std::vector<R3Planar运行事件> events;
    bool ended = false;
};

// Runs the stream into a list. With a cancelAfter of zero or more, the run is cancelled from
// inside the sink once that many events have arrived; the default of -1 leaves it alone.
Collected run(const R3Planar运行流::参数& p, CancelToken token = CancelToken::create(), int cancelAfter = -1) {
    Collected c;
    R3Planar事件出口 out;
    out.送出 = [&](R3Planar运行事件 e) {
        c.events.push_back(std::move(e));
        // The event is stored before the cancellation, so the one that triggers it is part of the
        // count.
        if (cancelAfter >= 0 && static_cast<int>(c.events.size()) == cancelAfter) token.cancel();
        return true;
    };
    out.结束 = [&] { c.ended = true; };
    R3Planar运行流::执行(p, out, token);
    return c;
}

TEST(R3Planar运行流Test, ForwardAndBackwardStreamTheSameFrames) {
    test::ScratchDir dir;
    const fs::path clip = driftClip(dir.path());
    // The end lies half a frame after frame 69, so that frame is included without relying on exact
    // rounding. The box is normalised to 640 x 360.
    R3Planar运行流::参数 p{素材模型(clip), R3Planar方向::forward, R3Planar配置::默认(), 10, 0, 69.5 / kRate,
                          cv::Rect2d(240 / 640.0, 120 / 360.0, 160 / 640.0, 120 / 360.0)};

    for (const R3Planar方向 d : R3Planar所有方向) {
        SCOPED_TRACE(enumRawValue(d));
        // The direction is the one thing that changes between the two passes; range, box and
        // settings stay the same.
        p.方向 = d;
        const Collected c = run(p);
        ASSERT_TRUE(c.ended);
        // One ready event, 69 results and one completion.
        ASSERT_EQ(c.events.size(), 71u);
        const auto& ready = std::get<R3Planar准备事件>(c.events.front());
        const bool forward = d == R3Planar方向::forward;
        // The reference is the frame at the start of the tracking order: the first of the range
        // going forward, the last going backward.
        EXPECT_EQ(ready.帧.帧编号, forward ? 0 : 69);
        EXPECT_NEAR(ready.参考目标.x, 240, 1e-9);
        EXPECT_EQ(ready.参考目标.width, 160);
        // Numbered as one read of the range, in tracking order, across the backward chunks.
        for (int i = 1; i <= 69; ++i) {
            const auto& r = std::get<R3Planar结果事件>(c.events[static_cast<size_t>(i)]);
            EXPECT_EQ(r.当前序号, i);
            // Backward, the sequence number rises while the frame number falls: number 1 is frame
            // 68 and number 69 is frame 0.
            EXPECT_EQ(r.结果.帧.帧编号, forward ? i : 69 - i);
            EXPECT_NEAR(r.结果.帧.当前时间, r.结果.帧.帧编号 / kRate, 1e-6);
            EXPECT_GE(r.预计总帧数, 10);
            EXPECT_TRUE(r.结果.帧.预览JPEG数据());
            ASSERT_TRUE(r.结果.当前四边形) << i;
            // The expected position is relative to the reference frame, where the box sits at 240
            // in both directions. Backward at frame 0 this gives 240 + 0.5 * (0 - 69) = 205.5.
            const double expectedX = 240 + 0.5 * (r.结果.帧.帧编号 - ready.帧.帧编号);
            EXPECT_NEAR(r.结果.当前四边形->左上.x, expectedX, 1.5) << i;
        }
        const auto& done = std::get<R3Planar完成事件>(c.events.back());
        EXPECT_EQ(done.摘要.方向, d);
        EXPECT_EQ(done.摘要.总帧数, 69);
        EXPECT_EQ(done.摘要.有效帧数, 69);
        EXPECT_TRUE(done.摘要.原始引用未改变);
        if (!forward) {
            EXPECT_EQ(ready.预计总帧数, 69);
        }
    }

    // A cancelled run says nothing more after the cancellation.
    p.方向 = R3Planar方向::backward;
    // The fifth event triggers the cancellation: the ready event and four results are delivered,
    // and the end is still signalled.
    const Collected cancelled = run(p, CancelToken::create(), 5);
    EXPECT_TRUE(cancelled.ended);
    EXPECT_EQ(cancelled.events.size(), 5u);

    // A single frame: ready, then a summary of nothing.
    p.方向 = R3Planar方向::forward;
    // With an end of 0 the range holds the reference frame alone, so nothing is left to track.
    p.结束时间 = 0;
    const Collected single = run(p);
    ASSERT_EQ(single.events.size(), 2u);
    const auto& s = std::get<R3Planar完成事件>(single.events.back()).摘要;
    EXPECT_EQ(s.总帧数, 0);
    EXPECT_EQ(s.关键帧数, 1);
    // With no processed frame the average must be 0 and not a division by zero.
    EXPECT_EQ(s.平均处理耗时, 0);
    EXPECT_TRUE(s.原始引用未改变);

    // A file that is no video fails with the reader's message.
    const fs::path junk = dir.path() / "junk.mp4";
    { std::ofstream(junk) << "not a movie"; }
    p.素材 = 素材模型(junk);
    const Collected failed = run(p);
    // The failure takes the place of the ready event and is the only one sent.
    ASSERT_EQ(failed.events.size(), 1u);
    EXPECT_FALSE(std::get<R3Planar失败事件>(failed.events[0]).文本.empty());
}

// ---- The run state ---------------------------------------------------------------------

TEST(R3Planar长时实验状态Test, RunRanges) {
    // Builds a segment whose start, end and initial time vary; box and visibility stay the same.
    const auto seg = [](double start, double end, std::optional<double> init) {
        return 跟踪片段模型(Uuid::generate(), start, end, true, 归一化跟踪框(0.1, 0.1, 0.2, 0.2), init);
    };
    using L = R3Planar运行长度;
    const auto F = R3Planar方向::forward, B = R3Planar方向::backward;
    // Forward the range runs from the initial time to the earliest of length, segment end and
    // material end. Backward it runs from the later of length and segment start up to the initial
    // time. If this leaves no time, or there is no initial time, there is no range.
    const struct {
        const char* name;
        std::optional<double> duration;
        跟踪片段模型 segment;
        R3Planar方向 direction;
        L length;
        std::optional<std::pair<double, double>> range;
    } cases[] = {
        {"forward five", 100.0, seg(0, 20, 2), F, L::fiveSeconds, std::pair{2.0, 7.0}},
        {"forward ten cut by the segment", 100.0, seg(0, 8, 2), F, L::tenSeconds, std::pair{2.0, 8.0}},
        {"forward full to the segment end", 100.0, seg(0, 20, 2), F, L::fullVisibleRange, std::pair{2.0, 20.0}},
        {"forward full to a shorter material", 12.0, seg(0, 20, 2), F, L::fullVisibleRange, std::pair{2.0, 12.0}},
        {"material ending before init is ignored", 1.0, seg(0, 20, 2), F, L::fullVisibleRange, std::pair{2.0, 20.0}},
        {"backward five", 100.0, seg(0, 20, 12), B, L::fiveSeconds, std::pair{7.0, 12.0}},
        {"backward cut by the segment start", 100.0, seg(9, 20, 12), B, L::tenSeconds, std::pair{9.0, 12.0}},
        {"backward full", 100.0, seg(3, 20, 12), B, L::fullVisibleRange, std::pair{3.0, 12.0}},
        {"backward at the segment start", 100.0, seg(3, 20, 3), B, L::fiveSeconds, std::nullopt},
        {"backward at 0", 100.0, seg(0, 20, 0), B, L::fiveSeconds, std::nullopt},
        {"no init", 100.0, seg(0, 20, std::nullopt), F, L::fiveSeconds, std::nullopt},
        {"forward at the end", 100.0, seg(0, 20, 20), F, L::fiveSeconds, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path does not exist, which shows that the range comes from the stored times and not
        // from the file.
        素材模型 m(fs::path("/nowhere/a.mov"));
        m.时长 = c.duration;
        const auto r = R3Planar长时实验状态::计算运行范围(m, c.segment, c.direction, c.length);
        // Must be fatal: the expected range is dereferenced below when a result is present.
        ASSERT_EQ(r.has_value(), c.range.has_value());
        if (r) {
            EXPECT_EQ(r->起点, c.range->first);
            EXPECT_EQ(r->结束, c.range->second);
        }
    }
}

// A segment from 4.0 to 12.0 in a 15.2 s material. The initial time decides how much room each
// direction has: the default of 5.0 leaves 1 s backward and 7 s forward.
素材模型 boxMaterial(稳定模式 mode = 稳定模式::target, double init = 5.0) {
    素材模型 m(test::dataFile("box.mp4"));
    m.时长 = 15.2;
    m.帧率 = 29.97;
    m.稳定模式 = mode;
    m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 4.0, 12.0, true, 归一化跟踪框(0.32, 0.16, 0.30, 0.18), init));
    return m;
}

TEST(R3Planar长时实验状态Test, RefusalsFoldsAndTheLog) {
    R3Planar长时实验状态 s;
    素材模型 missing(fs::path("/nowhere/a.mov"));
    // Borrows a valid segment, so the absent file is the sole reason for the refusal.
    missing.跟踪片段数组 = boxMaterial().跟踪片段数组;
    s.开始(missing, missing.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "素材文件不存在");
    // The segment has a valid box and time, yet in global mode the state refuses it with the
    // message about the target.
    const 素材模型 global = boxMaterial(稳定模式::global);
    s.开始(global, global.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "当前片段缺少合法目标框或初始化时间");
    EXPECT_EQ(s.事件日志().back(), "R3 Planar 未启动：当前片段缺少合法目标框或初始化时间");
    s.设置方向(R3Planar方向::backward);
    // An initial time equal to the segment's start leaves no room backward.
    const 素材模型 atStart = boxMaterial(稳定模式::target, 4.0);
    s.开始(atStart, atStart.跟踪片段数组[0]);
    EXPECT_EQ(s.最后错误(), "当前方向没有可运行的长时范围");
    EXPECT_FALSE(s.是否运行中());

    for (int i = 0; i < 130; ++i) s.记录事件("line " + std::to_string(i));
    ASSERT_EQ(s.事件日志().size(), 120u);
    EXPECT_EQ(s.事件日志().front(), "line 10");

    // Folds of a run: only the current run's events count; a refused recovery raises the
    // recovery count alone.
    const Uuid id = Uuid::generate();
    // No run is current, so the completion has no id to match and must change nothing.
    s.处理事件(R3Planar完成事件{}, id);
    EXPECT_FALSE(s.是否已完成());
    s.设置方向(R3Planar方向::forward);
    // Ten seconds from 5.0 would end at 15.0; the segment cuts this to the 12.0 seen in the start
    // line.
    s.设置选定长度(R3Planar运行长度::tenSeconds);
    const 素材模型 m = boxMaterial();
    s.开始(m, m.跟踪片段数组[0]);
    ASSERT_TRUE(s.是否运行中()) << s.最后错误().value_or("");
    EXPECT_EQ(s.事件日志().front(), "开始 R3 Planar：素材=box.mp4，方向=forward，范围=5.0\u201312.0，初始化=5.0");
    const Uuid run = *s.当前运行ID();
    const auto fold = [&](R3Planar恢复模式 mode, bool accepted, std::optional<std::string> failure, int64_t kf,
                          int64_t index, int64_t total) {
        // Feeds one handmade result into the current run. A given failure reason also switches the
        // state to recovering, and the frame number is 40 plus the index, so index 1 appears as
        // frame 41 in the messages.
        R3Planar帧结果 r;
        r.帧.帧编号 = 40 + index;
        r.状态 = failure ? S::recovering : S::stable;
        r.Trace.恢复模式 = mode;
        r.Trace.恢复是否接受 = accepted;
        r.Trace.失败原因 = failure;
        r.Trace.关键帧ID = kf;
        s.处理事件(R3Planar结果事件{r, index, total}, run);
    };
    fold(R3Planar恢复模式::local, false, "状态 recovering", 0, 1, 8);
    EXPECT_EQ(s.恢复次数(), 1);
    EXPECT_EQ(s.局部恢复成功次数(), 0);
    EXPECT_EQ(s.最后错误(), "帧 41：状态 recovering");
    EXPECT_EQ(s.事件日志().back(), "R3 recovering：帧 41：状态 recovering");
    // Index 1 of 8 is 0.125.
    EXPECT_EQ(s.当前进度(), 0.125);
    fold(R3Planar恢复模式::global, true, std::nullopt, 3, 2, 0);
    EXPECT_EQ(s.全局恢复成功次数(), 1);
    // Key frame ids start at 0, so a result that uses id 3 implies at least 4 key frames.
    EXPECT_EQ(s.关键帧数量(), 4);
    // A total of 0 counts as complete instead of dividing by zero.
    EXPECT_EQ(s.当前进度(), 1.0);
    EXPECT_FALSE(s.当前四边形());
    R3Planar运行摘要 summary;
    summary.关键帧数 = 6;
    summary.错误恢复次数 = 2;
    summary.总帧数 = 2;
    s.处理事件(R3Planar完成事件{summary}, run);
    EXPECT_TRUE(s.是否已完成());
    // The summary has the last word: its 6 replaces the 4 inferred from the results.
    EXPECT_EQ(s.关键帧数量(), 6);
    EXPECT_EQ(s.错误恢复次数(), 2);
    EXPECT_EQ(s.事件日志().back(), "R3 Planar 完成：方向=forward，帧=2，有效=0，无效=0");
    // The real run's later events belong to an id that is still current; stopping clears it.
    s.停止();
    EXPECT_FALSE(s.当前运行ID());
}

TEST(R3Planar长时实验状态Test, RunsBackwardOverARealClipAndRestartsCleanly) {
    R3Planar长时实验状态 s;
    s.设置方向(R3Planar方向::backward);
    // Tracking from 6.0 back to the segment's start at 4.0 gives a range of 2 s.
    const 素材模型 m = boxMaterial(稳定模式::target, 6.0);
    s.开始(m, m.跟踪片段数组[0]);
    ASSERT_TRUE(s.是否运行中()) << s.最后错误().value_or("");
    // Waits for two results, so the second start meets a run that is really under way.
    ASSERT_TRUE(test::pumpUntil([&] { return s.当前序号() >= 2; }));
    // A new start stops the old run first, then clears the log: the start line comes first.
    s.开始(m, m.跟踪片段数组[0]);
    EXPECT_EQ(s.事件日志().front().rfind("开始 R3 Planar：", 0), 0u);
    ASSERT_TRUE(test::pumpUntil([&] { return !s.是否运行中(); }));
    ASSERT_TRUE(s.是否已完成()) << s.最后错误().value_or("");
    ASSERT_TRUE(s.运行摘要());
    EXPECT_EQ(s.运行摘要()->方向, R3Planar方向::backward);
    EXPECT_TRUE(s.运行摘要()->原始引用未改变);
    // 2 s at 29.97 fps are 59.94 frames, estimated as 60. The actual count may be one lower, which
    // the next check allows.
    EXPECT_EQ(s.预计总帧数(), 60);
    EXPECT_GE(s.运行摘要()->总帧数, 59);
    EXPECT_EQ(s.关键帧数量(), s.运行摘要()->关键帧数);
    ASSERT_TRUE(s.当前Trace());
    // The last trace must reach the early end of the range. The tolerance of 0.05 s is about one
    // and a half frames.
    EXPECT_NEAR(s.当前Trace()->时间, 4.0, 0.05);
}

}  // namespace
}  // namespace velmora
