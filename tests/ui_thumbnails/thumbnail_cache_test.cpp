// The thumbnail cache: its keys, cache-only lookups, removal, and real
// pictures made off the caller's thread in display orientation.

#include <gtest/gtest.h>

#include "tests/support/qt_main/wait_for_events.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <fstream>
#include <mutex>
#include <thread>

#include <QThread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include "tests/support/common/test_support.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {
namespace {

using Key = 视频缩略图缓存服务::缓存键;

TEST(ThumbnailCache, KeysRoundTimeAndSizeAndRefuseBadTimes) {
    const std::filesystem::path f = "/v/a.mov";
    struct Case {
        double t, w, h;
        std::optional<std::tuple<int64_t, int64_t, int64_t>> key;
    } cases[] = {
        {-0.0, 160, 90, std::tuple{0, 160, 90}},
        {-0.001, 160, 90, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), 160, 90, std::nullopt},
        {std::numeric_limits<double>::infinity(), 160, 90, std::nullopt},
        {1.0004, 160, 90, std::tuple{1000, 160, 90}},
        {1.0005, 160, 90, std::tuple{1001, 160, 90}},
        {2, 159.6, 89.5, std::tuple{2000, 160, 90}},
        {2, 0, 0, std::tuple{2000, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto k = 视频缩略图缓存服务::键(f, c.t, c.w, c.h);
        ASSERT_EQ(k.has_value(), c.key.has_value()) << c.t;
        if (k) {
            EXPECT_EQ(std::tuple(k->时间毫秒, k->最大宽度, k->最大高度), *c.key) << c.t;
        }
    }
}

TEST(ThumbnailCache, CachesWhatItMadeAndAnswersCacheOnlyListsAllOrNothing) {
    std::atomic<int> made{0};
    std::atomic<bool> onCallerThread{false};
    const auto caller = std::this_thread::get_id();
    视频缩略图缓存服务 service([&](const std::filesystem::path& f, double, double w, double h, const CancelToken&) {
        if (std::this_thread::get_id() == caller) onCallerThread = true;
        ++made;
        if (f.filename() == "broken.mov") throw std::runtime_error("unreadable");
        EXPECT_EQ(w, 159.6);  // the generator gets the size as asked
        EXPECT_EQ(h, 89.5);
        return cv::Mat(9, 16, CV_8UC4, cv::Scalar(1, 2, 3, 255));
    });
    const std::filesystem::path a = "/v/a.mov", b = "/v/b.mov";
    ASSERT_TRUE(service.缩略图(a, 1.0, 159.6, 89.5).get());
    ASSERT_TRUE(service.缩略图(a, 1.0004, 159.6, 89.5).get());  // same key: from the cache
    ASSERT_TRUE(service.缩略图(b, 3.0, 159.6, 89.5).get());
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(onCallerThread);
    EXPECT_FALSE(service.缩略图("/v/broken.mov", 1, 159.6, 89.5).get());
    EXPECT_FALSE(service.缩略图("/v/broken.mov", 1, 159.6, 89.5).get());
    EXPECT_EQ(made, 4);  // a failure is not remembered
    EXPECT_EQ(service.缓存数量(), 2u);

    EXPECT_EQ(service.已缓存缩略图(a, {}, 160, 90)->size(), 0u);
    EXPECT_EQ(service.已缓存缩略图(a, {1.0}, 160, 90)->size(), 1u);
    EXPECT_FALSE(service.已缓存缩略图(a, {1.0, 2.0}, 160, 90));  // one missing
    EXPECT_FALSE(service.已缓存缩略图(a, {1.0, -1.0}, 160, 90));

    service.移除文件缓存({});
    EXPECT_EQ(service.缓存数量(), 2u);
    service.移除文件缓存({a});
    EXPECT_EQ(service.缓存数量(), 1u);
    service.清空缓存();
    EXPECT_EQ(service.缓存数量(), 0u);
    EXPECT_EQ(service.缓存字节数(), 0u);
}

TEST(ThumbnailCache, RealPicturesAreUprightAndAnsweredOnTheMainThread) {
    视频缩略图缓存服务 service;
    QObject context;
    std::optional<cv::Mat> picture;
    bool answered = false;
    bool onMain = false;
    service.缩略图(test::dataFile("box_rot90.mov"), 1.0, 320, 180, &context, [&](std::optional<cv::Mat> p) {
        answered = true;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        picture = std::move(p);
    });
    ASSERT_TRUE(test::pumpUntil([&] { return answered; }, 60000));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(picture);
    EXPECT_LE(picture->cols, 320);
    EXPECT_EQ(picture->rows, 180);  // 480 x 640 displayed: portrait, bounded by the height
    EXPECT_LT(picture->cols, picture->rows);

    // A file that is not a movie gives nothing.
    test::ScratchDir dir;
    const auto fake = dir / "fake.mp4";
    { std::ofstream(fake) << "not a movie"; }
    EXPECT_FALSE(service.缩略图(fake, 0, 320, 180).get());
}

// A 16 x 9 BGRA picture is 576 bytes; a bound of three of them keeps the
// three most recently used.
TEST(ThumbnailCache, KeepsItsBoundLettingTheLeastRecentlyUsedGo) {
    std::atomic<int> made{0};
    视频缩略图缓存服务 service(
        [&](const std::filesystem::path&, double, double, double, const CancelToken&) {
            ++made;
            return cv::Mat(9, 16, CV_8UC4, cv::Scalar(1, 2, 3, 255));
        },
        3 * 576);
    const std::filesystem::path a = "/v/a.mov";
    for (double t : {1.0, 2.0, 3.0}) ASSERT_TRUE(service.缩略图(a, t, 160, 90).get());
    ASSERT_TRUE(service.缩略图(a, 1.0, 160, 90).get());  // 1 s is now the most recent
    ASSERT_TRUE(service.缩略图(a, 4.0, 160, 90).get());  // 2 s goes
    EXPECT_EQ(service.缓存数量(), 3u);
    EXPECT_EQ(service.缓存字节数(), 3u * 576);
    EXPECT_TRUE(service.已缓存缩略图(a, {1.0, 3.0, 4.0}, 160, 90));
    EXPECT_FALSE(service.已缓存缩略图(a, {2.0}, 160, 90));
    EXPECT_EQ(made, 4);
}

// Requests queued behind a slow decode are skipped once cancelled, a decode
// in progress sees its token, and a cancelled callback is never called.
TEST(ThumbnailCache, CancelledRequestsAreSkippedStoppedAndNeverAnswered) {
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<int> started{0};
    std::atomic<bool> sawCancel{false};
    视频缩略图缓存服务 service([&](const std::filesystem::path& f, double, double, double, const CancelToken& c) {
        ++started;
        if (f.filename() == "slow.mov") {
            const std::lock_guard wait(gate);  // held by the test until it has cancelled
            sawCancel = c.isCancelled();
            if (c.isCancelled()) throw CancelledError();
        }
        return cv::Mat(9, 16, CV_8UC4, cv::Scalar(1, 2, 3, 255));
    });
    CancelToken first = CancelToken::create(), second = CancelToken::create();
    // Both decoding threads are held by slow requests; the third waits.
    auto slow1 = service.缩略图("/v/slow.mov", 1, 160, 90, first);
    auto slow2 = service.缩略图("/v/slow.mov", 2, 160, 90, second);
    QObject context;
    bool called = false;
    service.缩略图("/v/fast.mov", 1, 160, 90, &context, [&](std::optional<cv::Mat>) { called = true; }, second);
    ASSERT_TRUE(test::pumpUntil([&] { return started == 2; }, 60000));
    first.cancel();
    second.cancel();
    hold.unlock();
    EXPECT_FALSE(slow1.get());
    EXPECT_FALSE(slow2.get());
    EXPECT_TRUE(sawCancel);
    // A request after the cancelled ones is answered, so the queue moved on.
    bool later = false;
    service.缩略图("/v/fast.mov", 2, 160, 90, &context, [&](std::optional<cv::Mat> p) { later = p.has_value(); });
    ASSERT_TRUE(test::pumpUntil([&] { return later; }, 60000));
    EXPECT_FALSE(called);
    EXPECT_EQ(started, 3);  // the cancelled fast request never decoded
    EXPECT_EQ(service.缓存数量(), 1u);
}

TEST(ThumbnailSampling, MiddlesOfEqualSlices) {
    EXPECT_EQ(视频缩略图缓存服务::采样时间(1, 10), std::vector<double>{5});
    EXPECT_EQ(视频缩略图缓存服务::采样时间(4, 8), (std::vector<double>{1, 3, 5, 7}));
    EXPECT_TRUE(视频缩略图缓存服务::采样时间(28, 0).empty());
    EXPECT_TRUE(视频缩略图缓存服务::采样时间(0, 8).empty());
    EXPECT_TRUE(视频缩略图缓存服务::采样时间(3, std::numeric_limits<double>::infinity()).empty());
}

}  // namespace
}  // namespace velmora
