#include "platform/core/file_name.h"

namespace velmora {

namespace {

// The bytes of the UTF-8 character that begins `text` (1 for a stray byte).
std::size_t utf8CharLength(std::string_view text) {
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

std::string fittedFileName(std::string_view stem, std::string_view tail) {
    // A tail that leaves no room for the stem's first character is no tail
    // to keep whole: cut alone it would make a name of it (a hidden one,
    // when it begins with a dot), so the name is cut at its end instead.
    const std::string first = utf8Prefix(stem, stem.empty() ? 0 : utf8CharLength(stem));
    if (first.size() + tail.size() > kMaxFileNameBytes)
        return utf8Prefix(std::string(stem) + std::string(tail), kMaxFileNameBytes);
    return utf8Prefix(stem, kMaxFileNameBytes - tail.size()) + std::string(tail);
}

std::string numberedFileName(std::string_view stem, std::uint64_t n, std::string_view extension) {
    return fittedFileName(stem, "_" + std::to_string(n) + std::string(extension));
}

std::filesystem::path fittedPath(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.size() <= kMaxFileNameBytes) return path;
    // "Trip." and 300 letters has no extension to keep: its "extension"
    // would take the whole name and leave it hidden, without its stem.
    std::string extension = path.extension().string();
    if (extension.size() > kMaxExtensionBytes) extension.clear();
    return path.parent_path() /
           fittedFileName(std::string_view(name).substr(0, name.size() - extension.size()), extension);
}

}  // namespace velmora
