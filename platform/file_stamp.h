#pragma once
// The identity of a file on disk, read from its metadata only, and the one
// canonical text of its location. Every check of "is this still the file we
// read?" goes through here, so two subsystems never disagree about whether a
// source changed.
//
//   canonical URL : percent-encoded file:// URL of the real path (absolute,
//                   dot components removed, symbolic links resolved)
//   identifier    : "<device>:<inode>"
//   modification  : nanoseconds since 1970-01-01 UTC, as the file system keeps them

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The one text of a file's URL, wherever a URL is stored, compared or
// shown: "file://" + the percent-encoded absolute path. The path is used as
// given (made absolute against the working directory, nothing resolved).
// Bytes outside the unreserved and path characters, UTF-8 included, become
// %XX (upper-case hex), so "[", "#", "%", spaces and newlines are escaped.
std::string fileUrlForPath(const std::filesystem::path& path);

// The path of a "file://" URL with an empty or "localhost" host (scheme and
// host in any case); nothing for any other URL, a malformed escape, an
// escaped NUL, or a query or fragment. Reads any correctly escaped text,
// whichever characters its writer chose to escape.
std::optional<std::filesystem::path> pathForFileUrl(std::string_view url);

// The file URL of the real path of an existing item. Throws std::system_error
// (no path in its message) when the path cannot be resolved.
std::string canonicalFileUrl(const std::filesystem::path& path);

struct FileStamp {
    std::string canonicalURL;
    int64_t byteCount = 0;
    int64_t modificationNanoseconds = 0;  // since 1970-01-01 00:00:00 UTC
    std::string fileIdentifier;           // "<device>:<inode>"
    bool isRegularFile = false;

    // Seconds since 1970 as a double (sub-microsecond detail is rounded away).
    double modificationSeconds() const;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Resolves the path and reads the item's metadata in one stat of the real
// path; never opens the file. Throws std::system_error (no path in its
// message) when the path cannot be resolved or its metadata read. A folder or
// other non-regular item is no error here: isRegularFile says so.
FileStamp readFileStamp(const std::filesystem::path& path);

}  // namespace velmora
