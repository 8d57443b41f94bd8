#include "platform/core/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace velmora {

std::string shortestDouble(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    const double mag = std::fabs(v);
    char buf[64];
    const bool fixed = mag >= 1e-4 && mag <= 9007199254740992.0;  // 2^53
    auto res = std::to_chars(buf, buf + sizeof buf, v,
                             fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string s(buf, res.ptr);
    if (fixed) {
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // to_chars writes "1e-05" style exponents already ("e-05", "e+20").
    return s;
}

std::optional<double> parseDouble(std::string_view text) {
    double v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    auto res = std::from_chars(first, last, v);
    if (res.ec != std::errc() || res.ptr != last || first == last) return std::nullopt;
    return v;
}

Json parseBoundedJson(std::string_view text, std::size_t maxBytes, int maxDepth) {
    if (text.size() > maxBytes) throw JsonDecodeError("the text is longer than " + std::to_string(maxBytes) + " bytes");
    // The callback hears of each array and object as it opens, with the
    // number of those already open around it.
    const Json::parser_callback_t depthCheck = [maxDepth](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start) &&
            depth >= maxDepth)
            throw JsonDecodeError("the text nests deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), depthCheck);
    } catch (const Json::exception& e) {
        throw JsonDecodeError(std::string("the text is not JSON: ") + e.what());
    }
}

std::string canonicalJsonText(const Json& j) {
    // nlohmann's object type is a std::map, so keys are already sorted.
    return j.dump(-1, ' ', false, Json::error_handler_t::strict);
}

Json JsonCodec<MediaTime>::encode(const MediaTime& t) {
    return Json{{"value", t.value()}, {"timescale", t.timescale()}, {"flags", t.flags()}, {"epoch", t.epoch()}};
}

MediaTime JsonCodec<MediaTime>::decode(const Json& j) {
    auto value = getField<int64_t>(j, "value");
    auto timescale = getField<int32_t>(j, "timescale");
    auto flags = getField<uint32_t>(j, "flags");
    auto epoch = getField<int64_t>(j, "epoch");
    auto t = MediaTime::fromFields(value, timescale, flags, epoch);
    if (!t) throw JsonDecodeError("inconsistent media time");
    return *t;
}

Uuid JsonCodec<Uuid>::decode(const Json& j) {
    if (!j.is_string()) throw JsonDecodeError("UUID is not a string");
    auto u = Uuid::parse(j.get_ref<const std::string&>());
    if (!u) throw JsonDecodeError("malformed UUID: " + j.get<std::string>());
    return *u;
}

}  // namespace velmora
