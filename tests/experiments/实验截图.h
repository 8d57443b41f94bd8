#pragma once
// Screenshots of the bench sheets (to <build>/shots/experiments, suffixed for the 200 % run) and
// finding our views, which carry no meta-object of their own, by their C++ type.

#include <filesystem>

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

namespace velmora::test {

// With `settle` off the widget is grabbed as it stands, without running the event loop (which
// could fold further events of a run first).
inline void saveShot(QWidget& w, const QString& name, bool settle = true) {
    // Layouts settle in posted events; a grab before them shows stale geometry.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (settle) QCoreApplication::processEvents();
    const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "shots" / "experiments";
    std::filesystem::create_directories(dir);
    const QString suffix = qEnvironmentVariable("VELMORA_SHOT_SUFFIX");
    w.grab().save(QString::fromStdString((dir / "").string()) + name + suffix + ".png");
}

template <class T>
T* findView(QWidget& root) {
    for (auto* w : root.findChildren<QWidget*>()) {
        if (auto* v = dynamic_cast<T*>(w)) return v;
    }
    return nullptr;
}

}  // namespace velmora::test
