// Recording shortcuts: the flow against a real manager (stored, refused with
// its notice, held as a conflict until replaced or kept, the context while
// recording), the key recorder's own filter (repeats, bare modifiers, keys
// that make no binding), and the menu items that act only outside recording.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>

#include "tests/support/common/test_support.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/settings/state/快捷键设置流程.h"
#include "ui/settings/views/快捷键录制控件.h"

namespace velmora {
namespace {

using A = 快捷键动作;
using M = 快捷键修饰键;

struct Fixture {
    test::ScratchDir dir;
    QSettings settings{QString::fromStdString((dir / "s.ini").string()), QSettings::IniFormat};
    快捷键管理器 manager{&settings};
    std::optional<快捷键设置流程> flow{std::in_place, manager};
};

TEST(ShortcutFlow, CapturesAreStoredRefusedOrHeldAsConflicts) {
    struct Case {
        A action;
        快捷键绑定 pressed;
        std::optional<std::string> notice;
        std::optional<A> conflict;
        std::optional<快捷键绑定> after;  // the action's binding afterwards
    };
    const Case cases[] = {
        {A::上一帧, 快捷键绑定::单键("j"), {}, {}, 快捷键绑定::单键("j")},
        {A::下一帧, 默认快捷键(A::下一帧), {}, {}, 默认快捷键(A::下一帧)},  // its own key
        {A::放大, 快捷键绑定::单键("q", {M::command}), "该快捷键由系统保留", {}, 默认快捷键(A::放大)},
        {A::临时平移, 快捷键绑定::单键("space"), "空格已固定用于播放 / 暂停，不能设为临时平移", {},
         默认快捷键(A::临时平移)},
        {A::上一帧, 快捷键绑定::单键("b"), {}, A::选择目标, 默认快捷键(A::上一帧)},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.flow->开始录制(c.action);
        EXPECT_EQ(f.manager.当前上下文(), 快捷键上下文::快捷键录制);
        f.flow->处理录制结果(c.pressed, c.action);
        EXPECT_EQ(f.flow->提示文本(), c.notice) << 标题(c.action);
        EXPECT_EQ(f.manager.当前快捷键(c.action), c.after) << 标题(c.action);
        if (c.conflict) {
            ASSERT_TRUE(f.flow->待处理冲突());
            EXPECT_EQ(f.flow->待处理冲突()->已占用动作, *c.conflict);
            EXPECT_EQ(f.flow->正在录制(), c.action);  // recording goes on until answered
            EXPECT_EQ(f.manager.当前上下文(), 快捷键上下文::快捷键录制);
            EXPECT_EQ(快捷键设置流程::冲突说明(*f.flow->待处理冲突()), "该快捷键已用于：选择目标。替换后原动作将变为未设置。");
        } else {
            EXPECT_FALSE(f.flow->正在录制());
            EXPECT_EQ(f.manager.当前上下文(), 快捷键上下文::主界面);
        }
    }
}

TEST(ShortcutFlow, ReplaceOrKeepAConflictAndClosingEndsARecording) {
    Fixture f;
    f.flow->开始录制(A::上一帧);
    f.flow->处理录制结果(快捷键绑定::单键("b"), A::上一帧);
    f.flow->取消替换();
    EXPECT_EQ(f.manager.当前快捷键(A::上一帧), 默认快捷键(A::上一帧));
    EXPECT_EQ(f.manager.当前快捷键(A::选择目标), 快捷键绑定::单键("b"));
    EXPECT_FALSE(f.flow->正在录制());
    EXPECT_FALSE(f.flow->待处理冲突());

    f.flow->开始录制(A::放大);
    f.flow->处理录制结果(快捷键绑定::单键("q", {M::command}), A::放大);
    ASSERT_TRUE(f.flow->提示文本());
    f.flow->开始录制(A::上一帧);  // a new recording clears the notice
    EXPECT_FALSE(f.flow->提示文本());
    f.flow->处理录制结果(快捷键绑定::单键("b"), A::上一帧);
    f.flow->确认替换();
    EXPECT_EQ(f.manager.当前快捷键(A::上一帧), 快捷键绑定::单键("b"));
    EXPECT_FALSE(f.manager.当前快捷键(A::选择目标));
    EXPECT_EQ(f.manager.显示文本(A::选择目标), "未设置");
    EXPECT_EQ(f.manager.当前上下文(), 快捷键上下文::主界面);

    // The panel closes while a row records (or a conflict waits).
    f.flow->开始录制(A::缩小);
    f.flow->处理录制结果(快捷键绑定::单键("f"), A::缩小);
    ASSERT_TRUE(f.flow->待处理冲突());
    f.flow.reset();
    EXPECT_EQ(f.manager.当前上下文(), 快捷键上下文::主界面);
    EXPECT_EQ(f.manager.当前快捷键(A::缩小), 默认快捷键(A::缩小));
}

TEST(KeyRecorder, IgnoresRepeatsBareModifiersAndKeysWithoutABinding) {
    快捷键录制控件 recorder;
    std::vector<快捷键绑定> captured;
    recorder.捕获 = [&](const 快捷键绑定& b) { captured.push_back(b); };
    auto send = [&](int key, Qt::KeyboardModifiers mods, const QString& text, bool repeat) {
        QKeyEvent override(QEvent::ShortcutOverride, key, mods, text, repeat);
        QApplication::sendEvent(&recorder, &override);
        EXPECT_TRUE(override.isAccepted());  // claimed before any shortcut
        QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
        QApplication::sendEvent(&recorder, &e);
        EXPECT_TRUE(e.isAccepted());  // never passed on
    };
    send(Qt::Key_B, Qt::NoModifier, "b", false);
    send(Qt::Key_B, Qt::NoModifier, "b", true);  // held down
    send(Qt::Key_B, Qt::NoModifier, "b", true);
    for (int modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta})
        send(modifier, Qt::NoModifier, {}, false);
    send(Qt::Key_F5, Qt::NoModifier, {}, false);
    send(Qt::Key_Tab, Qt::NoModifier, "\t", false);
    send(Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)), false);
    send(Qt::Key_K, Qt::AltModifier, "k", false);
    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(captured[0], 快捷键绑定::单键("b"));
    EXPECT_EQ(captured[1].主按键, "tab");
    EXPECT_EQ(captured[2].主按键, "escape");
    EXPECT_EQ(captured[3], 快捷键绑定::单键("k", {M::option}));
}

}  // namespace
}  // namespace velmora
