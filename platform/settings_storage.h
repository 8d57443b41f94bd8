#pragma once
// Where the application's settings (QSettings in its native format) live.
//
// QSettings reads its files whole the moment one is constructed, and it opens
// whatever item sits under a settings file's name: a FIFO there holds that
// open (and the start of the application) forever, a device is read without
// end. guardSettingsStorage() is called once, before the first QSettings of
// the process. A scope's settings are kept in a folder of their own for this
// run, so the start goes on with the defaults and the odd item is neither
// opened nor touched, only when an item the run would open is no regular
// file: the application's own file of the user's scope (read and written)
// or its lock being anything but a regular file, or any file Qt reads (the
// organization's file beside it, and the system scope's files) being a FIFO,
// a device or a socket. A folder under a name that is only read is passed
// over as Qt passes it over: it cannot be opened as a file, so nothing is
// read from it and the valid settings beside it still serve.
//
// The run's own folder sits in the temporary folder as
// "Velmora-settings-<pid>-XXXXXX", locked by its run for as long as that
// runs and removed when it ends; one that a killed run left behind is
// removed by the next start. Where the temporary folder is missing or takes
// no folder, the run's folder goes to the next place that does (see
// settingsRunFolderPlaces()); where none does, the scope is sent where
// nothing can be read or made, and the run goes without settings: never
// back to the odd item.

#include <filesystem>
#include <vector>

#include <QString>

namespace velmora {

struct SettingsStorageGuard {
    bool userScopeMoved = false;
    bool systemScopeMoved = false;
};

// Needs the organization and application names set. Removes the settings
// folders of earlier runs that have ended, then guards this run's settings.
SettingsStorageGuard guardSettingsStorage();

// Whether the settings below the configuration folder `configFolder` must
// be kept apart for this run (see above); `written`: the run writes there
// (the user's scope), so its own file and lock must be regular files too.
bool settingsScopeUnsafe(const QString& configFolder, bool written);

// Where a run's settings folder may go, in this order: the temporary
// folder (unless TMPDIR names a folder that is missing), then the user's
// runtime folder, cache folder and home folder, each only when it is an
// existing folder that belongs to the user (the temporary folder is shared
// and need not). An empty temporary path (TMPDIR naming a missing folder)
// gives no place, and "/" is never one, whoever owns it (root does).
std::vector<std::filesystem::path> settingsRunFolderPlaces();

// Removes the run settings folders in `tempFolder` whose run has ended
// (none holds its lock, or, without a lock, its process is gone); never a
// live run's folder, a link, another user's folder or anything else.
// Returns how many were removed.
int removeAbandonedSettingsFolders(const std::filesystem::path& tempFolder);

// The notice shown once when the user's settings are kept apart.
inline constexpr const char* kSettingsNotKeptTitle = "设置不会保存";
inline constexpr const char* kSettingsNotKeptMessage =
    "设置文件的位置被其他项目占用。本次使用默认设置，所做的更改在退出后不会保留。";

}  // namespace velmora
