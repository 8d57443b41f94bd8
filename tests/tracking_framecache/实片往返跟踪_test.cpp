// The parity core on a real clip: the moving box of box.mp4 followed forward
// for two seconds and back again returns to where it started.

#include <gtest/gtest.h>

#include "platform_media/media_test_support.h"
#include "tracking/framecache/跟踪帧块.h"
#include "tracking/parity/PellmarkParity跟踪器.h"

namespace velmora {
namespace {

// Counts over the frames after the seed frame. last takes the quad of the final frame whatever
// that frame's state, and keeps its default if the range holds a single frame.
struct Pass {
    int valid = 0;
    PellmarkParity四边形 last;
};

// Works on forward and reverse iterators alike, which is what lets one function run both
// directions. The range must not be empty, because *first seeds the tracker before the loop
// starts.
template <class It>
Pass track(It first, It last, const cv::Rect2d& box) {
    PellmarkParity跟踪器 tracker(*first, PellmarkParity配置::正式配置(), "Forward", box);
    Pass p;
    for (auto it = std::next(first); it != last; ++it) {
        const auto r = tracker.跟踪(*it);
        p.valid += r.状态 == PellmarkParity结果状态::valid;
        p.last = r.接受四边形;
    }
    return p;
}

TEST(实片往返跟踪Test, BoxClipForwardAndBackReturnsToTheStart) {
    const auto chunk =
        跟踪帧缓存::读取分块(素材模型(test::dataFile("box.mp4")), 640, 180, 1, nullptr, nullptr, 3.0, 5.0);
    const auto& frames = chunk.帧数组;
    ASSERT_GE(frames.size(), 55u);
    // The picture on the box's front face at 3 s.
    const cv::Rect2d start(295, 140, 160, 70);
    const auto forward = track(frames.begin(), frames.end(), start);
    // Integer arithmetic, rounded down: 55 frames give 54 tracked steps, so at least 54 * 9 / 10 =
    // 48 must be valid.
    EXPECT_GE(forward.valid, static_cast<int>(frames.size() - 1) * 9 / 10);
    const 点 moved = forward.last.中心() - 点(start.x + start.width / 2, start.y + start.height / 2);
    EXPECT_GT(std::hypot(moved.x, moved.y), 30.0) << "the box moves in these two seconds";
    // rbegin() is the frame the forward pass ended on, so the box passed here belongs to the
    // picture it is seeded on.
    const auto backward = track(frames.rbegin(), frames.rend(), forward.last.外接矩形());
    EXPECT_GE(backward.valid, static_cast<int>(frames.size() - 1) * 9 / 10);
    const 点 error = backward.last.中心() - 点(start.x + start.width / 2, start.y + start.height / 2);
    EXPECT_LT(std::hypot(error.x, error.y), 2.0);
    RecordProperty("frames", static_cast<int>(frames.size()));
    RecordProperty("forward_valid", forward.valid);
    RecordProperty("backward_valid", backward.valid);
    RecordProperty("moved_px", std::to_string(std::hypot(moved.x, moved.y)));
    RecordProperty("round_trip_error_px", std::to_string(std::hypot(error.x, error.y)));
}

}  // namespace
}  // namespace velmora
