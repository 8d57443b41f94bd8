#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine_conformance.h"
#include "tests/platform_media/media_test_support.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/reader/视频帧读取器.h"
#include "跟踪测试工具.h"
#include "跟踪记录基准.h"

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The top face of the printed box on box.mp4 at 5 s.
跟踪请求 盒子请求(double start, double end, double at = 5.0) {
    return 请求(test::dataFile("box.mp4"), start, end, at, 0.328, 0.1875, 0.3125, 0.146);
}

double 最大角点误差(const 跟踪帧结果& r, cv::Point2d topLeft) {
    if (!r.目标四边形) return 1e9;
    const cv::Point2d truth[4] = {topLeft, topLeft + cv::Point2d(120, 0), topLeft + cv::Point2d(120, 90),
                                  topLeft + cv::Point2d(0, 90)};
    const auto pts = r.目标四边形->点数组();
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(pts[i].x * 640 - truth[i].x, pts[i].y * 480 - truth[i].y));
    return worst;
}

cv::Point2d 真值(double t) {
    const auto p = 生成片段::目标位置(std::round(t * 30) / 30);
    return {std::round(p.x), std::round(p.y)};
}

}  // namespace

VELMORA_ENGINE_CONFORMANCE_TESTS(ParityProductionConformance, [] {
    engine_conformance::Setup s;
    s.makeEngine = [] { return std::make_unique<PellmarkParity正式跟踪器>(); };
    s.completingRequest = [] { return 盒子请求(4.5, 5.5); };
    s.failingRequest = [] { return 请求("/nonexistent/clip.mp4", 0, 2, 1, 0.3, 0.3, 0.2, 0.2); };
    s.endingTimeout = std::chrono::milliseconds(120000);
    return s;
});

// One run over box.mp4's first 15 s, both ways from 5 s: every frame the
// reader delivers gets one result, and the record stays the one kept before
// the tracker was made faster (every frame's states, figures and corners, to
// the last bit).
TEST(正式跟踪器, TracksTheBoxBothWaysAndKeepsItsRecord) {
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(盒子请求(0, 15), c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");

    std::vector<double> times;
    视频帧读取器 reader(素材模型(test::dataFile("box.mp4")), 0, 15);
    reader.逐帧读取([&](const 视频读取帧& f) {
        times.push_back(f.当前时间);
        return true;
    });
    const auto& frames = c.结果->帧结果数组();
    ASSERT_EQ(frames.size(), times.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_NEAR(frames[i].当前时间, times[i], 1e-6) << i;

    // The frame the box was drawn on: confidence 1, reported as the initialization.
    const auto init = std::find_if(frames.begin(), frames.end(),
                                   [](const auto& f) { return f.方向来源 == 跟踪方向来源::initialization; });
    ASSERT_NE(init, frames.end());
    EXPECT_EQ(init->跟踪置信度, 1.0);
    EXPECT_LE(init->当前时间, 5.0);
    EXPECT_GT(init->当前时间, 5.0 - 0.04);
    EXPECT_EQ(std::count_if(c.帧事件.begin(), c.帧事件.end(),
                            [](const auto& e) { return e.结果.方向来源 == 跟踪方向来源::initialization; }),
              1);
    for (size_t i = 1; i < c.进度.size(); ++i) EXPECT_GE(c.进度[i].百分比, c.进度[i - 1].百分比) << i;
    EXPECT_EQ(c.结果->引擎标识(), "pellmarkParityProduction");
    EXPECT_EQ(c.结果->引擎版本(), "4.4.0-gold");
    EXPECT_EQ(c.状态.back(), 跟踪运行状态::已完成);

    期望记录不变(*c.结果, "box_0_15_at_5.csv");

    // The box's top-face corners, marked by hand on a few frames, follow the
    // tracked plane: the quadrilateral's motion from the first marked frame
    // carries its marks onto the others' within 14 px. The corners lie some
    // 100 px outside the tracked quadrilateral, where the fitted motion is
    // extrapolated; the errors measured were 3 to 10.5 px (marks +-2 px).
    const auto nearest = [&](double t) {
        return *std::min_element(frames.begin(), frames.end(), [&](const auto& a, const auto& b) {
            return std::fabs(a.当前时间 - t) < std::fabs(b.当前时间 - t);
        });
    };
    const auto corners = [&](const 跟踪帧结果& f) {
        std::vector<cv::Point2f> q;
        for (const auto& p : f.目标四边形->点数组())
            q.emplace_back(static_cast<float>(p.x * 640), static_cast<float>(p.y * 480));
        return q;
    };
    std::map<std::string, cv::Point2f> reference;
    std::ifstream marks(夹具文件("box_hand_marks.csv"));
    std::optional<double> referenceTime;
    int checked = 0;
    for (std::string line; std::getline(marks, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string time, name, x, y;
        std::getline(in, time, ',');
        std::getline(in, name, ',');
        std::getline(in, x, ',');
        std::getline(in, y, ',');
        const double t = std::stod(time);
        const cv::Point2f mark(std::stof(x), std::stof(y));
        const 跟踪帧结果& frame = nearest(t);
        ASSERT_NEAR(frame.当前时间, t, 1e-3);
        ASSERT_TRUE(frame.目标四边形) << t;
        if (!referenceTime) referenceTime = t;
        if (t == *referenceTime) {
            reference[name] = mark;
            continue;
        }
        const cv::Mat motion = cv::getPerspectiveTransform(corners(nearest(*referenceTime)), corners(frame));
        std::vector<cv::Point2f> carried;
        cv::perspectiveTransform(std::vector<cv::Point2f>{reference.at(name)}, carried, motion);
        EXPECT_LE(cv::norm(carried[0] - mark), 14.0) << name << " at " << t << ": tracked " << carried[0];
        ++checked;
    }
    EXPECT_EQ(checked, 7);
}

TEST(正式跟踪器, FollowsAKnownMovingTargetWithinTwoPixelsBothWays) {
    const test::ScratchDir dir;
    const auto clip = 生成运动目标片段(dir.path(), 60);
    ASSERT_FALSE(clip.文件.empty());
    const cv::Point2d start = 真值(1.0);
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(请求(clip.文件, 0, 2, 1.0, start.x / 640, start.y / 480, 120.0 / 640, 90.0 / 480), c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    const auto& frames = c.结果->帧结果数组();
    EXPECT_EQ(frames.size(), 60u);
    int forward = 0, backward = 0;
    for (const auto& f : frames) {
        EXPECT_LE(最大角点误差(f, 真值(f.当前时间)), 2.0) << "t=" << f.当前时间;
        forward += f.方向来源 == 跟踪方向来源::forward;
        backward += f.方向来源 == 跟踪方向来源::backward;
    }
    EXPECT_GT(forward, 25);
    EXPECT_GT(backward, 25);

    期望记录不变(*c.结果, "moving_0_2_at_1.csv");
}

// Frames 20 and 40 of a still picture repeat the time before them: the
// reader skips them, and the run never saw them. The result says it is not
// complete, and the run says why after delivering what it tracked.
TEST(正式跟踪器, FramesTheReaderSkippedLeaveTheResultIncomplete) {
    test::ScratchDir dir;
    const auto clip = test::writeStillClipWithTimes(dir, test::dataFile("box.mp4"), 5.0, 60, "N-gte(N,20)-gte(N,40)");
    ASSERT_FALSE(clip.empty());
    PellmarkParity正式跟踪器 engine;
    事件收集器 c;
    engine.开始跟踪(请求(clip, 0, 1.9, 1.0, 0.328, 0.1875, 0.3125, 0.146), c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard lock(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no result");
    EXPECT_FALSE(c.结果->是否完整());
    EXPECT_EQ(c.结果->帧结果数组().size(), 58u);
    ASSERT_TRUE(c.错误);
    EXPECT_NE(c.错误->显示消息().find("帧没有可用的时间"), std::string::npos) << c.错误->显示消息();
    ASSERT_FALSE(c.状态.empty());
    EXPECT_EQ(c.状态.back(), 跟踪运行状态::失败);
}

TEST(正式跟踪器, AForwardOnlyRunReportsTheInitializationFrame) {
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(盒子请求(5.0, 5.5), c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    const auto& first = c.结果->帧结果数组().front();
    EXPECT_EQ(first.方向来源, 跟踪方向来源::initialization);
    EXPECT_EQ(first.跟踪置信度, 1.0);
}

TEST(正式跟踪器, AForwardRangeHoldingOnlyTheInitializationFrameCompletes) {
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    // Frames of box.mp4 are 1/29.97 s apart: only the one on screen at 5 s lies in the range.
    engine.开始跟踪(盒子请求(5.0, 5.003), c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    ASSERT_EQ(c.结果->帧结果数组().size(), 1u);
    EXPECT_EQ(c.结果->帧结果数组()[0].跟踪置信度, 1.0);
    EXPECT_EQ(c.状态.back(), 跟踪运行状态::已完成);
}

TEST(正式跟踪器, RefusesASecondStartAndReportsBadInputInItsOwnWords) {
    事件收集器 first, second;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(盒子请求(4, 6), first.处理器());
    engine.开始跟踪(盒子请求(4, 6), second.处理器());
    {
        std::lock_guard g(second.m);
        ASSERT_TRUE(second.错误);
        EXPECT_EQ(second.错误->显示消息(), "已有跟踪任务正在运行");
    }
    engine.取消();
    ASSERT_TRUE(first.等待结束());

    const test::ScratchDir dir;
    // A file cut after its first kilobytes, and a file that is no video at all.
    {
        std::ifstream in(test::dataFile("box.mp4"), std::ios::binary);
        std::string head(20000, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(dir / "cut.mp4", std::ios::binary).write(head.data(), in.gcount());
        std::ofstream(dir / "text.mp4") << "not a movie\n";
    }
    for (const auto* name : {"cut.mp4", "text.mp4"}) {
        事件收集器 c;
        PellmarkParity正式跟踪器 e;
        e.开始跟踪(请求(dir / name, 0, 4, 2, 0.3, 0.3, 0.2, 0.2), c.处理器());
        ASSERT_TRUE(c.等待结束()) << name;
        std::lock_guard g(c.m);
        ASSERT_TRUE(c.错误) << name;
        EXPECT_EQ(c.错误->显示消息().rfind("后半段跟踪失败：", 0), 0u) << c.错误->显示消息();
    }

    // A box on the flat corner of the generated clip has no corners.
    const auto clip = 生成运动目标片段(dir.path(), 10);
    事件收集器 c;
    PellmarkParity正式跟踪器 e;
    e.开始跟踪(请求(clip.文件, 0, 0.3, 0, 0.8, 0.8, 0.1, 0.1), c.处理器());
    ASSERT_TRUE(c.等待结束());
    {
        std::lock_guard g(c.m);
        ASSERT_TRUE(c.错误);
        EXPECT_EQ(c.错误->显示消息(), "后半段跟踪失败：Pellmark Parity 初始化特征不足");
    }
}

TEST(正式跟踪器, APauseHoldsTheEventsAndAResumeContinues) {
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(盒子请求(4, 6), c.处理器());
    ASSERT_TRUE(c.等待帧事件(3));
    size_t held;
    {
        std::lock_guard g(c.m);
        held = c.帧事件.size();
    }
    engine.暂停();
    // The frame under way at the pause may still come, and the stream holds
    // at most two packets more; a run that went on would send far more. The
    // wait's bound only limits how long a faulty run gets to show itself, so
    // a slow machine can never fail it.
    EXPECT_FALSE(c.等待帧事件(held + 4, 2s));
    {
        std::lock_guard g(c.m);
        EXPECT_FALSE(c.结果);
        held = c.帧事件.size();
    }
    engine.继续();
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    EXPECT_TRUE(c.结果);
    EXPECT_GT(c.帧事件.size(), held);
}

TEST(正式跟踪器, ATimestampGapInTheBackwardRangeDoesNotHang) {
    const test::ScratchDir dir;
    // Half a second of no frames after frame 20 (t = 0.667 s): longer than a backward chunk.
    const auto clip = 生成运动目标片段(dir.path(), 50, 20, 0.5);
    ASSERT_FALSE(clip.文件.empty());
    const cv::Point2d start = 真值(40 / 30.0);
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    // The range ends within the clip's 2.167 s (its last frame is at 2.133 s).
    engine.开始跟踪(请求(clip.文件, 0, 2.15, 40 / 30.0 + 0.5, start.x / 640, start.y / 480, 120.0 / 640, 90.0 / 480),
                    c.处理器());
    ASSERT_TRUE(c.等待结束(120s));
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    EXPECT_EQ(c.结果->帧结果数组().size(), 50u);
}

TEST(视频帧读取器, DeliversStrictlyIncreasingTimesOnAClipWhosePacketsStartOutOfOrder) {
    视频帧读取器 reader(素材模型(test::dataFile("box_rot90.mov")), 0, 20);
    std::vector<double> times;
    reader.逐帧读取([&](const 视频读取帧& f) {
        times.push_back(f.当前时间);
        return true;
    });
    ASSERT_GT(times.size(), 400u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << i;
}

// A box drawn on a paused frame starts the run on that very frame, whatever
// the frame rate: frame times that fall between ticks of the range grid
// (26.777 and 29.97 fps) must not hand the run the frame before.
TEST(正式跟踪器, StartsOnTheFrameTheBoxWasDrawnOnInBothDirections) {
    struct Case {
        const char* file;
        int64_t frame;
    };
    for (const Case& k : {Case{"cup.mp4", 160}, Case{"box.mp4", 152}}) {
        std::optional<double> drawnAt;
        视频帧读取器 reader(素材模型(test::dataFile(k.file)), 0, 20);
        reader.逐帧读取([&](const 视频读取帧& f) {
            if (f.帧编号 == k.frame) drawnAt = f.当前时间;
            return !drawnAt;
        });
        ASSERT_TRUE(drawnAt) << k.file;
        const double t = *drawnAt;
        for (const auto& [start, end] : {std::pair{t, t + 0.3}, std::pair{t - 0.3, t}}) {
            事件收集器 c;
            PellmarkParity正式跟踪器 engine;
            engine.开始跟踪(请求(test::dataFile(k.file), start, end, t, 0.3, 0.2, 0.3, 0.3), c.处理器());
            ASSERT_TRUE(c.等待结束());
            std::lock_guard g(c.m);
            ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
            bool found = false;
            for (const auto& r : c.结果->帧结果数组()) {
                if (r.方向来源 != 跟踪方向来源::initialization) continue;
                found = true;
                EXPECT_NEAR(r.当前时间, t, 1e-6) << k.file << " range " << start << "-" << end;
            }
            EXPECT_TRUE(found) << k.file;
        }
    }
}
