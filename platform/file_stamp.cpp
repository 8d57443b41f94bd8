/*
 * Turns paths into file URLs and back, and reads a file's identity from its metadata. Encoding and
 * decoding mirror each other byte by byte, so an absolute path's bytes survive the round trip
 * whatever their encoding. Stamps and canonical URLs resolve the path first and then encode the
 * result, so two symbolic links to one file give the same URL.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace velmora {
namespace {

// Bytes that stay as they are in a URL path. '/' is among them so separators survive; '%', '?' and
// '#' are not, which keeps decoding unambiguous.
bool keptInPath(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':                                   // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=':                                   // sub-delims
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::filesystem::path realPath(const std::filesystem::path& path) {
    // realpath() allocates its result with malloc when given no buffer, so free() has to release
    // it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) throw std::system_error(errno, std::generic_category(), "cannot resolve the file path");
    return std::filesystem::path(resolved.get());
}

}  // namespace

std::string fileUrlForPath(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    std::string url = "file://";
    // Unsigned, so that c >> 4 stays within 0 to 15: the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : absolute.string()) {
        if (keptInPath(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

std::optional<std::filesystem::path> pathForFileUrl(std::string_view url) {
    // Scheme and host compare without regard to case; the host may be empty
    // or this machine's "localhost", nothing else.
    const auto equalsIgnoringCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || !equalsIgnoringCase(url.substr(0, scheme.size()), scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    // With "localhost/tmp/a" left, the slash is at 9, giving the host "localhost" and the path
    // "/tmp/a"; with an empty host it is at 0.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
    rest = rest.substr(slash);
    // A query or fragment does not name a file; a '?' or '#' of a file name is always escaped.
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        if (i + 2 >= rest.size()) return std::nullopt;
        const int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char byte = static_cast<char>(hi * 16 + lo);
        // A zero byte would end the path early once it is passed on as a C string.
        if (byte == '\0') return std::nullopt;
        decoded += byte;
        i += 2;
    }
    return std::filesystem::path(decoded);
}

std::string canonicalFileUrl(const std::filesystem::path& path) { return fileUrlForPath(realPath(path)); }

double FileStamp::modificationSeconds() const {
    // Whole seconds are split off first, since nanosecond counts of present dates are beyond the
    // 2^53 up to which a double holds every integer. Both parts carry the sign: -1500000000 gives
    // -1 and -500000000, so -1.5.
    const int64_t seconds = modificationNanoseconds / 1000000000;
    const int64_t rest = modificationNanoseconds % 1000000000;
    return static_cast<double>(seconds) + static_cast<double>(rest) / 1e9;
}

FileStamp readFileStamp(const std::filesystem::path& path) {
    // URL and metadata both come from this one resolved path, so they describe the link's target,
    // not the link.
    const auto real = realPath(path);
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read the file's attributes");
    FileStamp stamp;
    stamp.canonicalURL = fileUrlForPath(real);
    stamp.byteCount = static_cast<int64_t>(st.st_size);
    stamp.modificationNanoseconds =
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
    // Inode numbers are unique only within one file system, so the device goes in front.
    stamp.fileIdentifier = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                           std::to_string(static_cast<unsigned long long>(st.st_ino));
    stamp.isRegularFile = S_ISREG(st.st_mode);
    return stamp;
}

}  // namespace velmora
