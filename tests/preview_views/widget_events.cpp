/*
 * Builds Qt input events by hand and delivers them with QApplication::sendEvent, which returns
 * only after the widget has handled the event, so a test can check the result on the next line. A
 * slider drag takes its start point from the style's own handle geometry, and both screenshot
 * overloads end in one PNG under the build directory.
 */
#include "widget_events.h"

#include <filesystem>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace velmora::view_test {

void 按键(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// One step is an angle delta of 120, a standard wheel notch, so -2 steps send -240; the event
// lands at the widget's centre.
void 滚轮(QWidget* w, int steps) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

namespace {
QPointF handleCentre(QSlider* s) {
    // initFrom fills in only general widget state, so range, position and steps are copied by
    // hand; without them the style would compute the handle's place for a different slider.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
}  // namespace

void 拖动滑块(QSlider* s, int value) {
    const QPointF from = handleCentre(s);
    mouse(s, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Where the handle's centre sits for `value`: move by the value's share of the groove.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    // The handle's centre can travel only the width less the handle's own length.
    const int span = s->width() - s->style()->pixelMetric(QStyle::PM_SliderLength, &opt, s);
    // For a range of 0 to 100, position 20, value 70 and span 200, the share is 0.5 and the
    // pointer moves 100 pixels right. The max avoids dividing by zero on an empty range.
    const double share = double(value - s->sliderPosition()) / std::max(1, s->maximum() - s->minimum());
    const QPointF to(from.x() + share * span, from.y());
    mouse(s, QEvent::MouseMove, QPointF((from.x() + to.x()) / 2, from.y()), Qt::LeftButton);
    mouse(s, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(s, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

namespace {
std::string shotPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "shots" / "preview";
    std::filesystem::create_directories(dir);
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    return (dir / (name + (suffix ? suffix : "") + ".png")).string();
}
}  // namespace

std::string 截图(QWidget* w, const std::string& name) { return 截图(w, nullptr, name); }

std::string 截图(QWidget* w, QWidget* popup, const std::string& name) {
    const auto path = shotPath(name);
    QPixmap shot = w->grab();
    if (popup) {
        // Room for the popup where it hangs below or beside the widget.
        const QRect at(w->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->size());
        // A popup at x = -10 moves the union's left edge to -10, so the widget is drawn at x = 10
        // and nothing is cut off.
        const QRect all = QRect(QPoint(0, 0), w->size()).united(at);
        // The pixmap is sized in device pixels and then given the ratio, so the painter below can
        // work in logical coordinates.
        QPixmap canvas(all.size() * shot.devicePixelRatio());
        canvas.setDevicePixelRatio(shot.devicePixelRatio());
        canvas.fill(Qt::gray);
        QPainter p(&canvas);
        p.drawPixmap(-all.topLeft(), shot);
        p.drawPixmap(at.topLeft() - all.topLeft(), popup->grab());
        p.end();
        shot = canvas;
    }
    shot.save(QString::fromStdString(path));
    return path;
}

}  // namespace velmora::view_test
