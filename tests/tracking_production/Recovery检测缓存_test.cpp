#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/tracking_parity/parity_fixtures.h"
#include "tracking/production/core/PellmarkParity产品化Recovery跟踪器.h"

namespace velmora {
namespace {

using Tracker = PellmarkParity产品化Recovery跟踪器;
using Key = Tracker::Recovery检测缓存键;

Key baseKey() {
    return Key{.会话ID = *Uuid::parse("0F0E0D0C-0B0A-4908-8706-050403020100"),
               .阶段 = Tracker::Recovery阶段::扩大,
               .参考帧编号 = 12,
               .参考PTS = 0.4,
               .当前帧编号 = 20,
               .当前PTS = 0.0,
               .搜索范围 = cv::Rect2d(0.0, 8.5, 120, 90),
               .参考宽度 = 640,
               .参考高度 = 480,
               .当前宽度 = 640,
               .当前高度 = 480,
               .LK窗口半径 = 20,
               .金字塔层数 = 4,
               .最大特征点数 = 300,
               .角点质量阈值 = 0.01,
               .最小特征距离 = 8.0,
               .参数版本 = 1};
}

TEST(Recovery检测缓存键, MinusZeroMatchesZeroAndAnyOtherFieldMisses) {
    const Key base = baseKey();
    std::unordered_map<Key, int, Key::哈希> stored{{base, 1}};

    // -0.0 in place of each zero compares and hashes like 0.
    Key minusZero = base;
    minusZero.当前PTS = -0.0;
    minusZero.搜索范围.x = -0.0;
    EXPECT_EQ(minusZero, base);
    EXPECT_EQ(Key::哈希{}(minusZero), Key::哈希{}(base));
    EXPECT_EQ(stored.count(minusZero), 1u);

    const std::vector<std::pair<std::string, std::function<void(Key&)>>> changes = {
        {"session", [](Key& k) { k.会话ID = Uuid::generate(); }},
        {"stage", [](Key& k) { k.阶段 = Tracker::Recovery阶段::局部; }},
        {"reference frame", [](Key& k) { k.参考帧编号 += 1; }},
        {"reference time", [](Key& k) { k.参考PTS += 1.0 / 30; }},
        {"current frame", [](Key& k) { k.当前帧编号 += 1; }},
        {"current time", [](Key& k) { k.当前PTS = 1.0 / 30; }},
        {"rect x", [](Key& k) { k.搜索范围.x += 1; }},
        {"rect y", [](Key& k) { k.搜索范围.y += 0.5; }},
        {"rect width", [](Key& k) { k.搜索范围.width += 1; }},
        {"rect height", [](Key& k) { k.搜索范围.height -= 1; }},
        {"reference width", [](Key& k) { k.参考宽度 = 320; }},
        {"reference height", [](Key& k) { k.参考高度 = 240; }},
        {"current width", [](Key& k) { k.当前宽度 = 320; }},
        {"current height", [](Key& k) { k.当前高度 = 240; }},
        {"window", [](Key& k) { k.LK窗口半径 = 14; }},
        {"pyramid", [](Key& k) { k.金字塔层数 = 3; }},
        {"max corners", [](Key& k) { k.最大特征点数 = 200; }},
        {"quality", [](Key& k) { k.角点质量阈值 = 0.02; }},
        {"min distance", [](Key& k) { k.最小特征距离 = 6.0; }},
        {"version", [](Key& k) { k.参数版本 = 2; }},
    };
    for (const auto& [name, change] : changes) {
        Key k = base;
        change(k);
        EXPECT_NE(k, base) << name;
        EXPECT_EQ(stored.count(k), 0u) << name;
    }
}

// A tracker that has followed a textured plane for a few frames, then sees
// frames where the target is covered, so every step searches for it.
struct CoveredScene {
    test::PlaneSequence s = test::planeSequence(8, 0, 0, 0, 20, 10);
    static constexpr int kTracked = 5;

    Tracker start(PellmarkParity性能实现模式 mode) const {
        auto config = PellmarkParity配置::正式配置();
        config.性能实现模式 = mode;
        Tracker t(s.frame(0), config, "Forward", std::nullopt, std::nullopt, Uuid::generate(),
                  cv::Rect2d(200, 150, 220, 170), cv::Size2d(s.width, s.height));
        for (int k = 1; k <= kTracked; ++k) EXPECT_EQ(t.跟踪(s.frame(k)).状态, PellmarkParity结果状态::valid) << k;
        return t;
    }
    跟踪工作帧 covered(int64_t k) const {
        return 跟踪工作帧(k, static_cast<double>(k) / 30, s.width, s.height,
                          std::vector<uint8_t>(static_cast<size_t>(s.width * s.height), 90));
    }
};

TEST(Recovery检测缓存, SearchesOfOneFrameReuseDetectionsAndANewFrameStartsEmpty) {
    const CoveredScene scene;
    auto t = scene.start(PellmarkParity性能实现模式::recoveryCacheOnly);
    const auto first = t.跟踪(scene.covered(6));
    // Local and expanded searches, each from the reliable and the anchor
    // snapshot: four detections. The searches along the target's own motion
    // (the plane moves 20 px a frame) start from the same detections and
    // find them cached.
    EXPECT_EQ(t.局部Recovery尝试次数(), 1);
    EXPECT_EQ(t.扩大Recovery尝试次数(), 1);
    EXPECT_EQ(t.Recovery缓存未命中次数(), 4);
    const int64_t reused = t.Recovery缓存命中次数();
    EXPECT_GT(reused, 0);

    // The same frame again: every search finds its detection, none is redone,
    // and the outcome is the same.
    const auto again = t.跟踪(scene.covered(6));
    EXPECT_EQ(t.Recovery缓存未命中次数(), 4);
    EXPECT_EQ(t.Recovery缓存命中次数(), 2 * reused + 4);
    EXPECT_EQ(again.状态, first.状态);
    EXPECT_EQ(again.Recovery状态, first.Recovery状态);
    EXPECT_EQ(again.Recovery原因, first.Recovery原因);

    // A new current frame, then the first one again: each starts empty.
    t.跟踪(scene.covered(7));
    EXPECT_EQ(t.Recovery缓存未命中次数(), 8);
    t.跟踪(scene.covered(6));
    EXPECT_EQ(t.Recovery缓存未命中次数(), 12);
}

TEST(Recovery检测缓存, OtherModesNeverTouchTheCache) {
    const CoveredScene scene;
    using M = PellmarkParity性能实现模式;
    for (const M mode : {M::stage44Gold, M::lazyOnly, M::safeCombined, M::stage44C2}) {
        auto t = scene.start(mode);
        t.跟踪(scene.covered(6));
        t.跟踪(scene.covered(6));
        EXPECT_EQ(t.扩大Recovery尝试次数(), 2) << enumRawValue(mode);
        EXPECT_EQ(t.Recovery缓存命中次数(), 0) << enumRawValue(mode);
        EXPECT_EQ(t.Recovery缓存未命中次数(), 0) << enumRawValue(mode);
    }
}

}  // namespace
}  // namespace velmora
