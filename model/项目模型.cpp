/*
 * Edits a project's material list, finding materials by id with a linear search and stamping 修改时间
 * after each successful change.
 */
#include "model/项目模型.h"

#include <algorithm>

#include "platform/core/json.h"

namespace velmora {

void 项目模型::添加素材(素材模型 素材) {
    素材列表.push_back(std::move(素材));
    修改时间 = 当前日期();
}

bool 项目模型::移除素材(const Uuid& 素材ID) {
    auto it = std::find_if(素材列表.begin(), 素材列表.end(), [&](const 素材模型& m) { return m.id == 素材ID; });
    if (it == 素材列表.end()) return false;
    素材列表.erase(it);
    修改时间 = 当前日期();
    return true;
}

void 项目模型::向素材添加片段(跟踪片段模型 片段, const Uuid& 素材ID) {
    auto it = std::find_if(素材列表.begin(), 素材列表.end(), [&](const 素材模型& m) { return m.id == 素材ID; });
    // Thrown before anything is touched, so a failed call leaves the project as it was.
    if (it == 素材列表.end()) throw 项目异常(项目错误::素材不存在, "项目错误.素材不存在");
    it->添加跟踪片段(std::move(片段));
    // Stamped last, so an exception while adding the segment leaves the project's time unchanged.
    修改时间 = 当前日期();
}

std::string_view 标题(任务类型 v) {
    switch (v) {
        case 任务类型::tracking: return "跟踪";
        case 任务类型::stabilization: return "稳定计算";
        case 任务类型::previewRendering: return "预览渲染";
    }
    return {};
}

}  // namespace velmora
