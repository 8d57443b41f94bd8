#include "model/稳定结果.h"

#include "model/编码工具.h"

namespace velmora {

Json JsonCodec<稳定参数>::encode(const 稳定参数& v) {
    Json params = Json::object();
    for (const auto& [name, value] : v.预留数值参数) params[name] = value;
    Json j = Json::object();
    j["预留数值参数"] = std::move(params);
    return j;
}

稳定参数 JsonCodec<稳定参数>::decode(const Json& j) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    auto it = j.find("预留数值参数");
    if (it == j.end()) throw JsonDecodeError("missing key: 预留数值参数");
    if (!it->is_object()) throw JsonDecodeError("预留数值参数: not an object");
    稳定参数 v;
    for (auto p = it->begin(); p != it->end(); ++p) v.预留数值参数[p.key()] = getField<double>(*it, p.key().c_str());
    return v;
}

Json JsonCodec<视频帧引用>::encode(const 视频帧引用& v) {
    Json j = Json::object();
    putField(j, "素材ID", v.素材ID);
    putField(j, "帧编号", v.帧编号);
    putField(j, "时间", v.时间);
    return j;
}

视频帧引用 JsonCodec<视频帧引用>::decode(const Json& j) {
    return {getField<Uuid>(j, "素材ID"), getField<int64_t>(j, "帧编号"), getField<double>(j, "时间")};
}

Json JsonCodec<稳定变换>::encode(const 稳定变换& v) {
    Json j = Json::object();
    j["矩阵元素"] = encodeArray(v.矩阵元素);
    return j;
}

稳定变换 JsonCodec<稳定变换>::decode(const Json& j) { return {getArrayField<double>(j, "矩阵元素")}; }

Json JsonCodec<稳定结果>::encode(const 稳定结果& v) {
    Json j = Json::object();
    putField(j, "输入帧", v.输入帧);
    putField(j, "变换", v.变换);
    putField(j, "预览结果引用", v.预览结果引用);
    return j;
}

稳定结果 JsonCodec<稳定结果>::decode(const Json& j) {
    return {getField<视频帧引用>(j, "输入帧"), getField<稳定变换>(j, "变换"),
            getOptionalField<std::string>(j, "预览结果引用")};
}

Json JsonCodec<原始视频帧>::encode(const 原始视频帧& v) {
    Json j = Json::object();
    putField(j, "引用", v.引用);
    return j;
}

原始视频帧 JsonCodec<原始视频帧>::decode(const Json& j) { return {getField<视频帧引用>(j, "引用")}; }

}  // namespace velmora
