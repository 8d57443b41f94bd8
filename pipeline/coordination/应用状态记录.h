#pragma once
// The bookkeeping the application state keeps for batch work: the stopwatch,
// the material store, the per-material status lines, the current tracking
// job and how the last one ended, the last batch start's choices and the
// session's project export folder. The application state object that owns
// this record, the session objects and the lazily made pipeline objects
// builds on it. Main thread only; published values notify through the
// notifier.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "pipeline/batch/导出批次目录.h"
#include "pipeline/batch/流水线摘要状态.h"
#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/batch/跟踪任务快照.h"
#include "pipeline/coordination/当前批次处理计时.h"
#include "pipeline/coordination/素材状态.h"
#include "platform/notifier.h"

namespace velmora {

class 应用状态记录 {
public:
    enum 字段 { 当前跟踪任务字段, 最近跟踪任务完成结果字段, 批量自动导出字段, 批量输出目录字段 };

    当前批次处理计时 批次计时;
    素材状态 素材;
    流水线摘要状态 流水线摘要;

    std::optional<跟踪任务快照> 当前跟踪任务;
    std::optional<跟踪任务完成结果> 最近跟踪任务完成结果;
    bool 批量自动导出 = true;
    std::optional<std::filesystem::path> 批量输出目录;
    std::optional<std::filesystem::path> 当前项目导出目录;
    int64_t 当前队列索引 = 0;
    uint64_t 跟踪媒体代 = 0;
    std::optional<Uuid> 上一次跟踪素材ID;
    std::function<void(const 跟踪任务完成结果&)> 当前跟踪任务完成回调;
    // Resumed together when the current tracking job ends.
    std::vector<std::function<void()>> 工作会话关闭等待者;

    // Makes the material current in the store.
    void 切换当前素材(const Uuid& 素材ID) { 素材.选择素材(素材ID); }

    // The session's project export folder for `位置`: the folder made
    // earlier when it is `位置` or lies directly in it and still is a
    // folder, else a new "稳定导出_yyyyMMdd_HHmmss" folder inside `位置`,
    // which becomes the session's. Throws 导出批次目录异常.
    std::filesystem::path 准备项目导出目录(const std::filesystem::path& 位置);
    // Forgets the session's project export folder. One that 准备项目导出目录
    // made and that is still that empty folder (a stopped batch, or one
    // whose every export failed) is removed; a folder that was there before,
    // holds anything or was made by someone else under its name stays.
    void 放下项目导出目录();

    Notifier& notifier() { return notifier_; }

private:
    Notifier notifier_;
    // The folder 准备项目导出目录 made last, while it is the session's.
    std::optional<导出批次目录::目录身份> 已创建项目导出目录_;
};

}  // namespace velmora
