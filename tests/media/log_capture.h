/*
 * Swaps the global Qt message handler for one that appends to a static list, and puts the earlier
 * handler back on destruction. The handler is a plain function with no object to reach, so the
 * list and its mutex are static and shared by instances; keep one capture alive at a time.
 * Messages may come from another thread, hence the lock.
 */
#pragma once
// Collects the log messages written while it lives, with debug output of
// this application's categories switched on. Each line reads
// "<level> <category> <message>".

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QLoggingCategory>

namespace velmora {

class LogCapture {
public:
    LogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("app.velmora.Velmora.*.debug=true"));
        std::lock_guard guard(mutex());
        // Lines left by an earlier capture go before the handler is installed, so a new capture
        // starts empty.
        lines().clear();
        previous_ = qInstallMessageHandler(&handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    std::vector<std::string> take() {
        std::lock_guard guard(mutex());
        return std::exchange(lines(), {});
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard guard(mutex());
        const char* level = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "other";
        lines().push_back(std::string(level) + " " + (context.category ? context.category : "") + " " +
                          message.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace velmora
