#pragma once
// The application's one reverse-DNS identifier: logging categories, settings
// and cache folders hang below it.

namespace velmora {

inline constexpr const char* kBundleIdentifier = "app.velmora.Velmora";
inline constexpr const char* kApplicationName = "Velmora";
inline constexpr const char* kOrganizationName = "Velmora";

}  // namespace velmora
