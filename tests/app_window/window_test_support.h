#pragma once
// What the real-window tests share: waiting on events, a watch on the main
// thread's busy time, screenshots and dropping files on a widget.

#include <filesystem>
#include <functional>
#include <vector>

#include <QTimer>

class QWidget;

namespace velmora::window_test {

bool waitFor(const std::function<bool()>& pred, int ms);

double threadCpuSeconds();

// Ticks every 10 ms and keeps the largest main-thread CPU time spent between
// two ticks (CPU time, so a loaded machine that deschedules the process does
// not count against it).
struct MainThreadWatch {
    QTimer timer;
    double last = threadCpuSeconds();
    double worst = 0;
    MainThreadWatch();
};

// Saves the widget as <build>/shots/<name>, with VELMORA_SHOT_SUFFIX (when
// set) before the extension.
void shoot(QWidget& w, const char* name);

// Drops local files on the widget as a file manager would.
void drop(QWidget* target, const std::vector<std::filesystem::path>& files);

}  // namespace velmora::window_test
