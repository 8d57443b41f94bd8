// The session made without an engine runs the high-precision engine: a run
// on a generated clip ends completed, with that engine's result, and the
// previews reach the session in order.

#include <gtest/gtest.h>

#include "tracking/highprecision/engine/高精度跟踪器.h"
#include "tracking/session/跟踪会话.h"
#include "tests/support/common/test_support.h"
#include "会话测试工具.h"
#include "生成片段.h"

namespace velmora {
namespace {

TEST(跟踪会话默认引擎, RunsTheHighPrecisionEngine) {
    test::ScratchDir dir;
    test::片段参数 p;
    p.路径.宽 = 640;
    p.路径.高 = 360;
    p.路径.边 = 90;
    p.帧数 = 45;
    const auto file = test::写入片段(dir / "clip.mp4", p);

    跟踪会话 session;
    ASSERT_NE(dynamic_cast<高精度跟踪器*>(&session.引擎()), nullptr);
    素材模型 m(file);
    m.帧率 = 30.0;
    const 跟踪请求 q{Uuid::generate(), m, 视频时间范围(0, 1.4), 0.7, p.路径.归一化外框(0.7), Uuid::generate(), 1,
                     session.重置预览链路诊断()};
    int64_t lastSequence = 0;
    bool ordered = true;
    session.开始跟踪(q, true, [&](const 跟踪事件& e) {
        if (const auto* f = e.帧事件(); f && f->预览序列) {
            ordered = ordered && *f->预览序列 > lastSequence;
            lastSequence = *f->预览序列;
        }
    });
    ASSERT_TRUE(test::处理事件直到([&] { return !是否进行中(session.状态()); }, std::chrono::seconds(120)));
    EXPECT_EQ(session.状态(), 跟踪运行状态::已完成);
    ASSERT_TRUE(session.当前结果());
    EXPECT_EQ(session.当前结果()->引擎标识(), std::string(高精度跟踪器::引擎标识));
    EXPECT_EQ(session.当前结果()->帧结果数组().size(), 43u);  // 0 ... 1.4 s
    EXPECT_TRUE(session.已显示跟踪预览() || session.当前预览帧());
    EXPECT_TRUE(ordered);
}

}  // namespace
}  // namespace velmora
