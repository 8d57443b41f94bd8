// The high-precision engine's runs, events and errors: the order of its
// events, progress bands and preview numbers, the handover to the basic
// engine, a lost target, frames the reader skipped, boxes and pictures too
// small to follow, a 120 fps clip, a gap in the timestamps, and the engine
// contract alone and after a handover.

#include "tracking/highprecision/engine/高精度跟踪器.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "model/engine_conformance.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/support/common/test_support.h"
#include "tracking/basic/Vision基础跟踪器.h"
#include "高精度跟踪器测试支持.h"

namespace velmora {
namespace {

using 高精度测试::状态;
using 高精度测试::情形;
using 高精度测试::临时目录;
using 高精度测试::片段;
using 高精度测试::短片段;
using 高精度测试::请求;
using 高精度测试::运行;

TEST(高精度跟踪器Test, EventOrderProgressBandsAndPreviewNumbers) {
    const auto p = 短片段();
    const auto& file = 片段("short", p);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto q = 请求(file, p, 0, 2.4, 1.2);
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果);
    const auto& es = run.事件;
    ASSERT_GE(es.size(), 6u);
    // 运行中, 进度(preparing), 进度(initializing)..., frames..., 进度(merging), 完成, 已完成.
    EXPECT_EQ(es.front().运行状态() ? *es.front().运行状态() : 状态::空闲, 状态::运行中);
    ASSERT_TRUE(es[1].进度值());
    EXPECT_EQ(es[1].进度值()->跟踪阶段, 跟踪处理阶段::preparing);
    ASSERT_EQ(es[es.size() - 2].种类(), 情形::完成);
    EXPECT_EQ(*es.back().运行状态(), 状态::已完成);
    ASSERT_TRUE(es[es.size() - 3].进度值());
    EXPECT_EQ(es[es.size() - 3].进度值()->跟踪阶段, 跟踪处理阶段::merging);
    EXPECT_DOUBLE_EQ(es[es.size() - 3].进度值()->百分比, 0.99);

    // Frames: the initialization frame, then forward in time, then backward.
    ASSERT_FALSE(run.帧.empty());
    EXPECT_EQ(run.帧.front().结果.方向来源, 跟踪方向来源::initialization);
    double lastForward = run.帧.front().结果.当前时间, lastBackward = lastForward;
    跟踪方向来源 phase = 跟踪方向来源::forward;
    int64_t expectedSequence = 1;
    for (size_t i = 1; i < run.帧.size(); ++i) {
        const auto& f = run.帧[i].结果;
        if (f.方向来源 == 跟踪方向来源::backward) phase = 跟踪方向来源::backward;
        EXPECT_EQ(f.方向来源, phase) << i;  // no forward frame after the backward pass began
        const double fraction = f.处理进度.百分比;
        if (f.方向来源 == 跟踪方向来源::forward) {
            EXPECT_GT(f.当前时间, lastForward);
            lastForward = f.当前时间;
            EXPECT_GE(fraction, 0.02);
            EXPECT_LE(fraction, 0.50);
            EXPECT_EQ(f.处理进度.跟踪阶段, 跟踪处理阶段::forward);
        } else {
            EXPECT_LT(f.当前时间, lastBackward);
            lastBackward = f.当前时间;
            EXPECT_GE(fraction, 0.50);
            EXPECT_LE(fraction, 0.98);
        }
    }
    // Previews are numbered 1, 2, 3, ... with no gap; forward ones at most 30
    // a second of the engine's own clock (give or take the frame in flight).
    std::vector<double> forwardPreviews;
    for (const auto& fe : run.帧) {
        if (!fe.预览帧) {
            EXPECT_FALSE(fe.预览序列);
            continue;
        }
        EXPECT_EQ(fe.预览序列, expectedSequence++);
        EXPECT_EQ(fe.会话ID, q.会话ID);
        EXPECT_EQ(fe.媒体代, q.媒体代);
        if (fe.结果.方向来源 == 跟踪方向来源::forward && fe.预览帧->跟踪完成时间)
            forwardPreviews.push_back(*fe.预览帧->跟踪完成时间);
    }
    ASSERT_GE(forwardPreviews.size(), 2u);
    EXPECT_LE(double(forwardPreviews.size() - 1), 30 * (forwardPreviews.back() - forwardPreviews.front()) + 2);
    EXPECT_GT(expectedSequence, 3);
}

TEST(高精度跟踪器Test, AFlatBoxHandsOverToTheBasicEngine) {
    const auto p = 短片段();
    const auto& file = 片段("short", p);
    高精度跟踪器 engine;
    // A box on the plain border of the noise: no corner to follow.
    const auto q = 请求(file, p, 0, 1.0, 0, 归一化跟踪框(0.0, 0.0, 0.0, 0.0));
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果 || run.错误);
    // The zero box is refused by this engine and the basic engine alike, as a box that is no box.
    ASSERT_TRUE(run.错误);
    EXPECT_EQ(run.错误->显示消息(), "初始目标框无效");

    test::片段参数 flatClip = p;
    flatClip.消失起点 = 0;  // nothing but background: no corner with the default quality
    const auto& flat = 片段("flat", flatClip);
    高精度跟踪器 second;
    const auto handed = 运行(second, 请求(flat, flatClip, 0, 1.0, 0.5, 归一化跟踪框(0.4, 0.4, 0.1, 0.1)));
    ASSERT_TRUE(handed.结果) << (handed.错误 ? handed.错误->显示消息() : "");
    EXPECT_EQ(handed.结果->引擎标识(), std::string(Vision基础跟踪器::引擎标识));
    int running = 0;
    for (const auto& e : handed.事件)
        if (e.运行状态() && *e.运行状态() == 状态::运行中) ++running;
    EXPECT_EQ(running, 2);  // this engine's start, then the basic engine's
}

TEST(高精度跟踪器Test, ALostTargetDeliversItsFramesThenOneFailureNamingTheTime) {
    // A run that lost its target used to send the failure alone, and the
    // caller lost every frame it had tracked.
    auto p = 短片段();
    p.消失起点 = 45;  // from 1.5 s on
    const auto& file = 片段("vanish", p);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto run = 运行(engine, 请求(file, p, 0, 2.4, 0.6));
    ASSERT_TRUE(run.错误);
    EXPECT_EQ(run.错误->失败阶段(), 跟踪失败阶段::forwardPassFailed);
    EXPECT_NE(run.错误->显示消息().find("秒处失去目标"), std::string::npos) << run.错误->显示消息();
    // ..., 进度(merging), 完成 (incomplete), 失败, 状态(失败).
    ASSERT_GE(run.事件.size(), 4u);
    EXPECT_EQ(*run.事件.back().运行状态(), 状态::失败);
    EXPECT_EQ(run.事件[run.事件.size() - 2].种类(), 情形::失败);
    EXPECT_EQ(run.事件[run.事件.size() - 3].种类(), 情形::完成);
    ASSERT_TRUE(run.结果);
    EXPECT_FALSE(run.结果->是否完整());
    EXPECT_EQ(run.结果->帧结果数组().size(), run.帧.size());
    // It holds the frames before the loss, and the backward half still ran.
    const auto& frames = run.结果->帧结果数组();
    EXPECT_NEAR(frames.front().当前时间, 0.0, 1e-6);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const auto& f) { return f.方向来源 == 跟踪方向来源::backward; }));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const auto& f) { return f.质量状态 == 跟踪质量状态::confirmedLost; }));
}

// Frames 20 and 40 of a still picture repeat the time before them: the
// reader skips them, and the run never saw them. The result says it is not
// complete, and the run says why after delivering what it tracked.
TEST(高精度跟踪器Test, FramesTheReaderSkippedLeaveTheResultIncomplete) {
    test::ScratchDir dir;
    const auto clip = test::writeStillClipWithTimes(dir, test::dataFile("box.mp4"), 5.0, 60, "N-gte(N,20)-gte(N,40)");
    ASSERT_FALSE(clip.empty());
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    素材模型 m(clip);
    const 跟踪请求 q{Uuid::generate(), m, 视频时间范围(0, 1.9), 1.0, 归一化跟踪框(0.328, 0.1875, 0.3125, 0.146),
                     Uuid::generate(), 5, nullptr};
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果) << (run.错误 ? run.错误->显示消息() : "no result");
    EXPECT_EQ(run.结果->引擎标识(), "appleHighPrecisionV1");
    EXPECT_FALSE(run.结果->是否完整());
    ASSERT_TRUE(run.错误);
    EXPECT_NE(run.错误->显示消息().find("帧没有可用的时间"), std::string::npos) << run.错误->显示消息();
    EXPECT_EQ(*run.事件.back().运行状态(), 状态::失败);
}

// A clip of a few pixels, written by the encoder's own tool (the writer of
// these tests takes even sizes of some pixels only).
std::filesystem::path 微小片段(int side) {
    const auto file = 临时目录() / ("tiny" + std::to_string(side) + ".mp4");
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                                ":rate=30 -t 1 -c:v libx264 -pix_fmt yuv444p '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

TEST(高精度跟踪器Test, BoxesAndPicturesTooSmallAreRefusedInTheSystemsOwnWords) {
    // These used to end with OpenCV's assertion texts ("...resize.cpp:4052
    // ... !ssize.empty()", "...trackerCSRTUtils.cpp:272 imageM.channels()
    // == 3") from the basic engine the run was handed over to.
    const auto p = 短片段();
    struct Case {
        const char* what;
        std::filesystem::path file;
        归一化跟踪框 box;
        bool basicAlone;
        const char* message;
    };
    const 归一化跟踪框 whole(0, 0, 1, 1), pixel(0.5, 0.5, 1.0 / 640, 1.0 / 360);
    const auto one = 微小片段(1), two = 微小片段(2);
    const Case cases[] = {
        {"a 1 px box", 片段("short", p), pixel, false, "初始目标框无效"},
        {"a 1 x 1 clip", one, whole, false, "初始目标框无效"},
        {"a 2 x 2 clip", two, whole, false, "初始目标框无效"},
        // The basic engine alone refuses them alike.
        {"a 1 px box, basic engine", 片段("short", p), pixel, true, "初始目标框无效"},
        {"a 1 x 1 clip, basic engine", one, whole, true, "初始目标框无效"},
        {"a 2 x 2 clip, basic engine", two, whole, true, "初始目标框无效"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<跟踪引擎> engine;
        if (c.basicAlone)
            engine = std::make_unique<Vision基础跟踪器>();
        else
            engine = std::make_unique<高精度跟踪器>();
        const auto run = 运行(*engine, 请求(c.file, p, 0, 0.9, 0.3, c.box));
        ASSERT_TRUE(run.错误) << c.what;
        EXPECT_FALSE(run.结果) << c.what;
        EXPECT_EQ(run.错误->显示消息(), c.message) << c.what;
        EXPECT_EQ(run.错误->显示消息().find("OpenCV"), std::string::npos) << c.what;
        EXPECT_EQ(*run.事件.back().运行状态(), 状态::失败) << c.what;
    }
}

TEST(高精度跟踪器Test, HighFrameRatesAndTimestampGapsAreTrackedWhole) {
    // At 120 fps the initialization window holds 43 frames, more than the 36
    // the read may hold: the nearest are kept and the run is this engine's.
    auto fast = 短片段();
    fast.帧率 = 120;
    fast.帧数 = 120;
    fast.路径.变换 = false;
    const auto& fastFile = 片段("fast", fast);
    高精度跟踪器 engine;
    const auto run = 运行(engine, 请求(fastFile, fast, 0, 0.99, 0.5));
    ASSERT_TRUE(run.结果) << (run.错误 ? run.错误->显示消息() : "");
    EXPECT_EQ(run.结果->引擎标识(), "appleHighPrecisionV1");
    EXPECT_TRUE(run.结果->是否完整());
    EXPECT_EQ(run.结果->帧结果数组().size(), 119u);

    // A 1 s hole in the timestamps: the backward pass walks on past it.
    auto gap = 短片段();
    gap.帧数 = 60;
    gap.间隔起点 = 30;
    gap.间隔秒 = 1.0;
    gap.路径.变换 = false;
    const auto& gapFile = 片段("gap", gap);
    高精度跟踪器 second(高精度跟踪配置::默认(), nullptr);
    const double init = test::帧时间(gap, 50);
    const auto gapped = 运行(second, 请求(gapFile, gap, 0, test::帧时间(gap, 59), init));
    ASSERT_TRUE(gapped.结果) << (gapped.错误 ? gapped.错误->显示消息() : "");
    EXPECT_TRUE(gapped.结果->是否完整());
    EXPECT_EQ(gapped.结果->帧结果数组().size(), 60u);
    EXPECT_NEAR(gapped.结果->帧结果数组().front().当前时间, 0.0, 1e-6);
}

engine_conformance::Setup 一致性(bool handover) {
    engine_conformance::Setup s;
    if (handover) {
        s.makeEngine = [] { return std::make_unique<高精度跟踪器>(); };
        s.completingRequest = [] {
            auto p = 短片段();
            p.消失起点 = 0;
            return 请求(片段("flat", p), p, 0, 2.4, 0, 归一化跟踪框(0.4, 0.4, 0.1, 0.1));
        };
        s.startStateEvents = 2;
        s.stateEventsPerCall = 2;
    } else {
        s.makeEngine = [] { return std::make_unique<高精度跟踪器>(高精度跟踪配置::默认(), nullptr); };
        s.completingRequest = [] {
            const auto p = 短片段();
            return 请求(片段("short", p), p, 0, 2.4, 1.2);
        };
    }
    s.failingRequest = [] {
        const auto p = 短片段();
        return 请求("/nowhere/missing.mp4", p, 0, 2, 0);
    };
    s.endingTimeout = std::chrono::seconds(180);
    return s;
}

VELMORA_ENGINE_CONFORMANCE_TESTS(高精度跟踪器一致性, [] { return 一致性(false); });
VELMORA_ENGINE_CONFORMANCE_TESTS(高精度跟踪器转交后一致性, [] { return 一致性(true); });

}  // namespace
}  // namespace velmora
