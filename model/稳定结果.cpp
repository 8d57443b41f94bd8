/*
 * Codes 稳定参数 by hand as one nested object that maps each parameter name to its number, so the
 * names are data and not fixed keys.
 */
#include "model/稳定结果.h"

#include "platform/core/json.h"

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
    // An empty object passes and gives an empty map.
    if (!it->is_object()) throw JsonDecodeError("预留数值参数: not an object");
    稳定参数 v;
    for (auto p = it->begin(); p != it->end(); ++p) v.预留数值参数[p.key()] = getField<double>(*it, p.key().c_str());
    return v;
}

}  // namespace velmora
