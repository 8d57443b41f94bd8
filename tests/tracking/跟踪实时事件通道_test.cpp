// The per-run event channel and its merger: coalescing, control-event order,
// the consumer handshake, identity filtering, closing and the consumer marks.

#include <gtest/gtest.h>

#include "tracking/core/跟踪预览会话通道.h"
#include "tracking/跟踪测试事件.h"

namespace velmora {
namespace {

using test::帧事件;
using test::进度;
using 状态 = 跟踪运行状态;

// The IDs are new on each call, so two identities never match by chance. The media generation is 7
// and the preview generation 3.
跟踪预览会话身份 身份() { return {Uuid::generate(), Uuid::generate(), 7, 3, Uuid::generate(), Uuid::generate()}; }

TEST(跟踪实时事件合并器, KeepsTheNewestFramePreviewAndProgressAndEveryControlEventInOrder) {
    跟踪实时事件合并器 m;
    m.提交(跟踪事件::帧结果(帧事件(1, {}, {}, {}, true, 1)));
    m.提交(跟踪事件::状态(状态::已暂停));
    m.提交(跟踪事件::帧结果(帧事件(2, {}, {}, {})));
    m.提交(跟踪事件::进度(进度(1)));
    m.提交(跟踪事件::状态(状态::运行中));
    m.提交(跟踪事件::进度(进度(2)));
    m.提交(跟踪事件::失败(跟踪引擎错误::文件不可读取()));

    // All seven submissions come back as one batch: frame, preview and progress are each reduced
    // to the newest, while the three control events are kept in the order they came.
    auto b = m.取出批次();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->最新帧事件);
    EXPECT_EQ(b->最新帧事件->结果.帧编号, 2);
    ASSERT_TRUE(b->最新预览事件);  // a newer frame without a preview leaves it
    EXPECT_EQ(b->最新预览事件->结果.帧编号, 1);
    ASSERT_TRUE(b->最新进度);
    EXPECT_EQ(b->最新进度->当前帧, 2);
    ASSERT_EQ(b->控制事件.size(), 3u);
    EXPECT_EQ(*b->控制事件[0].运行状态(), 状态::已暂停);
    EXPECT_EQ(*b->控制事件[1].运行状态(), 状态::运行中);
    EXPECT_EQ(b->控制事件[2].种类(), 跟踪事件::情形::失败);
    EXPECT_FALSE(m.取出批次());
}

TEST(跟踪实时事件合并器, AsksForOneConsumerPerBurst) {
    跟踪实时事件合并器 m;
    // A true result tells the submitter to start a consumer. The second submission gets false
    // because the consumer asked for by the first is still pending.
    EXPECT_TRUE(m.提交(跟踪事件::进度(进度(1))));
    EXPECT_FALSE(m.提交(跟踪事件::进度(进度(2))));
    ASSERT_TRUE(m.取出批次());
    EXPECT_FALSE(m.取出批次());
    // An empty batch does not end the consumer: a submission now still finds one pending.
    EXPECT_FALSE(m.提交(跟踪事件::状态(状态::已暂停)));
    EXPECT_TRUE(m.继续或结束消费());  // that event is still waiting
    ASSERT_TRUE(m.取出批次());
    // With nothing waiting, this call ends the consumer, and that is why the next submission
    // returns true again.
    EXPECT_FALSE(m.继续或结束消费());
    EXPECT_TRUE(m.提交(跟踪事件::进度(进度(3))));
    // A reset drops the waiting progress and also forgets the pending consumer. Without the
    // latter, the submission below would return false and nobody would come to fetch its event.
    m.重置();
    EXPECT_FALSE(m.取出批次());
    EXPECT_TRUE(m.提交(跟踪事件::进度(进度(4))));
}

TEST(跟踪预览会话通道, DropsFrameEventsOfAnotherRunAndCountsThem) {
    const auto id = 身份();
    auto diag = std::make_shared<跟踪预览链路诊断>();
    跟踪预览会话通道 channel(id, diag);
    const Uuid other = Uuid::generate();
    struct Case {
        const char* what;
        跟踪帧事件 event;
        bool passes;
    };
    // A stamp is compared only when it is present, so an event without stamps passes. One
    // differing stamp is enough to drop an event, as with media generation 8 against the channel's
    // 7.
    const std::vector<Case> cases{
        {"all stamps match", 帧事件(1, id.会话ID, id.媒体ID, id.媒体代), true},
        {"no stamps", 帧事件(2, {}, {}, {}), true},
        {"another run", 帧事件(3, other, id.媒体ID, id.媒体代), false},
        {"another material", 帧事件(4, id.会话ID, other, id.媒体代), false},
        {"another generation", 帧事件(5, id.会话ID, id.媒体ID, id.媒体代 + 1), false},
    };
    int64_t dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel.提交(跟踪事件::帧结果(c.event));
        // The batch is taken after each case, so it can hold only that case's event. The drop
        // counter is cumulative and ends at 3.
        auto batch = channel.取出批次();
        EXPECT_EQ(batch.has_value(), c.passes);
        if (!c.passes) ++dropped;
        EXPECT_EQ(diag->会话快照().合并丢弃数, dropped);
    }
    // Events other than frames carry no identity and always pass.
    channel.提交(跟踪事件::进度(进度(1)));
    channel.提交(跟踪事件::状态(状态::已完成));
    auto batch = channel.取出批次();
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->最新进度);
    EXPECT_EQ(batch->控制事件.size(), 1u);
}

TEST(跟踪预览会话通道, ClosingRefusesEverythingAfterAndDropsWhatWasPending) {
    auto diag = std::make_shared<跟踪预览链路诊断>();
    跟踪预览会话通道 channel(身份(), diag);
    // This frame is left in the channel on purpose, so that closing has something to drop.
    EXPECT_TRUE(channel.提交(跟踪事件::帧结果(帧事件(1, {}, {}, {}, true, 1))));
    EXPECT_EQ(diag->会话快照().入队数, 1);
    channel.关闭();
    channel.关闭();
    EXPECT_FALSE(channel.是否活跃());
    EXPECT_FALSE(channel.取出批次());
    EXPECT_FALSE(channel.提交(跟踪事件::状态(状态::失败)));
    EXPECT_FALSE(channel.提交(跟踪事件::帧结果(帧事件(2, {}, {}, {}, true, 2))));
    // Submissions refused after closing are not counted as enqueued, so that count stays at the
    // one accepted before.
    const auto s = diag->会话快照();
    EXPECT_EQ(s.通道终止数, 2);
    EXPECT_EQ(s.入队数, 1);
}

TEST(跟踪预览会话通道, TheFirstConsumerEndWins) {
    auto diag = std::make_shared<跟踪预览链路诊断>();
    跟踪预览会话通道 channel(身份(), diag);
    channel.标记消费者启动();
    // The cancellation comes first, so the completion marked after it must leave no trace.
    channel.标记消费者取消();
    channel.标记消费者完成();
    const auto s = diag->会话快照();
    EXPECT_TRUE(s.消费者已启动);
    EXPECT_TRUE(s.消费者已取消);
    EXPECT_FALSE(s.消费者已完成);
}

}  // namespace
}  // namespace velmora
