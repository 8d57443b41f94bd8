#pragma once
// Driving the real main window in tests: waiting on events, the main
// thread's busy check, screenshots, drops and message boxes.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QEvent>
#include <QPointF>
#include <QString>
#include <QTimer>

class QMessageBox;
class QWidget;

namespace velmora::window_test {

bool waitFor(const std::function<bool()>& pred, int ms);

double threadCpuSeconds();

// Ticks every 10 ms and keeps the largest main-thread CPU time spent between
// two ticks (CPU time, so a loaded machine that deschedules the process does
// not count against it), and the largest wall-clock gap between two ticks.
struct MainThreadWatch {
    QTimer timer;
    double last = threadCpuSeconds();
    double worst = 0;
    qint64 lastTickMs = 0;
    qint64 worstGapMs = 0;
    MainThreadWatch();
    void reset();
};

// "<prefix><name><VELMORA_SHOT_SUFFIX>.png", the file name of a screenshot.
std::string shotFile(const char* prefix, const char* name);
// Saves w.grab() as <build>/shots/<name> (or in $VELMORA_SHOT_DIR) after the
// deferred refreshes settled.
void shoot(QWidget& w, const char* name);
void drop(QWidget* target, const std::vector<std::filesystem::path>& files);
QMessageBox* waitForBox(const QString& title, int ms = 60000);
// A press, move or release of the left button at `at`, sent straight to `w`.
void mouse(QWidget* w, QEvent::Type type, QPointF at);
void clickButton(QMessageBox* box, const QString& text);

}  // namespace velmora::window_test
