#include "model/项目模型.h"

#include <algorithm>

#include "model/编码工具.h"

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
    if (it == 素材列表.end()) throw 项目异常(项目错误::素材不存在, "项目错误.素材不存在");
    it->添加跟踪片段(std::move(片段));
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

Json JsonCodec<项目模型>::encode(const 项目模型& p) {
    Json j = Json::object();
    putField(j, "id", p.id);
    putField(j, "项目名称", p.项目名称);
    j["素材列表"] = encodeArray(p.素材列表);
    putField(j, "创建时间", p.创建时间);
    putField(j, "修改时间", p.修改时间);
    putField(j, "应用版本", p.应用版本);
    putField(j, "项目版本", p.项目版本);
    putField(j, "schemaVersion", p.schemaVersion);
    return j;
}

项目模型 JsonCodec<项目模型>::decode(const Json& j) {
    项目模型 p;
    p.id = getField<Uuid>(j, "id");
    p.项目名称 = getField<std::string>(j, "项目名称");
    p.素材列表 = getArrayField<素材模型>(j, "素材列表");
    p.创建时间 = getField<日期>(j, "创建时间");
    p.修改时间 = getField<日期>(j, "修改时间");
    p.应用版本 = getField<std::string>(j, "应用版本");
    p.项目版本 = getField<std::string>(j, "项目版本");
    p.schemaVersion = getField<int64_t>(j, "schemaVersion");
    return p;
}

Json JsonCodec<任务模型>::encode(const 任务模型& t) {
    Json j = Json::object();
    putField(j, "id", t.id);
    putField(j, "素材ID", t.素材ID);
    putField(j, "类型", t.类型);
    putField(j, "状态", t.状态);
    putField(j, "进度", t.进度);
    putField(j, "创建时间", t.创建时间);
    putField(j, "更新时间", t.更新时间);
    return j;
}

任务模型 JsonCodec<任务模型>::decode(const Json& j) {
    return {getField<Uuid>(j, "id"),           getField<Uuid>(j, "素材ID"),
            getField<任务类型>(j, "类型"),     getField<任务状态>(j, "状态"),
            getField<任务进度模型>(j, "进度"), getField<日期>(j, "创建时间"),
            getField<日期>(j, "更新时间")};
}

}  // namespace velmora
