#pragma once
// Logging: one category per area, named "<bundle identifier>.<area>", and
// printf-style helpers that format with the C locale whatever the user's
// locale is.
//
// File paths (and anything else that identifies the user's material) are
// never logged in the clear: pass them through privateArg().
//
//   logInfo(logCategory("media-switch"), "opened %s (%d streams)", privateArg(path).c_str(), n);
//
// Debug messages are on by default only in builds without NDEBUG; turn them
// on elsewhere with QT_LOGGING_RULES="app.velmora.Velmora.*.debug=true".

#include <QLoggingCategory>

#include <string>
#include <string_view>

namespace velmora {

// The category for `area` (ASCII, e.g. "tracking-startup"). One instance per
// area for the life of the process; safe to call from any thread.
const QLoggingCategory& logCategory(const char* area);

void logDebug(const QLoggingCategory& category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logInfo(const QLoggingCategory& category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logWarning(const QLoggingCategory& category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logError(const QLoggingCategory& category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "<private:" + the first 8 hex digits of the SHA-256 of `text` + ">": the
// same text always gives the same tag, so log lines can still be matched up.
std::string privateArg(std::string_view text);

}  // namespace velmora
