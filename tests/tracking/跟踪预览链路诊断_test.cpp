// The preview-path counters per direction and the session snapshot.

#include <gtest/gtest.h>

#include "tracking/core/跟踪预览链路诊断.h"
#include "tracking/跟踪测试事件.h"

namespace velmora {
namespace {

using 阶段 = 跟踪预览链路诊断::阶段;

// The sequence is handed to the picture alone, not to the event itself. An event built without a
// picture therefore carries no sequence at all.
跟踪帧事件 事件(int64_t 帧, std::optional<int64_t> 序列, 跟踪预览来源 来源, bool 有预览 = true) {
    return 跟踪帧事件(test::帧结果(帧), 有预览 ? test::预览(帧, 序列, 来源) : nullptr);
}

TEST(跟踪预览链路诊断, CountsEachStageByPreviewSource) {
    跟踪预览链路诊断 d;
    // sourceFull and reusedSource both count as full source previews, which gives the 2 expected
    // below. Of the five results, three have a usable picture and two do not.
    d.记录阶段(事件(0, 1, 跟踪预览来源::sourceFull), 阶段::结果产生);
    d.记录阶段(事件(1, 2, 跟踪预览来源::reusedSource), 阶段::结果产生);
    d.记录阶段(事件(2, 3, 跟踪预览来源::workingROI), 阶段::结果产生);
    d.记录阶段(事件(3, 4, 跟踪预览来源::none), 阶段::结果产生);  // a picture that is "none" counts as none
    d.记录阶段(事件(4, {}, 跟踪预览来源::none, false), 阶段::结果产生);
    for (auto s : {阶段::产生, 阶段::接收, 阶段::状态更新, 阶段::UI显示}) {
        d.记录阶段(事件(5, 3, 跟踪预览来源::workingROI), s);
        d.记录阶段(事件(6, {}, 跟踪预览来源::none, false), s);  // no picture: only 产生 counts it
    }
    d.记录解码帧(跟踪方向来源::forward);
    const auto f = d.方向快照().方向[0];
    EXPECT_EQ(f.方向, 跟踪方向来源::forward);
    EXPECT_EQ(f.解码帧数, 1);
    EXPECT_EQ(f.跟踪结果产生数, 5);
    EXPECT_EQ(f.有预览结果产生数, 3);
    EXPECT_EQ(f.Source完整预览数, 2);
    EXPECT_EQ(f.Working预览数, 1);
    EXPECT_EQ(f.无预览结果数, 2);
    EXPECT_EQ(f.预览事件产生数, 2);
    EXPECT_EQ(f.事件接收数, 1);
    EXPECT_EQ(f.状态更新数, 1);
    EXPECT_EQ(f.UI显示数, 1);
    EXPECT_EQ(f.首个序列, 1);
    EXPECT_EQ(f.最后序列, 3);
    EXPECT_DOUBLE_EQ(*f.首个视频时间, 0.0);
    // The last event recorded is frame 6 without a picture, and it leaves the time at frame 5,
    // that is 5 / 30 s.
    EXPECT_DOUBLE_EQ(*f.最后视频时间, 5 / 30.0);
    // The channel's counters change only through their own operations.
    EXPECT_EQ(d.会话快照(), 跟踪预览会话快照{});
}

TEST(跟踪预览链路诊断, AnAbsentSequenceBecomesTheLastMarker) {
    跟踪预览链路诊断 d;
    d.记录接收(事件(0, 3, 跟踪预览来源::workingROI));
    // The missing sequence overwrites the last marker but leaves the first one at 3.
    d.记录接收(事件(1, {}, 跟踪预览来源::workingROI));
    const auto f = d.方向快照().方向[0];
    EXPECT_EQ(f.首个序列, 3);
    EXPECT_EQ(f.最后序列, std::nullopt);
}

TEST(跟踪预览链路诊断, ANewSessionForgetsTheOldOne) {
    跟踪预览链路诊断 d;
    const auto fresh = d.方向快照();
    EXPECT_FALSE(fresh.会话ID);
    for (size_t i = 0; i < 3; ++i) {
        // The cast cuts the snapshot down to its counters, so that the direction, which differs
        // between the three entries, stays out of the comparison.
        EXPECT_EQ(static_cast<跟踪预览链路累计>(fresh.方向[i]), 跟踪预览链路累计{});
    }
    EXPECT_EQ(fresh.方向[1].方向, 跟踪方向来源::backward);
    EXPECT_EQ(fresh.方向[2].方向, 跟踪方向来源::initialization);

    // Session counters, consumer marks and direction counters are all made non-zero first, so that
    // anything surviving the new identity shows up.
    d.记录入队();
    d.记录合并丢弃();
    d.记录通道终止();
    d.标记消费者已启动();
    d.标记消费者已完成();
    d.记录结果产生(事件(0, 1, 跟踪预览来源::workingROI));
    const 跟踪预览会话身份 id{Uuid::generate(), Uuid::generate(), 4, 9, Uuid::generate(), Uuid::generate()};
    d.设置会话身份(id);
    // Only the identity is filled in. The remaining fields keep their defaults, so the comparison
    // fails if any old counter or mark is left.
    跟踪预览会话快照 expected;
    expected.媒体ID = id.媒体ID;
    expected.会话ID = id.会话ID;
    expected.媒体代 = 4;
    expected.预览代 = 9;
    expected.预览流ID = id.预览流ID;
    expected.消费者ID = id.消费者ID;
    EXPECT_EQ(d.会话快照(), expected);
    EXPECT_EQ(d.方向快照().方向[0].跟踪结果产生数, 0);
    EXPECT_EQ(d.方向快照().会话ID, id.会话ID);
}

}  // namespace
}  // namespace velmora
