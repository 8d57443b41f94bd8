/*
 * Pins the text, failure stage and equality of the tracking errors, and the success test of a
 * start result. Texts are compared literally, so any change of wording has to be made here as
 * well. Equality goes by the case and what it carries, not by the message shown.
 */
#include "model/跟踪引擎错误.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(跟踪引擎错误消息, EveryCaseShowsItsFixedTextAndStage) {
    using S = 跟踪失败阶段;
    struct Case {
        跟踪引擎错误 error;
        const char* message;
        S stage;
    };
    // A reason is joined to the fixed text with a full-width colon, and an empty reason leaves the
    // colon out: "超时" gives "目标跟踪处理失败：超时", "" gives "目标跟踪处理失败". 未知 has no fixed text and shows its
    // reason alone, even when that is empty.
    const Case cases[] = {
        {跟踪引擎错误::Vision处理失败(""), "目标跟踪处理失败", S::invalidResult},
        {跟踪引擎错误::Vision处理失败("超时"), "目标跟踪处理失败：超时", S::invalidResult},
        {跟踪引擎错误::管线失败(S::backwardPassFailed, ""), "前半段跟踪失败", S::backwardPassFailed},
        {跟踪引擎错误::管线失败(S::outOfMemory, "96 MiB"), "跟踪缓存超过内存上限：96 MiB", S::outOfMemory},
        {跟踪引擎错误::管线失败(S::frameReadFailed, ""), "视频读取失败", S::frameReadFailed},
        {跟踪引擎错误::管线失败(S::trackerInitializationFailed, ""), "跟踪初始化失败", S::trackerInitializationFailed},
        {跟踪引擎错误::管线失败(S::forwardPassFailed, ""), "后半段跟踪失败", S::forwardPassFailed},
        {跟踪引擎错误::管线失败(S::mergeFailed, ""), "跟踪结果合并失败", S::mergeFailed},
        {跟踪引擎错误::管线失败(S::invalidResult, ""), "跟踪结果无效", S::invalidResult},
        {跟踪引擎错误::未知(""), "", S::invalidResult},
        {跟踪引擎错误::未知("已有跟踪任务正在运行"), "已有跟踪任务正在运行", S::invalidResult},
        {跟踪引擎错误::文件不可读取(), "视频文件无法读取", S::frameReadFailed},
        {跟踪引擎错误::不支持的视频轨道(), "视频没有可用的视频轨道", S::frameReadFailed},
        {跟踪引擎错误::初始化帧读取失败(), "无法读取初始化帧", S::frameReadFailed},
        {跟踪引擎错误::Vision初始化失败(), "目标跟踪初始化失败", S::trackerInitializationFailed},
        {跟踪引擎错误::没有目标初始化(), "请先在视频画面中框选需要跟踪的目标", S::trackerInitializationFailed},
        {跟踪引擎错误::初始化位置不在跟踪范围(), "目标初始化位置不在当前跟踪范围内", S::trackerInitializationFailed},
        {跟踪引擎错误::目标框无效(), "初始目标框无效", S::trackerInitializationFailed},
        {跟踪引擎错误::时间范围无效(), "跟踪时间范围无效", S::trackerInitializationFailed},
        {跟踪引擎错误::用户取消(), "跟踪已取消", S::cancelled},
        {跟踪引擎错误::素材文件不存在(), "素材文件不存在", S::frameReadFailed},
        {跟踪引擎错误::帧缓存超限(), "当前跟踪片段过长，工作缓存超过限制", S::outOfMemory},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.显示消息(), c.message) << c.message;
        EXPECT_EQ(c.error.失败阶段(), c.stage) << c.message;
    }
}

// Code that wants to know whether a run was cancelled should compare the stage, since two errors
// with the same text and stage can still be unequal. For pipeline failures both the stage and the
// reason take part in the comparison.
TEST(跟踪引擎错误消息, CancellationsShareTextButAreNotEqual) {
    const auto user = 跟踪引擎错误::用户取消();
    const auto pipeline = 跟踪引擎错误::管线失败(跟踪失败阶段::cancelled, "");
    EXPECT_EQ(user.显示消息(), pipeline.显示消息());
    EXPECT_EQ(user.失败阶段(), pipeline.失败阶段());
    EXPECT_NE(user, pipeline);
    EXPECT_EQ(跟踪引擎错误::管线失败(跟踪失败阶段::mergeFailed, "a"), 跟踪引擎错误::管线失败(跟踪失败阶段::mergeFailed, "a"));
    EXPECT_NE(跟踪引擎错误::管线失败(跟踪失败阶段::mergeFailed, "a"), 跟踪引擎错误::管线失败(跟踪失败阶段::mergeFailed, "b"));
    EXPECT_NE(跟踪引擎错误::管线失败(跟踪失败阶段::mergeFailed, "a"), 跟踪引擎错误::管线失败(跟踪失败阶段::outOfMemory, "a"));
}

// The pipeline reason comes back bare, "x" without the "跟踪缓存超过内存上限：" that the shown message puts
// before it, and an empty one stays empty. An error without a pipeline reason gives its shown
// message instead.
TEST(跟踪引擎错误消息, DiagnosticReasonIsThePipelineReasonAsCarried) {
    EXPECT_EQ(跟踪引擎错误::管线失败(跟踪失败阶段::outOfMemory, "").诊断原因(), "");
    EXPECT_EQ(跟踪引擎错误::管线失败(跟踪失败阶段::outOfMemory, "x").诊断原因(), "x");
    EXPECT_EQ(跟踪引擎错误::文件不可读取().诊断原因(), "视频文件无法读取");
}

TEST(跟踪启动结果, OnlySuccessIsASuccess) {
    EXPECT_TRUE(跟踪启动结果::成功().是否成功());
    EXPECT_FALSE(跟踪启动结果::已在跟踪().是否成功());
    EXPECT_FALSE(跟踪启动结果::需要确认整段().是否成功());
    EXPECT_FALSE(跟踪启动结果::失败(跟踪引擎错误::用户取消()).是否成功());
    EXPECT_EQ(跟踪启动结果::失败(跟踪引擎错误::用户取消()), 跟踪启动结果::失败(跟踪引擎错误::用户取消()));
    // Two failed starts are equal only if their errors are.
    EXPECT_NE(跟踪启动结果::失败(跟踪引擎错误::用户取消()), 跟踪启动结果::失败(跟踪引擎错误::目标框无效()));
}
