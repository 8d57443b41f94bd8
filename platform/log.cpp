/*
 * Formats printf-style messages and hands them to Qt's logging under one category per area. The
 * four log functions differ only in message type and share writeMessage(), which checks the
 * category, formats and then emits. Categories are made on first use and kept in a table behind a
 * mutex, so callers may hold on to the references they get.
 */
#include "platform/log.h"

#include "platform/app_identity.h"
#include "platform/digest.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <map>
#include <mutex>

namespace velmora {
namespace {

#ifdef NDEBUG
constexpr QtMsgType kLowestEnabledByDefault = QtInfoMsg;
#else
constexpr QtMsgType kLowestEnabledByDefault = QtDebugMsg;
#endif

// QLoggingCategory keeps the name pointer it is given, so the name lives
// beside it; entries are never freed or moved.
struct CategoryEntry {
    explicit CategoryEntry(std::string fullName)
        : name(std::move(fullName)), category(name.c_str(), kLowestEnabledByDefault) {}
    // Declared ahead of category: members are built in this order, and category takes its pointer
    // from name.c_str().
    const std::string name;
    const QLoggingCategory category;
};

// Qt sets the C library's locale from the environment, which would turn
// "%.2f" into "1,50" under a German locale; format under "C" on this thread.
std::string formatInCLocale(const char* fmt, va_list args) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale() switches the calling thread only; if the "C" locale could not be made, the
    // current one stays in force.
    const locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);

    std::string text;
    char small[512];
    va_list first;
    // A va_list can be walked only once, so the first pass uses a copy and leaves args for the
    // second.
    va_copy(first, args);
    const int length = std::vsnprintf(small, sizeof small, fmt, first);
    va_end(first);
    if (length < 0) {
        text = fmt;  // an encoding error: keep at least the format
    } else if (static_cast<size_t>(length) < sizeof small) {
        // length leaves out the terminating zero: 511 characters fit in small, 512 need the second
        // pass.
        text.assign(small, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    }

    if (cLocale) uselocale(previous);
    return text;
}

void writeMessage(QtMsgType type, const QLoggingCategory& category, const char* fmt, va_list args) {
    // Checked first, so a disabled message costs no formatting.
    if (!category.isEnabled(type)) return;
    const std::string text = formatInCLocale(fmt, args);
    const QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (type) {
    // The text goes through "%s" because it may hold percent signs of its own.
    case QtDebugMsg: logger.debug("%s", text.c_str()); break;
    case QtInfoMsg: logger.info("%s", text.c_str()); break;
    case QtWarningMsg: logger.warning("%s", text.c_str()); break;
    default: logger.critical("%s", text.c_str()); break;
    }
}

}  // namespace

const QLoggingCategory& logCategory(const char* area) {
    static std::mutex mutex;
    // Never destroyed: logging must keep working from static destructors.
    static auto* entries = new std::map<std::string, const CategoryEntry*, std::less<>>();

    const std::string_view key = area ? std::string_view(area) : std::string_view("general");
    std::lock_guard lock(mutex);
    auto it = entries->find(key);
    if (it == entries->end()) {
        std::string name = std::string(kBundleIdentifier) + "." + std::string(key);
        // The entry is allocated apart from the map, so its address holds after the lock is
        // released and as the map grows.
        it = entries->emplace(std::string(key), new CategoryEntry(std::move(name))).first;
    }
    return it->second->category;
}

void logDebug(const QLoggingCategory& category, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    writeMessage(QtDebugMsg, category, fmt, args);
    va_end(args);
}

void logInfo(const QLoggingCategory& category, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    writeMessage(QtInfoMsg, category, fmt, args);
    va_end(args);
}

void logWarning(const QLoggingCategory& category, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    writeMessage(QtWarningMsg, category, fmt, args);
    va_end(args);
}

void logError(const QLoggingCategory& category, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    writeMessage(QtCriticalMsg, category, fmt, args);
    va_end(args);
}

std::string privateArg(std::string_view text) { return "<private:" + sha256Hex(text).substr(0, 8) + ">"; }

}  // namespace velmora
