/*
 * Writes a target box record to JSON and reads it back under the same keys.
 */
#include "model/目标初始化模型.h"

namespace velmora {

Json JsonCodec<目标初始化模型>::encode(const 目标初始化模型& v) {
    Json j = Json::object();
    putField(j, "id", v.id);
    putField(j, "素材ID", v.素材ID);
    putField(j, "初始化时间", v.初始化时间);
    putField(j, "目标框", v.目标框);
    putField(j, "绑定片段ID", v.绑定片段ID);
    return j;
}

目标初始化模型 JsonCodec<目标初始化模型>::decode(const Json& j) {
    // These values are matched by position; swapping the two Uuid fields would still compile.
    return {getField<Uuid>(j, "id"), getField<Uuid>(j, "素材ID"), getField<double>(j, "初始化时间"),
            getField<归一化跟踪框>(j, "目标框"), getOptionalField<Uuid>(j, "绑定片段ID")};
}

}  // namespace velmora
