/*
 * Runs the recording of one shortcut at a time: starting it switches the manager's context, and a
 * captured binding either ends it or waits as a conflict for 确认替换 or 取消替换.
 */
#include "ui/settings/state/快捷键设置流程.h"

#include "ui/settings/state/快捷键管理器.h"

namespace velmora {

快捷键设置流程::快捷键设置流程(快捷键管理器& manager) : manager_(manager) {}

快捷键设置流程::~快捷键设置流程() {
    if (正在录制_) manager_.设置当前上下文(快捷键上下文::主界面);
}

void 快捷键设置流程::开始录制(快捷键动作 a) {
    正在录制_ = a;
    // A notice from an earlier attempt must not outlive the new one.
    if (提示文本_) {
        提示文本_.reset();
        notifier_.notify(提示字段);
    }
    manager_.设置当前上下文(快捷键上下文::快捷键录制);
    notifier_.notify(录制字段);
}

void 快捷键设置流程::结束录制() {
    正在录制_.reset();
    manager_.设置当前上下文(快捷键上下文::主界面);
    notifier_.notify(录制字段);
}

void 快捷键设置流程::处理录制结果(const 快捷键绑定& b, 快捷键动作 a) {
    const auto result = manager_.设置快捷键(b, a, false);
    using K = 快捷键设置结果::种类;
    switch (result.值) {
        case K::成功: break;
        case K::系统保留: 提示文本_ = 系统保留文本; break;
        case K::播放暂停保留空格: 提示文本_ = 空格保留文本; break;
        case K::需要替换:
            // The fresh id keeps two conflicts over the same keys unequal.
            待处理冲突_ = 快捷键冲突提示{Uuid::generate(), a, b, *result.冲突动作};
            notifier_.notify(冲突字段);
            return;  // recording goes on until the user answers
    }
    if (result.值 != K::成功) notifier_.notify(提示字段);
    结束录制();
}

void 快捷键设置流程::确认替换() {
    // Forced, so the manager takes the binding from its present holder instead of reporting the
    // conflict again.
    if (待处理冲突_) (void)manager_.设置快捷键(待处理冲突_->新快捷键, 待处理冲突_->动作, true);
    结束录制();
    待处理冲突_.reset();
    notifier_.notify(冲突字段);
}

void 快捷键设置流程::取消替换() {
    结束录制();
    待处理冲突_.reset();
    notifier_.notify(冲突字段);
}

std::string 快捷键设置流程::冲突说明(const 快捷键冲突提示& c) {
    return "该快捷键已用于：" + 标题(c.已占用动作) + "。替换后原动作将变为未设置。";
}

}  // namespace velmora
