// The tracking frame reader: frames, times and counts over ranges on real and
// generated clips, orientation, the error cases with their log lines, and
// cancellation from another thread.

#include "tracking/reader/视频帧读取器.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "media/log_capture.h"
#include "model/跟踪引擎错误.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "platform_media/media_test_support.h"
#include "tests/support/common/wait_bound.h"

namespace velmora {
namespace {

using test::dataFile;
using test::ScratchDir;

素材模型 素材(const std::filesystem::path& p) { return 素材模型(p); }

struct 读取记录 {
    std::vector<int64_t> 编号;
    std::vector<double> 时间;
    std::vector<MediaTime> 精确时间;
    cv::Size 尺寸;
};

读取记录 读取(const std::filesystem::path& p, double 开始, double 结束) {
    视频帧读取器 reader(素材(p), 开始, 结束);
    读取记录 r;
    reader.逐帧读取([&](const 视频读取帧& f) {
        r.编号.push_back(f.帧编号);
        r.时间.push_back(f.当前时间);
        r.精确时间.push_back(f.精确时间);
        r.尺寸 = f.像素缓冲区.size();
        EXPECT_EQ(f.像素缓冲区.type(), CV_8UC4);
        EXPECT_GE(f.解码耗时, 0.0);
        return true;
    });
    return r;
}

bool 含有(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// 30000/1001 fps H.264 with B-frames, so decode order differs from display order.
std::filesystem::path 生成B帧片段(const ScratchDir& dir, int frames) {
    const auto out = dir / "ntsc_bframes.mp4";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v " +
                            std::to_string(frames) + " -c:v libx264 -bf 3 -g 24 -pix_fmt yuv420p " +
                            test::shellQuote(out.string()) + " && echo ok";
    return test::runCommand(cmd).find("ok") != std::string::npos ? out : std::filesystem::path();
}

TEST(视频帧读取器, RealClipsGiveContiguousIndicesAndTheMediaLayersTimes) {
    for (const char* name : {"box.mp4", "cup.mp4", "Megamind.avi", "tree.avi", "box_rot90.mov", "cup_hlg_hevc10.mov",
                             "shaky_box.mp4"}) {
        SCOPED_TRACE(name);
        const auto path = dataFile(name);
        const auto r = 读取(path, 0.0, 1e9);
        const auto expected = readFrameTimings(path);
        ASSERT_EQ(r.编号.size(), expected.size());
        for (size_t i = 0; i < r.编号.size(); ++i) {
            EXPECT_EQ(r.编号[i], static_cast<int64_t>(i));
            EXPECT_EQ(r.精确时间[i], expected[i].time);
            EXPECT_TRUE(std::isfinite(r.时间[i]));
            if (i > 0) {
                EXPECT_GT(r.时间[i], r.时间[i - 1]);
            }
        }
    }
}

TEST(视频帧读取器, RangesDeliverTheFrameOnScreenAtTheStartThroughTheEnd) {
    ScratchDir dir;
    const auto clip = 生成B帧片段(dir, 90);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    // Frame i is shown from i * 1001/30000 s on.
    auto frameAt = [](double t) { return static_cast<int64_t>(std::floor(t * 30000.0 / 1001.0 + 1e-9)); };
    struct Case {
        double start, end;
        int64_t first, last;  // expected indices in the clip
    };
    const std::vector<Case> cases{
        {0.0, 1.0, 0, frameAt(1.0)},             // from the first frame
        {0.5, 1.5, frameAt(0.5), frameAt(1.5)},  // both ends inside frames
        // An empty or reversed range is widened to 1/600 s: the frame on
        // screen at the start, and the next one if it begins within that.
        {1.0, 1.0, frameAt(1.0), frameAt(1.0 + 1.0 / 600)},
        {1.0, 0.5, frameAt(1.0), frameAt(1.0 + 1.0 / 600)},
        {0.5, 0.5, frameAt(0.5), frameAt(0.5 + 1.0 / 600)},
        {2.0, 100.0, frameAt(2.0), 89},          // past the end of the clip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end);
        const auto r = 读取(clip, c.start, c.end);
        ASSERT_EQ(static_cast<int64_t>(r.编号.size()), c.last - c.first + 1);
        ASSERT_FALSE(r.编号.empty());
        for (size_t i = 0; i < r.编号.size(); ++i) {
            EXPECT_EQ(r.编号[i], static_cast<int64_t>(i));
            EXPECT_EQ(r.精确时间[i], MediaTime((c.first + static_cast<int64_t>(i)) * 1001, 30000));
            EXPECT_NEAR(r.时间[i], double(c.first + static_cast<int64_t>(i)) * 1001.0 / 30000.0, 1e-9);
        }
    }
}

TEST(视频帧读取器, RotatedClipReportsOrientationAndDisplaySize) {
    const auto path = dataFile("box_rot90.mov");
    视频帧读取器 reader(素材(path), 0.0, 0.5);
    // The stream is turned 90 degrees counter-clockwise: three quarters clockwise.
    EXPECT_EQ(reader.方向(), 视频方向::二百七十度);
    EXPECT_EQ(reader.编码像素尺寸(), std::make_pair(640.0, 480.0));
    EXPECT_EQ(reader.视觉像素尺寸(), std::make_pair(480.0, 640.0));
    ASSERT_TRUE(reader.源帧率());
    EXPECT_NEAR(*reader.源帧率(), 29.97, 0.05);

    const auto info = 视频帧读取器::读取视频轨道信息(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->视觉像素尺寸, std::make_pair(480.0, 640.0));

    // Frames are the stored pictures, never turned.
    const auto r = 读取(path, 0.0, 0.2);
    EXPECT_EQ(r.尺寸, cv::Size(640, 480));
}

// A copy cut off mid-way: the track lasts as long as its stored pictures
// (the length a run holds a target's time to), as import and the media
// description say.
TEST(视频帧读取器, ATruncatedCopyLastsAsLongAsItsStoredPictures) {
    ScratchDir dir;
    const auto cut = dir / "box_truncated.mp4";
    test::writeTruncatedCopy(dataFile("box.mp4"), cut, 300000);
    const auto info = 视频帧读取器::读取视频轨道信息(cut);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->时长);
    EXPECT_LT(*info->时长, 4.0);
    EXPECT_EQ(info->时长, clipDurationSeconds(probeMedia(cut)));
}

TEST(视频帧读取器, OpeningLogsTheTrackFound) {
    LogCapture capture;
    视频帧读取器 reader(素材(dataFile("box.mp4")), 0.0, 0.1);
    EXPECT_TRUE(含有(capture.take(), "视频轨道：已找到 编码尺寸=640.0x480.0 方向=零度 源FPS=29.97"));
}

TEST(视频帧读取器, ErrorsGiveTheirCaseAndLogLine) {
    ScratchDir dir;
    const auto audioOnly = dir / "audio.m4a";
    ASSERT_NE(test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac " +
                               test::shellQuote(audioOnly.string()) + " && echo ok")
                  .find("ok"),
              std::string::npos);
    const auto text = dir / "notes.mp4";
    std::ofstream(text) << "not a movie at all\n";
    // One recording written twice into one file: its times start again part-way.
    const auto joined = dir / "joined.ts";
    {
        std::ifstream part(dataFile("damaged/mpeg2_block_25.ts"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(part)), std::istreambuf_iterator<char>());
        std::ofstream(joined, std::ios::binary) << bytes << bytes;
    }
    struct Case {
        std::filesystem::path path;
        跟踪引擎错误 error;
    };
    const std::vector<Case> cases{
        {dir / "missing.mp4", 跟踪引擎错误::素材文件不存在()},
        {audioOnly, 跟踪引擎错误::不支持的视频轨道()},
        {text, 跟踪引擎错误::不支持的视频轨道()},
        {joined, 跟踪引擎错误::未知("素材由多段录像拼接而成，时间中途重新开始")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        LogCapture capture;
        try {
            视频帧读取器 reader(素材(c.path), 0.0, 1.0);
            ADD_FAILURE() << "opened";
        } catch (const 跟踪引擎异常& e) {
            EXPECT_EQ(e.错误, c.error);
        }
        const auto lines = capture.take();
        EXPECT_TRUE(含有(lines, "视频轨道：未找到可用视频轨道"));
        for (const auto& l : lines) EXPECT_EQ(l.find(dir.path().string()), std::string::npos) << l;
        EXPECT_FALSE(视频帧读取器::读取视频轨道信息(c.path));
    }
}

TEST(视频帧读取器, HandlerAnswersAndFailuresEndTheRead) {
    const auto path = dataFile("cup.mp4");
    {
        LogCapture capture;
        视频帧读取器 reader(素材(path), 0.0, 5.0);
        int calls = 0;
        reader.逐帧读取([&](const 视频读取帧&) { return ++calls, false; });
        EXPECT_EQ(calls, 1);
        int firstFrameLines = 0;
        for (const auto& l : capture.take()) firstFrameLines += l.find("视频帧读取：第一帧已读取 帧=0") != std::string::npos;
        EXPECT_EQ(firstFrameLines, 1);
    }
    {
        视频帧读取器 reader(素材(path), 0.0, 5.0);
        int calls = 0;
        struct 处理失败 {};
        EXPECT_THROW(reader.逐帧读取([&](const 视频读取帧& f) {
            ++calls;
            if (f.帧编号 == 3) throw 处理失败{};
            return true;
        }),
                     处理失败);
        EXPECT_EQ(calls, 4);
    }
}

// "Promptly" is what the reader does after the cancel: it decodes and
// hands out no further frame of the 40 and returns. The handler holds the
// read on its second frame until the other thread has cancelled, so the
// count does not hang on how the two threads are scheduled.
TEST(视频帧读取器, CancelFromAnotherThreadEndsA4KReadAtItsNextFrame) {
    ScratchDir dir;
    const auto clip = dir / "uhd.mp4";
    ASSERT_NE(test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=30 -frames:v 40 "
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                               test::shellQuote(clip.string()) + " && echo ok")
                  .find("ok"),
              std::string::npos);
    视频帧读取器 reader(素材(clip), 0.0, 100.0);
    std::promise<void> secondFrame, cancelled;
    auto cancelledFuture = cancelled.get_future();
    std::atomic<int> frames{0};
    std::thread worker([&] {
        reader.逐帧读取([&](const 视频读取帧&) {
            if (++frames == 2) {
                secondFrame.set_value();
                cancelledFuture.wait();
            }
            return true;
        });
    });
    ASSERT_TRUE(test::readyWithin(secondFrame.get_future(), std::chrono::seconds(60)));
    reader.取消读取();
    cancelled.set_value();
    worker.join();
    EXPECT_EQ(frames.load(), 2);
}

}  // namespace
}  // namespace velmora
