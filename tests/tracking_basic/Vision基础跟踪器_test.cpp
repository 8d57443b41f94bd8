// The basic engine: box conversions and confidence bands, tracking a moving
// textured square, the engine contract, pause then cancel, and its failures.

#include "tracking/basic/Vision基础跟踪器.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "model/engine_conformance.h"
#include "platform/media/video_writer.h"
#include "platform_media/media_test_support.h"
#include "tests/support/common/wait_bound.h"

namespace velmora {
namespace {

using 状态 = 跟踪运行状态;
using 情形 = 跟踪事件::情形;

// A 640 x 360 clip at 30 fps: a 60 px square of coarse noise on a finer,
// dimmer noise background, moving 3 px to the right per frame.
struct 方块片段 {
    static constexpr int 宽 = 640, 高 = 360, 边 = 60, 起点X = 40, 起点Y = 150, 步长 = 3;
    // Frame 10 puts the left edge at 40 + 3 * 10 = 70. The square stays inside the picture up to
    // frame 180, where its right edge reaches 640; a longer clip would make the region in 写入
    // invalid.
    static cv::Rect 方块(int i) { return {起点X + 步长 * i, 起点Y, 边, 边}; }

    static std::filesystem::path 写入(const std::filesystem::path& path, int frames) {
        std::mt19937 rng(7);
        cv::Mat background(高, 宽, CV_8UC1), texture(边 / 4, 边 / 4, CV_8UC1);
        cv::randu(background, 30, 90);
        cv::randu(texture, 0, 255);
        cv::Mat square;
        // The 15 x 15 texture is enlarged four times without interpolation, giving flat 4 px
        // blocks with hard edges that stand out from the per-pixel noise behind them.
        cv::resize(texture, square, cv::Size(边, 边), 0, 0, cv::INTER_NEAREST);
        VideoWriterSettings s;
        s.width = 宽;
        s.height = 高;
        s.timeScale = 30;
        VideoWriter writer(path, s);
        for (int i = 0; i < frames; ++i) {
            // Each frame starts from a fresh copy of the background; drawing on the background
            // itself would leave a trail of old squares.
            cv::Mat gray = background.clone();
            square.copyTo(gray(方块(i)));
            cv::Mat bgra;
            cv::cvtColor(gray, bgra, cv::COLOR_GRAY2BGRA);
            writer.append(bgra, MediaTime(i, 30));
        }
        writer.finish();
        return path;
    }
};

// One clip for every test of this file.
const std::filesystem::path& 方块文件() {
    // The directory is never deleted, so the clip stays available until the process ends. The clip
    // is written once, on first use, with 150 frames, which is 5 s.
    static test::ScratchDir* dir = new test::ScratchDir();
    static const std::filesystem::path path = 方块片段::写入(*dir / "square.mp4", 150);
    return path;
}

跟踪请求 请求(const std::filesystem::path& file, double start, double end, double init,
             std::optional<归一化跟踪框> box = std::nullopt) {
    素材模型 m(file);
    m.帧率 = 30.0;
    // Without a given box, the request starts on the square's true place at the initialization
    // time. For 1.0 s that is frame 30 with x = 130, or 130 / 640 = 0.203125 of the width.
    const cv::Rect r = 方块片段::方块(static_cast<int>(std::lround(init * 30)));
    const 归一化跟踪框 b = box ? *box
                               : 归一化跟踪框(double(r.x) / 方块片段::宽, double(r.y) / 方块片段::高,
                                              double(r.width) / 方块片段::宽, double(r.height) / 方块片段::高);
    return 跟踪请求{Uuid::generate(), m, 视频时间范围(start, end), init, b, Uuid::generate(), 3, nullptr};
}

// Collects a run's events and waits for its end.
struct 事件收集 {
    // Guards 事件, which the engine's worker appends to while the test reads. Code that reads the
    // list directly has to hold it too.
    std::mutex m;
    std::condition_variable cv;
    std::vector<跟踪事件> 事件;

    // The handler keeps a plain pointer to this collector, so it must not be called once the
    // collector is gone.
    跟踪事件处理器 处理器() {
        return [this](const 跟踪事件& e) {
            {
                std::lock_guard lock(m);
                事件.push_back(e);
            }
            // Notifying after the lock is released lets the woken test take the mutex at once.
            cv.notify_all();
        };
    }
    // The condition receives the list itself and must not call the methods below, as they lock the
    // same non-recursive mutex.
    bool 等待(const std::function<bool(const std::vector<跟踪事件>&)>& done,
              std::chrono::seconds bound = std::chrono::seconds(120)) {
        std::unique_lock lock(m);
        return test::waitUntil(cv, lock, bound, [&] { return done(事件); });
    }
    bool 等待结束() {
        // A cancelled run does not count as ended here, so waiting for one would use up the whole
        // bound and return false.
        return 等待([](const auto& es) {
            for (const auto& e : es)
                if (const auto* s = e.运行状态(); s && (*s == 状态::已完成 || *s == 状态::失败)) return true;
            return false;
        });
    }
    std::vector<状态> 状态们() {
        std::lock_guard lock(m);
        std::vector<状态> out;
        for (const auto& e : 事件)
            if (e.运行状态()) out.push_back(*e.运行状态());
        return out;
    }
    std::optional<跟踪结果> 结果() {
        std::lock_guard lock(m);
        for (const auto& e : 事件)
            if (e.结果()) return *e.结果();
        return std::nullopt;
    }
    std::optional<跟踪引擎错误> 错误() {
        std::lock_guard lock(m);
        for (const auto& e : 事件)
            if (e.错误()) return *e.错误();
        return std::nullopt;
    }
};

// Scales the normalized box to pixels and divides the overlap by the union. Two 60 px squares 3 px
// apart share 57 * 60 = 3420 of 7200 - 3420 = 3780, about 0.90. The true square is never empty, so
// the union is not zero.
double IoU(const 归一化跟踪框& a, const cv::Rect& r) {
    const cv::Rect2d b(a.x * 方块片段::宽, a.y * 方块片段::高, a.width * 方块片段::宽, a.height * 方块片段::高);
    const cv::Rect2d t(r);
    const double inter = (b & t).area();
    return inter / (b.area() + t.area() - inter);
}

TEST(Vision坐标转换, RoundTripsAndRefusesWhatNoBoxCanBe) {
    const auto r = Vision坐标转换::转Vision矩形(归一化跟踪框(0.25, 0.25, 0.5, 0.25));
    // The vertical axis is flipped, so y becomes 1 - 0.25 - 0.25 = 0.5 while x and the size stay
    // the same.
    EXPECT_EQ(r, (Vision矩形{0.25, 0.5, 0.5, 0.25}));
    EXPECT_EQ(Vision坐标转换::转归一化跟踪框(r), 归一化跟踪框(0.25, 0.25, 0.5, 0.25));
    // The first box ends at 0.9 + 0.2 = 1.1, past the right edge. The others have a negative
    // origin or a NaN, which must be refused as well although it compares false with everything.
    for (const Vision矩形& bad : {Vision矩形{0.9, 0.1, 0.2, 0.2}, Vision矩形{-0.1, 0.1, 0.2, 0.2},
                                  Vision矩形{0.1, -0.1, 0.2, 0.2}, Vision矩形{std::nan(""), 0.1, 0.2, 0.2}}) {
        EXPECT_FALSE(Vision坐标转换::转归一化跟踪框(bad)) << bad.x << "," << bad.y;
    }
}

TEST(Vision基础跟踪器, ConfidenceBandsAndEstimatedFrames) {
    // The values 0.25 and 0.5 belong to the higher of the two bands they separate.
    const std::vector<std::pair<double, 跟踪帧状态>> bands{
        {0.0, 跟踪帧状态::目标丢失}, {0.2, 跟踪帧状态::目标丢失}, {0.25, 跟踪帧状态::低置信度},
        {0.49, 跟踪帧状态::低置信度}, {0.5, 跟踪帧状态::跟踪中}, {1.0, 跟踪帧状态::跟踪中}};
    for (const auto& [c, s] : bands) EXPECT_EQ(Vision基础跟踪器::帧状态(c), s) << c;

    // The estimate needs only the numbers in the request, so the file does not have to exist. It
    // counts from the initialization time, not from the start of the range.
    auto q = 请求("/nowhere.mp4", 0, 2, 0.5);
    EXPECT_EQ(Vision基础跟踪器::预计帧数(q), 46);  // ceil(1.5 * 30) + 1
    q.素材.帧率.reset();
    EXPECT_FALSE(Vision基础跟踪器::预计帧数(q));
    q.素材.帧率 = 0.0;
    EXPECT_FALSE(Vision基础跟踪器::预计帧数(q));
}

TEST(Vision基础跟踪器, FollowsAMovingTexturedSquareOverTheWholeClip) {
    Vision基础跟踪器 engine;
    事件收集 got;
    // The range asks for 10 s but the clip has 5 s. Reaching the end of the clip still finishes
    // the run as complete, with all 150 frames.
    engine.开始跟踪(请求(方块文件(), 0, 10, 0), got.处理器());
    ASSERT_TRUE(got.等待结束());
    const auto result = got.结果();
    ASSERT_TRUE(result) << "the run failed: " << (got.错误() ? got.错误()->显示消息() : "");
    ASSERT_EQ(result->帧结果数组().size(), 150u);
    EXPECT_TRUE(result->是否完整());
    EXPECT_EQ(result->引擎标识(), "appleVisionV1");
    double worst = 1.0;
    for (const auto& f : result->帧结果数组()) {
        ASSERT_TRUE(f.目标位置) << "frame " << f.帧编号;
        // The frame number alone gives the true position, so a result stamped with the wrong frame
        // would lower the overlap too.
        worst = std::min(worst, IoU(*f.目标位置, 方块片段::方块(static_cast<int>(f.帧编号))));
        EXPECT_FALSE(f.是否丢失) << "frame " << f.帧编号;
    }
    // For a purely horizontal error, 10 px still passes with 50 / 70 = 0.71, while 11 px fails
    // with 49 / 71 = 0.69.
    EXPECT_GE(worst, 0.7);
    EXPECT_EQ(result->丢失帧数(), 0);
    RecordProperty("worst_iou", std::to_string(worst));
}

TEST(Vision基础跟踪器, AForwardRunFromMidRangeIsIncompleteAndAFailedPreviewLosesNothing) {
    Vision基础跟踪器::配置 noPictures;
    // Every preview comes back empty, yet the frames must still be tracked and reported, only
    // without a picture.
    noPictures.预览渲染 = [](const cv::Mat&) { return std::optional<跟踪预览图像>(); };
    Vision基础跟踪器 engine(noPictures);
    事件收集 got;
    engine.开始跟踪(请求(方块文件(), 0, 2, 1.0), got.处理器());
    ASSERT_TRUE(got.等待结束());
    const auto result = got.结果();
    ASSERT_TRUE(result);
    // Frames before the initialization time were read and dropped.
    EXPECT_EQ(result->帧结果数组().front().帧编号, 30);
    // The range starts at 0 but tracking starts at 1.0 s, so its first half has no results.
    EXPECT_FALSE(result->是否完整());
    for (const auto& f : result->帧结果数组()) EXPECT_TRUE(f.目标位置) << "frame " << f.帧编号;
    std::lock_guard lock(got.m);
    for (const auto& e : got.事件) {
        if (e.帧事件()) {
            EXPECT_FALSE(e.帧事件()->预览帧);
        }
    }
}

TEST(Vision基础跟踪器, FailuresEndTheRunWithTheirError) {
    struct Case {
        const char* what;
        跟踪请求 request;
        跟踪引擎错误 error;
    };
    const std::vector<Case> cases{
        {"empty box", 请求(方块文件(), 0, 2, 0, 归一化跟踪框(0.2, 0.2, 0, 0.2)), 跟踪引擎错误::目标框无效()},
        {"initialization outside the range", 请求(方块文件(), 1, 2, 0.5), 跟踪引擎错误::时间范围无效()},
        {"a range past the clip's end", [] {
             auto q = 请求(方块文件(), 100, 101, 100, 归一化跟踪框(0.1, 0.1, 0.2, 0.2));
             // The known duration of 5 s lets the range be refused as invalid. The next case sets
             // no duration, so its missing frame shows only when the clip is read. Both give their
             // own box, since the square's formula would place it outside the picture: at 10 s, x
             // would be 940 of 640.
             q.素材.时长 = 5.0;
             return q;
         }(), 跟踪引擎错误::时间范围无效()},
        {"no frame at or after the initialization", 请求(方块文件(), 0, 20, 10, 归一化跟踪框(0.1, 0.1, 0.2, 0.2)),
         跟踪引擎错误::初始化帧读取失败()},
        {"missing file", 请求("/nowhere/missing.mp4", 0, 2, 0), 跟踪引擎错误::素材文件不存在()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vision基础跟踪器 engine;
        事件收集 got;
        engine.开始跟踪(c.request, got.处理器());
        ASSERT_TRUE(got.等待结束());
        EXPECT_EQ(got.错误(), c.error);
        // Even a request that is refused for its box or range reports 运行中 before 失败.
        EXPECT_EQ(got.状态们(), (std::vector<状态>{状态::运行中, 状态::失败}));
    }
}

TEST(Vision基础跟踪器, PauseThenCancelGivesExactlyTwoStateEvents) {
    Vision基础跟踪器 engine;
    事件收集 got;
    engine.开始跟踪(请求(方块文件(), 0, 10, 0), got.处理器());
    ASSERT_TRUE(got.等待([](const auto& es) { return es.size() >= 4; }));  // a frame has been tracked
    engine.暂停();
    engine.取消();
    // Nothing more comes from the released worker: no state beyond these
    // three. The bound only limits how long a faulty worker gets to show
    // itself, so a slow machine cannot fail the test.
    const auto states = [](const std::vector<跟踪事件>& es) {
        return std::count_if(es.begin(), es.end(), [](const 跟踪事件& e) { return e.运行状态() != nullptr; });
    };
    // This wait is expected to run out, so a passing test spends the full two seconds here.
    EXPECT_FALSE(got.等待([&](const auto& es) { return states(es) > 3; }, std::chrono::seconds(2)));
    EXPECT_EQ(got.状态们(), (std::vector<状态>{状态::运行中, 状态::已暂停, 状态::已取消}));
    // A cancelled run delivers neither a result nor an error; its state event is the only sign of
    // the end.
    EXPECT_FALSE(got.结果());
    EXPECT_FALSE(got.错误());
}

VELMORA_ENGINE_CONFORMANCE_TESTS(Vision基础跟踪器一致性, [] {
    engine_conformance::Setup s;
    // Each call makes a new engine, so no state passes from one run to another.
    s.makeEngine = [] { return std::make_unique<Vision基础跟踪器>(); };
    // Tracking starts at the beginning of a 2 s range well inside the 5 s clip, so the run can
    // finish by itself.
    s.completingRequest = [] { return 请求(方块文件(), 0, 2, 0); };
    s.failingRequest = [] { return 请求("/nowhere/missing.mp4", 0, 2, 0); };
    // Real tracking on a shared, busy machine: allow the runs plenty of time.
    s.endingTimeout = std::chrono::seconds(180);
    return s;
});

}  // namespace
}  // namespace velmora
