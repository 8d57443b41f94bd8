// The start-up log's composite texts, sampling and a few whole lines.

#include <cmath>

#include <gtest/gtest.h>

#include "media/log_capture.h"
#include "tracking/log/跟踪启动诊断日志.h"

namespace velmora {
namespace {

namespace 日志 = 跟踪启动诊断日志;

// The text after the second space of each line is kept, so the expectations below do not depend on
// level or category. A line with fewer than two spaces comes through whole, because npos + 1 wraps
// to 0.
std::vector<std::string> 消息(const std::vector<std::string>& lines) {
    // Each captured line reads "<level> <category> <message>".
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(l.find(' ', l.find(' ') + 1) + 1));
    return out;
}

TEST(跟踪启动诊断日志, SessionSnapshotText) {
    // With no snapshot at all, the identity fields read 未知, while the marks read false and the
    // counters 0.
    EXPECT_EQ(日志::会话快照文本(std::nullopt),
              "mediaID=未知 mediaGeneration=未知 previewGeneration=未知 previewStreamID=未知 previewConsumerID=未知 "
              "consumerStarted=false consumerCancelled=false consumerFinished=false yieldEnqueued=0 yieldDropped=0 "
              "yieldTerminated=0");
    跟踪预览会话快照 s;
    s.媒体ID = *Uuid::parse("00000000-0000-0000-0000-0000000000AB");
    s.预览代 = 4;
    s.消费者已启动 = true;
    s.入队数 = 12;
    s.合并丢弃数 = 1;
    // The snapshot exists here, so the unset media generation prints its default 0 instead of 未知.
    // The stream and consumer IDs are still absent and keep 未知.
    EXPECT_EQ(日志::会话快照文本(s),
              "mediaID=00000000-0000-0000-0000-0000000000AB mediaGeneration=0 previewGeneration=4 previewStreamID=未知 "
              "previewConsumerID=未知 consumerStarted=true consumerCancelled=false consumerFinished=false "
              "yieldEnqueued=12 yieldDropped=1 yieldTerminated=0");
}

TEST(跟踪启动诊断日志, DirectionAndStageTexts) {
    跟踪预览链路方向快照 f;
    f.解码帧数 = 10;
    f.跟踪结果产生数 = 9;
    f.有预览结果产生数 = 3;
    f.预览事件产生数 = 9;
    f.事件接收数 = 2;
    f.状态更新数 = 2;
    f.UI显示数 = 2;
    f.首个序列 = 1;
    f.最后序列 = 9;
    f.首个视频时间 = 0.5;
    f.最后视频时间 = 2.0;
    跟踪预览链路方向快照 b;
    b.方向 = 跟踪方向来源::backward;
    // Directions are joined with " | " in the order given. The second one has neither sequences
    // nor video times, and these print as 0-0 and 0.0-0.0.
    EXPECT_EQ(日志::方向快照文本({f, b}),
              "forward:decoded=10,result=9,resultWithFrame=3,eventCreated=9,accepted=2,state=2,ui=2,seq=1-9,"
              "video=0.5-2.0 | backward:decoded=0,result=0,resultWithFrame=0,eventCreated=0,accepted=0,state=0,"
              "ui=0,seq=0-0,video=0.0-0.0");
    EXPECT_EQ(日志::方向快照文本({}), "");

    跟踪性能聚合快照 p;
    // Averages are held in seconds and printed in milliseconds with two decimals, so 0.0123
    // becomes 12.30ms. 解码 is filled in first but printed second, so the text does not follow the
    // order of insertion.
    p.阶段[跟踪性能阶段::解码].平均耗时 = 0.0123;
    p.阶段[跟踪性能阶段::RANSAC].平均耗时 = 0.002;
    EXPECT_EQ(日志::阶段文本(p), "RANSAC=2.00ms,解码=12.30ms");
}

TEST(跟踪启动诊断日志, PerFrameMessagesAreSampled) {
    struct Case {
        int64_t frame;
        double total;
        bool written;
    };
    // Frames 0, 15 and 30 are written whatever their total. Frame 7 is written at a total of 0.3
    // but not at exactly 0.2, and a NaN total does not count as slow.
    for (const auto& c : std::vector<Case>{{0, 0, true}, {15, 0, true}, {30, 0.1, true}, {14, 0, false},
                                           {16, 0, false}, {7, 0.3, true}, {7, 0.2, false}, {7, std::nan(""), false}}) {
        EXPECT_EQ(日志::帧性能应记录(c.frame, c.total), c.written) << c.frame << " " << c.total;
    }
    LogCapture capture;
    // Of the five frames only 0, 15 and 30 leave a line, so lines[1] is frame 15. The absent
    // completion time is written as 0.000000 here, not as 未知.
    for (int64_t frame : {0, 14, 15, 16, 30}) 日志::主线程显示时序(跟踪方向来源::forward, frame, 1.0, std::nullopt, 2.0, 3.0);
    const auto lines = 消息(capture.take());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "跟踪预览时序：主线程显示 方向=forward 帧=15 decodeTimestamp=1.000000 trackingCompletedTimestamp=0.000000 "
              "resultPublishedTimestamp=2.000000 uiDisplayedTimestamp=3.000000");
}

TEST(跟踪启动诊断日志, WholeLinesHashPathsAndWriteAbsentValues) {
    LogCapture capture;
    const Uuid segment = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    日志::跟踪请求("box", segment, 0, 2, 0.5, 归一化跟踪框(0.25, 0.25, 0.5, 0.5), std::nullopt, "/home/user/secret/box.mp4");
    日志::视频轨道(true, std::make_pair(640.0, 480.0), 视频方向::九十度, std::nullopt);
    // An elapsed time of zero must give an average FPS of 0 rather than a division by zero.
    日志::方向完成(跟踪方向来源::backward, 120, 0, true);
    OpenCV方向真实性快照 initialization;
    initialization.方向 = 跟踪方向来源::initialization;
    initialization.OpenCV处理帧数 = 3;
    initialization.回退原因 = {"初始化"};
    // The snapshot of the initialization direction has 3 processed frames and a reason, yet the
    // totals stay 0 and the reason reads 无. Only the first argument reaches totalTrackedFrames.
    日志::OpenCV真实性总计(5, {initialization});
    日志::OpenCV回退(std::nullopt, 跟踪方向来源::forward, std::nullopt, "原因");
    日志::预览链路总结(std::nullopt, std::nullopt, {});
    const auto lines = 消息(capture.take());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].find("/home/user"), std::string::npos);
    // Comparing rfind with start 0 to 0 is a prefix test. The line is fixed only up to
    // "<private:", since what follows stands in for the path.
    EXPECT_EQ(lines[0].rfind("跟踪请求：素材=box 片段=11111111-2222-3333-4444-555555555555 范围=0.000000-2.000000 "
                             "初始化=0.500000 目标框=(0.250000,0.250000,0.500000,0.500000) FPS=未知 文件=<private:",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "视频轨道：已找到 编码尺寸=640.0x480.0 方向=九十度 源FPS=未知");
    EXPECT_EQ(lines[2], "跟踪方向完成：方向=backward 帧数=120 耗时=0.000000s 平均FPS=0.000000 到达边界=true");
    EXPECT_EQ(lines[3],
              "OpenCV真实性总计：totalTrackedFrames=5 opencvProcessFrameCount=0 cppProcessFrameCount=0 "
              "builtinFallbackFrameCount=0 fallbackReason=无");
    EXPECT_NE(lines[4].find("videoTimestamp=未知 direction=forward frame=未知 reason=原因"), std::string::npos);
    // An empty direction list adds no text but leaves the separating space at the end of the line.
    EXPECT_EQ(lines[5], "跟踪预览链路总结：sessionID=未知 " + 日志::会话快照文本(std::nullopt) + " ");
}

}  // namespace
}  // namespace velmora
