#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/core/cancel_token.h"
#include "tracking/production/run/PellmarkParity反向预取器.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/production/run/PellmarkParity运行流.h"
#include "tracking/reader/视频帧读取器.h"
#include "跟踪测试工具.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

小目标PlanarROI规划 整帧规划() {
    return 小目标PlanarROI规划器::规划(1152, true, {640, 480}, {0.3, 0.2, 0.3, 0.15}, 4.0);
}

PellmarkParity运行流::输入 反向输入(double start, double end) {
    return {素材模型(test::dataFile("box.mp4")),
            PellmarkParity方向::backward,
            PellmarkParity正式跟踪器::正式配置(),
            100,
            Uuid::generate(),
            std::nullopt,
            std::nullopt,
            start,
            end,
            {0.328, 0.1875, 0.3125, 0.146},
            4.0,
            std::make_shared<PellmarkParity运行控制器>()};
}

}  // namespace

TEST(反向预取器, AWaitAfterACancelAndANewSubmissionGetsTheNewChunk) {
    PellmarkParity反向预取器 p;
    const 素材模型 clip(test::dataFile("box.mp4"));
    const auto config = PellmarkParity正式跟踪器::正式配置();
    p.提交(clip, 1.0, 1.2, 整帧规划(), config, 640, std::nullopt, 50'000'000);
    p.取消();
    EXPECT_THROW(p.等待结果(), CancelledError);
    // A stale wake-up of the cancelled job must not release the next wait early.
    p.取消();
    p.提交(clip, 2.0, 2.2, 整帧规划(), config, 640, std::nullopt, 50'000'000);
    const auto chunk = p.等待结果();
    ASSERT_FALSE(chunk.帧数组.empty());
    EXPECT_GE(chunk.PTS起点, 2.0 - 1e-6);
    EXPECT_LE(chunk.PTS终点, 2.2 + 1e-6);
    EXPECT_LE(chunk.内存字节数, 50'000'000);
}

// A chunk over its budget gives up previews first and then its oldest
// frames, down to the newest one alone, and says so: the run reads those
// with the next, earlier chunk rather than failing. A window many times
// over its budget leaves its leading frames out before building them; the
// chunk is the same.
TEST(反向预取器, ATightBudgetDropsPreviewsAndThenTheOldestFrames) {
    PellmarkParity反向预取器 p;
    const 素材模型 clip(test::dataFile("box.mp4"));
    const auto plan = 整帧规划();
    const auto config = PellmarkParity正式跟踪器::正式配置();
    const auto frameBytes = static_cast<int64_t>(std::round(plan.工作尺寸.width) * std::round(plan.工作尺寸.height));
    struct Case {
        double end;
        int64_t budget;
        size_t frames;
    };
    for (const Case c : {Case{1.3, frameBytes * 3, 3}, Case{1.3, frameBytes / 2, 1}, Case{2.5, frameBytes * 3, 3}}) {
        SCOPED_TRACE(c.end);
        p.提交(clip, 1.0, c.end, plan, config, 640, std::nullopt, 50'000'000);
        const auto whole = p.等待结果();
        ASSERT_GE(whole.帧数组.size(), 8u);
        EXPECT_FALSE(whole.较早帧已舍去);
        p.提交(clip, 1.0, c.end, plan, config, 640, std::nullopt, c.budget);
        const auto cut = p.等待结果();
        ASSERT_EQ(cut.帧数组.size(), c.frames) << c.budget;
        EXPECT_TRUE(cut.较早帧已舍去);
        EXPECT_LE(cut.内存字节数, std::max(c.budget, frameBytes));
        // The newest frames of the window stay, in time order, as built in
        // the whole chunk, and the chunk tells the times of those it left
        // out, so that the window before it can hold just the ones that fit.
        const size_t skip = whole.帧数组.size() - c.frames;
        for (size_t i = 0; i < c.frames; ++i) {
            EXPECT_EQ(cut.帧数组[i].当前时间, whole.帧数组[skip + i].当前时间) << i;
            EXPECT_TRUE(cut.帧数组[i].像素() == whole.帧数组[skip + i].像素()) << i;
        }
        EXPECT_EQ(cut.PTS起点, cut.帧数组.front().当前时间);
        ASSERT_EQ(cut.舍去帧PTS.size(), skip);
        for (size_t i = 0; i < skip; ++i) EXPECT_EQ(cut.舍去帧PTS[i], whole.帧数组[i].当前时间) << i;
    }
}

TEST(反向预取器, AChunkHoldsItsWindowsFramesInTimeOrderExactlyAsBuiltOneByOne) {
    const 素材模型 clip(test::dataFile("box.mp4"));
    const auto plan = 整帧规划();
    const auto config = PellmarkParity正式跟踪器::正式配置();
    const double start = 1.0, end = 1.6, bound = 1.5;
    // The frames of the window before the bound, read and built on one thread.
    std::vector<跟踪工作帧> expected;
    cv::Mat newest;
    视频帧读取器 reader(clip, start, end);
    reader.逐帧读取([&](const 视频读取帧& f) {
        const double t = f.当前时间;
        if (t < start - 1e-6 || t >= bound - 1e-6) return true;
        const auto [w, h] = reader.编码像素尺寸();
        expected.push_back(plan.目标度量.是否小目标精密路径()
                               ? 小目标Planar帧构建器::构建工作帧(f.帧编号, f.像素缓冲区, reader.方向(), plan, true, 640, t,
                                                                  f.解码耗时, w, h)
                               : 跟踪工作帧::从像素缓冲区(f.帧编号, f.像素缓冲区, reader.方向(),
                                                          std::max<int64_t>(config.最大工作边长, 320), 640, true, t,
                                                          f.解码耗时));
        newest = f.像素缓冲区.clone();
        return true;
    });
    ASSERT_GE(expected.size(), 12u);

    PellmarkParity反向预取器 p;
    p.提交(clip, start, end, plan, config, 640, bound, 50'000'000, true);
    const auto chunk = p.等待结果();
    ASSERT_EQ(chunk.帧数组.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = chunk.帧数组[i];
        EXPECT_EQ(got.当前时间, expected[i].当前时间) << i;
        EXPECT_EQ(got.帧编号, expected[i].帧编号) << i;
        EXPECT_TRUE(got.像素() == expected[i].像素()) << i;
        EXPECT_TRUE(got.源预览JPEG数据() == expected[i].源预览JPEG数据()) << i;
    }
    // Asked for, the chunk hands over the decoded picture of its newest frame.
    ASSERT_TRUE(chunk.最新源帧);
    EXPECT_EQ(chunk.最新源帧->PTS, expected.back().当前时间);
    EXPECT_EQ(cv::norm(chunk.最新源帧->像素, newest, cv::NORM_INF), 0);
}

// "Promptly" is what the producer does after the cancel, not how long it
// takes: it tracks no further frame of its chunk, starts no further chunk and
// ends (the stream closes) without a completion or a failure. The pause
// holds the producer at its next frame, so that what came before the cancel
// and what came after it can be told apart however loaded the machine is.
TEST(运行流, ACancelDuringABackwardRunEndsItsProducerBeforeItsNextFrame) {
    auto input = 反向输入(0, 6);
    const auto controller = input.控制器;
    auto stream = std::make_unique<PellmarkParity运行流>(std::move(input));
    // Into the second chunk, which holds seconds of frames, a few packets in.
    int packets = 0;
    int64_t chunkFrames = 0;
    while (auto e = stream->下一个()) {
        const auto* p = std::get_if<PellmarkParity运行事件::显示包>(&e->内容);
        if (!p || p->包.运行信息.当前分块序号 < 2) continue;
        chunkFrames = p->包.运行信息.当前分块帧数;
        if (++packets >= 3) break;
    }
    ASSERT_GE(packets, 3);
    ASSERT_GE(chunkFrames, 20);
    controller->暂停();
    stream->取消();
    // Released, the producer must see the cancel before it tracks anything more.
    controller->继续();
    int after = 0;
    bool ended = false;
    while (auto e = stream->下一个()) {
        after += std::holds_alternative<PellmarkParity运行事件::显示包>(e->内容);
        ended = ended || std::holds_alternative<PellmarkParity运行事件::完成>(e->内容) ||
                std::holds_alternative<PellmarkParity运行事件::失败>(e->内容);
    }
    // At most the two packets the stream still held at the pause and the one
    // of the frame under way then: the rest of the 6 s never comes.
    EXPECT_LE(after, 3);
    EXPECT_FALSE(ended);
    stream.reset();  // joins the producer
}

TEST(运行流, ABackwardRunEndsWithItsLastPacketAndTheCompletion) {
    PellmarkParity运行流 stream(反向输入(4.0, 5.0));
    std::vector<PellmarkParity运行事件> events;
    while (auto e = stream.下一个()) events.push_back(std::move(*e));
    ASSERT_GE(events.size(), 2u);
    const auto* done = std::get_if<PellmarkParity运行事件::完成>(&events.back().内容);
    ASSERT_TRUE(done);
    const auto* last = std::get_if<PellmarkParity运行事件::显示包>(&events[events.size() - 2].内容);
    ASSERT_TRUE(last);
    // Newest first: the last packet is the range's earliest frame.
    EXPECT_NEAR(last->包.PTS, done->运行信息.当前媒体时间, 1e-9);
    EXPECT_LT(last->包.PTS, 4.05);
    EXPECT_GE(done->诊断轨迹.size(), 29u);
    EXPECT_LE(done->运行信息.峰值工作缓存字节数, PellmarkParity长时预算::工作内存上限字节);
}

TEST(运行流, ABackwardRunFollowsAFastTargetWithItsRegionAndKeepsItWithinTwoPixels) {
    const test::ScratchDir dir;
    const auto clip = 生成运动目标片段(dir.path(), 60, -1, 0, true);
    ASSERT_FALSE(clip.文件.empty());
    const auto truth = [](double t) {
        const auto p = 生成片段::快速目标位置(std::round(t * 30) / 30);
        return cv::Point2d(std::round(p.x), std::round(p.y));
    };
    const double end = 59 / 30.0;
    const auto start = truth(end);
    PellmarkParity运行流 stream({素材模型(clip.文件), PellmarkParity方向::backward,
                                 PellmarkParity正式跟踪器::正式配置(), 60, Uuid::generate(), std::nullopt, std::nullopt,
                                 0, end, {start.x / 640, start.y / 480, 120.0 / 640, 90.0 / 480}, 4.0,
                                 std::make_shared<PellmarkParity运行控制器>()});
    std::optional<PellmarkParity运行事件::完成> done;
    while (auto e = stream.下一个())
        if (auto* d = std::get_if<PellmarkParity运行事件::完成>(&e->内容)) done = *d;
    ASSERT_TRUE(done);
    ASSERT_EQ(done->诊断轨迹.size(), 60u);
    int64_t moves = 0;
    for (const auto& t : done->诊断轨迹) {
        moves = std::max(moves, t.ROI重定位次数);
        ASSERT_TRUE(t.Accepted源四边形);
        const auto p = truth(t.源PTS);
        const cv::Point2d corners[4] = {p, p + cv::Point2d(120, 0), p + cv::Point2d(120, 90), p + cv::Point2d(0, 90)};
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(cv::norm(t.Accepted源四边形->点数组[i] - corners[i]), 2.0) << "t=" << t.源PTS << " corner " << i;
    }
    // The region really moved (at least once), so frames read for an older region were read again.
    EXPECT_GT(moves, 0);
}

namespace {

// The generated clip played at 60 fps: frame i at i / 60 s shows the target at 目标位置(i / 30).
std::filesystem::path 六十帧片段(const test::ScratchDir& dir, int frames) {
    const auto clip = 生成运动目标片段(dir.path(), frames);
    if (clip.文件.empty()) return {};
    const auto out = dir.path() / "moving60.mp4";
    const std::string cmd = "ffmpeg -v error -y -i '" + clip.文件.string() +
                            "' -vf setpts=0.5*PTS -r 60 -c:v libx264 -crf 12 -g 60 -pix_fmt yuv420p '" + out.string() +
                            "'";
    return std::system(cmd.c_str()) == 0 ? out : std::filesystem::path();
}


}  // namespace

// Sampling runs measure only some frames at 60 fps and fill in the others
// between measurements; the modes without the pipelined backward path read
// their chunks one after another. Every frame still gets a result on the
// moving target.
TEST(运行流, SampledAndSequentialRunsGiveEveryFrameAResultOnTheTarget) {
    const test::ScratchDir dir;
    const int frames = 90;
    const auto clip = 六十帧片段(dir, frames);
    ASSERT_FALSE(clip.empty());
    using 模式 = PellmarkParity性能实现模式;
    const struct {
        const char* name;
        模式 mode;
        PellmarkParity方向 direction;
        bool sampled;
        bool everySynthesizedFrameShown;
    } cases[] = {
        {"sampled forward", 模式::stage44C, PellmarkParity方向::forward, true, true},
        {"sampled backward", 模式::stage44C, PellmarkParity方向::backward, true, true},
        {"light deferral forward", 模式::stage44C2, PellmarkParity方向::forward, true, false},
        {"light deferral backward", 模式::stage44C2, PellmarkParity方向::backward, true, false},
        {"sequential backward", 模式::safeCombined, PellmarkParity方向::backward, false, true},
    };
    const double end = (frames - 1) / 60.0;
    const auto truth = [](double t) { return 生成片段::目标位置(std::round(t * 60) / 30); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = PellmarkParity正式跟踪器::正式配置();
        config.性能实现模式 = c.mode;
        config.自适应采样模式 = PellmarkParity采样模式::自适应;
        const bool forward = c.direction == PellmarkParity方向::forward;
        const auto at = truth(forward ? 0 : end);
        const auto run = 运行到底({素材模型(clip), c.direction, config, frames, Uuid::generate(), std::nullopt,
                                   std::nullopt, 0, end,
                                   {std::round(at.x) / 640, std::round(at.y) / 480, 120.0 / 640, 90.0 / 480}, 4.0,
                                   std::make_shared<PellmarkParity运行控制器>()});
        ASSERT_FALSE(run.失败) << *run.失败;
        ASSERT_TRUE(run.完成);
        const auto& traces = run.完成->诊断轨迹;
        ASSERT_EQ(traces.size(), static_cast<size_t>(frames));
        int64_t synthesized = 0;
        for (const auto& t : traces) {
            // Frames left after the last measurement hold its box; they lie at
            // the range's far end, at most a few frames' motion behind.
            double bound = 2.0;
            if (t.样本类型 == PellmarkParity样本类型::synthesized) {
                ++synthesized;
                if (t.保持上一可靠框) {
                    EXPECT_EQ(t.模型来源, "端点真实测量未通过，保持上一可靠框");
                    EXPECT_LT(std::fabs(t.源PTS - (forward ? end : 0)), 0.05) << "t=" << t.源PTS;
                    bound = 4.0;
                } else {
                    EXPECT_EQ(t.模型来源, "相邻测量端点 Accepted Quad 按 PTS 插值") << "t=" << t.源PTS;
                }
            }
            ASSERT_TRUE(t.Accepted源四边形) << "t=" << t.源PTS;
            const auto p = truth(t.源PTS);
            const cv::Point2d corners[4] = {p, p + cv::Point2d(120, 0), p + cv::Point2d(120, 90),
                                            p + cv::Point2d(0, 90)};
            for (int i = 0; i < 4; ++i)
                EXPECT_LE(cv::norm(t.Accepted源四边形->点数组[i] - corners[i]), bound)
                    << "t=" << t.源PTS << " corner " << i;
        }
        if (c.sampled) {
            EXPECT_GT(synthesized, frames / 4);
            EXPECT_EQ(run.完成->摘要.插值补帧数, synthesized);
        } else {
            EXPECT_EQ(synthesized, 0);
        }
        // Only the pipelined path keeps a chunk timeline.
        EXPECT_EQ(run.完成->摘要.分块时间线.empty(), forward || c.mode == 模式::safeCombined);
        // Light deferral shows no filled-in frame that has no picture.
        if (!c.everySynthesizedFrameShown) {
            EXPECT_LE(run.结果包数, frames - synthesized);
        }
        EXPECT_LE(run.完成->运行信息.峰值工作缓存字节数, PellmarkParity长时预算::工作内存上限字节);
    }
}

namespace {

// The generated clip with frame i shown at times[i] (whole milliseconds):
// frames further apart than a backward window is long, or a stretch without any.
std::filesystem::path 重定时片段(const test::ScratchDir& dir, const std::string& name,
                                 const std::vector<double>& times) {
    const auto clip = 生成运动目标片段(dir.path(), static_cast<int>(times.size()));
    if (clip.文件.empty()) return {};
    // A sum of steps, one a frame: a flat expression however many frames.
    std::string expr = "0";
    for (size_t i = 1; i < times.size(); ++i)
        expr += "+" + std::to_string(std::lround((times[i] - times[i - 1]) * 1000)) + "*gte(N," +
                std::to_string(i) + ")";
    const auto out = dir.path() / (name + ".mp4");
    const std::string cmd = "ffmpeg -v error -y -i '" + clip.文件.string() + "' -vf \"settb=1/1000,setpts='" + expr +
                            "'\" -fps_mode passthrough -enc_time_base 1:1000 -video_track_timescale 1000 "
                            "-c:v libx264 -threads 1 -crf 12 -g 60 -pix_fmt yuv420p '" +
                            out.string() + "'";
    return std::system(cmd.c_str()) == 0 ? out : std::filesystem::path();
}

}  // namespace

// A backward run whose range ends on a frame, on a clip whose frames lie
// further apart than its first window is long (or across a stretch without
// frames), tracks every frame of its range on both backward paths, instead of
// taking the window's only frame, the one at its end, for no progress.
TEST(运行流, ABackwardRunOverSparseFramesEndingOnAFrameTracksEveryFrame) {
    const test::ScratchDir dir;
    const int frames = 20;
    const auto spaced = [](int count, auto time) {
        std::vector<double> t;
        for (int i = 0; i < count; ++i) t.push_back(std::round(time(i) * 1000) / 1000);
        return t;
    };
    // Each run ends on the last frame, and on the first frame after a sparse
    // stretch's or a gap's start.
    const struct {
        const char* name;
        std::vector<double> times;
        std::vector<int> lastFrames;
    } clips[] = {
        {"apart043", spaced(frames, [](int i) { return 0.43 * i; }), {frames - 1, 10}},
        {"apart1", spaced(frames, [](int i) { return 1.0 * i; }), {frames - 1, 10}},
        {"denseThenSparse", spaced(frames, [](int i) { return i < 10 ? i / 30.0 : 0.3 + 0.43 * (i - 9); }),
         {frames - 1, 10}},
        {"oneLongGap", spaced(frames, [](int i) { return i / 30.0 + (i >= 10 ? 4.0 : 0.0); }), {frames - 1, 10}},
    };
    using 模式 = PellmarkParity性能实现模式;
    const struct {
        const char* name;
        模式 mode;
    } paths[] = {{"pipelined", PellmarkParity正式跟踪器::正式配置().性能实现模式}, {"sequential", 模式::safeCombined}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        const auto clip = 重定时片段(dir, c.name, c.times);
        ASSERT_FALSE(clip.empty());
        const auto truth = [&](double pts) {
            size_t best = 0;
            for (size_t i = 1; i < c.times.size(); ++i)
                if (std::fabs(c.times[i] - pts) < std::fabs(c.times[best] - pts)) best = i;
            return 生成片段::目标位置(static_cast<double>(best) / 30);
        };
        for (const auto& path : paths) {
            for (const int last : c.lastFrames) {
                SCOPED_TRACE(std::string(path.name) + " ending on frame " + std::to_string(last));
                auto config = PellmarkParity正式跟踪器::正式配置();
                config.性能实现模式 = path.mode;
                const double end = c.times[static_cast<size_t>(last)];
                const auto at = truth(end);
                const auto run = 运行到底({素材模型(clip), PellmarkParity方向::backward, config, last + 1,
                                           Uuid::generate(), std::nullopt, std::nullopt, 0, end,
                                           {std::round(at.x) / 640, std::round(at.y) / 480, 120.0 / 640, 90.0 / 480},
                                           4.0, std::make_shared<PellmarkParity运行控制器>()});
                // Every case is run, so that a failure shows which spacings and paths it takes.
                EXPECT_FALSE(run.失败) << *run.失败;
                if (!run.完成) {
                    ADD_FAILURE() << "no completion";
                    continue;
                }
                const auto& traces = run.完成->诊断轨迹;
                EXPECT_EQ(traces.size(), static_cast<size_t>(last + 1));
                EXPECT_EQ(run.完成->摘要.丢失帧数, 0);
                for (const auto& t : traces) {
                    if (!t.Accepted源四边形) {
                        ADD_FAILURE() << "no box at t=" << t.源PTS;
                        continue;
                    }
                    const auto p = truth(t.源PTS);
                    EXPECT_LE(cv::norm(t.Accepted源四边形->点数组[0] - p), 2.0) << "t=" << t.源PTS;
                }
            }
        }
    }
}
