// Figures of the GPU stabilized preview: for each resampling mode, the mean
// and worst time to take a new 1920 x 1080 frame, upload it and draw it
// rotated and scaled over a view of 1920 x 1080 and of 960 x 540, each frame painted through
// the event loop as in playback and finished on the GPU before the next. Usage: bench_preview_gpu [frames]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "ui/preview/views/专业GPU稳定预览视图.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    专业GPU稳定预览视图::设置默认OpenGL格式();
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const auto& probe = 专业GPU稳定预览视图::探测OpenGL();
    if (!probe.可用) {
        std::printf("OpenGL unavailable: %s\n", probe.原因.c_str());
        return 0;
    }
    std::printf("renderer: %s\n", probe.渲染器.c_str());

    // Two frames that differ, so every upload is real.
    cv::Mat a(1080, 1920, CV_8UC4), b(1080, 1920, CV_8UC4);
    cv::randu(a, 0, 255);
    cv::randu(b, 0, 255);
    目标稳定仿射变换 T;
    const double angle = 0.02, scale = 1.05;
    T.a = scale * std::cos(angle), T.b = scale * std::sin(angle);
    T.c = -T.b, T.d = T.a;
    T.tx = 960 - T.a * 960 - T.c * 540;
    T.ty = 540 - T.b * 960 - T.d * 540;

    struct Mode {
        const char* name;
        专业GPU重采样方式 mode;
    };
    // Full HD, and about the preview's size in a window at its minimum size.
    for (const QSize size : {QSize(1920, 1080), QSize(960, 540)}) {
        专业GPU稳定预览视图 view;
        view.resize(size);
        view.show();
        while (!view.isValid()) app.processEvents();
        // The content stays 1920 x 1080; the view shows it scaled to its size.
        目标稳定仿射变换 toView;
        toView.a = size.width() / 1920.0;
        toView.d = size.height() / 1080.0;
        for (const Mode m : {Mode{"bilinear", 专业GPU重采样方式::双线性}, Mode{"bicubic", 专业GPU重采样方式::双三次},
                             Mode{"lanczos2", 专业GPU重采样方式::Lanczos2}}) {
            double total = 0, worst = 0;
            for (int i = 0; i < frames; ++i) {
                const auto start = Clock::now();
                view.显示帧(PlayerFrame{MediaTime(i, 30), std::nullopt, i % 2 ? b : a},
                            {toView * T, 1920, 1080, 视频方向::零度, m.mode});
                const int64_t drawn = view.已绘制新帧数();
                view.update();
                while (view.已绘制新帧数() == drawn) app.processEvents();
                view.makeCurrent();
                view.context()->functions()->glFinish();   // the GPU's work is done
                view.doneCurrent();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                total += ms;
                worst = std::max(worst, ms);
            }
            std::printf("%4dx%-4d %-9s new 1080p frame: mean %.1f ms, worst %.1f ms over %d frames (30 fps allows 33.3 ms)\n",
                        size.width(), size.height(), m.name, total / frames, worst, frames);
        }
    }
    return 0;
}
