#pragma once
// JSON coding helpers shared by every record.
//
// Records code themselves as keyed objects whose keys are their field names;
// absent optionals are left out; lists are arrays; enumerations are their
// raw-value texts and an unknown raw value fails the decode. A record lists
// its fields once, in a static `eachField(record, visit)`, and both
// directions walk that list (VELMORA_RECORD_CODEC), so a field cannot be
// written one way and read another. A hand-written JsonCodec is left for
// values that are not a plain object of fields (times, matrices, cases) and
// for records that must be decoded through their checking constructor. nlohmann::json keeps 64-bit integers
// exact and sorts keys, which the identity digests rely on.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// Parses JSON text from outside the program (a stored setting, a file) of
// at most `maxBytes` bytes whose arrays and objects nest at most `maxDepth`
// deep; JsonDecodeError otherwise, also for text that is not JSON. Nesting
// costs memory per level, so deep nesting is refused as it is met, before
// the parser builds it.
Json parseBoundedJson(std::string_view text, std::size_t maxBytes, int maxDepth);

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
// An integer field reads only a JSON integer that T holds: a number with a
// fraction or exponent (1.5, 1e3), one out of T's range (1e20 or
// 18446744073709551615 in a signed 64-bit field, -1 in a count) or any
// other value fails the decode instead of being truncated or converted out
// of range.
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
T decodeJsonInteger(const Json& j) {
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    } else if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (std::in_range<T>(v)) return static_cast<T>(v);
    } else {
        throw JsonDecodeError("value is not an integer: " + j.dump());
    }
    throw JsonDecodeError("integer out of range: " + j.dump());
}

template <class T>
struct JsonCodec {
    static Json encode(const T& v) { return Json(v); }
    static T decode(const Json& j) {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
            return decodeJsonInteger<T>(j);
        else
            return j.get<T>();
    }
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

// --- Lists ----------------------------------------------------------------------
template <class T>
Json encodeArray(const std::vector<T>& items) {
    Json a = Json::array();
    for (const auto& item : items) a.push_back(toJson(item));
    return a;
}

template <class T>
std::vector<T> decodeArray(const Json& a) {
    if (!a.is_array()) throw JsonDecodeError("value is not an array");
    std::vector<T> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        try {
            out.push_back(fromJson<T>(a[i]));
        } catch (const JsonDecodeError& e) {
            throw JsonDecodeError("[" + std::to_string(i) + "]: " + e.what());
        }
    }
    return out;
}

// A required array field.
template <class T>
std::vector<T> getArrayField(const Json& j, const char* key) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    auto it = j.find(key);
    if (it == j.end()) throw JsonDecodeError(std::string("missing key: ") + key);
    try {
        return decodeArray<T>(*it);
    } catch (const JsonDecodeError& e) {
        throw JsonDecodeError(std::string(key) + ": " + e.what());
    }
}

// --- Records listed by eachField -------------------------------------------------
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class V>
void writeField(Json& j, const char* key, const V& v) {
    if constexpr (IsOptional<V>::value) {
        if (v) writeField(j, key, *v);
    } else if constexpr (IsVector<V>::value) {
        j[key] = encodeArray(v);
    } else {
        putField(j, key, v);
    }
}

template <class V>
V readValue(const Json& j, const char* key) {
    if constexpr (IsVector<V>::value) {
        return getArrayField<typename V::value_type>(j, key);
    } else {
        return getField<V>(j, key);
    }
}

// An optional may be missing or null; anything else must be present.
template <class V>
void readField(const Json& j, const char* key, V& v) {
    if constexpr (IsOptional<V>::value) {
        if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) {
            v.reset();
        } else {
            v = readValue<typename V::value_type>(j, key);
        }
    } else {
        v = readValue<V>(j, key);
    }
}

template <class R>
Json encodeRecord(const R& r) {
    Json j = Json::object();
    R::eachField(r, [&](const char* key, const auto& v) { writeField(j, key, v); });
    return j;
}

template <class R>
R decodeRecord(const Json& j) {
    R r;
    R::eachField(r, [&](const char* key, auto& v) { readField(j, key, v); });
    return r;
}

// For result records that are built around their job and source (the two
// fields their constructor takes) and fill the rest field by field.
template <class R>
R decodeResultRecord(const Json& j) {
    R r(readValue<decltype(R::job)>(j, "job"), readValue<decltype(R::source)>(j, "source"));
    R::eachField(r, [&](const char* key, auto& v) {
        const std::string_view k(key);
        if (k != "job" && k != "source") readField(j, key, v);
    });
    return r;
}

// For records whose fields are all listed by eachField.
#define VELMORA_RECORD_CODEC(Type)                                             \
    template <>                                                                \
    struct JsonCodec<Type> {                                                   \
        static Json encode(const Type& v) { return encodeRecord(v); }          \
        static Type decode(const Json& j) { return decodeRecord<Type>(j); }    \
    }

}  // namespace velmora
