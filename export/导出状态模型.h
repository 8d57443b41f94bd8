#pragma once
// The progress and cancel state of the single export, as the window shows it.
// Main thread only; observers connect to notifier(). Progress reports of a
// running engine must be moved to the main thread by the receiver.

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "export/导出进度.h"
#include "platform/core/uuid.h"
#include "platform/notifier.h"

namespace velmora {

class 导出状态模型 {
public:
    enum 字段 { 正在导出字段 = 0, 百分比字段, 文本字段, 素材ID字段, 可取消字段 };

    导出状态模型() = default;
    // Waiters still suspended are resumed: nothing is left waiting on a state that is gone.
    ~导出状态模型();
    导出状态模型(const 导出状态模型&) = delete;
    导出状态模型& operator=(const 导出状态模型&) = delete;

    bool 正在导出() const { return 正在导出_; }
    double 百分比() const { return 百分比_; }
    const QString& 文本() const { return 文本_; }
    const std::optional<Uuid>& 素材ID() const { return 素材ID_; }
    bool 可取消() const { return 可取消_; }

    // Enters the exporting state; the action (replacing any earlier one) is
    // what a cancel request runs.
    void 开始导出(const Uuid& 素材ID, std::function<void()> 取消动作 = {});
    // While exporting and cancellable: shows the cancelling text and runs the
    // action (again on every request).
    void 请求取消();
    // Shows the fraction, limited to 0 ... 1 (NaN counts as 0).
    void 更新进度(const 导出进度& 进度);
    // Ends the export with the engine's completion text; resumes every waiter.
    void 完成导出(const QString& 完成文本);
    // Ends the export with an error: "已取消导出" for a cancellation, else
    // "导出失败：" and the error's message; resumes every waiter.
    void 导出失败(const std::exception& 错误);
    void 导出失败(std::exception_ptr 错误);
    // Hints that end an export that could not start; they resume every waiter too.
    void 提示无有效稳定结果();
    void 提示多段结果失效();
    // Returns at once (calling 恢复 now) when no export runs; otherwise asks
    // for a cancel and calls 恢复 once whatever ends the export.
    void 取消并等待(std::function<void()> 恢复);

    Notifier& notifier() { return notifier_; }

private:
    void 设置正在导出(bool v);
    void 设置百分比(double v);
    void 设置文本(const QString& v);
    void 设置素材ID(std::optional<Uuid> v);
    void 设置可取消(bool v);
    void 结束(const QString& 文本);
    void 恢复等待者();

    bool 正在导出_ = false;
    double 百分比_ = 0;
    QString 文本_;
    std::optional<Uuid> 素材ID_;
    bool 可取消_ = false;
    std::function<void()> 取消动作_;
    std::vector<std::function<void()>> 取消等待者_;
    Notifier notifier_;
};

}  // namespace velmora
