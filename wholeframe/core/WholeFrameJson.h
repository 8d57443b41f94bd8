#pragma once
// JSON coding of whole-frame records: each record lists its fields once, in
// a static `eachField(record, visit)`, and both directions walk that list, so
// a field cannot be written one way and read another. Absent optionals are
// left out; lists of records are arrays.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
Json encodeList(const std::vector<T>& items) {
    Json a = Json::array();
    for (const auto& item : items) a.push_back(toJson(item));
    return a;
}

template <class T>
std::vector<T> getListField(const Json& j, const char* key) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    auto it = j.find(key);
    if (it == j.end()) throw JsonDecodeError(std::string("missing key: ") + key);
    if (!it->is_array()) throw JsonDecodeError(std::string(key) + ": not an array");
    std::vector<T> items;
    items.reserve(it->size());
    for (const auto& e : *it) {
        try {
            items.push_back(fromJson<T>(e));
        } catch (const JsonDecodeError& err) {
            throw JsonDecodeError(std::string(key) + ": " + err.what());
        }
    }
    return items;
}

template <class V>
void writeField(Json& j, const char* key, const V& v) {
    if constexpr (IsOptional<V>::value) {
        if (v) writeField(j, key, *v);
    } else if constexpr (IsVector<V>::value) {
        j[key] = encodeList(v);
    } else {
        putField(j, key, v);
    }
}

template <class V>
V readValue(const Json& j, const char* key) {
    if constexpr (IsVector<V>::value) {
        return getListField<typename V::value_type>(j, key);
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
#define VELMORA_WHOLEFRAME_RECORD_CODEC(Type)                                  \
    template <>                                                                \
    struct JsonCodec<Type> {                                                   \
        static Json encode(const Type& v) { return encodeRecord(v); }          \
        static Type decode(const Json& j) { return decodeRecord<Type>(j); }    \
    }

}  // namespace velmora
