#include "platform/settings_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <random>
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

// Where a scope's settings go when no run folder can be made: nothing is
// found below a device, and nothing can be made there, so the run reads no
// settings, keeps none, and never waits on what it opens.
constexpr const char* kNowhere = "/dev/null";

// An existing folder (after links) that belongs to the user running us.
bool ownFolder(const fs::path& path) {
    struct stat st {};
    return path.is_absolute() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A settings file as one descriptor read it: opened without waiting (a
// FIFO opens at once and is told apart by fstat, never read), only a
// regular file's bytes taken, and those only up to a bound no settings file
// of ours comes near.
constexpr off_t kMaxSettingsBytes = 16 << 20;

struct SettingsFile {
    Item item = Item::none;   // what the descriptor found
    std::string bytes;        // a regular file's content
};

SettingsFile readSettingsFile(const fs::path& path) {
    SettingsFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Nothing there, or nothing to be read as a file there.
        file.item = errno == ENOENT || errno == ENOTDIR ? Item::none : Item::blocking;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.item = Item::blocking;
    } else if (S_ISDIR(st.st_mode)) {
        file.item = Item::folder;
    } else if (!S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes) {
        file.item = Item::blocking;
    } else {
        file.item = Item::regular;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            file.bytes.append(buffer, size_t(n));
            if (file.bytes.size() > size_t(kMaxSettingsBytes)) {
                file.item = Item::blocking;   // grew past the bound while read
                file.bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return file;
}

// Puts `bytes` under `name` in `folder` without opening or following what
// stands there: a new file written beside it, flushed and renamed onto the
// name (so a FIFO or a device swapped in is replaced, never opened), or,
// where the name is a link (a settings file kept elsewhere on purpose),
// written through the link only when it leads to a regular file, opened
// without waiting. Anything else under the name is left alone: false.
bool putSettingsFile(const fs::path& folder, const std::string& name, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const FolderDescriptor dir = FolderDescriptor::resolve(folder);
    if (!dir) return false;
    struct stat st {};
    const bool present = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        // Looked at before it is opened: a link to a device is never opened.
        struct stat led {};
        if (::fstatat(dir.get(), name.c_str(), &led, 0) != 0 || !S_ISREG(led.st_mode)) return false;
        const int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat target {};
        const bool done = ::fstat(fd, &target) == 0 && S_ISREG(target.st_mode) && ::ftruncate(fd, 0) == 0 &&
                          writeAll(fd, bytes) && ::fsync(fd) == 0;
        ::close(fd);
        return done;
    }
    if (present && !S_ISREG(st.st_mode)) return false;
    std::random_device rd;
    const std::string temporary = name + ".writing-" + std::to_string(rd());
    const int fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            present ? (st.st_mode & 07777) : 0644);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

// The run's copy of the user's own settings file and where it goes back to.
struct WriteBack {
    std::mutex mutex;
    bool active = false;
    fs::path copy;            // in the run folder, read and written by Qt
    fs::path userFolder;      // the user's "<config>/<organization>"
    std::string name;         // "<application>.conf"
    std::string written;      // the bytes the user's file was last given (or held)
};

WriteBack& writeBack() {
    static WriteBack* state = new WriteBack;   // never destroyed: the exit still reads it
    return *state;
}

// A scope's two files below a configuration folder: the application's own
// ("<organization>/<application>.conf") and the organization's
// ("<organization>.conf"), as one descriptor each read them.
struct ScopeFiles {
    fs::path ownPath, sharedPath;
    SettingsFile own, shared;
};

// The two files' names below a configuration folder, own first.
std::array<fs::path, 2> scopeFileNames() {
    const std::string organization = QFile::encodeName(QCoreApplication::organizationName()).toStdString();
    return {fs::path(organization) / (QFile::encodeName(QCoreApplication::applicationName()).toStdString() + ".conf"),
            fs::path(organization + ".conf")};
}

ScopeFiles readScope(const QString& configFolder) {
    const fs::path config(QFile::encodeName(configFolder).toStdString());
    const auto names = scopeFileNames();
    ScopeFiles files;
    files.ownPath = config / names[0];
    files.sharedPath = config / names[1];
    files.own = readSettingsFile(files.ownPath);
    files.shared = readSettingsFile(files.sharedPath);
    return files;
}

// Qt reads both files: one that is no regular file (a FIFO, a device, a
// socket) is never let near it. A folder under a name is passed over as Qt
// passes it over, except where the run writes (the user's own file): there
// it would drop every change.
bool scopeUnsafe(const ScopeFiles& files, bool written) {
    if (files.own.item == Item::blocking || files.shared.item == Item::blocking) return true;
    return written && files.own.item == Item::folder;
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
        // The run's last changes reach the user's file before the copy goes.
        writeSettingsBack();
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
    return scopeUnsafe(readScope(configFolder), written);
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

bool writeSettingsBack() {
    WriteBack& back = writeBack();
    std::lock_guard lock(back.mutex);
    if (!back.active) return false;
    const SettingsFile copy = readSettingsFile(back.copy);
    if (copy.item != Item::regular || copy.bytes == back.written) return true;
    if (!putSettingsFile(back.userFolder, back.name, copy.bytes)) {
        logWarning(logCategory("settings"), "the settings file is not a regular file now: the change stays with this run");
        return false;
    }
    back.written = copy.bytes;
    return true;
}

namespace {

// The user's scope served from this run's folder: the application's own
// file and the organization's, each read through one descriptor and copied
// there; Qt never opens the user's files themselves. False when this run
// keeps its settings apart (an odd item in the way, or no run folder).
bool serveUserScope(const QString& user) {
    const ScopeFiles files = readScope(user);
    const fs::path& own = files.ownPath;
    const fs::path& shared = files.sharedPath;
    const SettingsFile& ownFile = files.own;
    const SettingsFile& sharedFile = files.shared;
    const bool odd = scopeUnsafe(files, true);
    const QString folder = runFolder();
    if (folder.isEmpty()) {
        logWarning(logCategory("settings"), "no folder for this run's settings: none are read or kept");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kNowhere) + "/user");
        return false;
    }
    const fs::path copies = fs::path(QFile::encodeName(folder).toStdString()) / "user";
    const fs::path copy = copies / own.parent_path().filename() / own.filename();
    if (!odd) {
        if (ownFile.item == Item::regular) putSettingsFile(copy.parent_path(), copy.filename().string(), ownFile.bytes);
        if (sharedFile.item == Item::regular)
            putSettingsFile(copies, shared.filename().string(), sharedFile.bytes);
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFile::decodeName(copies.c_str()));
    if (odd) return false;
    {
        WriteBack& back = writeBack();
        std::lock_guard lock(back.mutex);
        back.active = true;
        back.copy = copy;
        back.userFolder = own.parent_path();
        back.name = own.filename().string();
        back.written = ownFile.bytes;
    }
    // Every change Qt writes to the copy goes back at once (Qt replaces the
    // file by a rename, which the folder's watch sees); the end of the run
    // writes back what is left.
    if (QCoreApplication::instance()) {
        std::error_code ec;
        fs::create_directories(copy.parent_path(), ec);
        auto* watcher = new QFileSystemWatcher(QCoreApplication::instance());
        watcher->addPath(QFile::decodeName(copy.parent_path().c_str()));
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [] { writeSettingsBack(); });
    }
    return true;
}

// The system scope's files, each read through one descriptor, merged into
// this run's folder in Qt's order (the application's files before the
// organization's, an earlier folder's before a later one's; the first that
// holds a key gives it), and served from there. False when one of them is
// no regular file (the scope then reads nothing) or there is no run folder.
bool serveSystemScope(const QStringList& folders) {
    const QString run = runFolder();
    if (run.isEmpty()) return false;
    const fs::path copies = fs::path(QFile::encodeName(run).toStdString()) / "system";
    std::vector<ScopeFiles> read;
    for (const QString& folder : folders) {
        read.push_back(readScope(folder));
        if (scopeUnsafe(read.back(), false)) return false;
    }
    const auto names = scopeFileNames();
    std::vector<std::vector<std::string>> contents(std::size(names));
    for (const ScopeFiles& files : read) {
        if (files.own.item == Item::regular) contents[0].push_back(files.own.bytes);
        if (files.shared.item == Item::regular) contents[1].push_back(files.shared.bytes);
    }
    for (size_t k = 0; k < std::size(names); ++k) {
        if (contents[k].empty()) continue;
        const fs::path target = copies / names[k];
        const QString merged = QFile::decodeName(target.c_str());
        for (size_t i = 0; i < contents[k].size(); ++i) {
            const fs::path part = copies / ("part-" + std::to_string(i) + ".conf");
            putSettingsFile(copies, part.filename().string(), contents[k][i]);
            {
                QSettings from(QFile::decodeName(part.c_str()), QSettings::IniFormat);
                QSettings into(merged, QSettings::IniFormat);
                for (const QString& key : from.allKeys())
                    if (!into.contains(key)) into.setValue(key, from.value(key));
            }
            ::unlink(part.c_str());
        }
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QFile::decodeName(copies.c_str()));
    return true;
}

}  // namespace

SettingsStorageGuard guardSettingsStorage() {
    int left = 0;
    for (const fs::path& place : settingsRunFolderPlaces()) left += removeAbandonedSettingsFolders(place);
    if (left > 0) logInfo(logCategory("settings"), "removed %d settings folders of ended runs", left);
    // The user's folder comes first, then the system's (XDG_CONFIG_DIRS, or
    // /etc/xdg), as QSettings reads them.
    QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString user = system.isEmpty() ? QString() : system.takeFirst();
    SettingsStorageGuard guard;
    if (!user.isEmpty() && !serveUserScope(user)) {
        guard.userScopeMoved = true;
        logWarning(logCategory("settings"),
                   "the settings file is not a regular file: this run starts with the defaults and keeps its "
                   "settings apart");
    }
    if (!serveSystemScope(system)) {
        // Never back to the odd item: the scope reads nothing this run.
        const QString run = runFolder();
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           (run.isEmpty() ? QString::fromLatin1(kNowhere) : run) + QLatin1String("/system-none"));
        guard.systemScopeMoved = true;
        logWarning(logCategory("settings"), "a system settings file is not a regular file and is not read");
    }
    return guard;
}

}  // namespace velmora
