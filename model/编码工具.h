/*
 * Turns vectors of records into JSON arrays and back through each element's own codec. Reading
 * stops at the first element that fails, and each level puts its index or key in front of the
 * error.
 */
#pragma once
// Small helpers over platform/core/json.h for the records of this folder:
// arrays of coded records.

#include <array>
#include <string>
#include <vector>

#include "platform/core/json.h"

namespace velmora {

template <class T>
Json encodeArray(const std::vector<T>& items) {
    // Made explicitly as an array, so that an empty vector is written as [] and not as null.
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
            // The elements already read go with the local vector; a caller never gets a partial
            // list.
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
        // A bad third element under the key "a" is reported as "a: [2]: " and the element's own
        // message.
        throw JsonDecodeError(std::string(key) + ": " + e.what());
    }
}

}  // namespace velmora
