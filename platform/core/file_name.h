#pragma once
// Names of the files we make beside a user's files. The file system refuses
// a name longer than kMaxFileNameBytes bytes, and a name built from a long
// source name plus a suffix and a number passes that limit: an export would
// learn it only when it moves its finished file into place, after the whole
// encode. So every such name is shortened up front, in its stem, on a UTF-8
// character boundary, and what follows the stem (a suffix, the number, the
// extension) is kept whole, so names stay told apart by what was added.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// NAME_MAX of the Linux file systems, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// How many numbered names ("_2" ...) a search for a free one tries before
// it gives up: a folder where every name reads as taken (one that cannot
// be searched, a path at its length limit) would hold it for ever.
inline constexpr std::uint64_t kMaxNumberedNames = 10000;

// At most `limit` bytes of a UTF-8 text, cut before a character, never inside one.
std::string utf8Prefix(std::string_view text, std::size_t limit);

// `stem` + `tail`, the stem shortened so that the name fits in
// kMaxFileNameBytes. A tail that leaves no room for the stem's first
// character is not kept whole: the name is cut at its end, and keeps its
// stem's beginning.
std::string fittedFileName(std::string_view stem, std::string_view tail);

// "<stem>_<n><extension>", fitted as above.
std::string numberedFileName(std::string_view stem, std::uint64_t n, std::string_view extension);

// The longest text after a name's last dot that is kept whole as its
// extension when the name is fitted: every container's extension is far
// shorter, and a longer one is part of what the user typed.
inline constexpr std::size_t kMaxExtensionBytes = 16;

// `path` with its file name fitted (its stem shortened, its extension kept;
// a name whose "extension" is longer than kMaxExtensionBytes is all stem).
std::filesystem::path fittedPath(const std::filesystem::path& path);

}  // namespace velmora
