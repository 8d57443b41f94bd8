/*
 * Keeps one status line per material and notifies observers after each change to the stored lines.
 * A status report replaces the line, export progress edits it in place, and calls that find no
 * line to edit or remove stay silent.
 */
#include "pipeline/batch/流水线摘要状态.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::optional<每素材流水线摘要> 流水线摘要状态::查找(const Uuid& 素材ID) const {
    auto it = 摘要_.find(素材ID);
    if (it == 摘要_.end()) return std::nullopt;
    return it->second;
}

void 流水线摘要状态::更新(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                         流水线业务状态 状态, std::optional<std::string> 最后错误, double 当前跟踪进度) {
    const auto previous = 查找(素材ID);
    每素材流水线摘要 line;
    line.素材ID = 素材ID;
    line.运行ID = 运行ID;
    line.JobID = JobID;
    line.状态 = 状态;
    // Only a tracking report sets a new value: a failure reported after 0.6 keeps 0.6, whatever
    // progress is passed.
    line.跟踪进度 = 状态 == 流水线业务状态::正在跟踪 ? 当前跟踪进度 : (previous ? previous->跟踪进度 : 0.0);
    line.导出进度 = previous ? previous->导出进度 : 0.0;
    line.最后错误 = std::move(最后错误);
    line.更新时间 = 当前日期();
    摘要_.insert_or_assign(素材ID, std::move(line));
    notifier_.notify(摘要字段);
}

void 流水线摘要状态::更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) {
    auto it = 摘要_.find(素材ID);
    if (it == 摘要_.end()) return;
    auto& line = it->second;
    if (line.JobID != JobID && line.状态 != 流水线业务状态::正在导出) return;
    line.状态 = 流水线业务状态::正在导出;
    // NaN is tested first because clamp would let it through; 1.2 becomes 1.0.
    line.导出进度 = std::isnan(比例) ? 0.0 : std::clamp(比例, 0.0, 1.0);
    line.更新时间 = 当前日期();
    notifier_.notify(摘要字段);
}

void 流水线摘要状态::移除(const Uuid& 素材ID, const Uuid& JobID) {
    auto it = 摘要_.find(素材ID);
    // A late call for an earlier job must not drop a line that another job has taken over.
    if (it == 摘要_.end() || it->second.JobID != JobID) return;
    摘要_.erase(it);
    notifier_.notify(摘要字段);
}

void 流水线摘要状态::移除(const Uuid& 素材ID) {
    if (摘要_.erase(素材ID) == 0) return;
    notifier_.notify(摘要字段);
}

}  // namespace velmora
