// A binding's display text, its Qt keys and the binding a key press stands
// for, as tables; and the JSON form a stored binding must have.

#include <gtest/gtest.h>

#include <Qt>

#include "ui/settings/state/快捷键绑定.h"

namespace velmora {
namespace {

using M = 快捷键修饰键;

// Keys are given by their stored lower-case names, such as "equal" or "left", not as Qt key codes.
快捷键绑定 B(std::string key, std::set<M> mods = {}) { return 快捷键绑定::单键(std::move(key), std::move(mods)); }

// The modifiers sit in a set, so the order they are listed in has no effect: shift before command
// still shows as "Ctrl+Shift+A". The command modifier shows as Ctrl and control as Meta. Shift
// with "equal" shortens to "+" only when Shift is the sole modifier; with command added it is
// spelled out as "Ctrl+Shift+=".
TEST(KeyBinding, DisplayTextNamesTheKeysAsLinuxDoesInQtsModifierOrder) {
    const struct {
        快捷键绑定 binding;
        const char* text;
    } cases[] = {
        {B("equal", {M::shift}), "+"},
        {B("equal", {M::command, M::shift}), "Ctrl+Shift+="},
        {B("equal"), "="},
        {B("k", {M::command}), "Ctrl+K"},
        {B("a", {M::shift, M::command}), "Ctrl+Shift+A"},
        {B("left", {M::option}), "Alt+←"},
        {B("a", {M::shift}), "Shift+A"},
        {B("option"), "Alt"},
        {B("option", {M::command}), "Ctrl+Alt"},
        {B("space"), "Space"},
        {B("delete"), "Backspace"},
        {B("escape"), "Esc"},
        {B("return"), "Return"},
        {B("tab", {M::shift}), "Shift+Tab"},
        {B("1"), "1"},
        {B("x", {M::control, M::option, M::shift, M::command}), "Meta+Ctrl+Alt+Shift+X"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.binding.显示文本(), c.text) << c.text;
    // No key symbol of another platform's keyboard is ever shown.
    for (const auto& c : cases)
        for (const char* symbol : {"⌘", "⌥", "⌃", "⇧", "⌫", "⎋", "↩", "⇥", "Option"})
            EXPECT_EQ(c.binding.显示文本().find(symbol), std::string::npos) << c.text;
}

// Ctrl becomes command, Meta becomes control and Alt becomes option. Qt reports the character
// Shift produces, so Key_Plus with Shift has to be turned back into "equal" plus shift to match
// the stored form. The keypad's + comes without Shift and gives no binding, while the keypad's =
// gives plain "equal" with the keypad flag dropped. A modifier pressed alone gives none either,
// even though "option" is a valid binding.
TEST(KeyBinding, KeyPressesOnLinuxGiveTheBindingOrNone) {
    const int S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier, W = Qt::MetaModifier;
    const struct {
        const char* what;
        int key;
        int mods;
        std::optional<快捷键绑定> expected;
    } cases[] = {
        {"Backspace", Qt::Key_Backspace, 0, B("delete")},
        {"forward Delete", Qt::Key_Delete, 0, B("delete")},
        {"Shift+A", Qt::Key_A, S, B("a", {M::shift})},
        {"Ctrl+Alt+Meta+K", Qt::Key_K, C | A | W, B("k", {M::command, M::option, M::control})},
        {"Shift+= arrives as +", Qt::Key_Plus, S, B("equal", {M::shift})},
        {"Ctrl+Shift+=", Qt::Key_Plus, C | S, B("equal", {M::command, M::shift})},
        {"keypad + alone", Qt::Key_Plus, Qt::KeypadModifier, std::nullopt},
        {"keypad =", Qt::Key_Equal, Qt::KeypadModifier, B("equal")},
        {"minus", Qt::Key_Minus, 0, B("minus")},
        {"Shift+1 types !", Qt::Key_Exclam, S, std::nullopt},
        {"Return", Qt::Key_Return, 0, B("return")},
        {"Shift+Tab arrives as Backtab", Qt::Key_Backtab, S, B("tab", {M::shift})},
        {"Escape", Qt::Key_Escape, 0, B("escape")},
        {"arrow", Qt::Key_Up, A, B("up", {M::option})},
        {"Space", Qt::Key_Space, 0, B("space")},
        {"digit", Qt::Key_1, 0, B("1")},
        {"Alt alone", Qt::Key_Alt, A, std::nullopt},
        {"Shift alone", Qt::Key_Shift, S, std::nullopt},
        {"F1", Qt::Key_F1, 0, std::nullopt},
        {"a non-Latin letter", 0x0416 /* Ж */, 0, B("ж")},
        {"comma", Qt::Key_Comma, 0, std::nullopt},
        {"no key", 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(快捷键绑定::从按键事件({c.key, c.mods, false}), c.expected) << c.what;
}

TEST(KeyBinding, QtKeysModifiersAndReservedCombinations) {
    EXPECT_EQ(B("k").按键等价(), int(Qt::Key_K));
    EXPECT_EQ(B("equal", {M::shift}).按键等价(), int(Qt::Key_Equal));
    // "option" names a modifier and "f13" is not a supported key name, so neither has a Qt key and
    // the result is empty rather than zero.
    EXPECT_EQ(B("option").按键等价(), std::nullopt);
    EXPECT_EQ(B("f13").按键等价(), std::nullopt);
    EXPECT_EQ(B("x", {M::command, M::option, M::control, M::shift}).事件修饰键(),
              int(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier));
    // What a menu must answer to on Linux.
    EXPECT_EQ(B("delete").Qt按键组合(), (std::vector<int>{Qt::Key_Backspace, Qt::Key_Delete}));
    // Each entry is a key code combined with its modifier bits in one int. Shift+= can arrive as
    // either Key_Equal or Key_Plus, so both are listed; the vectors compare in order, so swapping
    // the two would fail here.
    EXPECT_EQ(B("equal", {M::shift}).Qt按键组合(),
              (std::vector<int>{int(Qt::Key_Equal) | int(Qt::ShiftModifier), int(Qt::Key_Plus) | int(Qt::ShiftModifier)}));
    EXPECT_TRUE(B("option").Qt按键组合().empty());

    // Reservation needs command as the only modifier: adding Shift to Ctrl+Q, or using control in
    // its place, leaves the combination free.
    for (const char* k : {"q", "w", "h", "m"}) EXPECT_TRUE(B(k, {M::command}).是否系统保留()) << k;
    EXPECT_FALSE(B("q", {M::command, M::shift}).是否系统保留());
    EXPECT_FALSE(B("q", {M::control}).是否系统保留());
    EXPECT_FALSE(B("a", {M::command}).是否系统保留());
    EXPECT_TRUE(B("option").是否仅Option键());
    EXPECT_FALSE(B("option", {M::command}).是否仅Option键());
}

TEST(KeyBinding, DefaultsAreElevenDistinctBindingsWithTheirTitles) {
    // This stops the test at once if the number of actions changes, a reminder that the table
    // below must grow with it.
    ASSERT_EQ(全部快捷键动作.size(), 11u);
    const std::pair<快捷键动作, const char*> shown[] = {
        {快捷键动作::播放暂停, "Space"}, {快捷键动作::选择目标, "B"}, {快捷键动作::上一帧, "←"},
        {快捷键动作::下一帧, "→"},      {快捷键动作::适合窗口, "F"}, {快捷键动作::实际大小, "1"},
        {快捷键动作::放大, "+"},         {快捷键动作::缩小, "-"},     {快捷键动作::删除当前选中对象, "Backspace"},
        {快捷键动作::取消当前操作, "Esc"}, {快捷键动作::临时平移, "Alt"},
    };
    for (const auto& [a, text] : shown) EXPECT_EQ(默认快捷键(a).显示文本(), text) << enumRawValue(a);
    // Two actions sharing a default would conflict before the user had changed anything. Each pair
    // is compared in both directions, which makes 110 comparisons for 11 actions.
    for (快捷键动作 a : 全部快捷键动作) {
        for (快捷键动作 b : 全部快捷键动作) {
            if (a != b) { EXPECT_NE(默认快捷键(a), 默认快捷键(b)); }
        }
    }
    EXPECT_EQ(标题(快捷键动作::实际大小), "100% 显示");
    EXPECT_EQ(标题(快捷键动作::临时平移), "临时平移模式");
    // The raw name is matched case-sensitively. It is also the action's ID in the stored settings,
    // so renaming it would make existing entries unknown when they are loaded.
    EXPECT_EQ(enumFromRaw<快捷键动作>("drawTrackingBox"), 快捷键动作::选择目标);
    EXPECT_EQ(enumFromRaw<快捷键动作>("DrawTrackingBox"), std::nullopt);
}

TEST(KeyBinding, JsonFormNeedsBothKeysAndKnownModifiers) {
    const auto b = B("k", {M::shift, M::command});
    EXPECT_EQ(fromJson<快捷键绑定>(toJson(b)), b);
    // The modifiers are listed here in another order than in the binding above, and an extra key
    // is present; neither changes the decoded value.
    EXPECT_EQ(fromJson<快捷键绑定>(Json::parse(R"({"主按键":"k","修饰键":["shift","command"],"其他":1})")), b);
    // In turn: no modifier list, no key name, an unknown modifier, a number as the key name, and
    // an array where an object is needed. Each must throw rather than yield a partly filled
    // binding.
    for (const char* bad : {R"({"主按键":"k"})", R"({"修饰键":[]})", R"({"主按键":"k","修饰键":["hyper"]})",
                            R"({"主按键":1,"修饰键":[]})", R"([])"})
        EXPECT_THROW(fromJson<快捷键绑定>(Json::parse(bad)), JsonDecodeError) << bad;
}

}  // namespace
}  // namespace velmora
