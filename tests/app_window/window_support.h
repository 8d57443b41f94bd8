#pragma once
// Driving the real main window in tests: waiting on events, the main
// thread's busy check, screenshots, drops and message boxes.

#include <filesystem>
#include <functional>
#include <vector>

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

// Saves w.grab() as <build>/shots/<name> after the deferred refreshes settled.
void shoot(QWidget& w, const char* name);
void drop(QWidget* target, const std::vector<std::filesystem::path>& files);
QMessageBox* waitForBox(const QString& title, int ms = 60000);
void clickButton(QMessageBox* box, const QString& text);

}  // namespace velmora::window_test
