#include "platform/scratch_cleanup.h"

#include <QFile>
#include <QStandardPaths>

#include <system_error>

#include "platform/app_identity.h"
#include "platform/core/scratch_file.h"
#include "platform/log.h"

namespace velmora {

std::filesystem::path applicationScratchJournalFolder() {
    // The application's own data folder (Qt's AppDataLocation under its
    // names), built from the identity so that a tool names it alike.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return {};
    return std::filesystem::path(QFile::encodeName(data).toStdString()) / kOrganizationName / kApplicationName /
           "scratch-journal";
}

void startApplicationScratchCleanup() {
    const std::filesystem::path folder = applicationScratchJournalFolder();
    if (folder.empty()) {
        logWarning(logCategory("app"), "scratch clean-up unavailable: no data folder");
        return;
    }
    try {
        startScratchCleanup(folder);
    } catch (const std::system_error& e) {
        logWarning(logCategory("app"), "scratch clean-up unavailable: %s", e.what());
    }
}

}  // namespace velmora
