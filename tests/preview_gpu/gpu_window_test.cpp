// The real window at its minimum size with the GPU preview: a whole-frame
// run started from the bottom bar ends with the stabilized picture drawn by
// OpenGL, and playing it keeps the main thread free.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主窗口.h"
#include "event_loop_wait.h"
#include "platform/player/media_player.h"
#include "tests/app_window/window_support.h"
#include "tests/support/common/test_support.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材卡片.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/views/专业GPU稳定预览视图.h"
#include "ui/preview/views/播放控制栏.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

using namespace window_test;

// "<name>@2x.png" in the run at 200 %.
std::string shotName(const char* name) {
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    return std::string(name) + (suffix ? suffix : "") + ".png";
}

TEST(GpuPreviewWindow, AWholeFrameRunEndsWithTheGpuPictureAndPlaysSmoothly) {
    if (!专业GPU稳定预览视图::探测OpenGL().可用) GTEST_SKIP() << 专业GPU稳定预览视图::探测OpenGL().原因;
    test::ScratchDir scratch;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(scratch.path().string()));
    应用状态 app;
    主窗口 window(app);
    window.resize(window.minimumSize());
    window.show();

    const auto clip = test::dataFile("shaky_walkway.mp4");
    drop(window.内容()->素材库(), {clip});
    ASSERT_EQ(app.素材().素材列表().size(), 1u);
    const Uuid id = app.素材().素材列表()[0].id;
    auto* card = window.内容()->素材库()->卡片(id);
    card->findChild<QAbstractButton*>()->click();
    ASSERT_TRUE(waitFor([&] { return app.播放器().总时长().has_value() && !app.播放器().正在加载(); }, 60000));
    card->模式控件()->findChild<QAbstractButton*>("material-stability-mode-global")->click();

    auto* bar = window.内容()->底部();
    ASSERT_TRUE(waitFor([&] { return bar->主按钮()->isEnabled() && bar->自动导出开关()->isEnabled(); }, 30000));
    if (bar->自动导出开关()->isChecked()) bar->自动导出开关()->click();
    bar->主按钮()->click();
    ASSERT_TRUE(waitFor([&] { return app.整画面().status(id) == WholeFrame正式分析状态::已完成; }, 300000));
    ASSERT_TRUE(waitFor([&] { return !app.批量流水线运行中(); }, 60000));

    视频预览区& area = *window.内容()->预览()->预览区();
    app.播放器().按策略定位(true, 12.0);
    ASSERT_TRUE(waitFor([&] { return area.正由GPU绘制() && std::abs(app.播放器().当前播放头().当前时间 - 12.0) < 0.05; },
                        30000));
    shoot(window, shotName("gpu_01_window_stabilized").c_str());

    // Two seconds of playback drawn by the GPU preview, the main thread free throughout.
    MainThreadWatch watch;
    auto* media = dynamic_cast<MediaPlayer*>(app.播放器().播放器());
    ASSERT_TRUE(media);
    const int64_t drawnBefore = area.GPU预览()->已绘制新帧数();
    const int64_t takenBefore = area.GPU预览()->帧计数().帧序号();
    const int64_t shownBefore = media->stats().framesShown;
    window.内容()->预览()->控制栏()->播放按钮()->click();
    const double from = app.播放器().当前播放头().当前时间;
    ASSERT_TRUE(waitFor([&] { return app.播放器().当前播放头().当前时间 > from + 2.0; }, 60000));
    const double worstWhilePlaying = watch.worst;   // before the screenshot, which is slow by itself
    shoot(window, shotName("gpu_02_window_playing").c_str());
    window.内容()->预览()->控制栏()->播放按钮()->click();
    EXPECT_TRUE(area.正由GPU绘制());
    test_support::settle();
    const int64_t drawn = area.GPU预览()->已绘制新帧数() - drawnBefore;
    std::cout << "presented " << media->stats().framesShown - shownBefore << ", drawn " << drawn
              << ", main thread worst " << worstWhilePlaying * 1000 << " ms" << std::endl;
    // The pause may show the frame it stops on once more.
    EXPECT_GE(drawn, media->stats().framesShown - shownBefore) << "each frame the player presents is drawn";
    EXPECT_EQ(drawn, area.GPU预览()->帧计数().帧序号() - takenBefore) << "each frame the view took is drawn";
    EXPECT_LT(worstWhilePlaying, 0.1) << "main thread busy while the GPU preview plays";
}

}  // namespace
}  // namespace velmora
