/*
 * Lets a test wait on the event loop, drop files on a widget, save its picture and watch how much
 * CPU time the thread spends between timer ticks. The ticks come from the thread's own event loop,
 * so a long handler delays the next tick and its cost is counted there.
 */
#include "tests/app_window/window_test_support.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::window_test {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms) { return test::pumpUntil(pred, ms); }

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

MainThreadWatch::MainThreadWatch() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        const double now = threadCpuSeconds();
        worst = std::max(worst, now - last);
        last = now;
    });
    timer.start();
}

void shoot(QWidget& w, const char* name) {
    const fs::path dir = fs::path(VELMORA_BINARY_DIR) / "shots";
    fs::create_directories(dir);
    fs::path file = dir / name;
    // The suffix goes between stem and extension: with "-b" set, "main.png" is saved as
    // "main-b.png".
    if (const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX"))
        file = dir / (file.stem().string() + suffix + file.extension().string());
    // Deferred refreshes and the layout requests they post settle in a few turns.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    w.grab().save(QString::fromStdString(file.string()));
}

void drop(QWidget* target, const std::vector<fs::path>& files) {
    // Has to live until both events are handled; sendEvent delivers before it returns, so a local
    // object is enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
}

}  // namespace velmora::window_test
