/*
 * Acts on widgets as a user would, by sending synthetic drag, drop and mouse events straight to
 * them, and pumps the event loop until a condition holds or time runs out. A dialog takes two
 * steps: one helper polls for the visible box, another clicks a button on it. A timer-driven watch
 * records how long the event loop was held up, in CPU time and in wall time.
 */
#include "window_support.h"

#include <time.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "tests/support/qt_main/wait_for_events.h"

namespace velmora::window_test {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& pred, int ms) { return test::pumpUntil(pred, ms); }

// Counts the calling thread alone, so two readings can be subtracted only if both come from the
// same thread.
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
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        // Zero means no tick since construction or reset, so the first tick only sets a baseline;
        // ticks at 1000 and 1250 ms then give a gap of 250.
        if (lastTickMs) worstGapMs = std::max(worstGapMs, ms - lastTickMs);
        lastTickMs = ms;
    });
    timer.start();
}

void MainThreadWatch::reset() {
    worst = 0;
    // Without a new baseline, work done before the reset would count towards the next tick.
    last = threadCpuSeconds();
    worstGapMs = 0;
    lastTickMs = 0;
}

std::string shotFile(const char* prefix, const char* name) {
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    return std::string(prefix) + name + (suffix ? suffix : "") + ".png";
}

void shoot(QWidget& w, const char* name) {
    // VELMORA_SHOT_DIR keeps a run's shots apart (outside the build).
    const char* chosen = std::getenv("VELMORA_SHOT_DIR");
    const fs::path dir = chosen && *chosen ? fs::path(chosen) : fs::path(VELMORA_BINARY_DIR) / "shots";
    fs::create_directories(dir);
    // Deferred refreshes and the layout requests they post settle in a few turns.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    w.grab().save(QString::fromStdString((dir / name).string()));
}

void drop(QWidget* target, const std::vector<fs::path>& files) {
    // sendEvent returns after delivery, so this stack object outlives both events.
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

QMessageBox* waitForBox(const QString& title, int ms) {
    QMessageBox* found = nullptr;
    waitFor(
        [&] {
            // Searches below each top-level widget, so a box is found through its parent; on
            // timeout the result stays null.
            for (auto* w : QApplication::topLevelWidgets())
                for (auto* box : w->findChildren<QMessageBox*>())
                    if (box->isVisible() && box->text() == title) found = box;
            return found != nullptr;
        },
        ms);
    return found;
}

void clickButton(QMessageBox* box, const QString& text) {
    for (auto* b : box->buttons())
        if (b->text() == text) {
            b->click();
            // Leaves the loop at once, since the click may have closed the box.
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

void mouse(QWidget* w, QEvent::Type type, QPointF at) {
    // A move is caused by no button while the left one stays held; a release names the left button
    // but leaves none held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace velmora::window_test
