#include "platform/core/file_name.h"

namespace velmora {

std::string utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

std::string fittedFileName(std::string_view stem, std::string_view tail) {
    if (tail.size() >= kMaxFileNameBytes) return utf8Prefix(tail, kMaxFileNameBytes);
    return utf8Prefix(stem, kMaxFileNameBytes - tail.size()) + std::string(tail);
}

std::string numberedFileName(std::string_view stem, std::uint64_t n, std::string_view extension) {
    return fittedFileName(stem, "_" + std::to_string(n) + std::string(extension));
}

std::filesystem::path fittedPath(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.size() <= kMaxFileNameBytes) return path;
    return path.parent_path() / fittedFileName(path.stem().string(), path.extension().string());
}

}  // namespace velmora
