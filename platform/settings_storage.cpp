#include "platform/settings_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/app_identity.h"
#include "platform/core/folder_descriptor.h"
#include "platform/log.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".lock";

std::string runFolderPrefix() { return std::string(kApplicationName) + "-settings-"; }

enum class Item { none, regular, folder, blocking };

// What stands under the name, after symbolic links. stat() neither opens
// nor waits on what it looks at.
Item itemAt(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return Item::none;
    if (S_ISREG(st.st_mode)) return Item::regular;
    if (S_ISDIR(st.st_mode)) return Item::folder;
    return Item::blocking;  // a FIFO, a device, a socket
}

// Where a scope's settings go when no run folder can be made: nothing is
// found below a device, and nothing can be made there, so the run reads no
// settings, keeps none, and never waits on what it opens.
constexpr const char* kNowhere = "/dev/null";

// An existing folder (after links) that belongs to the user running us.
bool ownFolder(const fs::path& path) {
    struct stat st {};
    return path.is_absolute() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The folder for the settings of this run, locked while the run lasts and
// removed when it ends; made in the first place of settingsRunFolderPlaces()
// that takes it.
class RunFolder {
public:
    RunFolder() {
        for (const fs::path& place : settingsRunFolderPlaces()) {
            std::string name = (place / (runFolderPrefix() + std::to_string(::getpid()) + "-XXXXXX")).string();
            if (!::mkdtemp(name.data())) continue;
            path_ = name;
            break;
        }
        if (path_.empty()) return;
        // The lock is taken before it gets its name, so a start that finds
        // it never sees it free while this run lasts.
        const FolderDescriptor folder = FolderDescriptor::open(path_);
        const std::string taking = std::string(kLockName) + "-taking";
        if (folder)
            lock_ = ::openat(folder.get(), taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_ >= 0 && ::flock(lock_, LOCK_EX) == 0) ::renameat(folder.get(), taking.c_str(), folder.get(), kLockName);
    }
    ~RunFolder() {
        if (path_.empty()) return;
        removeTreeAt(FolderDescriptor::resolve(path_.parent_path()), path_.filename().string());
        if (lock_ >= 0) ::close(lock_);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    QString path() const { return path_.empty() ? QString() : QFile::decodeName(path_.c_str()); }

private:
    fs::path path_;
    int lock_ = -1;
};

QString runFolder() {
    static RunFolder folder;
    return folder.path();
}

// The pid in a run folder's name ("<prefix><pid>-XXXXXX"); 0 when the name
// is not one.
pid_t runFolderPid(std::string_view name) {
    const std::string prefix = runFolderPrefix();
    if (!name.starts_with(prefix)) return 0;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || pid <= 0) return 0;
    const std::string_view rest(end, size_t(name.data() + name.size() - end));
    return rest.size() == 7 && rest[0] == '-' ? pid : 0;
}

}  // namespace

std::vector<fs::path> settingsRunFolderPlaces() {
    std::vector<fs::path> places;
    // "/" is never a place, whoever owns it: root owns it, and HOME unset
    // or "/", TMPDIR "/" all name it.
    const auto add = [&](const fs::path& place) {
        if (!place.empty() && !place.lexically_normal().relative_path().empty() &&
            std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    };
    // Empty when TMPDIR names a folder that does not exist.
    add(fs::path(QFile::encodeName(QDir::tempPath()).toStdString()));
    const auto own = [&](const QString& folder) {
        const fs::path path(QFile::encodeName(folder).toStdString());
        if (!folder.isEmpty() && ownFolder(path)) add(path);
    };
    own(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    own(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    own(QDir::homePath());
    return places;
}

bool settingsScopeUnsafe(const QString& configFolder, bool written) {
    const QString organization = QCoreApplication::organizationName();
    const QString own = configFolder + QLatin1Char('/') + organization + QLatin1Char('/') +
                        QCoreApplication::applicationName() + QLatin1String(".conf");
    const QString shared = configFolder + QLatin1Char('/') + organization + QLatin1String(".conf");
    // Qt opens both files for reading: what it would wait on, or read
    // without end, is never let near it.
    for (const QString& file : {own, shared})
        if (itemAt(file) == Item::blocking) return true;
    // Qt writes only the application's own file, under its lock: anything
    // else there would drop every change.
    if (written)
        for (const QString& file : {own, own + QLatin1String(".lock")}) {
            const Item item = itemAt(file);
            if (item != Item::none && item != Item::regular) return true;
        }
    return false;
}

int removeAbandonedSettingsFolders(const fs::path& tempFolder) {
    const FolderDescriptor temp = FolderDescriptor::resolve(tempFolder);
    const auto names = temp.entries();
    if (!names) return 0;
    int removed = 0;
    for (const auto& name : *names) {
        const pid_t pid = runFolderPid(name);
        if (pid == 0) continue;
        struct stat st {};
        if (::fstatat(temp.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const FolderDescriptor run = temp.openChild(name);
        if (!run) continue;
        bool ended = false;
        const int lock = ::openat(run.get(), kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (lock >= 0) {
            struct stat ls {};
            // A run holds its lock for as long as it lasts.
            ended = ::fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode) && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        } else if (errno == ENOENT) {
            // Made and not locked yet, or a run that ended before it could.
            ended = pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
        }
        if (ended && removeTreeAt(temp, name)) ++removed;
        if (lock >= 0) ::close(lock);
    }
    return removed;
}

SettingsStorageGuard guardSettingsStorage() {
    int left = 0;
    for (const fs::path& place : settingsRunFolderPlaces()) left += removeAbandonedSettingsFolders(place);
    if (left > 0) logInfo(logCategory("settings"), "removed %d settings folders of ended runs", left);
    // The user's folder comes first, then the system's (XDG_CONFIG_DIRS, or
    // /etc/xdg), as QSettings reads them.
    QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = system.isEmpty() ? QString() : system.takeFirst();
    SettingsStorageGuard guard;
    const auto moveScope = [](QSettings::Scope scope) {
        QString folder = runFolder();
        if (folder.isEmpty()) {
            // Never back to the odd item: this run goes without settings.
            logWarning(logCategory("settings"), "no folder for this run's settings: none are read or kept");
            folder = QString::fromLatin1(kNowhere);
        }
        QSettings::setPath(QSettings::NativeFormat, scope,
                           folder + (scope == QSettings::UserScope ? QLatin1String("/user") : QLatin1String("/system")));
    };
    if (!user.isEmpty() && settingsScopeUnsafe(user, true)) {
        moveScope(QSettings::UserScope);
        guard.userScopeMoved = true;
        logWarning(logCategory("settings"),
                   "the settings file is not a regular file: this run starts with the defaults and keeps its "
                   "settings apart");
    }
    bool systemUnsafe = false;
    for (const QString& folder : system) systemUnsafe = systemUnsafe || settingsScopeUnsafe(folder, false);
    if (systemUnsafe) {
        moveScope(QSettings::SystemScope);
        guard.systemScopeMoved = true;
        logWarning(logCategory("settings"), "a system settings file is not a regular file and is not read");
    }
    return guard;
}

}  // namespace velmora
