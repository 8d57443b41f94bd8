#pragma once
// What the shortcut settings section does with the manager: one action
// records at a time (the manager's context is 快捷键录制 meanwhile, so no
// shortcut acts), a captured binding is stored, refused with a notice, or
// held as a conflict until the user replaces or keeps the other action's
// key. Main thread only; observers connect to notifier().

#include <optional>
#include <string>

#include "platform/core/uuid.h"
#include "platform/notifier.h"
#include "ui/settings/state/快捷键绑定.h"

namespace velmora {

class 快捷键管理器;

struct 快捷键冲突提示 {
    Uuid id;
    快捷键动作 动作;
    快捷键绑定 新快捷键;
    快捷键动作 已占用动作;
    friend bool operator==(const 快捷键冲突提示&, const 快捷键冲突提示&) = default;
};

class 快捷键设置流程 {
public:
    enum 字段 { 录制字段 = 0, 冲突字段, 提示字段 };

    static constexpr const char* 系统保留文本 = "该快捷键由系统保留";
    static constexpr const char* 空格保留文本 = "空格已固定用于播放 / 暂停，不能设为临时平移";
    static constexpr const char* 冲突标题 = "快捷键冲突";

    explicit 快捷键设置流程(快捷键管理器& manager);
    // Ends a recording still running: the context goes back to 主界面.
    ~快捷键设置流程();
    快捷键设置流程(const 快捷键设置流程&) = delete;
    快捷键设置流程& operator=(const 快捷键设置流程&) = delete;

    快捷键管理器& 管理器() { return manager_; }
    const std::optional<快捷键动作>& 正在录制() const { return 正在录制_; }
    const std::optional<快捷键冲突提示>& 待处理冲突() const { return 待处理冲突_; }
    const std::optional<std::string>& 提示文本() const { return 提示文本_; }

    void 开始录制(快捷键动作 a);
    void 结束录制();
    // A captured binding for `a`: stored (recording ends), refused (a
    // notice, recording ends) or a conflict (recording goes on).
    void 处理录制结果(const 快捷键绑定& b, 快捷键动作 a);
    // Gives the binding to the conflict's action; the other action is left
    // without a shortcut.
    void 确认替换();
    void 取消替换();

    // "该快捷键已用于：<title>。替换后原动作将变为未设置。"
    static std::string 冲突说明(const 快捷键冲突提示& c);

    Notifier& notifier() { return notifier_; }

private:
    快捷键管理器& manager_;
    std::optional<快捷键动作> 正在录制_;
    std::optional<快捷键冲突提示> 待处理冲突_;
    std::optional<std::string> 提示文本_;
    Notifier notifier_;
};

}  // namespace velmora
