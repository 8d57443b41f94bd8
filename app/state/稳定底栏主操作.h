#pragma once
// The bottom bar's one primary button: what it does, what it reads and
// whether it is enabled, chosen from the application's state; and the task
// list kept beside the material store.

#include <optional>
#include <string_view>
#include <vector>

#include "model/素材模型.h"
#include "model/跟踪运行状态.h"
#include "model/项目模型.h"
#include "platform/notifier.h"

namespace velmora {

struct 稳定底栏主操作 {
    enum class 动作 { 开始, 批量导出, 暂停跟踪, 继续跟踪, 取消分析, 等待 };

    动作 动作值 = 动作::等待;
    std::string_view 标题;
    bool 可执行 = false;

    // The arguments the bottom action area hands in, named as it computes them.
    struct 输入 {
        const 素材模型* 当前素材 = nullptr;
        int 流水线任务总数 = 0;
        int 当前批次素材数 = 0;  // accepted, not used by the rule
        bool 自动导出 = true;
        bool 可执行OFF批量导出 = false;
        bool 忙碌 = false;
        bool 导出中 = false;
        std::optional<跟踪运行状态> 跟踪状态;
        bool 分析中 = false;
        bool 当前素材已稳定 = false;
    };

    // The first matching rule wins: pause/resume/cancel of the current
    // material's own work come before the export and busy tests.
    static 稳定底栏主操作 当前操作(const 输入& 输入值);

    // The symbol shown before the title, or none.
    static std::optional<std::string_view> 图标(动作 a);

    friend bool operator==(const 稳定底栏主操作&, const 稳定底栏主操作&) = default;
};

// The reduced four-case classification of the same button.
enum class 主操作动作 { 开始跟踪, 批量导出, 正在导出, 无素材 };

namespace 主操作 {
主操作动作 判定(const 素材模型* 当前素材, bool 自动导出, bool 批量导出, bool 导出中);
std::string_view 标题(主操作动作 a);
bool 可执行(主操作动作 a);
}  // namespace 主操作

namespace 稳定处理入口标题 {
inline constexpr std::string_view 默认 = "开始稳定";
std::string_view 标题(主操作动作 a);
}  // namespace 稳定处理入口标题

// The application's task list. Lives as long as the application state; the
// state adds, updates and removes entries through 设置任务列表.
class 任务状态容器 {
public:
    enum 字段 : int { 任务列表字段 = 0 };

    const std::vector<任务模型>& 任务列表() const { return 任务列表_; }
    // Notifies on every assignment.
    void 设置任务列表(std::vector<任务模型> 列表);

    Notifier& notifier() { return notifier_; }

private:
    std::vector<任务模型> 任务列表_;
    Notifier notifier_;
};

}  // namespace velmora
