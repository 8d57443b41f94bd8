#pragma once
// Input as a user gives it, delivered straight to a widget, and screenshots.

#include <string>

#include <QPoint>

class QSlider;
class QWidget;

namespace velmora::view_test {

void 按键(QWidget* w, int key);
void 滚轮(QWidget* w, int steps);
// Presses the slider's handle, drags it to `value` and releases it there.
void 拖动滑块(QSlider* s, int value);
// Saves w.grab() as <build>/shots/preview/<name><suffix>.png (suffix from
// VELMORA_SHOT_SUFFIX) and returns the path.
std::string 截图(QWidget* w, const std::string& name);
// The same with a popup window drawn over it where it stands on the screen.
std::string 截图(QWidget* w, QWidget* popup, const std::string& name);

}  // namespace velmora::view_test
