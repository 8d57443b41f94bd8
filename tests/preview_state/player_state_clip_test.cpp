// The player state on the real player and real clips.

#include <gtest/gtest.h>

#include "platform/media/video_reader.h"
#include "scripted_player.h"

namespace velmora {
namespace {

using preview_test::runUntil;

// Reads the clip's stored frame times with a separate reader, then steps the player state to the
// last frame and back to the first, so a skipped or repeated frame fails at its index.
TEST(PlayerStateOnClips, StepsForwardAndBackThroughEveryFrameOfAVariableRateClip) {
    const std::filesystem::path clip = std::filesystem::path(VELMORA_TEST_DATA_DIR) / "tree.avi";
    std::vector<MediaTime> frames;
    {
        VideoReadOptions o;
        o.mode = VideoReadMode::timingOnly;
        VideoReader reader(clip, o);
        while (auto f = reader.next()) frames.push_back(f->time);
    }
    ASSERT_EQ(frames.size(), 68u);

    播放器状态 state;
    素材模型 m(clip);
    m.帧率 = 15;   // the declared rate; the stored frames come far less often
    state.载入素材(m);
    ASSERT_TRUE(runUntil([&] { return state.播放器() && !state.正在加载(); }));
    ASSERT_FALSE(state.播放错误());
    auto* player = state.播放器();

    auto onScreen = [&] { return player->currentFrame() ? player->currentFrame()->time : MediaTime::invalid(); };
    // Returns once the exact expected frame is on screen and a PTS is set, so the next step starts
    // from a frame that has landed.
    auto step = [&](bool forward, const MediaTime& expected) {
        forward ? state.下一帧() : state.上一帧();
        return runUntil([&] { return onScreen() == expected && state.当前显示PTS(); });
    };
    EXPECT_EQ(onScreen(), frames.front());
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_TRUE(step(true, frames[i])) << "forward to frame " << i;
    // Decrementing inside the condition runs the unsigned index from 66 down to 0; frame 67, the
    // last, is already on screen.
    for (size_t i = frames.size() - 1; i-- > 0;) ASSERT_TRUE(step(false, frames[i])) << "back to frame " << i;
    EXPECT_NEAR(state.当前播放头().当前时间, 0.0, 1e-9);
}

}  // namespace
}  // namespace velmora
