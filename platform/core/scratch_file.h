#pragma once
// Scratch files: an output is written under a fresh hidden name beside its
// target and moved onto the target only once it is complete (and checked by
// its owner), so a failed, cancelled or interrupted write never leaves a
// half-written file under the target's name and never touches a file that
// was there before.
//
// The file is created exclusively and written through the descriptor that
// created it: a name swapped for a symbolic link in the meantime is never
// followed. The folder it was made in stays open too, and removing the file
// goes through that folder: a folder moved away and replaced (by a link to
// another one, say) still loses its scratch file, and the other folder is
// never touched. Committing flushes the file to disk, checks that the name still
// names that very file, renames it onto the target and flushes the folder,
// so after a power cut the target holds either its old content or the whole
// new file; all of it goes through the folder the file was made in, so a
// folder moved during the write keeps its file, and whatever took its path
// meanwhile never receives it.
//
// Every scratch file in progress is listed for clean-up. Once the process
// has called startScratchCleanup(), the catchable termination and crash
// signals and every normal exit of the process remove them, and a journal in
// the given folder lets the next start remove those that a kill or a power
// cut left behind: only the files a journal lists, and of those only one
// that is provably ours: a scratch name, in the very folder it was made in
// (reached without a link), still the regular file that was created (same
// device and inode). Never a pattern match in the user's folders.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/core/folder_descriptor.h"

namespace velmora {

class ScratchFile {
public:
    // Creates "." + the target's stem (shortened to fit the file system's
    // name limit, never inside a UTF-8 character) + "." + `label` + "-" +
    // 16 hex digits + the target's extension, in the target's folder, never
    // over anything standing there. The file is listed for clean-up before
    // it has its name wherever the file system can make it unnamed first.
    // Throws std::system_error carrying the errno of the failure.
    ScratchFile(const std::filesystem::path& target, std::string_view label);
    // discard() unless committed.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& target() const { return target_; }
    // The descriptor the file was created with (write-only); -1 once
    // committed or discarded.
    int descriptor() const;
    // A name that opens this very file whatever happened to its name in the
    // folder ("/proc/self/fd/N"): for reading back what was written. Empty
    // once committed or discarded.
    std::filesystem::path descriptorPath() const;

    enum class Commit {
        // A file at the target is replaced (the user agreed to it).
        replaceTarget,
        // Nothing that stands anywhere is ever replaced: the file takes the
        // target's name only while that is free, in one atomic step, else
        // the first free "<stem>_2<ext>", "_3" ... beside it.
        keepExisting,
    };

    // Flushes the file, checks its name, moves it to its name as `mode`
    // says and flushes the folder, all in the folder it was made in;
    // returns the path it now has (beside the target as named, or where
    // that folder is now when it was moved). Throws
    // std::system_error: the flush's or the move's errno, ENOENT when the
    // name no longer names the file created, EEXIST when no free name was
    // found. After a failure the scratch file is still there, for
    // discard() to remove.
    std::filesystem::path commit(Commit mode);
    // Removes the file from the folder it was made in (when its name there
    // still names the file created) and closes it. Safe from any thread; idempotent; nothing after commit().
    void discard() noexcept;
    bool committed() const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path target_;
    std::filesystem::path path_;
    FolderDescriptor folder_;   // the folder the file was made in, until committed or discarded
    std::string name_;          // its name there
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int slot_ = -1;                  // in the list the signal handlers read
    unsigned long long entry_ = 0;   // in this process's journal
    bool committed_ = false;
};

// A folder made to hold outputs (a batch's), listed as scratch files are:
// until it is forgotten, the catchable signals and the exit of the process
// remove it, and after a kill or a power cut the next start does, each only
// when the folder is still the one made (the same device and inode, reached
// without a link) and holds nothing at all. Never a folder holding anything,
// never one this process did not make. `folder` must be one this process
// has just made; nothing is listed when it is not a folder.
void listMadeFolder(const std::filesystem::path& folder);
// Makes the folder `folder` (its parent must exist) for outputs and lists it
// so that no instant of the making leaves it unlisted: it is made under a
// hidden name beside, listed under both names, then moved to its own in one
// step that never replaces anything. False when something stands at the
// name; throws std::system_error on any other failure.
bool makeListedFolder(const std::filesystem::path& folder);
// Takes the folder off the list (it was removed, or is kept for what it
// holds): from now on nothing removes it.
void forgetMadeFolder(dev_t device, ino_t inode);

// Once per process (later calls do nothing): opens this process's own
// journal in `journalFolder` (created when missing), starts removing the
// scratch files that ended processes left listed there on a thread of its
// own (so a slow folder never holds up the caller; the process's exit waits
// for it), and removes this process's
// scratch files on SIGTERM, SIGINT, SIGHUP, SIGQUIT, on the crash signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and at exit. A signal whose
// action was not the default one (ignored, or handled by someone else) is
// left alone. After the clean-up the signal takes its usual course.
// Throws std::system_error when the folder or the journal cannot be made.
void startScratchCleanup(const std::filesystem::path& journalFolder);

// Removes the files listed by the journals in `journalFolder` whose process
// has ended (a running process holds a lock on its journal), then those
// journals. A listed file is removed only when it is provably a scratch file
// of ours (see above), a listed folder (listMadeFolder) only when it is
// still that folder and empty once the files are gone. Only regular files are read as journals, without
// blocking, and at most kMaxJournalBytes of each: a larger journal, or one
// holding a malformed line, is removed without acting on it. Returns the
// number of files and folders removed.
inline constexpr std::size_t kMaxJournalBytes = 1 << 20;
int removeAbandonedScratchFiles(const std::filesystem::path& journalFolder);

}  // namespace velmora
