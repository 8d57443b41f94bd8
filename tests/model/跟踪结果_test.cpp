/*
 * Checks the frame results, the run result built from them and the frame event that carries one to
 * a listener. Frame parameters pass through 创建, which clamps numbers and derives missing quality
 * values. The run result then sorts the frames, drops near-duplicates and computes its summaries
 * from those it keeps. Decoding derives these things again, so summaries edited in the JSON have
 * no effect.
 */
#include "model/跟踪结果.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/跟踪帧事件.h"

using namespace velmora;

namespace {

const Uuid kSegment = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const Uuid kMaterial = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

// With no quality state given, 创建 may derive one itself, so the cases that depend on a state pass
// it explicitly.
跟踪帧结果 frame(int64_t index, double time, bool box = true,
                 std::optional<跟踪质量状态> state = std::nullopt) {
    跟踪帧结果参数 p;
    p.片段ID = kSegment;
    p.帧编号 = index;
    p.当前时间 = time;
    if (box) p.目标位置 = 归一化跟踪框(0.1, 0.1, 0.2, 0.2);
    p.质量状态 = state;
    return 跟踪帧结果::创建(p);
}

// The default initialization time of 100 lies far from the frame times used here, so the rule
// favouring that instant stays out of play unless a test asks for it.
跟踪结果 runOf(std::vector<跟踪帧结果> frames, double initTime = 100.0) {
    return 跟踪结果(kSegment, kMaterial, std::move(frames), 正式跟踪引擎标识, 正式跟踪引擎版本, true, initTime, 0,
                    10, 1.5);
}

}  // namespace

// Which of two results at (nearly) the same time survives normalization.
TEST(跟踪结果去重, KeepsOneResultPerInstantByPrecedence) {
    const double init = 2.0;
    struct Case {
        const char* name;
        std::vector<跟踪帧结果> input;
        std::vector<int64_t> survivingFrameNumbers;
    };
    // Frames 0.5 µs apart count as one instant, frames 2 µs apart do not. Within an instant the
    // rules apply in order: the frame at the initialization time wins, then the one with a box,
    // then the one that is not confirmed lost, and failing all these the earlier one stays. The
    // third and fourth cases give the rival both a box and a better state to show that the first
    // rule outranks the others.
    const Case cases[] = {
        {"0.5 µs apart collapse", {frame(1, 1.0), frame(2, 1.0000005)}, {1}},
        {"2 µs apart both stay", {frame(1, 1.0), frame(2, 1.000002)}, {1, 2}},
        {"initialization time beats box and better state",
         {frame(1, init - 5e-7, true, 跟踪质量状态::good), frame(2, init, false, 跟踪质量状态::confirmedLost)},
         {2}},
        {"initialization time wins when it comes first",
         {frame(1, init, false, 跟踪质量状态::confirmedLost), frame(2, init + 5e-7, true, 跟踪质量状态::good)},
         {1}},
        {"box wins when kept has none", {frame(1, 1.0, false), frame(2, 1.0000005, true)}, {2}},
        {"box wins when candidate has none", {frame(1, 1.0, true), frame(2, 1.0000005, false)}, {1}},
        {"confirmed lost is replaced by poor",
         {frame(1, 1.0, true, 跟踪质量状态::confirmedLost), frame(2, 1.0000005, true, 跟踪质量状态::poor)},
         {2}},
        {"both confirmed lost: earlier stays",
         {frame(1, 1.0, true, 跟踪质量状态::confirmedLost), frame(2, 1.0000005, true, 跟踪质量状态::confirmedLost)},
         {1}},
        {"both poor: earlier stays",
         {frame(1, 1.0, true, 跟踪质量状态::poor), frame(2, 1.0000005, true, 跟踪质量状态::poor)},
         {1}},
        {"out of order input is sorted, ties by frame number",
         {frame(5, 3.0), frame(4, 1.0), frame(3, 2.0), frame(2, 2.0)},
         {4, 2, 5}},
    };
    for (const auto& c : cases) {
        const auto run = runOf(c.input, init);
        std::vector<int64_t> got;
        for (const auto& f : run.帧结果数组()) got.push_back(f.帧编号);
        EXPECT_EQ(got, c.survivingFrameNumbers) << c.name;
    }
}

// Either way frame 2 must survive, because it alone has a box. Sorting comes before the
// comparison, so the order in which an engine delivers its frames does not matter here.
TEST(跟踪结果去重, ReplacementIsOrderIndependentForTheBoxRule) {
    auto a = runOf({frame(1, 1.0, false), frame(2, 1.0000005, true)});
    auto b = runOf({frame(2, 1.0000005, true), frame(1, 1.0, false)});
    ASSERT_EQ(a.帧结果数组().size(), 1u);
    EXPECT_EQ(a.帧结果数组(), b.帧结果数组());
}

TEST(跟踪结果摘要, DerivedFromTheKeptFrames) {
    const auto empty = runOf({});
    EXPECT_TRUE(empty.帧结果数组().empty());
    // Averages of an empty run are absent, while its lost count is a plain 0.
    EXPECT_FALSE(empty.平均置信度());
    EXPECT_FALSE(empty.最低跟踪质量());
    EXPECT_EQ(empty.丢失帧数(), 0);

    std::vector<跟踪帧结果> frames;
    for (int i = 0; i < 3; ++i) {
        跟踪帧结果参数 p;
        p.帧编号 = i;
        p.当前时间 = i / 30.0;
        // The confidences are 0.2, none and 0.8. The mean must be (0.2 + 0.8) / 2 = 0.5; counting
        // the missing one as 0 would give about 0.33.
        p.跟踪置信度 = i == 1 ? std::nullopt : std::optional<double>(0.2 + i * 0.3);
        p.跟踪质量 = 0.5;
        p.是否丢失 = i == 2;
        frames.push_back(跟踪帧结果::创建(p));
    }
    // The last argument is the processing time; -3 is clamped to 0.
    const auto run = 跟踪结果(kSegment, kMaterial, frames, "e", "1", false, 0, 0, 1, -3);
    EXPECT_DOUBLE_EQ(*run.平均置信度(), (0.2 + 0.8) / 2);
    EXPECT_DOUBLE_EQ(*run.最低置信度(), 0.2);
    EXPECT_EQ(*run.平均跟踪质量(), 0.5);
    EXPECT_EQ(run.丢失帧数(), 1);
    EXPECT_EQ(run.处理耗时(), 0);
}

TEST(跟踪结果摘要, AFrameWhoseStateIsTargetLostCountsAsLost) {
    // An engine may keep the box of a frame it rates as lost (a weak match).
    std::vector<跟踪帧结果> frames;
    for (int i = 0; i < 3; ++i) {
        跟踪帧结果参数 p;
        p.帧编号 = i;
        p.当前时间 = i / 30.0;
        p.目标位置 = 归一化跟踪框(0.4, 0.4, 0.2, 0.2);
        p.跟踪置信度 = 0.2;
        // 是否丢失 is left unset, so frames 1 and 2 can only be counted through their state. A count
        // based on the flag or on a missing box would give 0.
        p.帧状态 = i == 0 ? 跟踪帧状态::跟踪中 : 跟踪帧状态::目标丢失;
        frames.push_back(跟踪帧结果::创建(p));
    }
    EXPECT_EQ(跟踪结果(kSegment, kMaterial, frames, "e", "1", true, 0, 0, 1, 1).丢失帧数(), 2);
}

TEST(跟踪帧结果构造, ClampsAndDerivesQuality) {
    // Each edit starts from fresh default parameters, so the expectations below depend on one
    // change at a time.
    auto make = [](auto edit) {
        跟踪帧结果参数 p;
        edit(p);
        return 跟踪帧结果::创建(p);
    };
    EXPECT_EQ(make([](auto& p) { p.跟踪置信度 = 1.7; }).跟踪置信度, 1.0);
    EXPECT_EQ(make([](auto& p) { p.跟踪置信度 = -0.2; }).跟踪置信度, 0.0);
    EXPECT_EQ(make([](auto& p) { p.跟踪置信度 = std::nan(""); }).跟踪置信度, 0.0);
    // A confidence that was not given stays absent, whereas NaN becomes 0.0.
    EXPECT_FALSE(make([](auto&) {}).跟踪置信度);
    EXPECT_EQ(make([](auto& p) { p.跟踪质量 = 3.0; }).跟踪质量, 1.0);
    EXPECT_EQ(make([](auto& p) { p.帧编号 = -3; }).帧编号, 0);
    EXPECT_EQ(make([](auto& p) { p.当前时间 = -1; }).当前时间, 0);
    EXPECT_EQ(make([](auto& p) { p.当前时间 = std::nan(""); }).当前时间, 0);
    EXPECT_EQ(make([](auto& p) { p.内点数量 = -9; }).内点数量, 0);

    // The lost flag fills in both the level and the state, and a level alone fills in the matching
    // state. Values given explicitly win, even against the flag, as the last case shows with poor
    // and suspectedLost.
    const auto lost = make([](auto& p) { p.是否丢失 = true; });
    EXPECT_EQ(lost.质量等级, 跟踪质量等级::lost);
    EXPECT_EQ(lost.质量状态, 跟踪质量状态::confirmedLost);
    const auto warning = make([](auto& p) { p.质量等级 = 跟踪质量等级::warning; });
    EXPECT_EQ(warning.质量状态, 跟踪质量状态::warning);
    const auto given = make([](auto& p) {
        p.是否丢失 = true;
        p.质量等级 = 跟踪质量等级::poor;
        p.质量状态 = 跟踪质量状态::suspectedLost;
    });
    EXPECT_EQ(given.质量等级, 跟踪质量等级::poor);
    EXPECT_EQ(given.质量状态, 跟踪质量状态::suspectedLost);
}

TEST(跟踪帧结果编码, FullyPopulatedRoundTripAndMinimalDefaults) {
    // Every optional field gets a value because absent ones may be left out of the JSON. The 31
    // keys are the thirty fields set here plus 是否丢失, so a new field has to be set here and counted
    // below.
    跟踪帧结果参数 p;
    p.片段ID = kSegment;
    p.帧编号 = 42;
    p.当前时间 = 1.4;
    p.目标位置 = 归一化跟踪框(0.25, 0.5, 0.125, 0.25);
    p.目标四边形 = 归一化跟踪四边形{{0.1, 0.2}, {0.3, 0.2}, {0.3, 0.4}, {0.1, 0.4}};
    p.跟踪置信度 = 0.75;
    p.帧状态 = 跟踪帧状态::低置信度;
    p.处理进度 = 任务进度模型(42, 300, 1.4, 10.0, 0.14, 任务状态::tracking, 跟踪处理阶段::backward);
    p.方向来源 = 跟踪方向来源::backward;
    p.特征点数量 = 80;
    p.有效特征点数量 = 61;
    p.内点数量 = 55;
    p.前后向误差 = 0.3;
    p.模板分数 = 0.8;
    p.运动残差 = 1.1;
    p.跟踪质量 = 0.6;
    p.质量等级 = 跟踪质量等级::warning;
    p.质量状态 = 跟踪质量状态::suspectedLost;
    p.性能统计 = 跟踪帧耗时统计(0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009, 0.01, 0.011, 0.05);
    p.实际后端 = 跟踪算法后端::混合;
    p.原始尺度 = 1.01;
    p.估计尺度 = 1.02;
    p.应用尺度 = 1.03;
    p.尺度置信度 = 0.9;
    p.尺度内点数量 = 17;
    p.尺度残差 = 0.02;
    跟踪位置诊断 d;
    d.应用中心X = 320.5;
    d.空间覆盖率 = 0.7;
    d.是否采用测量 = true;
    p.位置诊断 = d;
    p.旋转置信度 = 0.4;
    p.模板局部校正得分 = 0.33;
    p.回退原因 = "HeldLastReliable";
    const auto original = 跟踪帧结果::创建(p);
    const Json j = toJson(original);
    EXPECT_EQ(j.size(), 31u);
    EXPECT_EQ(j["方向来源"], "backward");
    EXPECT_EQ(j["实际后端"], "混合");
    EXPECT_EQ(fromJson<跟踪帧结果>(j), original);

    const Json minimal = Json::parse(R"({"帧编号": -2, "当前时间": 0.5, "帧状态": "跟踪中", "是否丢失": true,
        "处理进度": {"当前帧": 0, "当前时间": 0, "百分比": 0, "当前阶段": "notConfigured"}})");
    const auto decoded = fromJson<跟踪帧结果>(minimal);
    // Unlike the time range, a frame result is normalized on reading: -2 becomes 0, and the lost
    // flag yields the confirmedLost state that the JSON does not mention.
    EXPECT_EQ(decoded.帧编号, 0);
    EXPECT_EQ(decoded.方向来源, 跟踪方向来源::forward);
    EXPECT_EQ(decoded.实际后端, 跟踪算法后端::未知);
    EXPECT_EQ(decoded.特征点数量 + decoded.有效特征点数量 + decoded.内点数量, 0);
    EXPECT_EQ(decoded.质量状态, 跟踪质量状态::confirmedLost);
    EXPECT_FALSE(toJson(decoded).contains("片段ID"));

    // These five keys have no default; every other field may be missing.
    for (const char* key : {"帧编号", "当前时间", "帧状态", "处理进度", "是否丢失"}) {
        Json broken = minimal;
        broken.erase(key);
        EXPECT_THROW(fromJson<跟踪帧结果>(broken), JsonDecodeError) << key;
    }
    Json unknownState = minimal;
    unknownState["质量状态"] = "lost";  // a level, not a state
    // An unknown word in an optional field is an error and does not fall back to a derived state.
    EXPECT_THROW(fromJson<跟踪帧结果>(unknownState), JsonDecodeError);
}

TEST(跟踪结果编码, RoundTripRederivesSummariesAndDefaultsCompleteness) {
    跟踪帧结果参数 p;
    p.跟踪置信度 = 0.5;
    p.当前时间 = 0.5;
    const auto run = runOf({frame(0, 0.0), 跟踪帧结果::创建(p)});
    Json j = toJson(run);
    EXPECT_EQ(fromJson<跟踪结果>(j), run);

    // The stored mean is replaced by a false one. Decoding must ignore it and work out 0.5 from
    // the only frame with a confidence.
    j["平均置信度"] = 0.99;
    // A run stored without this key reads as complete.
    j.erase("是否完整");
    const auto decoded = fromJson<跟踪结果>(j);
    EXPECT_EQ(decoded.平均置信度(), 0.5);
    EXPECT_TRUE(decoded.是否完整());

    // The summaries are not in this list because they can be derived again; these keys cannot.
    for (const char* key : {"帧结果数组", "片段ID", "素材ID", "初始化时间", "开始跟踪时间", "结束跟踪时间", "处理耗时",
                            "引擎标识", "引擎版本"}) {
        Json broken = toJson(run);
        broken.erase(key);
        EXPECT_THROW(fromJson<跟踪结果>(broken), JsonDecodeError) << key;
    }
}

TEST(跟踪帧事件构造, TakesStampsFromThePreviewFrame) {
    const Uuid session = Uuid::generate();
    // The preview holds the session and the sequence number 12, which an event takes over when its
    // own arguments leave them out.
    auto preview = std::make_shared<跟踪预览帧>(跟踪预览图像{}, 7, 0.25, session, 12, 跟踪方向来源::forward,
                                               跟踪预览来源::reusedSource, std::nullopt, std::nullopt);
    const 跟踪帧事件 withPreview(frame(7, 0.25), preview);
    EXPECT_EQ(withPreview.会话ID, session);
    EXPECT_EQ(withPreview.预览序列, 12);
    EXPECT_EQ(withPreview.预览来源(), 跟踪预览来源::reusedSource);

    // Stamps passed explicitly take precedence over those in the preview.
    const 跟踪帧事件 explicitStamps(frame(7, 0.25), preview, Uuid::generate(), 99);
    EXPECT_NE(explicitStamps.会话ID, session);
    EXPECT_EQ(explicitStamps.预览序列, 99);

    const 跟踪帧事件 bare(frame(7, 0.25));
    EXPECT_FALSE(bare.会话ID);
    EXPECT_FALSE(bare.预览序列);
    // Without a preview the source reads as none, so callers need not test the pointer first.
    EXPECT_EQ(bare.预览来源(), 跟踪预览来源::none);
}
