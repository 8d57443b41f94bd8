// The box overlay and the pan-and-zoom layer in the preview area, driven
// with the events a user's mouse and keyboard make: which layer gets the
// pointer, a delete or escape key reaching exactly one action whether the
// overlay or a window shortcut takes it, and the temporary pan with Alt or a
// letter key, which typing into a field must not arm.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "model/目标框管理服务.h"
#include "tests/support/common/test_support.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/views/目标框覆盖层.h"
#include "ui/preview/views/视频预览区.h"
#include "ui/preview/views/预览交互层.h"

namespace velmora {
namespace {

struct OverlayFixture {
    test::ScratchDir dir;
    QSettings settings{QString::fromStdString((dir.path() / "s.ini").string()), QSettings::IniFormat};
    快捷键管理器 keys{&settings};
    播放器状态 player;
    预览变换状态 preview;
    目标稳定构图控制状态 framing;
    目标框交互状态 edit;
    素材模型 material{"/clips/box.mp4"};
    QWidget window;
    QLineEdit* field;
    视频预览区* area;
    int deleteCommands = 0, cancelCommands = 0;
    QPointer<QWidget> grabbed;

    OverlayFixture() {
        material.宽度 = 640;
        material.高度 = 480;
        material.帧率 = 30;
        视频预览区::输入 in{player, preview, framing};
        in.目标框编辑 = &edit;
        in.快捷键 = &keys;
        in.目标框动作.设置目标框 = [this](std::optional<Uuid> id, const 归一化跟踪框& b, double t) {
            auto r = 目标框管理服务::设置目标框(material, id, b, t);
            area->设置素材(material);
            return r;
        };
        in.目标框动作.删除目标框 = [this](std::optional<Uuid> id) {
            auto r = id ? 目标框管理服务::删除片段目标框(material, *id) : 目标框管理服务::删除待绑定目标框(material);
            area->设置素材(material);
            return r;
        };
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        area = new 视频预览区(std::move(in), &window);
        column->addWidget(area, 1);
        // The window's own commands on the keys the overlay also uses.
        auto* del = new QAction(&window);
        del->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
        QObject::connect(del, &QAction::triggered, [this] { ++deleteCommands; });
        auto* cancel = new QAction(&window);
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        QObject::connect(cancel, &QAction::triggered, [this] { ++cancelCommands; });
        window.addActions({del, cancel});
        window.resize(1200, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        area->设置素材(material);
        QApplication::processEvents();
    }

    // An area point of a pixel of the 640 x 480 picture.
    QPoint at(double px, double py) {
        const double s = std::max(preview.屏幕缩放因子(), 1.0);
        const auto a = preview.视频点到视图点(px / s, py / s);
        return QPointF(a->x, a->y).toPoint();
    }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = grabbed ? grabbed.data() : area->childAt(p);
        if (!target) target = area;
        if (type == QEvent::MouseButtonPress) grabbed = target;
        const QPointF local = target->mapFrom(area, QPointF(p));
        QMouseEvent e(type, local, QPointF(area->mapToGlobal(p)), Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(target, &e);
        if (type == QEvent::MouseButtonRelease) grabbed = nullptr;
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods);
        mouse(QEvent::MouseMove, to, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
    }
    // A key as the keyboard gives it: to the focus widget, window shortcuts first.
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QKeyEvent e(type, k, mods, text);
        QApplication::sendEvent(focus, &e);
    }
    void tap(int k) {
        key(QEvent::KeyPress, k);
        key(QEvent::KeyRelease, k);
    }
};

TEST(BoxOverlayWidget, ThePictureTakesBoxGesturesAndTheRestOfTheAreaZooms) {
    OverlayFixture f;
    // The picture fills the height; left and right of it the area shows nothing.
    const QPoint inPicture = f.at(320, 240);
    const QPoint outside(20, f.area->height() / 2);
    ASSERT_EQ(f.area->childAt(inPicture), static_cast<QWidget*>(f.area->目标框层()));
    ASSERT_GT(f.at(0, 240).x(), outside.x() + 60);
    EXPECT_EQ(f.area->childAt(outside), static_cast<QWidget*>(f.area->交互层()));
    // A drag over the area outside the picture draws nothing.
    f.drag(outside, outside - QPoint(60, 10));
    EXPECT_FALSE(f.material.待绑定目标初始化);
    // Its wheel zooms about the pointer: a notch scrolls a line of 10 points.
    const double fit = f.preview.当前倍率();
    QWheelEvent wheel(QPointF(outside), QPointF(f.area->mapToGlobal(outside)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.area->交互层(), &wheel);
    EXPECT_NEAR(f.preview.当前倍率(), fit * std::pow(1.012, 10), 1e-9);
    f.preview.切换到适合窗口();
    QApplication::processEvents();
    // Over the picture a drag draws a box at the displayed frame.
    f.drag(f.at(100, 100), f.at(300, 260));
    ASSERT_TRUE(f.material.待绑定目标初始化);
    EXPECT_NEAR(f.material.待绑定目标初始化->目标框.x * 640, 100, 2);
    EXPECT_NEAR(f.material.待绑定目标初始化->目标框.height * 480, 160, 2);
}

TEST(BoxOverlayWidget, DeleteAndEscapeReachOneActionOnce) {
    OverlayFixture f;
    f.drag(f.at(100, 100), f.at(300, 260));
    ASSERT_TRUE(f.material.待绑定目标初始化);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.area->目标框层()));
    // With a box selected the overlay takes the key; the window's command does not run.
    f.tap(Qt::Key_Backspace);
    EXPECT_FALSE(f.material.待绑定目标初始化);
    EXPECT_EQ(f.deleteCommands, 0);
    // With nothing selected the key goes to the window's command, once.
    f.tap(Qt::Key_Delete);
    EXPECT_EQ(f.deleteCommands, 1);
    // Escape during an edit (drawing armed by the select-target command)
    // ends it in the overlay; with only a selection it is the window's.
    f.drag(f.at(100, 100), f.at(300, 260));
    f.edit.开始绘制(std::nullopt, true);
    f.tap(Qt::Key_Escape);
    EXPECT_EQ(f.cancelCommands, 0);
    EXPECT_EQ(f.edit.模式(), 目标框编辑模式::值(目标框编辑模式::待绑定已选中{}));
    f.tap(Qt::Key_Escape);
    EXPECT_EQ(f.cancelCommands, 1);
    EXPECT_TRUE(f.material.待绑定目标初始化);
}

TEST(BoxOverlayWidget, AltDragPansAndReleasingAltEndsThePan) {
    OverlayFixture f;
    f.preview.设置缩放倍率(3);
    QApplication::processEvents();
    const QPoint p = f.at(320, 240);
    const auto pan0 = f.preview.平移量();
    f.mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::AltModifier);
    f.mouse(QEvent::MouseMove, p + QPoint(-40, -20), Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(f.preview.平移量(), (预览大小{pan0.宽 - 40, pan0.高 - 20}));
    // Alt goes up (the key release reaches the focus widget): the drag no longer pans.
    f.key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    const auto pan1 = f.preview.平移量();
    f.mouse(QEvent::MouseMove, p + QPoint(-80, -40), Qt::LeftButton);
    f.mouse(QEvent::MouseButtonRelease, p + QPoint(-80, -40), Qt::NoButton);
    EXPECT_EQ(f.preview.平移量(), pan1);
    EXPECT_FALSE(f.material.待绑定目标初始化);
}

TEST(BoxOverlayWidget, ALetterPanKeyPansWhileHeldButTypingItDoesNot) {
    OverlayFixture f;
    ASSERT_EQ(f.keys.设置快捷键(快捷键绑定::单键("p"), 快捷键动作::临时平移), 快捷键设置结果::成功());
    f.preview.设置缩放倍率(3);
    QApplication::processEvents();
    const QPoint p = f.at(320, 240);
    // Typed into the field, "p" is text and arms nothing: the drag draws a box.
    f.field->setFocus();
    f.key(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
    EXPECT_EQ(f.field->text(), "p");
    f.drag(p, p + QPoint(60, 40));
    EXPECT_TRUE(f.material.待绑定目标初始化);
    f.key(QEvent::KeyRelease, Qt::Key_P, Qt::NoModifier, "p");
    // Held over the preview, it pans instead; the key itself reaches no widget.
    f.area->目标框层()->setFocus();
    f.key(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
    const auto pan0 = f.preview.平移量();
    const auto box = f.material.待绑定目标初始化->目标框;
    f.drag(p + QPoint(30, 20), p + QPoint(-10, 0));
    EXPECT_EQ(f.preview.平移量(), (预览大小{pan0.宽 - 40, pan0.高 - 20}));
    EXPECT_EQ(f.material.待绑定目标初始化->目标框, box);
    f.key(QEvent::KeyRelease, Qt::Key_P, Qt::NoModifier, "p");
    // Released, a drag edits boxes again.
    f.drag(p + QPoint(30, 20), p + QPoint(50, 30));
    EXPECT_NE(f.material.待绑定目标初始化->目标框, box);
}

}  // namespace
}  // namespace velmora
