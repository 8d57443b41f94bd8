// The production engine where a run meets the edges of its means: a region
// whose working image outgrows the chunk budget, long stretches of time
// without frames, times far past the clip, and frames the reader had to skip.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tests/platform_media/media_test_support.h"
#include "tracking/production/run/PellmarkParity运行流.h"
#include "tracking/reader/视频帧读取器.h"
#include "已知目标片段.h"
#include "跟踪测试工具.h"

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const 目标片段种类& 种类(const std::string& name) {
    for (const auto& k : 目标片段种类表())
        if (name == k.名称) return k;
    throw std::runtime_error("no clip kind " + name);
}

}  // namespace

// A 136 x 73 px target at 1280 x 720 that grows to 1.5x, tracked backward
// from the middle: once the target has grown, its region follows it onto
// the normal path, whose working image is the whole reduced frame, and the
// chunk read ahead for it no longer fitted its budget; the run failed with
// "Stage 4.4B 反向预取 Chunk 超过有界工作预算" and gave no result at all.
TEST(正式跟踪器边界, ASmallTargetThatGrowsIsTrackedBackwardToTheStartWithinTheBudget) {
    const test::ScratchDir dir;
    const auto& kind = 种类("smallgrow");
    const auto clip = 生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), dir.path());
    ASSERT_FALSE(clip.empty());
    const int middle = kind.帧数 / 2;
    const auto quad = 目标四边形(kind.姿态(middle, kind.帧数));
    const double x = quad[0].x, y = quad[0].y, w = quad[2].x - quad[0].x, h = quad[2].y - quad[0].y;
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(请求(clip, 0, middle / 目标片段帧率, middle / 目标片段帧率, x / 目标片段宽, y / 目标片段高,
                         w / 目标片段宽, h / 目标片段高),
                    c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    EXPECT_EQ(c.结果->帧结果数组().size(), static_cast<size_t>(middle + 1));
    EXPECT_LE(engine.最近峰值工作缓存字节数(), 96LL * 1024 * 1024);
}

// The generated clip scaled to 1440 x 1080, `dense` of its frames from
// frame `from` on played at 300 fps as a phone's slow-motion stretch is
// stored, the rest at 30 fps: the stream's average rate, which sizes a
// backward run's chunks, lies far below the frames of that stretch.
fs::path 慢动作片段(const test::ScratchDir& dir, int frames, int dense, int from = 0) {
    const auto clip = 生成运动目标片段(dir.path(), frames);
    if (clip.文件.empty()) return {};
    const fs::path out = dir.path() / "slowmotion.mp4";
    // Times in 1/600 s: 20 ticks a frame, 2 in the stretch.
    const std::string a = std::to_string(from), b = std::to_string(from + dense), d = std::to_string(dense);
    const std::string pts = "if(lt(N," + a + "),N*20,if(lt(N," + b + ")," + a + "*20+(N-" + a + ")*2," + a + "*20+" + d +
                            "*2+(N-" + b + ")*20))";
    const std::string cmd = "ffmpeg -v error -y -i '" + clip.文件.string() +
                            "' -vf \"scale=1440:1080,settb=1/600,setpts='" + pts +
                            "'\" -fps_mode passthrough -c:v libx264 -preset veryfast -bf 0 -crf 16 -g 30 "
                            "-pix_fmt yuv420p -video_track_timescale 600 '" +
                            out.string() + "'";
    return std::system(cmd.c_str()) == 0 ? out : fs::path();
}

// A backward run into the slow-motion stretch of such a clip: a window of
// the chunks' length there holds more frames than the chunk budget, so a
// chunk goes over its budget as it is read. The run failed with "Stage 4.4B
// 反向预取 Chunk 超过有界工作预算"; it keeps every frame, on the target, and
// its budget. A stretch at the start of the clip is met by a window's
// leading frames, which show the window's density before they are built; a
// stretch later in the clip comes after a window's leading frames at the
// stream's rate, and the chunk then gives up its oldest frames as the
// newer, denser ones come.
TEST(正式跟踪器边界, ABackwardRunIntoFramesDenserThanTheStreamsRateKeepsItsBudget) {
    struct Case {
        int dense, from;
    };
    for (const Case c : {Case{60, 0}, Case{40, 40}, Case{40, 80}}) {
        SCOPED_TRACE("dense from frame " + std::to_string(c.from));
        const test::ScratchDir dir;
        const int frames = 150;
        const auto clip = 慢动作片段(dir, frames, c.dense, c.from);
        ASSERT_FALSE(clip.empty());
        std::vector<double> times;
        视频帧读取器 reader(素材模型(clip), 0, 100);
        reader.逐帧读取([&](const 视频读取帧& f) {
            times.push_back(f.当前时间);
            return true;
        });
        ASSERT_EQ(times.size(), static_cast<size_t>(frames));
        ASSERT_LT(*reader.源帧率(), 60.0);
        const auto truth = [](int k) {
            const auto p = 生成片段::目标位置(k / 30.0);
            return cv::Point2d(std::round(p.x), std::round(p.y)) * 2.25;
        };
        const cv::Point2d at = truth(frames - 1);
        const cv::Rect2d box(at.x / 1440, at.y / 1080, 120.0 / 640, 90.0 / 480);
        const auto run = 运行到底({素材模型(clip), PellmarkParity方向::backward, PellmarkParity正式跟踪器::正式配置(),
                                   frames, Uuid::generate(), std::nullopt, std::nullopt, 0, times.back(), box, 4.0,
                                   std::make_shared<PellmarkParity运行控制器>()});
        ASSERT_FALSE(run.失败) << *run.失败;
        ASSERT_TRUE(run.完成);
        const auto& done = *run.完成;
        ASSERT_EQ(done.诊断轨迹.size(), static_cast<size_t>(frames));
        EXPECT_LE(done.运行信息.峰值工作缓存字节数, PellmarkParity长时预算::工作内存上限字节);
        std::vector<PellmarkParity帧Trace> traces = done.诊断轨迹;
        std::sort(traces.begin(), traces.end(), [](const auto& a, const auto& b) { return a.源PTS < b.源PTS; });
        for (int k = 0; k < frames; ++k) {
            const auto& quad = traces[static_cast<size_t>(k)].Accepted源四边形;
            ASSERT_TRUE(quad) << k;
            EXPECT_LE(cv::norm(quad->点数组[0] - truth(k)), 5.0) << k;
        }
    }
}

// A recording with 10,000 s without frames between its two halves (screen
// and surveillance recordings have such gaps), tracked backward from its
// last frame: every chunk used to span seconds, so the run opened a reader
// for each short stretch of the empty time, thousands of them. A run's work
// depends on its frames: from a window that holds none it goes straight on
// from the frame shown at the window's start.
TEST(正式跟踪器边界, ABackwardRunCrossesALongStretchWithoutFramesInAFewChunks) {
    const test::ScratchDir dir;
    const auto clip = 生成运动目标片段(dir.path(), 40, 20, 10000);
    ASSERT_FALSE(clip.文件.empty());
    const fs::path mkv = dir.path() / "gap.mkv";
    const std::string remux = "ffmpeg -v error -y -i '" + clip.文件.string() + "' -c copy '" + mkv.string() + "'";
    ASSERT_EQ(std::system(remux.c_str()), 0);
    std::vector<double> times;
    视频帧读取器 reader(素材模型(mkv), 0, 20000);
    reader.逐帧读取([&](const 视频读取帧& f) {
        times.push_back(f.当前时间);
        return true;
    });
    ASSERT_EQ(times.size(), 40u);
    ASSERT_GT(times[20] - times[19], 9999.0);
    const cv::Point2d at = 生成片段::目标位置(39 / 30.0);
    const cv::Rect2d box(std::round(at.x) / 640, std::round(at.y) / 480, 120.0 / 640, 90.0 / 480);
    // The production path reads chunks ahead; the sequential one reads each itself.
    for (const auto mode : {PellmarkParity性能实现模式::stage44Gold, PellmarkParity性能实现模式::previewOnly}) {
        SCOPED_TRACE(std::string(enumRawValue(mode)));
        auto config = PellmarkParity正式跟踪器::正式配置();
        config.性能实现模式 = mode;
        const auto run = 运行到底({素材模型(mkv), PellmarkParity方向::backward, config, 40, Uuid::generate(),
                                   std::nullopt, std::nullopt, 0, times.back(), box, 4.0,
                                   std::make_shared<PellmarkParity运行控制器>()});
        ASSERT_FALSE(run.失败) << *run.失败;
        ASSERT_TRUE(run.完成);
        const auto& done = run.完成;
        EXPECT_EQ(done->诊断轨迹.size(), 40u);
        // A chunk or two for each half, one for the gap; thousands before.
        EXPECT_LE(done->运行信息.当前分块序号, 12);
    }
}

// A material whose length is not known yet, with a box drawn at 1e9 s: the
// run read on past the last frame and sent nothing for minutes. The movie's
// own length holds the request as the material's would; for a copy cut off
// mid-way that is where its stored pictures end, not its header's length.
TEST(正式跟踪器边界, ABoxFarPastTheClipIsRefusedWhenTheMaterialHasNoLengthYet) {
    const test::ScratchDir dir;
    const fs::path box = test::dataFile("box.mp4");
    const fs::path cut = test::writeTruncatedCopy(box, dir / "box_truncated.mp4", 300000);
    struct Case {
        fs::path file;
        double start, end, at;
    };
    for (const Case& c : {Case{box, 0, 1e9, 1e9}, Case{box, 1e9, 1e9 + 1, 1e9}, Case{box, 20, 30, 25},
                          Case{cut, 9, 11, 10}}) {
        SCOPED_TRACE(c.file.filename().string() + " at " + std::to_string(c.at));
        事件收集器 events;
        PellmarkParity正式跟踪器 engine;
        const auto request = 请求(c.file, c.start, c.end, c.at, 0.33, 0.19, 0.31, 0.15);
        ASSERT_FALSE(request.素材.时长);
        engine.开始跟踪(request, events.处理器());
        ASSERT_TRUE(events.等待结束(60s));
        std::lock_guard g(events.m);
        EXPECT_FALSE(events.结果);
        ASSERT_TRUE(events.错误);
        EXPECT_EQ(*events.错误, 跟踪引擎错误::时间范围无效());
    }
}

// Frames 20 and 40 of a still picture repeat the time before them (the
// frames after them keep the pace, so no gap opens), and the reader skips
// them. A run over the clip, either way, counts them among its missing
// frames, where a gap's are counted, and in its skipped frames.
TEST(正式跟踪器边界, FramesTheReaderSkipsAreCountedAsMissing) {
    test::ScratchDir dir;
    const auto clip = test::writeStillClipWithTimes(dir, test::dataFile("box.mp4"), 5.0, 60, "N-gte(N,20)-gte(N,40)");
    ASSERT_FALSE(clip.empty());
    const 素材模型 box(clip);
    std::vector<double> times;
    视频帧读取器 reader(box, 0, 20);
    reader.逐帧读取([&](const 视频读取帧& f) {
        times.push_back(f.当前时间);
        return true;
    });
    const int64_t skipped = reader.跳过帧数();
    ASSERT_EQ(skipped, 2);
    for (const auto direction : {PellmarkParity方向::forward, PellmarkParity方向::backward}) {
        SCOPED_TRACE(std::string(enumRawValue(direction)));
        PellmarkParity运行流 stream({box, direction, PellmarkParity正式跟踪器::正式配置(), 30, Uuid::generate(),
                                     std::nullopt, std::nullopt, times.front(), times.back(),
                                     {0.33, 0.19, 0.31, 0.15}, 4.0, std::make_shared<PellmarkParity运行控制器>()});
        std::optional<PellmarkParity运行事件::完成> done;
        while (auto e = stream.下一个()) {
            if (auto* d = std::get_if<PellmarkParity运行事件::完成>(&e->内容)) done = *d;
            if (auto* f = std::get_if<PellmarkParity运行事件::失败>(&e->内容)) FAIL() << f->消息;
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(done->诊断轨迹.size(), times.size());
        EXPECT_EQ(done->运行信息.PTS遗漏数, skipped);
        EXPECT_EQ(done->摘要.PTS遗漏数, skipped);
        EXPECT_EQ(done->运行信息.跳过帧数, skipped);
    }
}

// A range whose start lies between two frames: the frame on screen at the
// start is the range's first, as a forward run's reader hands it out. The
// backward windows left out frames before their start, so a backward or
// both-ways run began one frame later than a forward run over the same range
// (box.mp4 over 0.11-3.9: forward 114 frames from 0.100, backward 113 from
// 0.133). Every direction and both backward paths cover the same frames.
TEST(正式跟踪器边界, EveryDirectionCoversTheFrameOnScreenAtARangeStartBetweenTwoFrames) {
    const test::ScratchDir dir;
    const auto clip = 生成运动目标片段(dir.path(), 50);
    ASSERT_FALSE(clip.文件.empty());
    const double start = 0.11, end = 1.45;  // frames 3 (0.100) to 43 (1.433)
    std::vector<double> expected;
    for (int k = 3; k <= 43; ++k) expected.push_back(k / 30.0);
    const auto box = [](double t) {
        const auto p = 生成片段::目标位置(std::round(t * 30) / 30);
        return cv::Rect2d(std::round(p.x) / 640, std::round(p.y) / 480, 120.0 / 640, 90.0 / 480);
    };
    const auto near = [](const std::vector<double>& times, const std::vector<double>& want) {
        if (times.size() != want.size()) return false;
        for (size_t i = 0; i < times.size(); ++i)
            if (std::fabs(times[i] - want[i]) > 1e-3) return false;
        return true;
    };
    const auto text = [](const std::vector<double>& times) {
        std::string s = std::to_string(times.size()) + " frames:";
        for (const double t : times) s += " " + std::to_string(t);
        return s;
    };
    // Through the engine: forward from the start, backward from the end, both ways from the middle.
    for (const double at : {start, end, 0.75}) {
        SCOPED_TRACE(at);
        const cv::Rect2d b = box(at);
        事件收集器 c;
        PellmarkParity正式跟踪器 engine;
        engine.开始跟踪(请求(clip.文件, start, end, at, b.x, b.y, b.width, b.height), c.处理器());
        ASSERT_TRUE(c.等待结束());
        std::lock_guard g(c.m);
        ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
        std::vector<double> times;
        for (const auto& f : c.结果->帧结果数组()) times.push_back(f.当前时间);
        EXPECT_TRUE(near(times, expected)) << text(times);
    }
    // The backward run stream on its pipelined and its sequential path.
    for (const auto mode : {PellmarkParity性能实现模式::stage44Gold, PellmarkParity性能实现模式::previewOnly}) {
        SCOPED_TRACE(std::string(enumRawValue(mode)));
        auto config = PellmarkParity正式跟踪器::正式配置();
        config.性能实现模式 = mode;
        const auto run = 运行到底({素材模型(clip.文件), PellmarkParity方向::backward, config, 41, Uuid::generate(),
                                   std::nullopt, std::nullopt, start, end, box(end), 4.0,
                                   std::make_shared<PellmarkParity运行控制器>()});
        ASSERT_FALSE(run.失败) << *run.失败;
        ASSERT_TRUE(run.完成);
        std::vector<double> times;
        for (const auto& t : run.完成->诊断轨迹) times.push_back(t.源PTS);
        std::sort(times.begin(), times.end());
        EXPECT_TRUE(near(times, expected)) << text(times);
    }
}
