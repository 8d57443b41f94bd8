#pragma once
// The vocabulary of the configurable keyboard shortcuts: the eleven bindable
// actions with their titles and default keys, one binding (a key name and a
// set of modifiers), and the pure functions that show a binding, turn it into
// Qt key combinations, and read a binding from a key press.
//
// Modifiers keep the names of the keyboard they were designed on (the stored
// form uses them) and map to Qt's on Linux: command is Ctrl, option is Alt,
// control is Meta (the Super key), shift is Shift. Everything the user reads
// names the keys as this platform does: 显示文本 below is the one place
// those texts are made, for the settings, the menus and the hints alike.
// Plain values; any thread may use them.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

enum class 快捷键修饰键 { command, option, control, shift };

template <>
struct EnumRaw<快捷键修饰键> {
    static constexpr std::array table{
        std::pair{快捷键修饰键::command, std::string_view("command")},
        std::pair{快捷键修饰键::option, std::string_view("option")},
        std::pair{快捷键修饰键::control, std::string_view("control")},
        std::pair{快捷键修饰键::shift, std::string_view("shift")},
    };
};

// The key's name on this platform: "Ctrl", "Alt", "Meta", "Shift".
std::string_view 显示名称(快捷键修饰键 m);

// A key press as Qt reports it: the Qt::Key code (for printable keys the
// character Shift makes, letters upper case) and the Qt::KeyboardModifiers
// bits held with it, plus whether it is an automatic repeat.
struct 按键输入 {
    int 键 = 0;
    int 修饰 = 0;
    bool 自动重复 = false;
};

struct 快捷键绑定 {
    std::string 主按键;
    std::set<快捷键修饰键> 修饰键;

    friend bool operator==(const 快捷键绑定&, const 快捷键绑定&) = default;

    static 快捷键绑定 单键(std::string 主按键, std::set<快捷键修饰键> 修饰键 = {}) {
        return {std::move(主按键), std::move(修饰键)};
    }

    // "+" for Shift with "equal"; otherwise the modifiers' names in the order
    // Qt writes them here (Meta, Ctrl, Alt, Shift), then the key's display
    // name, joined by "+": "Ctrl+K", "Alt+←", "Backspace", "Alt".
    std::string 显示文本() const;
    // The Qt key a menu item shows and answers to, without modifiers; none
    // for the bare Option key and for names that are not one character.
    std::optional<int> 按键等价() const;
    // The Qt::KeyboardModifiers bits of the modifiers.
    int 事件修饰键() const;
    // Every Qt key combination (key | modifier bits) that presses this
    // binding on Linux: Backspace and Delete both for "delete", and for
    // Shift with "equal" also the Key_Plus that the keyboard sends for it.
    // Empty when the binding has no menu key.
    std::vector<int> Qt按键组合() const;
    // Ctrl+Q, Ctrl+W, Ctrl+H and Ctrl+M, with no further modifier.
    bool 是否系统保留() const;
    bool 是否仅Option键() const { return 主按键 == "option" && 修饰键.empty(); }
    // Whether a key press can stand for this binding: a named key, a letter
    // or a digit (as 从按键事件 names them), or the bare Option key (the
    // pan key's default). A stored key name of any other text is none.
    bool 是否可录制() const;

    // The binding a key press stands for, or none when the key cannot be bound.
    static std::optional<快捷键绑定> 从按键事件(const 按键输入& e);
};

template <>
struct JsonCodec<快捷键绑定> {
    static Json encode(const 快捷键绑定& b);
    // Needs "主按键" and "修饰键"; an unknown modifier fails.
    static 快捷键绑定 decode(const Json& j);
};

enum class 快捷键动作 {
    播放暂停,
    选择目标,
    上一帧,
    下一帧,
    适合窗口,
    实际大小,
    放大,
    缩小,
    删除当前选中对象,
    取消当前操作,
    临时平移,
};

template <>
struct EnumRaw<快捷键动作> {
    static constexpr std::array table{
        std::pair{快捷键动作::播放暂停, std::string_view("playPause")},
        std::pair{快捷键动作::选择目标, std::string_view("drawTrackingBox")},
        std::pair{快捷键动作::上一帧, std::string_view("previousFrame")},
        std::pair{快捷键动作::下一帧, std::string_view("nextFrame")},
        std::pair{快捷键动作::适合窗口, std::string_view("fitToView")},
        std::pair{快捷键动作::实际大小, std::string_view("actualSize")},
        std::pair{快捷键动作::放大, std::string_view("zoomIn")},
        std::pair{快捷键动作::缩小, std::string_view("zoomOut")},
        std::pair{快捷键动作::删除当前选中对象, std::string_view("deleteSelectedObject")},
        std::pair{快捷键动作::取消当前操作, std::string_view("cancelCurrentOperation")},
        std::pair{快捷键动作::临时平移, std::string_view("temporaryPan")},
    };
};

// Every action in declaration order, the order of every list, search and save.
inline constexpr auto 全部快捷键动作 = enumAllCases<快捷键动作>();

// The action's title, used by menus, settings rows and conflict messages.
std::string 标题(快捷键动作 a);
快捷键绑定 默认快捷键(快捷键动作 a);

}  // namespace velmora
