#include "media/number_text.h"

#include <charconv>

namespace velmora::source_media {

std::string fixedText(double value, int decimals) {
    // Large enough for the widest double in fixed notation.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
}

std::string integerText(int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace velmora::source_media
