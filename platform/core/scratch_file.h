#pragma once
// Scratch files: an output is written under a fresh hidden name beside its
// target and moved onto the target only once it is complete (and checked by
// its owner), so a failed, cancelled or interrupted write never leaves a
// half-written file under the target's name and never touches a file that
// was there before.
//
// The file is created exclusively and written through the descriptor that
// created it: a name swapped for a symbolic link in the meantime is never
// followed. Committing flushes the file to disk, checks that the name still
// names that very file, renames it onto the target and flushes the folder,
// so after a power cut the target holds either its old content or the whole
// new file.
//
// Every scratch file in progress is listed for clean-up. Once the process
// has called startScratchCleanup(), the catchable termination and crash
// signals and every normal exit of the process remove them, and a journal in
// the given folder lets the next start remove those that a kill or a power
// cut left behind: only the files a journal lists, and only while each is
// still the file that was created (same device and inode), never a pattern
// match in the user's folders.

#include <filesystem>
#include <mutex>
#include <string_view>

#include <sys/types.h>

namespace velmora {

class ScratchFile {
public:
    // Creates "." + the target's stem (shortened to fit the file system's
    // name limit, never inside a UTF-8 character) + "." + `label` + "-" +
    // 16 hex digits + the target's extension, in the target's folder, with
    // O_EXCL. Throws std::system_error carrying the errno of the failure.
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

    // Flushes the file, checks its name, renames it onto the target (a file
    // there is replaced) and flushes the folder. Throws std::system_error:
    // the flush's or the rename's errno, ENOENT when the name no longer
    // names the file created. After a failure the scratch file is still
    // there, for discard() to remove.
    void commit();
    // Removes the file (when its name still names the file created) and
    // closes it. Safe from any thread; idempotent; nothing after commit().
    void discard() noexcept;
    bool committed() const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int slot_ = -1;                  // in the list the signal handlers read
    unsigned long long entry_ = 0;   // in this process's journal
    bool committed_ = false;
};

// Once per process (later calls do nothing): removes the scratch files that
// ended processes left listed in `journalFolder` (created when missing),
// opens this process's own journal there, and removes this process's
// scratch files on SIGTERM, SIGINT, SIGHUP, SIGQUIT, on the crash signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and at exit. A signal whose
// action was not the default one (ignored, or handled by someone else) is
// left alone. After the clean-up the signal takes its usual course.
// Throws std::system_error when the folder or the journal cannot be made.
void startScratchCleanup(const std::filesystem::path& journalFolder);

// Removes the files listed by the journals in `journalFolder` whose process
// has ended (a running process holds a lock on its journal), then those
// journals. A listed file is removed only while it is still the regular
// file that was created. Returns the number of files removed.
int removeAbandonedScratchFiles(const std::filesystem::path& journalFolder);

}  // namespace velmora
