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

namespace {

// Builds the value as nlohmann's own DOM reader does and counts the arrays
// and objects open around each new one. The library's callback reader would
// count them too, but at the end of every object it walks the enclosing
// container looking for a discarded element, so a list of many small objects
// costs time with the square of its length.
class BoundedDomBuilder {
public:
    BoundedDomBuilder(Json& root, int maxDepth) : dom_(root, true), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
    bool key(Json::string_t& k) { return dom_.key(k); }
    bool end_object() { return close() && dom_.end_object(); }
    bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
    bool end_array() { return close() && dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
        return dom_.parse_error(position, token, e);
    }

private:
    bool open() {
        if (depth_ >= maxDepth_) throw JsonDecodeError("the text nests deeper than " + std::to_string(maxDepth_) + " levels");
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int maxDepth_;
    int depth_ = 0;
};

}  // namespace

Json parseBoundedJson(std::string_view text, std::size_t maxBytes, int maxDepth) {
    if (text.size() > maxBytes) throw JsonDecodeError("the text is longer than " + std::to_string(maxBytes) + " bytes");
    Json out;
    BoundedDomBuilder builder(out, maxDepth);
    try {
        // The DOM reader throws on malformed text; a false return is not expected but is refused alike.
        if (!Json::sax_parse(text.begin(), text.end(), &builder)) throw JsonDecodeError("the text is not JSON");
    } catch (const Json::exception& e) {
        throw JsonDecodeError(std::string("the text is not JSON: ") + e.what());
    }
    return out;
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
