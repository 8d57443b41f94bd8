#include "platform/settings_storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "platform/log.h"

namespace velmora {

namespace {

// The files QSettings reads for this application's settings below a
// configuration folder, with the locks it takes beside them.
QStringList settingsFilesIn(const QString& configFolder) {
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    const QString own = configFolder + QLatin1Char('/') + organization + QLatin1Char('/') + application +
                        QLatin1String(".conf");
    const QString shared = configFolder + QLatin1Char('/') + organization + QLatin1String(".conf");
    return {own, own + QLatin1String(".lock"), shared, shared + QLatin1String(".lock")};
}

// True when an item exists under the name and is not a regular file (after
// symbolic links). stat() neither opens nor waits on what it looks at.
bool oddItem(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

bool anyOddFile(const QStringList& folders) {
    for (const QString& folder : folders)
        for (const QString& file : settingsFilesIn(folder))
            if (oddItem(file)) return true;
    return false;
}

// A folder for the settings of this run, removed when the process ends.
QString runFolder() {
    static QTemporaryDir folder;
    return folder.isValid() ? folder.path() : QString();
}

}  // namespace

SettingsStorageGuard guardSettingsStorage() {
    // The user's folder comes first, then the system's (XDG_CONFIG_DIRS, or
    // /etc/xdg), as QSettings reads them.
    QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = system.isEmpty() ? QString() : system.takeFirst();
    SettingsStorageGuard guard;
    const auto moveScope = [](QSettings::Scope scope) {
        const QString folder = runFolder();
        if (folder.isEmpty()) return false;
        QSettings::setPath(QSettings::NativeFormat, scope,
                           folder + (scope == QSettings::UserScope ? QLatin1String("/user") : QLatin1String("/system")));
        return true;
    };
    if (!user.isEmpty() && anyOddFile({user})) {
        guard.userScopeMoved = moveScope(QSettings::UserScope);
        logWarning(logCategory("settings"),
                   "the settings file is not a regular file: this run starts with the defaults and keeps its "
                   "settings apart");
    }
    if (anyOddFile(system)) {
        guard.systemScopeMoved = moveScope(QSettings::SystemScope);
        logWarning(logCategory("settings"), "a system settings file is not a regular file and is not read");
    }
    return guard;
}

}  // namespace velmora
