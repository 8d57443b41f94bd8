#pragma once
// Where the application's settings (QSettings in its native format) live.
//
// QSettings reads its files whole the moment one is constructed, and it opens
// whatever item sits under a settings file's name, by its path, every time
// it looks: a FIFO there holds that open (and the start of the application)
// forever, a device is read without end, and a check of the path before
// Qt opens it proves nothing, since the item may be swapped in between.
// guardSettingsStorage() is called once, before the first QSettings of the
// process, and Qt never opens the user's files at all: the application's
// own file and the organization's are each read through one descriptor
// (opened without waiting, taken only when fstat finds a regular file) and
// copied into a folder of this run's own, where Qt reads and writes them.
// Every change Qt writes there goes back to the user's own file at once,
// and at the end of the run (writeSettingsBack()), without opening or
// following what stands under its name: a new file is renamed onto it. When
// an item the run would read or write is no regular file, the run starts
// with the defaults and keeps its changes to itself ("设置不会保存"), and the
// odd item is neither opened nor touched. A folder under a name that is only
// read (the organization's file) is passed over as Qt passes it over.
// The system scope's files (in every folder of XDG_CONFIG_DIRS) are read
// the same way and merged into the run's folder in the order Qt reads them;
// one that is a FIFO, a device or a socket leaves that scope empty for the run.
//
// The run's own folder sits in the temporary folder as
// "Velmora-settings-<pid>-XXXXXX", locked by its run for as long as that
// runs and removed when it ends; one that a killed run left behind is
// removed by the next start. Where the temporary folder is missing or takes
// no folder, the run's folder goes to the next place that does (see
// settingsRunFolderPlaces()); where none does, the scope is sent where
// nothing can be read or made, and the run goes without settings: never
// back to the user's files.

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
// be kept apart for this run (see above): one of its two files is no
// regular file, or, where `written` (the user's scope), the application's
// own file is a folder.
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

// Writes the run's copy of the user's own settings back to the user's file
// when it changed since it was read or last written back: a new file
// renamed onto the name, or written through a link that leads to a regular
// file; never into a FIFO, a device or anything else now under the name.
// The guard calls it on every change and at the end of the run. False when
// nothing could be written (the change stays with this run) or the run
// keeps its settings apart.
bool writeSettingsBack();

// The notice shown once when the user's settings are kept apart.
inline constexpr const char* kSettingsNotKeptTitle = "设置不会保存";
inline constexpr const char* kSettingsNotKeptMessage =
    "设置文件的位置被其他项目占用。本次使用默认设置，所做的更改在退出后不会保留。";

}  // namespace velmora
