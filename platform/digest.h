#pragma once
// SHA-256 digests for identities and fingerprints: lower-case hex.

#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace velmora {

std::string sha256Hex(std::string_view bytes);
// Digest of the compact, key-sorted JSON text of `j`.
std::string sha256HexOfJson(const Json& j);

}  // namespace velmora
