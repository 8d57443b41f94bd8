// The GPU preview inside the real preview area, bound to the real player
// state on the shared clips: it draws the stabilized picture the standard
// preview would draw, follows the render quality, and gives the picture back
// to the standard preview when OpenGL cannot serve.

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "event_loop_wait.h"
#include "tests/support/qt_main/wheel_road.h"
#include "media/源媒体信息服务.h"
#include "tests/stabilization/tracking_fixture.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/views/专业GPU稳定预览视图.h"
#include "ui/preview/views/目标框覆盖层.h"
#include "ui/preview/views/预览底部控制条.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览工作区.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "tests/preview_views/widget_events.h"

namespace velmora {
namespace {

using test_support::runUntil;

std::filesystem::path clip(const char* name) { return std::filesystem::path(VELMORA_TEST_DATA_DIR) / name; }

struct AreaFixture {
    播放器状态 player;
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    源媒体信息服务 sources;
    WholeFrame正式分析会话 wholeFrame;
    目标框交互状态 boxEditing;
    std::unique_ptr<预览工作区> widget;

    // With `boxOverlay` the area has the target-box overlay over the picture, as in the window.
    explicit AreaFixture(bool boxOverlay = false) {
        widget = std::make_unique<预览工作区>(视频预览区::输入{
            .播放器 = player,
            .预览 = preview,
            .构图 = framing,
            .源媒体信息 = &sources,
            .整画面 = &wholeFrame,
            .设置预览显示偏好 = [this](目标稳定预览模式 mode) { preview.设置显示模式(mode); },
            .目标框编辑 = boxOverlay ? &boxEditing : nullptr,
        });
        widget->resize(1020, 560);
        widget->show();
    }
    ~AreaFixture() { widget.reset(); }

    视频预览区& area() { return *widget->预览区(); }
    视频播放器视图& standard() { return *area().播放器视图(); }

    bool show(const 素材模型& m) {
        player.载入素材(m);
        widget->设置素材(m);
        return runUntil([&] { return player.播放器() && !player.正在加载() && standard().当前帧(); });
    }
    bool seek(double seconds) {
        player.按策略定位(true, seconds);
        const bool ok = runUntil([&] {
            const auto& f = standard().当前帧();
            return f && std::fabs(f->time.seconds() - seconds) < 0.05;
        });
        test_support::settle();
        return ok;
    }
    // What the standard preview draws where the GPU view stands (it draws
    // even while hidden behind the GPU view).
    QImage standardUnderGpu() {
        const QRect at = area().GPU预览()->geometry();
        return standard().grab(at).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage gpuPicture() { return area().GPU预览()->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
};

// Mean absolute difference per channel, in levels, over the pixels that the
// first picture covers (the GPU view leaves the rest black, the standard
// preview shows the background there).
double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 255;
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if ((p & 0xffffff) == 0) continue;
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++n;
        }
    return n > a.width() * a.height() / 2 ? sum / (3.0 * n) : 255;
}

素材模型 tracked(const char* name, double end) {
    素材模型 m(clip(name));
    const Uuid segment = Uuid::generate();
    auto result = test::构造结果(test::移动目标(0, end), 1, 0, end, segment, m.id);
    m.添加跟踪片段(跟踪片段模型(segment, 0, end, true, std::nullopt, 1.0, 跟踪片段状态::completed, std::nullopt,
                                std::nullopt, std::move(result)));
    return m;
}

bool glServes() { return 专业GPU稳定预览视图::探测OpenGL().可用; }

// The GPU picture against the standard one at the same frame: the same
// stabilized picture (up to resampling), clearly not the source picture.
void expectSamePictureAsStandard(AreaFixture& f, const std::string& shot) {
    ASSERT_TRUE(f.area().正由GPU绘制());
    EXPECT_FALSE(f.standard().isVisible()) << "the GPU view draws in place of the standard preview";
    // The pointer passes through the GPU view to whatever lies under it, and
    // the overlays stay above it.
    auto* gpuView = f.area().GPU预览();
    EXPECT_NE(f.area().childAt(gpuView->geometry().center()), gpuView);
    const auto& layers = f.area().children();
    EXPECT_LT(layers.indexOf(static_cast<QObject*>(gpuView)), layers.indexOf(static_cast<QObject*>(f.area().控制条())));
    const QImage gpu = f.gpuPicture();
    const QImage stabilized = f.standardUnderGpu();
    view_test::截图(f.widget.get(), shot);
    f.preview.设置显示模式(目标稳定预览模式::原视频);
    test_support::settle();
    EXPECT_FALSE(f.area().正由GPU绘制()) << "the source picture is the standard preview's";
    EXPECT_TRUE(f.standard().isVisible());
    const QImage source = f.standard().grab(f.area().GPU预览()->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    const double same = meanDifference(gpu, stabilized), other = meanDifference(gpu, source);
    std::cout << shot << ": GPU vs standard " << same << " levels, vs source " << other << std::endl;
    EXPECT_LT(same, 4.0);
    EXPECT_GT(other, 2 * same + 3);
    f.preview.设置显示模式(目标稳定预览模式::稳定后);
    test_support::settle();
    EXPECT_TRUE(f.area().正由GPU绘制());
}

TEST(GpuPreviewArea, DrawsTheTargetStabilizedPictureAndFollowsTheRenderQuality) {
    if (!glServes()) GTEST_SKIP() << 专业GPU稳定预览视图::探测OpenGL().原因;
    struct Clip {
        const char* name;
        double end;
        double at;
    };
    // Upright and a stored quarter turn.
    for (const Clip& c : {Clip{"cup.mp4", 8, 4.0}, Clip{"box_rot90.mov", 10, 5.0}}) {
        SCOPED_TRACE(c.name);
        AreaFixture f;
        ASSERT_NE(f.area().GPU预览(), nullptr);
        auto& state = f.area().状态();
        const 素材模型 m = tracked(c.name, c.end);
        f.widget->设置素材(m);
        ASSERT_TRUE(f.show(m));
        ASSERT_TRUE(runUntil([&] { return state.稳定轨迹缓存() && !state.正在优化稳定轨迹(); }, 120000));
        ASSERT_TRUE(f.seek(c.at));
        EXPECT_FALSE(f.area().正由GPU绘制()) << "the source picture first";
        f.preview.设置显示模式(目标稳定预览模式::稳定后);
        test_support::settle();
        expectSamePictureAsStandard(f, std::string("gpu_target_") + c.name);

        // The standard render quality takes the picture back, and gives it again.
        auto choose = [&](稳定预览渲染质量 quality, bool gpuDraws) {
            state.设置渲染质量(quality);
            test_support::settle();
            EXPECT_EQ(f.area().正由GPU绘制(), gpuDraws);
            EXPECT_EQ(f.standard().isVisible(), !gpuDraws);
        };
        choose(稳定预览渲染质量::标准, false);
        choose(稳定预览渲染质量::专业GPU, true);

        // Zoomed in and panned: the GPU view covers the visible part of the
        // picture, still as the standard preview draws it.
        f.preview.设置缩放倍率(2.0);
        f.preview.平移(60, -40);
        test_support::settle();
        EXPECT_LE(f.area().GPU预览()->width(), f.area().width());
        expectSamePictureAsStandard(f, std::string("gpu_target_zoomed_") + c.name);

        // A failure the view reports later (a lost context, a shader that no
        // longer builds) gives the picture back to the standard preview for good.
        f.area().GPU预览()->出现故障("the shader program does not build");
        choose(稳定预览渲染质量::专业GPU, false);
    }
}

TEST(GpuPreviewArea, DrawsTheWholeFramePictureOfTheExactFrame) {
    if (!glServes()) GTEST_SKIP() << 专业GPU稳定预览视图::探测OpenGL().原因;
    AreaFixture f;
    // 29.97 fps: frame times are multiples of 1001/30000 s, which no round
    // number of seconds (or of a coarser time scale) meets exactly.
    素材模型 m(clip("shaky_box.mp4"));
    m.稳定模式 = 稳定模式::global;
    f.wholeFrame.startAnalysis(m.id, m.文件URL);
    ASSERT_TRUE(runUntil([&] { return !f.wholeFrame.hasTask(m.id); }, 240000));
    ASSERT_TRUE(f.show(m));
    // Frames of the plan are found by their exact time; a lookup through
    // rounded seconds would miss them and draw the source picture.
    ASSERT_TRUE(f.seek(7.0));
    expectSamePictureAsStandard(f, "gpu_global");
}

// A notch of the wheel over the picture the GPU draws zooms about the centre
// of the preview area, leaving the pan at rest; over the standard picture it
// zooms about the pointer, which pans the picture.
TEST(GpuPreviewArea, WheelZoomKeepsTheCentreOverTheGpuPictureAndThePointerOverTheStandardOne) {
    if (!glServes()) GTEST_SKIP() << 专业GPU稳定预览视图::探测OpenGL().原因;
    AreaFixture f(true);
    auto& state = f.area().状态();
    const 素材模型 m = tracked("cup.mp4", 8);
    f.widget->设置素材(m);
    ASSERT_TRUE(f.show(m));
    ASSERT_TRUE(runUntil([&] { return state.稳定轨迹缓存() && !state.正在优化稳定轨迹(); }, 120000));
    ASSERT_TRUE(f.seek(4.0));
    f.preview.设置显示模式(目标稳定预览模式::稳定后);
    test_support::settle();
    // Upper left of the centre, on the picture.
    const QPoint pointer(f.area().width() * 3 / 8, f.area().height() * 3 / 8);
    ASSERT_EQ(f.area().childAt(pointer), f.area().目标框层());
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU picture" : "standard picture");
        state.设置渲染质量(gpu ? 稳定预览渲染质量::专业GPU : 稳定预览渲染质量::标准);
        f.preview.切换到适合窗口();
        test_support::settle();
        ASSERT_EQ(f.area().正由GPU绘制(), gpu);
        const double fit = f.preview.当前倍率();
        ASSERT_TRUE(test::turnWheel(&f.area(), pointer, QPoint(0, 120)));
        test_support::settle();
        EXPECT_NEAR(f.preview.当前倍率(), fit * std::pow(1.012, 10), 1e-9);
        const 预览大小 pan = f.preview.平移量();
        if (gpu) {
            EXPECT_EQ(pan.宽, 0);
            EXPECT_EQ(pan.高, 0);
            view_test::截图(f.widget.get(), "gpu_wheel_zoom_about_the_centre");
        } else {
            EXPECT_GT(pan.宽 + pan.高, 5) << "the picture point under the pointer stays there";
        }
    }
}

TEST(GpuPreviewArea, WithoutOpenGLTheStandardPreviewShowsTheStabilizedPicture) {
    // Run with OpenGL by GpuPreviewWithoutOpenGL, on an X connection without it.
    if (glServes()) GTEST_SKIP() << "OpenGL serves here";
    AreaFixture f;
    EXPECT_EQ(f.area().GPU预览(), nullptr);
    auto& state = f.area().状态();
    EXPECT_EQ(state.渲染质量(), 稳定预览渲染质量::专业GPU) << "the default quality stays";
    const 素材模型 m = tracked("cup.mp4", 8);
    f.widget->设置素材(m);
    ASSERT_TRUE(f.show(m));
    ASSERT_TRUE(runUntil([&] { return state.稳定轨迹缓存() && !state.正在优化稳定轨迹(); }, 120000));
    ASSERT_TRUE(f.seek(4.0));
    const QImage source = f.standard().grab().toImage();
    const QTransform sourceT = *f.standard().最近变换();
    f.preview.设置显示模式(目标稳定预览模式::稳定后);
    test_support::settle();
    EXPECT_TRUE(f.standard().isVisible());
    const QImage stabilized = f.standard().grab().toImage();
    ASSERT_TRUE(f.standard().最近变换());
    EXPECT_NE(*f.standard().最近变换(), sourceT);
    EXPECT_GT(meanDifference(source.convertToFormat(QImage::Format_RGB32), stabilized.convertToFormat(QImage::Format_RGB32)),
              3.0);
    view_test::截图(f.widget.get(), "gpu_fallback_without_opengl");
}

TEST(GpuPreviewView, AShaderThatDoesNotBuildIsReportedOnceAndDrawsNothing) {
    if (!glServes()) GTEST_SKIP() << 专业GPU稳定预览视图::探测OpenGL().原因;
    专业GPU稳定预览视图 view(nullptr, std::string("#version 330 core\nout vec4 colour;\nvoid main() { colour = oops; }\n"));
    std::vector<std::string> reasons;
    view.出现故障 = [&](const std::string& why) { reasons.push_back(why); };
    view.resize(64, 48);
    view.show();
    ASSERT_TRUE(runUntil([&] { return !reasons.empty(); }, 30000));
    EXPECT_NE(reasons.front().find("shader"), std::string::npos) << reasons.front();
    ASSERT_TRUE(view.故障());
    cv::Mat white(48, 64, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    view.显示帧(PlayerFrame{MediaTime(0, 1), std::nullopt, white}, {目标稳定仿射变换{}, 64, 48});
    const QImage shot = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(32, 24), qRgb(0, 0, 0));
    test_support::settle();
    EXPECT_EQ(reasons.size(), 1u);
}

}  // namespace
}  // namespace velmora
