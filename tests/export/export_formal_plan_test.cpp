// The formal export's plan on real clips, before anything is encoded: sizes,
// windows, output timing, audio and the refusals that depend on the source.

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "export/正式导出计划.h"
#include "export/导出错误.h"
#include "export_test_support.h"
#include "tests/support/common/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

导出任务参数 jobFor(const fs::path& source) {
    导出任务参数 p = test::targetJob(source, fs::path("/nonexistent/out.mp4"),
                                    {test::staticTracking({0, 1, 2}, Uuid::generate(), Uuid::generate())}, Uuid::generate());
    p.输出配置.分辨率 = 导出分辨率模式::原分辨率;
    return p;
}

// The plan of a job whose window (if any) is already known to be its binding's.
正式导出计划 planOf(const 导出任务参数& p, const std::optional<视频时间范围>& window = std::nullopt) {
    const 导出任务 job(p);
    导出视频帧读取器 reader(job.源URL(), window, job.全局导出Sample范围());
    return 规划正式导出(job, window, 正式导出源信息::读取(reader, job));
}

TEST(FormalExportPlan, SizesWindowsAndOutputTimingOfRealClips) {
    const struct {
        const char* clip;
        导出分辨率模式 resolution;
        std::optional<视频时间范围> window;
        std::optional<double> fixedRate;
        double renderW, renderH, outW, outH;
        double start, duration;   // seconds; a negative duration is the whole clip
        // The samples shown during the window (0 without one): cup.mp4 at 26.777 fps shows
        // samples 26 (0.971 s) to 80 in [1, 3); box.mp4 at 29.97 fps samples 59 (1.969 s) to 119
        // in [2, 4). A fixed rate fills the time from the first one's start to the last one's end.
        int samples, outputFrames;
    } cases[] = {
        {"box.mp4", 导出分辨率模式::原分辨率, std::nullopt, std::nullopt, 640, 480, 640, 480, 0, -1, 0, 0},
        {"box_rot90.mov", 导出分辨率模式::p1080, std::nullopt, std::nullopt, 480, 640, 1080, 1440, 0, -1, 0, 0},
        {"cup.mp4", 导出分辨率模式::原分辨率, 视频时间范围(1, 3), 30.0, 640, 480, 640, 480, 1, 2, 55, 62},
        {"box.mp4", 导出分辨率模式::p4K, 视频时间范围(2, 4), std::nullopt, 640, 480, 2880, 2160, 2, 2, 61, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        auto p = jobFor(test::dataFile(c.clip));
        p.输出配置.分辨率 = c.resolution;
        if (c.fixedRate) p.输出配置.帧率 = 导出帧率模式::固定(*c.fixedRate);
        const 正式导出计划 plan = planOf(p, c.window);

        EXPECT_EQ((导出尺寸{plan.渲染宽, plan.渲染高}), (导出尺寸{c.renderW, c.renderH}));
        EXPECT_EQ(plan.输出, (导出尺寸{c.outW, c.outH}));
        EXPECT_EQ(plan.需要缩放(), c.outW != c.renderW);
        EXPECT_DOUBLE_EQ(plan.时间框.起点秒, c.start);
        if (c.duration >= 0) {
            EXPECT_DOUBLE_EQ(plan.时间框.时长秒, c.duration);
        } else {
            EXPECT_GT(plan.时间框.时长秒, 8.0);
        }

        EXPECT_EQ(plan.总帧数, c.samples);
        if (c.window) {
            EXPECT_GE(plan.结束时间.seconds(), c.window->结束时间);
            EXPECT_LT(plan.结束时间.seconds(), c.window->结束时间 + 0.05);
        }
        if (c.fixedRate) {
            ASSERT_TRUE(plan.帧率计划);
            EXPECT_EQ(plan.帧率计划->size(), size_t(c.outputFrames));
            EXPECT_EQ(plan.时间原点, MediaTime::zero());
            ASSERT_TRUE(plan.末帧时长);
            EXPECT_NEAR(plan.末帧时长->seconds(), 1 / *c.fixedRate, 1e-9);
        } else {
            EXPECT_FALSE(plan.帧率计划);
            // Output times are the source's, shifted so that the first sample shown starts at zero.
            EXPECT_LE(plan.时间原点.seconds(), c.start);
            EXPECT_GT(plan.时间原点.seconds(), c.start - 0.05);
            EXPECT_EQ(plan.时间刻度, plan.时间原点.timescale());
            // The window's last sample keeps its own duration; without a window the writer decides.
            ASSERT_EQ(plan.末帧时长.has_value(), c.window.has_value());
            if (plan.末帧时长) {
                EXPECT_NEAR(plan.末帧时长->seconds(), 1001.0 / 30000, 2e-3);
            }
        }
    }
}

TEST(FormalExportPlan, AudioAndEncoderSettingsFollowTheOptionsAndTheSource) {
    const struct {
        const char* clip;
        导出音频策略 audio;
        const char* message;
        int sampleRate, channels;   // of the planned AAC track; 0 for none
    } cases[] = {
        {"box.mp4", 导出音频策略::保留, "导出完成（含音频）", 44100, 1},
        {"cup.mp4", 导出音频策略::保留, "导出完成（含音频）", 48000, 2},
        {"cup.mp4", 导出音频策略::无音频, "导出完成（无音频）", 0, 0},
        {"shaky_walkway.mp4", 导出音频策略::保留, "导出完成（源素材无音频）", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        auto p = jobFor(test::dataFile(c.clip));
        p.输出配置.音频 = c.audio;
        p.输出配置.编码 = 导出视频编码::HEVC;
        p.输出配置.码率 = 导出码率模式::自定义Mbps(12.5);
        const 正式导出计划 plan = planOf(p);
        EXPECT_EQ(plan.音频提示, c.message);
        ASSERT_EQ(plan.音频.has_value(), c.sampleRate != 0);
        if (plan.音频) {
            EXPECT_EQ(plan.音频->采样率, c.sampleRate);
            EXPECT_EQ(plan.音频->声道数, c.channels);
            EXPECT_EQ(plan.音频->视频源起点, plan.时间原点);
            EXPECT_EQ(plan.音频->视频源终点, plan.结束时间);
        }
        EXPECT_EQ(plan.编码, 导出视频编码::HEVC);
        EXPECT_EQ(plan.平均码率, 12500000);
    }
}

// A whole-frame plan over every sample of a clip, made on `size`.
std::shared_ptr<const WholeFrameRenderPlan> wholeClipPlan(const std::vector<MediaTime>& times, WholeFrameSize size) {
    auto plan = std::make_shared<WholeFrameRenderPlan>();
    plan->displaySize = size;
    for (size_t i = 0; i < times.size(); ++i) {
        WholeFrameCropFramePlan f;
        f.sourceSampleIndex = int64_t(i);
        f.pts = WholeFrameTime(times[i]);
        plan->frames.push_back(f);
    }
    return plan;
}

TEST(FormalExportPlan, RefusesWhatTheSourceContradicts) {
    const fs::path clip = test::dataFile("box_rot90.mov");
    const auto times = 导出视频帧读取器::读取SamplePTS(clip);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::optional<视频时间范围> window;
        std::function<void(导出任务参数&)> changeJob;
        std::function<void(正式导出源信息&)> changeSource;
        std::optional<导出错误> expected;
    } cases[] = {
        {"the whole clip", std::nullopt, {}, {}, std::nullopt},
        {"a window past the end", 视频时间范围(1, 15.3), {}, {}, 导出错误::范围无效},
        {"a picture too wide to encode", std::nullopt, {}, [](auto& s) { s.方向.physicalSize.宽 = 1 << 25; },
         导出错误::编码尺寸不支持},
        {"a picture of no size", std::nullopt, {}, [=](auto& s) { s.方向.physicalSize.高 = nan; },
         导出错误::编码尺寸不支持},
        {"a whole-frame plan of the displayed size", std::nullopt,
         [&](auto& p) { p.全局RenderPlan = wholeClipPlan(times, {480, 640}); }, {}, std::nullopt},
        {"a whole-frame plan of the stored size", std::nullopt,
         [&](auto& p) { p.全局RenderPlan = wholeClipPlan(times, {640, 480}); }, {}, 导出错误::身份不匹配},
        {"a whole-frame plan missing the last sample", std::nullopt,
         [&](auto& p) {
             p.全局RenderPlan = wholeClipPlan(std::vector<MediaTime>(times.begin(), times.end() - 1), {480, 640});
         },
         {}, 导出错误::身份不匹配},
    };
    for (const auto& c : cases) {
        auto p = jobFor(clip);
        if (c.changeJob) {
            p.跟踪结果数组.clear();
            c.changeJob(p);
        }
        const 导出任务 job(p);
        导出视频帧读取器 reader(clip, std::nullopt, std::nullopt);
        正式导出源信息 source = 正式导出源信息::读取(reader, job);
        if (c.changeSource) c.changeSource(source);
        EXPECT_EQ(test::exportErrorOf([&] { 规划正式导出(job, c.window, source); }), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace velmora
