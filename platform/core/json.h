#pragma once
// JSON coding helpers shared by every record.
//
// Records code themselves as keyed objects whose keys are their field names;
// absent optionals are left out; enumerations are their raw-value texts and an
// unknown raw value fails the decode. nlohmann::json keeps 64-bit integers
// exact and sorts keys, which the identity digests rely on.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/media_time.h"
#include "platform/core/uuid.h"

namespace velmora {

using Json = nlohmann::json;

// Raised for a missing key, a wrong type or an unknown enumeration value.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shortest text that reads back as the same double: fixed notation for
// magnitudes from 1e-4 up to 2^53 (".0" on integral values), exponent form
// outside ("1e-05", "1.5e+20"), "0.0" for zero, "-0.0" for negative zero.
// Never depends on the user's locale. NaN and infinities give "nan", "inf", "-inf".
std::string shortestDouble(double v);

// Parses a double written in the C locale; nullopt unless the whole text is a number.
std::optional<double> parseDouble(std::string_view text);

// Compact JSON text with sorted keys, the input of identity digests
// (the digest itself is platform/digest.h).
std::string canonicalJsonText(const Json& j);

// --- Enumerations ------------------------------------------------------------
// Each enumeration declares its raw texts once:
//   template <> struct EnumRaw<稳定模式> {
//       static constexpr std::array table{ std::pair{稳定模式::关闭, std::string_view("disabled")}, ... };
//   };
template <class E>
struct EnumRaw;

template <class E>
std::string_view enumRawValue(E e) {
    for (const auto& [value, raw] : EnumRaw<E>::table)
        if (value == e) return raw;
    throw std::logic_error("enumeration value without raw text");
}

template <class E>
std::optional<E> enumFromRaw(std::string_view raw) {
    for (const auto& [value, text] : EnumRaw<E>::table)
        if (text == raw) return value;
    return std::nullopt;
}

// Every case of E, in the order of its raw-value table (its declaration order).
template <class E>
constexpr auto enumAllCases() {
    constexpr auto& table = EnumRaw<E>::table;
    std::array<E, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i) out[i] = table[i].first;
    return out;
}

// --- Reading and writing fields ------------------------------------------------
template <class T>
struct JsonCodec {
    static Json encode(const T& v) { return Json(v); }
    static T decode(const Json& j) { return j.get<T>(); }
};

template <class T>
    requires requires { EnumRaw<T>::table; }
struct JsonCodec<T> {
    static Json encode(const T& v) { return Json(std::string(enumRawValue(v))); }
    static T decode(const Json& j) {
        if (!j.is_string()) throw JsonDecodeError("enumeration value is not a string");
        auto v = enumFromRaw<T>(j.get_ref<const std::string&>());
        if (!v) throw JsonDecodeError("unknown enumeration value: " + j.get<std::string>());
        return *v;
    }
};

template <>
struct JsonCodec<MediaTime> {
    static Json encode(const MediaTime& t);
    // Re-checks the time's rules; an inconsistent record fails.
    static MediaTime decode(const Json& j);
};

template <>
struct JsonCodec<Uuid> {
    static Json encode(const Uuid& u) { return Json(u.text()); }
    static Uuid decode(const Json& j);
};

template <class T>
Json toJson(const T& v) {
    return JsonCodec<T>::encode(v);
}

template <class T>
T fromJson(const Json& j) {
    try {
        return JsonCodec<T>::decode(j);
    } catch (const JsonDecodeError&) {
        throw;
    } catch (const std::exception& e) {
        throw JsonDecodeError(e.what());
    }
}

template <class T>
void putField(Json& j, const char* key, const T& v) {
    j[key] = toJson(v);
}

template <class T>
void putField(Json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = toJson(*v);
}

template <class T>
T getField(const Json& j, const char* key) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    auto it = j.find(key);
    if (it == j.end()) throw JsonDecodeError(std::string("missing key: ") + key);
    try {
        return fromJson<T>(*it);
    } catch (const JsonDecodeError& e) {
        throw JsonDecodeError(std::string(key) + ": " + e.what());
    }
}

// Absent key or null reads as nullopt.
template <class T>
std::optional<T> getOptionalField(const Json& j, const char* key) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    try {
        return fromJson<T>(*it);
    } catch (const JsonDecodeError& e) {
        throw JsonDecodeError(std::string(key) + ": " + e.what());
    }
}

}  // namespace velmora
