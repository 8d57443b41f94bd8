// The tracking session's rules: starts and refusals, stale events, batches,
// endings, reset, and the elapsed time.

#include "tracking/session/跟踪会话.h"

#include <gtest/gtest.h>

#include "tracking_session/会话测试工具.h"

namespace velmora {
namespace {

using namespace test;
using 状态 = 跟踪运行状态;
using 情形 = 跟踪事件::情形;

struct 会话夹具 : ::testing::Test {
    std::shared_ptr<手动引擎> 引擎 = std::make_shared<手动引擎>();
    跟踪会话 会话{引擎};
    观察记录 记录;
    跟踪请求 当前 = 请求();

    void 开始(bool 重置用时 = true) {
        当前 = 请求();
        会话.开始跟踪(当前, 重置用时, 记录.观察器());
        引擎->发出(跟踪事件::状态(状态::运行中));
    }
    void 等到状态(状态 s) { ASSERT_TRUE(处理事件直到([&] { return 会话.状态() == s; })); }
};

TEST_F(会话夹具, AStartWhileActiveIsRefusedToTheObserverAlone) {
    开始();
    for (bool paused : {false, true}) {
        if (paused) {
            会话.暂停();
            等到状态(状态::已暂停);
        }
        观察记录 refused;
        会话.开始跟踪(请求(), true, refused.观察器());
        ASSERT_EQ(refused.事件.size(), 1u);  // before 开始跟踪 returned
        ASSERT_EQ(refused.事件[0].种类(), 情形::失败);
        EXPECT_EQ(refused.事件[0].错误()->显示消息(), "已有跟踪任务正在运行");
        EXPECT_EQ(引擎->开始次数(), 1u);
        EXPECT_EQ(会话.状态(), paused ? 状态::已暂停 : 状态::运行中);
    }
}

TEST_F(会话夹具, PreviewSequencesMustGrowAndStaleFramesStillReachTheObserver) {
    开始();
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 1, true, 1)));
    ASSERT_TRUE(处理事件直到([&] { return 会话.当前预览帧() != nullptr; }));
    // Equal sequence: ignored by the session, heard by the observer.
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 2, true, 1)));
    // No stamps at all: accepted; without a preview it does not raise the sequence.
    引擎->发出(跟踪事件::帧结果(帧事件(3, {}, {}, {})));
    处理事件();
    EXPECT_EQ(会话.当前帧结果()->帧编号, 3);
    EXPECT_EQ(会话.当前显示帧结果()->帧编号, 1);
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 4, true, 2)));
    处理事件();
    EXPECT_EQ(会话.当前显示帧结果()->帧编号, 4);
    EXPECT_EQ(记录.数(情形::帧结果), 4u);
    EXPECT_TRUE(会话.正在显示跟踪预览());
}

TEST_F(会话夹具, ABatchDeliversTheNewerFrameFirstAndTheOlderPreviewSecond) {
    开始();
    处理事件();
    记录.事件.clear();
    // Both submitted before the consumer runs: one batch.
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 10, true, 1)));
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 11)));
    处理事件();
    ASSERT_EQ(记录.事件.size(), 2u);
    EXPECT_EQ(记录.事件[0].帧事件()->结果.帧编号, 11);
    EXPECT_EQ(记录.事件[1].帧事件()->结果.帧编号, 10);
    EXPECT_EQ(会话.当前帧结果()->帧编号, 10);
    EXPECT_EQ(会话.当前显示帧结果()->帧编号, 10);
    EXPECT_EQ(会话.当前进度().当前帧, 10);
    EXPECT_EQ(会话.统计().单批最多帧结果, 1);
    EXPECT_EQ(会话.统计().单批最多预览, 1);
}

TEST_F(会话夹具, CompletionThenItsStateEndTheRun) {
    开始();
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 1, true, 1)));
    引擎->发出(跟踪事件::完成(结果(当前, 3)));
    ASSERT_TRUE(处理事件直到([&] { return 会话.当前结果().has_value(); }));
    EXPECT_EQ(会话.状态(), 状态::运行中);  // the engine's state event decides
    EXPECT_EQ(会话.当前进度().百分比, 1.0);
    EXPECT_EQ(会话.当前进度().当前阶段, 任务状态::trackingCompleted);
    // The channel stays open for the terminal state of the next batch.
    引擎->发出(跟踪事件::状态(状态::已完成));
    等到状态(状态::已完成);
    EXPECT_EQ(会话.当前结束时间(), 10.0);
    EXPECT_FALSE(会话.正在显示跟踪预览());
    EXPECT_TRUE(会话.当前预览帧());
    // After the terminal state the channel is closed: nothing more arrives.
    const auto heard = 记录.事件.size();
    引擎->发出(跟踪事件::进度(进度(9)));
    处理事件();
    EXPECT_EQ(记录.事件.size(), heard);
    EXPECT_EQ(会话.预览链路诊断()->会话快照().通道终止数, 1);
    EXPECT_TRUE(会话.预览链路诊断()->会话快照().消费者已完成);
}

TEST_F(会话夹具, EndingsKeepTheLastPicturesAndClearTheEndTimeWhenCancelledOrFailed) {
    struct Case {
        const char* what;
        std::vector<跟踪事件> 事件;
        状态 结束状态;
        bool 有错误;
    };
    const std::vector<Case> cases{
        {"cancel", {跟踪事件::状态(状态::已取消)}, 状态::已取消, false},
        {"failure", {跟踪事件::失败(跟踪引擎错误::文件不可读取()), 跟踪事件::状态(状态::失败)}, 状态::失败, true},
        {"lone refusal", {跟踪事件::失败(跟踪引擎错误::未知("已有跟踪任务正在运行"))}, 状态::失败, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        开始();
        引擎->发出(跟踪事件::帧结果(本运行帧(当前, 1, true, 1)));
        for (const auto& e : c.事件) 引擎->发出(e);
        等到状态(c.结束状态);
        处理事件();
        EXPECT_TRUE(会话.当前预览帧());
        EXPECT_TRUE(会话.当前显示帧结果());
        EXPECT_FALSE(会话.正在显示跟踪预览());
        EXPECT_EQ(会话.错误().has_value(), c.有错误);
        if (c.结束状态 == 状态::已取消) {
            EXPECT_FALSE(会话.当前结束时间());
        }
    }
}

TEST_F(会话夹具, AnObserverMayStartTheNextSegmentWhenARunCompletes) {
    // The application chains the segments of one job from its observer.
    跟踪请求 next = 请求(10, 20, 10);
    观察记录 nextHeard;
    bool started = false;
    当前 = 请求();
    会话.开始跟踪(当前, true, [&](const 跟踪事件& e) {
        记录.事件.push_back(e);
        if (e.运行状态() && *e.运行状态() == 状态::已完成 && !started) {
            started = true;
            会话.开始跟踪(next, false, nextHeard.观察器());
        }
    });
    引擎->发出(跟踪事件::状态(状态::运行中));
    引擎->发出(跟踪事件::完成(结果(当前, 2)));
    引擎->发出(跟踪事件::状态(状态::已完成));
    ASSERT_TRUE(处理事件直到([&] { return started; }));
    EXPECT_EQ(会话.状态(), 状态::运行中);
    EXPECT_EQ(引擎->开始次数(), 2u);
    引擎->发出(1, 跟踪事件::状态(状态::运行中));
    引擎->发出(1, 跟踪事件::帧结果(本运行帧(next, 300, true, 1)));
    ASSERT_TRUE(处理事件直到([&] { return 会话.当前帧结果().has_value(); }));
    EXPECT_EQ(会话.当前帧结果()->帧编号, 300);
    EXPECT_EQ(会话.当前结束时间(), 20.0);
    EXPECT_EQ(nextHeard.数(情形::帧结果), 1u);
}

TEST_F(会话夹具, ResetEndsTheBoundRunAndDropsEverythingItSendsLater) {
    开始();
    引擎->发出(跟踪事件::帧结果(本运行帧(当前, 1, true, 1)));
    处理事件();
    会话.重置(Uuid::generate());  // another material: nothing happens
    EXPECT_EQ(会话.状态(), 状态::运行中);
    EXPECT_EQ(引擎->取消次数, 0);

    会话.重置(当前.素材.id);
    EXPECT_EQ(引擎->取消次数, 1);
    EXPECT_EQ(会话.状态(), 状态::空闲);
    EXPECT_FALSE(会话.当前帧结果());
    EXPECT_EQ(会话.实际用时(), 0.0);
    const auto heard = 记录.事件.size();
    // A late worker of the reset run.
    std::thread late([&] {
        for (int i = 2; i < 12; ++i) 引擎->发出(跟踪事件::帧结果(本运行帧(当前, i, true, i)));
        引擎->发出(跟踪事件::完成(结果(当前, 3)));
    });
    late.join();
    处理事件();
    EXPECT_EQ(记录.事件.size(), heard);
    EXPECT_EQ(会话.状态(), 状态::空闲);
    EXPECT_FALSE(会话.当前结果());
    // The engine's own 已取消 answer is one of the refused events too.
    EXPECT_EQ(会话.预览链路诊断()->会话快照().通道终止数, 12);
    // The consumer had drained the run before the reset: its end stays "finished".
    const auto snapshot = 会话.预览链路诊断()->会话快照();
    EXPECT_TRUE(snapshot.消费者已完成 != snapshot.消费者已取消);

    // Bound but idle: a second reset clears without calling the engine.
    开始();
    引擎->发出(跟踪事件::状态(状态::已取消));
    等到状态(状态::已取消);
    会话.重置(当前.素材.id);
    EXPECT_EQ(引擎->取消次数, 1);
    EXPECT_EQ(会话.状态(), 状态::空闲);
}

TEST_F(会话夹具, ElapsedTimeAddsUpOverSegmentsUnlessReset) {
    开始();
    处理事件(std::chrono::milliseconds(120));
    会话.暂停();
    等到状态(状态::已暂停);
    const double first = 会话.实际用时();
    EXPECT_GT(first, 0.0);
    处理事件(std::chrono::milliseconds(60));
    EXPECT_EQ(会话.实际用时(), first);  // a pause does not count
    会话.取消();
    等到状态(状态::已取消);
    开始(false);
    处理事件(std::chrono::milliseconds(150));  // the refresher republishes every 100 ms
    EXPECT_GT(会话.实际用时(), first);
    引擎->发出(跟踪事件::状态(状态::已取消));
    等到状态(状态::已取消);
    开始(true);
    EXPECT_LT(会话.实际用时(), first);
}

}  // namespace
}  // namespace velmora
