#pragma once
// A UUID value. Its text is always upper case without braces, the form that
// enters version texts, keys and sorts.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Uuid {
public:
    // The nil UUID.
    constexpr Uuid() = default;
    explicit constexpr Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A random (version 4) UUID.
    static Uuid generate();
    // Accepts "8-4-4-4-12" hex text in either case, with or without braces.
    static std::optional<Uuid> parse(std::string_view text);

    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case.
    std::string text() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const { return *this == Uuid(); }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace velmora
