/*
 * Gives a settings test its own store and cache folder, and drives real widgets by polling a
 * condition while the event loop runs. A test builds Sandbox before the application state and the
 * window, so that what these read comes from the scratch folder. The finders for panels and boxes
 * poll through waitFor and return null if nothing turned up in time. An ASSERT in a void helper
 * ends only that helper, so a caller that must stop too wraps the call in ASSERT_NO_FATAL_FAILURE.
 */
#pragma once
// What the settings tests share: waits, key presses, screenshots, a fresh
// settings store and cache folder, and the real window shown and focused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include "app/主窗口.h"
#include "tests/support/common/test_support.h"
#include "tests/support/qt_main/key_road.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/settings/views/设置占位面板.h"

namespace velmora::settings_test {

namespace fs = std::filesystem;

inline bool waitFor(const std::function<bool()>& pred, int ms) { return test::pumpUntil(pred, ms); }

inline void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    ASSERT_TRUE(test::pressKey(w, key, mods, text));
}

inline void shoot(QWidget& w, const std::string& name) {
    const char* chosen = std::getenv("VELMORA_SHOT_DIR");
    const fs::path dir = (chosen && *chosen ? fs::path(chosen) : fs::path(VELMORA_BINARY_DIR) / "shots") / "settings";
    fs::create_directories(dir);
    // Several rounds, because handling one event can post the next: a resize leads to a layout,
    // and that to a repaint.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    std::string file = name;
    if (const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX")) file += suffix;
    w.grab().save(QString::fromStdString((dir / (file + ".png")).string()));
}

// A fresh settings store and cache folder for each test.
struct Sandbox {
    test::ScratchDir dir;
    Sandbox() {
        QCoreApplication::setOrganizationName("Velmora");
        QCoreApplication::setApplicationName("Velmora");
        // The names are set first because a QSettings built without arguments finds its store by
        // them; the path comes before the first such object because setPath does not reach
        // existing ones.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
        QSettings().clear();
        QSettings().setValue("direct.update.checkOnLaunch", false);
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "caches").string()));
    }
    ~Sandbox() { qunsetenv("XDG_CACHE_HOME"); }
};

template <class T>
T* waitForWidget(const std::function<T*()>& find, int ms = 10000) {
    T* found = nullptr;
    waitFor([&] { return (found = find()) && found->isVisible(); }, ms);
    return found;
}

inline QMessageBox* waitForBox(const QString& text, int ms = 10000) {
    return waitForWidget<QMessageBox>(
        [&]() -> QMessageBox* {
            // A message box with a parent is reached as a child of that parent, so the search
            // starts at every top-level widget.
            for (auto* w : QApplication::topLevelWidgets())
                for (auto* box : w->findChildren<QMessageBox*>())
                    if (box->isVisible() && box->text() == text) return box;
            return nullptr;
        },
        ms);
}

inline void click(QMessageBox* box, const QString& text) {
    for (auto* b : box->buttons())
        if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Shows the window at its minimum size and waits until it has the focus.
inline void showActive(主窗口& window) {
    window.resize(1020, 680);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
}

inline 设置占位面板* openSettings(主窗口& window) {
    window.设置动作()->trigger();
    return waitForWidget<设置占位面板>([&] { return window.设置面板(); });
}

}  // namespace velmora::settings_test
