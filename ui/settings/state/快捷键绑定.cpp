/*
 * Converts between key presses, stored bindings, display text and Qt key combinations, and
 * supplies the actions' titles and defaults. A press is read into a key name and a modifier set,
 * which can be saved as JSON; the same pair later yields the combinations that trigger it. Both
 * directions share the modifier table, and key names follow one spelling: a named key, or a single
 * lower-case letter or digit. The functions keep no mutable state.
 */
#include "ui/settings/state/快捷键绑定.h"

#include <QChar>
#include <QList>
#include <QString>
#include <Qt>

namespace velmora {

namespace {

struct 命名按键 {
    // This spelling is what a binding stores and saves, so renaming an entry would leave bindings
    // saved earlier unrecognised.
    std::string_view 名称;
    std::string_view 显示;
    // Zero marks a key with no menu equivalent.
    int 键;
};

// The named keys: their names as this platform's keyboards and Qt write them
// (the arrows as arrows), and the Qt key a menu answers to. "delete" is the
// Backspace key; the forward Delete key presses it too.
constexpr 命名按键 命名按键表[] = {
    {"space", "Space", Qt::Key_Space},      {"left", "←", Qt::Key_Left},        {"right", "→", Qt::Key_Right},
    {"up", "↑", Qt::Key_Up},                {"down", "↓", Qt::Key_Down},        {"delete", "Backspace", Qt::Key_Backspace},
    {"escape", "Esc", Qt::Key_Escape},      {"return", "Return", Qt::Key_Return}, {"tab", "Tab", Qt::Key_Tab},
    {"equal", "=", Qt::Key_Equal},          {"minus", "-", Qt::Key_Minus},      {"option", "Alt", 0},
};

// Returns null for letters and digits, which callers then treat as plain characters. The pointer
// leads into the constant table, so it stays valid.
const 命名按键* 查找命名按键(std::string_view 名称) {
    for (const auto& k : 命名按键表)
        if (k.名称 == 名称) return &k;
    return nullptr;
}

// The order Qt writes modifiers in on Linux.
constexpr 快捷键修饰键 显示顺序[] = {快捷键修饰键::control, 快捷键修饰键::command, 快捷键修饰键::option,
                                    快捷键修饰键::shift};

// Read both ways, by 事件修饰键 and by 从按键事件. One table keeps a recorded binding and the combination
// built from it on the same physical modifiers.
constexpr std::pair<快捷键修饰键, int> 修饰键位[] = {
    {快捷键修饰键::command, Qt::ControlModifier},
    {快捷键修饰键::option, Qt::AltModifier},
    {快捷键修饰键::control, Qt::MetaModifier},
    {快捷键修饰键::shift, Qt::ShiftModifier},
};

// Keys read by their code, whatever character they make.
std::optional<std::string_view> 按键码名称(int 键) {
    switch (键) {
        case Qt::Key_Return: return "return";
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return "tab";   // Shift+Tab arrives as Backtab
        case Qt::Key_Space: return "space";
        case Qt::Key_Backspace:
        case Qt::Key_Delete: return "delete";
        case Qt::Key_Escape: return "escape";
        case Qt::Key_Left: return "left";
        case Qt::Key_Right: return "right";
        case Qt::Key_Down: return "down";
        case Qt::Key_Up: return "up";
        default: return std::nullopt;
    }
}

}  // namespace

std::string_view 显示名称(快捷键修饰键 m) {
    switch (m) {
        case 快捷键修饰键::command: return "Ctrl";
        case 快捷键修饰键::option: return "Alt";
        case 快捷键修饰键::control: return "Meta";
        case 快捷键修饰键::shift: return "Shift";
    }
    return "";
}

std::string 快捷键绑定::显示文本() const {
    // Shift with "=" is shown as the character it types. The set must match exactly: with command
    // added, the text is built below as "Ctrl+Shift+=".
    if (主按键 == "equal" && 修饰键 == std::set{快捷键修饰键::shift}) return "+";
    std::string out;
    for (快捷键修饰键 m : 显示顺序) {
        if (!修饰键.count(m)) continue;
        out += 显示名称(m);
        out += '+';
    }
    if (const auto* k = 查找命名按键(主按键))
        out += k->显示;
    else
        out += QString::fromStdString(主按键).toUpper().toStdString();
    return out;
}

std::optional<int> 快捷键绑定::按键等价() const {
    if (const auto* k = 查找命名按键(主按键)) {
        // Bare "option" is a modifier without a menu key, so Qt按键组合 comes out empty for it.
        if (k->键 == 0) return std::nullopt;
        return k->键;
    }
    const QString text = QString::fromStdString(主按键);
    // Counting in UCS-4 makes a character outside the basic plane one unit instead of two
    // surrogates. An empty or longer name gives none.
    const auto ucs = text.toUcs4();
    if (ucs.size() != 1) return std::nullopt;
    // Qt names letter keys by their upper-case character.
    return static_cast<int>(QChar::toUpper(ucs[0]));
}

int 快捷键绑定::事件修饰键() const {
    int bits = 0;
    for (const auto& [m, bit] : 修饰键位)
        if (修饰键.count(m)) bits |= bit;
    return bits;
}

std::vector<int> 快捷键绑定::Qt按键组合() const {
    const auto key = 按键等价();
    if (!key) return {};
    const int mods = 事件修饰键();
    // One binding may need several combinations because Qt reports some presses under another
    // code. For example, "delete" with command yields Ctrl+Backspace and Ctrl+Delete, and "equal"
    // with shift yields Key_Equal and Key_Plus, both with the Shift bit.
    std::vector<int> out{*key | mods};
    if (主按键 == "delete") out.push_back(Qt::Key_Delete | mods);
    if (主按键 == "equal" && 修饰键.count(快捷键修饰键::shift)) out.push_back(Qt::Key_Plus | mods);
    if (主按键 == "tab" && 修饰键.count(快捷键修饰键::shift)) out.push_back(Qt::Key_Backtab | mods);
    return out;
}

bool 快捷键绑定::是否系统保留() const {
    // The whole set is compared, so Ctrl+Q is reserved but Ctrl+Shift+Q is not.
    return 修饰键 == std::set{快捷键修饰键::command} &&
           (主按键 == "q" || 主按键 == "w" || 主按键 == "h" || 主按键 == "m");
}

bool 快捷键绑定::是否可录制() const {
    // Must come before the table lookup, which also knows "option" and would accept it with
    // modifiers.
    if (主按键 == "option") return 是否仅Option键();
    if (查找命名按键(主按键)) return true;
    // One letter or digit, as the key press names it: lower case (and whole
    // UTF-8: a stray byte reads back as another text).
    const QString text = QString::fromStdString(主按键);
    const auto ucs = text.toUcs4();
    return ucs.size() == 1 && QChar::isLetterOrNumber(char32_t(ucs[0])) && text.toLower() == text &&
           text.toStdString() == 主按键;
}

std::optional<快捷键绑定> 快捷键绑定::从按键事件(const 按键输入& e) {
    快捷键绑定 b;
    // Bits without a table row, such as Qt::KeypadModifier, are dropped, so a keypad digit gives
    // the same binding as the digit in the main row.
    for (const auto& [m, bit] : 修饰键位)
        if (e.修饰 & bit) b.修饰键.insert(m);
    // Comes before the printable range because Space (0x20) lies inside it and would be refused
    // there as neither letter nor digit.
    if (const auto name = 按键码名称(e.键)) {
        b.主按键 = std::string(*name);
        return b;
    }
    // Printable keys carry the character they type (Shift applied) as their code.
    if (e.键 < 0x20 || e.键 >= Qt::Key_Escape) return std::nullopt;
    // Undoes Qt's upper-case letter codes: Shift+K arrives as "K" and is stored as "k" plus shift,
    // the lower-case form 是否可录制 requires.
    const char32_t c = QChar::toLower(static_cast<char32_t>(e.键));
    if (c == U'=') {
        b.主按键 = "equal";
    } else if (c == U'-') {
        b.主按键 = "minus";
    } else if (c == U'+' && b.修饰键.count(快捷键修饰键::shift)) {
        // Shift with "=" types "+" here, and Qt reports the "+".
        b.主按键 = "equal";
    } else if (QChar::isLetterOrNumber(c)) {
        b.主按键 = QString::fromUcs4(&c, 1).toStdString();
    } else {
        // Other punctuation ends here, and so does a "+" typed without Shift.
        return std::nullopt;
    }
    return b;
}

Json JsonCodec<快捷键绑定>::encode(const 快捷键绑定& b) {
    Json mods = Json::array();
    // The set iterates in enum order, so equal bindings always encode to the same array.
    for (快捷键修饰键 m : b.修饰键) mods.push_back(toJson(m));
    return Json{{"主按键", b.主按键}, {"修饰键", mods}};
}

快捷键绑定 JsonCodec<快捷键绑定>::decode(const Json& j) {
    // Shape is checked before any value is read, so a malformed entry raises JsonDecodeError. The
    // key name itself is not judged here; 是否可录制 does that.
    if (!j.is_object() || !j.contains("主按键") || !j.contains("修饰键"))
        throw JsonDecodeError("key binding needs 主按键 and 修饰键");
    const Json& key = j.at("主按键");
    const Json& mods = j.at("修饰键");
    if (!key.is_string() || !mods.is_array()) throw JsonDecodeError("key binding of the wrong shape");
    快捷键绑定 b;
    b.主按键 = key.get<std::string>();
    // Repeated modifiers collapse in the set.
    for (const Json& m : mods) b.修饰键.insert(fromJson<快捷键修饰键>(m));
    return b;
}

// The switch has no default label, so a compiler's switch warning can point to an action added
// without a title.
std::string 标题(快捷键动作 a) {
    switch (a) {
        case 快捷键动作::播放暂停: return "播放 / 暂停";
        case 快捷键动作::选择目标: return "选择目标";
        case 快捷键动作::上一帧: return "上一帧";
        case 快捷键动作::下一帧: return "下一帧";
        case 快捷键动作::适合窗口: return "适合窗口";
        case 快捷键动作::实际大小: return "100% 显示";
        case 快捷键动作::放大: return "放大";
        case 快捷键动作::缩小: return "缩小";
        case 快捷键动作::删除当前选中对象: return "删除当前选中对象";
        case 快捷键动作::取消当前操作: return "取消当前操作";
        case 快捷键动作::临时平移: return "临时平移模式";
    }
    return {};
}

// All defaults differ from one another, which lets conflicting entries be resolved by falling back
// to them. The bare "option" default cannot come from 从按键事件, which yields no such name.
快捷键绑定 默认快捷键(快捷键动作 a) {
    switch (a) {
        case 快捷键动作::播放暂停: return 快捷键绑定::单键("space");
        case 快捷键动作::选择目标: return 快捷键绑定::单键("b");
        case 快捷键动作::上一帧: return 快捷键绑定::单键("left");
        case 快捷键动作::下一帧: return 快捷键绑定::单键("right");
        case 快捷键动作::适合窗口: return 快捷键绑定::单键("f");
        case 快捷键动作::实际大小: return 快捷键绑定::单键("1");
        case 快捷键动作::放大: return 快捷键绑定::单键("equal", {快捷键修饰键::shift});
        case 快捷键动作::缩小: return 快捷键绑定::单键("minus");
        case 快捷键动作::删除当前选中对象: return 快捷键绑定::单键("delete");
        case 快捷键动作::取消当前操作: return 快捷键绑定::单键("escape");
        case 快捷键动作::临时平移: return 快捷键绑定::单键("option");
    }
    return {};
}

}  // namespace velmora
