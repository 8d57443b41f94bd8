// Chunks of working frames read through the tracking frame reader: bounds,
// preview spacing, progress and stopping.

#include "tracking/framecache/跟踪帧块.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "model/跟踪引擎错误.h"
#include "platform_media/media_test_support.h"

namespace velmora {
namespace {

using test::dataFile;

// Turns a throwing read into a value that can be compared. A read that succeeds gives 未知("no
// error"), so an expected error still shows up as a mismatch; other exception types pass through
// to the test runner.
跟踪引擎错误 failure(const std::function<void()>& read) {
    try {
        read();
    } catch (const 跟踪引擎异常& e) {
        return e.错误;
    }
    return 跟踪引擎错误::未知("no error");
}

TEST(跟踪帧块Test, OneSecondOfARealClip) {
    std::vector<std::pair<int64_t, double>> progress;
    const auto chunk = 跟踪帧缓存::读取分块(
        素材模型(dataFile("box.mp4")), 480, 180, 0,
        [&](int64_t held, double, double p) { progress.emplace_back(held, p); }, nullptr, 0.0, 1.0);
    ASSERT_GE(chunk.帧数组.size(), 25u);  // the clip starts with a damaged frame
    // The limit of 180 is far above one second of frames, so none is dropped and the peak equals
    // the final count.
    EXPECT_EQ(chunk.峰值缓存帧数, static_cast<int64_t>(chunk.帧数组.size()));
    int64_t bytes = 0;
    for (size_t i = 0; i < chunk.帧数组.size(); ++i) {
        const auto& f = chunk.帧数组[i];
        EXPECT_EQ(f.帧编号, static_cast<int64_t>(i));
        EXPECT_EQ(f.宽度(), 480);
        EXPECT_EQ(f.高度(), 360);
        EXPECT_TRUE(f.预览JPEG数据().has_value());  // 29.97 fps: every frame
        bytes += f.估算内存字节数();
    }
    EXPECT_EQ(chunk.估算内存字节数, bytes);
    EXPECT_GT(chunk.总解码耗时, 0.0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().first, 1);
    // Fewer reports than the 25 or more frames: progress is thinned out, yet the first report
    // comes with the first frame held and the last one close to the end.
    EXPECT_LE(progress.size(), 22u);
    EXPECT_GE(progress.back().second, 0.95);
}

TEST(跟踪帧块Test, BoundsStopAndRotation) {
    const 素材模型 clip(dataFile("box.mp4"));
    // Without a focus, a range holding more frames than the limit of 5 is an error, not a
    // shortened chunk.
    EXPECT_EQ(failure([&] { 跟踪帧缓存::读取分块(clip, 320, 5, 1, nullptr, nullptr, 0.0, 1.0); }),
              跟踪引擎错误::帧缓存超限());
    // An empty range with a limit of 0 still yields the frame at the start, and does not throw.
    EXPECT_EQ(跟踪帧缓存::读取分块(clip, 320, 0, 1, nullptr, nullptr, 0.0, 0.0).帧数组.size(), 1u);
    int seen = 0;
    const auto stopped = 跟踪帧缓存::读取分块(
        clip, 100, 180, 2, nullptr, [&](const 视频读取帧&) { return ++seen <= 3; }, 0.0, 2.0);
    ASSERT_EQ(stopped.帧数组.size(), 3u);
    EXPECT_EQ(stopped.帧数组[0].宽度(), 320);  // the working side is at least 320
    EXPECT_TRUE(stopped.帧数组[0].预览JPEG数据().has_value());
    // With 2 as the fourth argument, where the first test passes 0, frame 1 gets no preview.
    EXPECT_FALSE(stopped.帧数组[1].预览JPEG数据().has_value());
    const auto turned = 跟踪帧缓存::读取分块(素材模型(dataFile("box_rot90.mov")), 640, 10, 1, nullptr, nullptr, 0, 0.1);
    ASSERT_FALSE(turned.帧数组.empty());
    // The limit of 640 applies to the upright picture, so the longer side is the height here.
    EXPECT_EQ(turned.帧数组[0].宽度(), 480);
    EXPECT_EQ(turned.帧数组[0].高度(), 640);
    EXPECT_EQ(failure([&] {
                  跟踪帧缓存::读取分块(素材模型(dataFile("no_such_clip.mp4")), 320, 5, 1, nullptr, nullptr, 0, 1);
              }).种类(),
              跟踪引擎错误::情形::素材文件不存在);
}

TEST(跟踪帧块Test, WithAFocusTheBoundsKeepTheNearestFrames) {
    const 素材模型 clip(dataFile("box.mp4"));
    const auto all = 跟踪帧缓存::读取分块(clip, 320, 180, 1, nullptr, nullptr, 0.4, 1.0);
    // More than twice the limit of 5, so the middle frame has enough neighbours on both sides for
    // the focus tests below.
    ASSERT_GE(all.帧数组.size(), 12u);
    auto times = [](const 跟踪帧块& c) {
        std::vector<double> t;
        for (const auto& f : c.帧数组) t.push_back(f.当前时间);
        return t;
    };
    const auto every = times(all);
    // Focus at the end: the newest 5 frames, read to the end.
    const auto newest = 跟踪帧缓存::读取分块(clip, 320, 5, 1, nullptr, nullptr, 0.4, 1.0, 1.0);
    // With a focus the same limit of 5 no longer throws; frames further from it are given up
    // instead. Times are compared exactly, since both reads decode the same frames.
    EXPECT_EQ(times(newest), std::vector<double>(every.end() - 5, every.end()));
    // The limit holds during the read too, not just for the result.
    EXPECT_EQ(newest.峰值缓存帧数, 5);
    // Focus in the middle: the 5 around it, and reading stops there.
    const double middle = every[every.size() / 2];
    const auto around = times(跟踪帧缓存::读取分块(clip, 320, 5, 1, nullptr, nullptr, 0.4, 1.0, middle));
    ASSERT_EQ(around.size(), 5u);
    EXPECT_TRUE(std::find(around.begin(), around.end(), middle) != around.end());
    // Five frames centred on the focus reach two intervals to each side; 3 / 29.0 s is about
    // three, which leaves room for a window one frame off centre.
    EXPECT_LE(std::abs(around.front() - middle), 3 / 29.0);
    EXPECT_LE(std::abs(around.back() - middle), 3 / 29.0);
}

TEST(跟踪帧块Test, SixtyFramesPerSecondGetAPreviewEverySecondFrame) {
    test::ScratchDir dir;
    const auto clip = dir / "sixty.mp4";
    // "ok" is printed only if ffmpeg succeeds, so a failed encode stops the test here and not
    // later as a wrong frame count.
    ASSERT_NE(test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=60 -frames:v 12 -c:v libx264 "
                               "-pix_fmt yuv420p " + test::shellQuote(clip.string()) + " && echo ok")
                  .find("ok"),
              std::string::npos);
    // Twelve frames at 60 fps last 0.2 s. The range ends at 1 s, past the end of the clip, which
    // is allowed.
    const auto chunk = 跟踪帧缓存::读取分块(素材模型(clip), 320, 180, 0, nullptr, nullptr, 0, 1);
    ASSERT_EQ(chunk.帧数组.size(), 12u);
    for (const auto& f : chunk.帧数组) EXPECT_EQ(f.预览JPEG数据().has_value(), f.帧编号 % 2 == 0) << f.帧编号;
}

}  // namespace
}  // namespace velmora
