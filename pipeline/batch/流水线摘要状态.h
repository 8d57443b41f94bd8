#pragma once
// The published status lines of a batch, one per material, on the main
// thread. The queues and the coordinator write a line through the
// application state on every change; the library's cards read them.
// Observers connect to notifier(); every write notifies, changed or not.

#include <map>
#include <optional>
#include <string>

#include "pipeline/batch/流水线业务状态.h"
#include "platform/notifier.h"

namespace velmora {

class 流水线摘要状态 {
public:
    enum 字段 { 摘要字段 = 0 };

    const std::map<Uuid, 每素材流水线摘要>& 摘要() const { return 摘要_; }
    std::optional<每素材流水线摘要> 查找(const Uuid& 素材ID) const;

    // Replaces the material's line, stamped now. The tracking progress is
    // `当前跟踪进度` while the status is 正在跟踪 and the previous line's
    // otherwise; the export progress is always the previous line's (0 for a
    // new line). An absent error clears an earlier one.
    void 更新(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID, 流水线业务状态 状态,
              std::optional<std::string> 最后错误, double 当前跟踪进度 = 0);

    // When the material's line reports on this job or already says 正在导出:
    // 正在导出 with the fraction limited to 0 ... 1 (NaN counts as 0).
    // Otherwise nothing changes.
    void 更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例);

    // Removes the material's line when it still reports on this job.
    void 移除(const Uuid& 素材ID, const Uuid& JobID);
    // Removes the material's line, whatever it reports on.
    void 移除(const Uuid& 素材ID);

    Notifier& notifier() { return notifier_; }

private:
    std::map<Uuid, 每素材流水线摘要> 摘要_;
    Notifier notifier_;
};

}  // namespace velmora
