#pragma once
// What the window tests share: waiting on events, the main-thread watch,
// mouse input sent straight to a widget, and screenshots under
// <build>/shots (with VELMORA_SHOT_SUFFIX before the extension).

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::window_test {

inline bool waitFor(const std::function<bool()>& pred, int ms) { return test::pumpUntil(pred, ms); }

inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Ticks every 10 ms and keeps the largest main-thread CPU time spent between
// two ticks (CPU time, so a loaded machine that deschedules the process does
// not count against it).
struct MainThreadWatch {
    QTimer timer;
    double last = threadCpuSeconds();
    double worst = 0;
    MainThreadWatch() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double now = threadCpuSeconds();
            worst = std::max(worst, now - last);
            last = now;
        });
        timer.start();
    }
    void restart() {
        worst = 0;
        last = threadCpuSeconds();
    }
};

inline void shoot(QWidget& w, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "shots";
    std::filesystem::create_directories(dir);
    // Deferred refreshes and the layout requests they post settle in a few turns.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    std::filesystem::path file = dir / name;
    if (suffix) file.replace_filename(file.stem().string() + suffix + file.extension().string());
    w.grab().save(QString::fromStdString(file.string()));
}

// A press, move or release of the left button at `at`.
inline void mouse(QWidget* w, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace velmora::window_test
