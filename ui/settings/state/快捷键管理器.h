#pragma once
// The one owner of the application's key bindings: which binding each
// action has (its own, its default, or none), the checked changes that keep
// bindings usable and unique, the settings value every change is saved to at
// once, and the keyboard context that says whether shortcuts may act now.
//
// Main thread only. Published values notify through notifier(): 版本字段
// after every save (observers refresh their keys), 上下文字段 on every
// change of the context.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notifier.h"
#include "ui/settings/state/快捷键绑定.h"

class QSettings;

namespace velmora {

enum class 快捷键上下文 { 主界面, 文本输入, 快捷键录制 };

template <>
struct EnumRaw<快捷键上下文> {
    static constexpr std::array table{
        std::pair{快捷键上下文::主界面, std::string_view("主界面")},
        std::pair{快捷键上下文::文本输入, std::string_view("文本输入")},
        std::pair{快捷键上下文::快捷键录制, std::string_view("快捷键录制")},
    };
};

struct 快捷键设置结果 {
    enum class 种类 {
        需要替换,          // another action uses the binding; nothing changed
        成功,              // stored and saved
        系统保留,          // refused: a system-reserved combination
        播放暂停保留空格,  // refused: plain Space stays with play and pause
    };
    种类 值 = 种类::成功;
    std::optional<快捷键动作> 冲突动作;   // only with 需要替换

    static 快捷键设置结果 成功() { return {种类::成功, std::nullopt}; }
    static 快捷键设置结果 需要替换(快捷键动作 a) { return {种类::需要替换, a}; }
    static 快捷键设置结果 系统保留() { return {种类::系统保留, std::nullopt}; }
    static 快捷键设置结果 播放暂停保留空格() { return {种类::播放暂停保留空格, std::nullopt}; }
    friend bool operator==(const 快捷键设置结果&, const 快捷键设置结果&) = default;
};

class 快捷键管理器 {
public:
    static constexpr std::string_view 存储Key = "Quenvar.快捷键.v1";

    enum 字段 { 版本字段, 上下文字段 };
    Notifier& notifier() { return notifier_; }

    // Loads the stored bindings; a missing or malformed value leaves every
    // action at its default without a word. A stored binding that the
    // change rules would refuse (a key no press gives, a system-reserved
    // one, plain Space on the pan key, one another action has) leaves its
    // action at what it had, its default unless an earlier entry set it.
    // Null: the default QSettings.
    explicit 快捷键管理器(QSettings* 存储 = nullptr);
    ~快捷键管理器();
    快捷键管理器(const 快捷键管理器&) = delete;
    快捷键管理器& operator=(const 快捷键管理器&) = delete;

    // The action's own entry (which may be "no shortcut"), else its default.
    std::optional<快捷键绑定> 当前快捷键(快捷键动作 a) const;
    std::optional<快捷键绑定> 临时平移快捷键() const { return 当前快捷键(快捷键动作::临时平移); }
    std::string 显示文本(快捷键动作 a) const;

    // B with force unset refuses with 需要替换 when another action has B;
    // with force the other action is left without a shortcut. No B: no shortcut.
    快捷键设置结果 设置快捷键(const std::optional<快捷键绑定>& B, 快捷键动作 a, bool 强制 = false);
    // The first other action, in declaration order, whose current binding is B.
    std::optional<快捷键动作> 查找冲突(const 快捷键绑定& B, 快捷键动作 a) const;
    快捷键设置结果 清除快捷键(快捷键动作 a);
    快捷键设置结果 恢复默认(快捷键动作 a);
    快捷键设置结果 全部恢复默认();
    // Writes the stored form and counts a new version, whether or not the write took place.
    void 保存();

    int 版本() const { return 版本_; }
    快捷键上下文 当前上下文() const { return 当前上下文_; }
    void 设置当前上下文(快捷键上下文 c);
    bool 可以处理快捷键() const { return 当前上下文_ == 快捷键上下文::主界面; }

private:
    void 载入();
    // The refusal the rules give B for `a` (a system-reserved combination,
    // plain Space on the pan key), or none: for a change and a load alike.
    static std::optional<快捷键设置结果> 规则拒绝(const 快捷键绑定& B, 快捷键动作 a);
    // Entries whose binding another action also has fall back to their
    // defaults (the later action in declaration order yields to the
    // earlier one, and every entry to a default), until no two actions share one.
    void 让冲突项恢复默认();

    std::unique_ptr<QSettings> 自有存储_;
    QSettings* 存储_ = nullptr;
    // No entry: the default. An entry without a binding: no shortcut.
    std::map<快捷键动作, std::optional<快捷键绑定>> 配置_;
    int 版本_ = 0;
    快捷键上下文 当前上下文_ = 快捷键上下文::主界面;
    Notifier notifier_;
};

}  // namespace velmora
