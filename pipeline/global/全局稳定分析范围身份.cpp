/*
 * Reads the two-way variant behind a range identity and maps each case to a JSON object whose
 * single key names the case.
 */
#include "pipeline/global/全局稳定分析范围身份.h"

namespace velmora {

Uuid 全局稳定分析范围身份::修订ID() const {
    if (const auto* whole = std::get_if<全片值>(&值_)) return whole->revision;
    // The variant has two alternatives and the first was ruled out above, so this get finds the
    // selection.
    return std::get<WholeFrameStabilityRangeSelection>(值_).revision;
}

std::optional<WholeFrameStabilityRangeSelection> 全局稳定分析范围身份::选定范围() const {
    if (const auto* s = std::get_if<WholeFrameStabilityRangeSelection>(&值_)) return *s;
    return std::nullopt;
}

Json JsonCodec<全局稳定分析范围身份>::encode(const 全局稳定分析范围身份& v) {
    Json j = Json::object();
    // The presence of a selection decides the case, so a whole clip writes only its revision.
    if (auto selection = v.选定范围()) {
        Json inner = Json::object();
        putField(inner, "_0", *selection);
        j["选定范围"] = std::move(inner);
    } else {
        Json inner = Json::object();
        putField(inner, "revision", v.修订ID());
        j["全片"] = std::move(inner);
    }
    return j;
}

全局稳定分析范围身份 JsonCodec<全局稳定分析范围身份>::decode(const Json& j) {
    if (!j.is_object()) throw JsonDecodeError("range identity is not a JSON object");
    // Also rejects an empty object, so begin() below points at a real entry.
    if (j.size() != 1) throw JsonDecodeError("Invalid number of keys found, expected one.");
    const auto it = j.begin();
    const std::string& key = it.key();
    const Json& inner = it.value();
    if (key == "全片") return 全局稳定分析范围身份::全片(getField<Uuid>(inner, "revision"));
    if (key == "选定范围") return 全局稳定分析范围身份::选定范围(getField<WholeFrameStabilityRangeSelection>(inner, "_0"));
    throw JsonDecodeError("unknown range identity case: " + key);
}

}  // namespace velmora
