// Playback of a 1080p30 clip through the GPU preview in the preview area:
// every frame the player presents reaches the screen once.

#include <gtest/gtest.h>

#include "event_loop_wait.h"
#include "platform/player/media_player.h"
#include "tests/platform_media/media_test_support.h"
#include "tests/stabilization/tracking_fixture.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/views/专业GPU稳定预览视图.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"

namespace velmora {
namespace {

using test_support::runUntil;

// Compares two counters over one run of playback, the player's presented frames and the view's
// drawn frames, each as the difference from a baseline taken before play starts.
TEST(GpuPreviewPlayback, EveryFrameOfA1080p30ClipIsDrawn) {
    if (!专业GPU稳定预览视图::探测OpenGL().可用) GTEST_SKIP() << 专业GPU稳定预览视图::探测OpenGL().原因;
    test::ScratchDir dir;
    const auto path = dir.path() / "hd.mp4";
    test::ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    // 45 frames of 1/30 second make 1.5 seconds, the length the tracked segment below must cover.
    spec.frames = 45;
    spec.frameDuration = MediaTime(1, 30);
    spec.timeScale = 30;
    ASSERT_EQ(test::writeIndexClip(path, spec).size(), 45u);

    播放器状态 player;
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    预览工作区 widget(视频预览区::输入{.播放器 = player, .预览 = preview, .构图 = framing});
    widget.resize(1020, 560);
    widget.show();
    视频预览区& area = *widget.预览区();

    // A tracked target over the whole clip, shown stabilized.
    素材模型 m(path);
    const Uuid segment = Uuid::generate();
    m.添加跟踪片段(跟踪片段模型(segment, 0, 1.5, true, std::nullopt, 1.0, 跟踪片段状态::completed, std::nullopt,
                                std::nullopt, test::构造结果(test::移动目标(0, 1.5), 0, 0, 1.5, segment, m.id)));
    area.状态().设置防抖平滑(false);
    player.载入素材(m);
    widget.设置素材(m);
    preview.设置显示模式(目标稳定预览模式::稳定后);
    // The waits go in order: a first frame in the standard view, then the GPU view taking over,
    // then one frame drawn by it. Without the last, the first frame's draw could fall after the
    // baseline and count as an extra one.
    ASSERT_TRUE(runUntil([&] { return player.播放器() && !player.正在加载() && area.播放器视图()->当前帧(); }));
    ASSERT_TRUE(runUntil([&] { return area.正由GPU绘制(); }, 30000));
    auto* gpu = area.GPU预览();
    // The frame statistics are read from the concrete player, so the test needs this type behind
    // the state's pointer.
    auto* media = dynamic_cast<MediaPlayer*>(player.播放器());
    ASSERT_TRUE(media);
    ASSERT_TRUE(runUntil([&] { return gpu->已绘制新帧数() >= 1; }));

    const int64_t drawnBefore = gpu->已绘制新帧数();
    const int64_t shownBefore = media->stats().framesShown;
    player.切换播放暂停();
    // Playing must be seen to begin first; otherwise the wait for it to stop could succeed at
    // once, before any frame was played.
    ASSERT_TRUE(runUntil([&] { return player.正在播放(); }));
    ASSERT_TRUE(runUntil([&] { return !player.正在播放(); }, 60000)) << "playback stops at the end";
    // Lets the last presented frame be drawn before the counters are read.
    test_support::settle();
    const int64_t shown = media->stats().framesShown - shownBefore;
    const int64_t drawn = gpu->已绘制新帧数() - drawnBefore;
    std::cout << "presented " << shown << " frames, drawn " << drawn << ", skipped by the player "
              << media->stats().framesDropped << ", late " << media->stats().framesLate << std::endl;
    // Both sides leave out the frame already on screen, so an undisturbed run gives 44 for each.
    EXPECT_EQ(drawn, shown) << "every presented frame reaches the screen once";
    // All frames after the first are presented, unless a stalled machine made the player skip some.
    EXPECT_EQ(shown + media->stats().framesDropped, 44);
    EXPECT_TRUE(area.正由GPU绘制());
}

}  // namespace
}  // namespace velmora
