#include "platform/core/scratch_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "platform/core/file_name.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Bytes of the target's stem and extension kept in a scratch name: with the
// label and the 16 hex digits the name stays within 255 bytes.
constexpr size_t kMaxStem = 180;
constexpr size_t kMaxExtension = 16;

[[noreturn]] void throwErrno(int e, const char* what) { throw std::system_error(e, std::generic_category(), what); }

bool sameFile(const struct stat& st, dev_t device, ino_t inode) {
    return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

constexpr size_t kTagDigits = 16;

// Whether `name` has the form every scratch file is created with:
// "." + stem + "." + label (lower-case letters) + "-" + 16 lower-case hex
// digits + an extension of at most kMaxExtension bytes (or none).
bool isScratchName(std::string_view name) {
    if (name.empty() || name[0] != '.') return false;
    const auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto formBefore = [&](size_t end) {   // "<label>-<tag>" ends at `end`, after ".<stem>."
        if (end < kTagDigits + 1) return false;
        const size_t tag = end - kTagDigits;
        for (size_t i = tag; i < end; ++i)
            if (!hexDigit(name[i])) return false;
        if (name[tag - 1] != '-') return false;
        size_t label = tag - 1;
        while (label > 0 && name[label - 1] >= 'a' && name[label - 1] <= 'z') --label;
        return label < tag - 1 && label >= 2 && name[label - 1] == '.';
    };
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtension && formBefore(dot)) return true;
    return formBefore(name.size());
}

// The folder's path with every link resolved, or the absolute path when it
// cannot be resolved.
fs::path realFolder(const fs::path& dir) {
    std::error_code ec;
    fs::path real = fs::canonical(dir, ec);
    return ec ? fs::absolute(dir, ec) : real;
}

bool sameFolder(const struct stat& st, dev_t device, ino_t inode) {
    return S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

// Removes the folder at `path` only when it is still the folder made (the
// same identity, in the folder the path names, reached through no link)
// and holds nothing: the removal itself refuses a folder with anything in it.
bool removeOwnEmptyFolder(const fs::path& path, dev_t device, ino_t inode) {
    if (!path.is_absolute() || !path.has_parent_path()) return false;
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    // Listed before it was made, so without its identity: then only a
    // folder under a hidden name of the form made for it.
    const bool beforeMade = device == 0 && inode == 0;
    if (beforeMade && !isScratchName(name)) return false;
    const FolderDescriptor dir = FolderDescriptor::open(path.parent_path());
    struct stat st {};
    return dir && dir.currentPath() == path.parent_path() &&
           ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (beforeMade ? S_ISDIR(st.st_mode) : sameFolder(st, device, inode)) &&
           ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

// Removes `path` only when it is provably a scratch file of ours: a scratch
// name, directly in the folder the path names (a folder reached through no
// link), still the regular file with this identity. The folder is opened
// once and everything after acts through it.
bool removeOwnScratchFile(const fs::path& path, dev_t device, ino_t inode) {
    if (!path.is_absolute() || !path.has_parent_path()) return false;
    const std::string name = path.filename().string();
    if (!isScratchName(name)) return false;
    const fs::path folder = path.parent_path();
    const FolderDescriptor dir = FolderDescriptor::open(folder);
    struct stat st {};
    return dir && dir.currentPath() == folder &&
           ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, device, inode) &&
           ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

// ---- The process's list of scratch files in progress ----
//
// Signal handlers may only call async-signal-safe functions and touch
// lock-free state: the live files sit in fixed slots whose state is an
// atomic, and a handler only reads slots marked live. A slot names the file
// by the open folder it was made in and its name there, so the handler
// removes it from that folder wherever the folder has been moved.

constexpr int kSlots = 64;
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[NAME_MAX + 1];
};
Slot gSlots[kSlots];

// The folders made for outputs, the same way: each by the open folder that
// holds it, its name there and its identity. The holder's descriptor is
// the slot's own, opened for it and closed when the slot is freed.
constexpr int kFolderSlots = 16;
struct FolderSlot {
    std::atomic<int> state{kFree};
    int holder = -1;
    char name[NAME_MAX + 1];
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t entry = 0;   // in the journal; under gJournalMutex
};
FolderSlot gFolderSlots[kFolderSlots];

std::mutex gJournalMutex;
int gJournalFd = -1;                  // under gJournalMutex
uint64_t gNextEntry = 1;              // under gJournalMutex
char gJournalPath[PATH_MAX] = {};     // set once before any handler is installed
std::atomic<pid_t> gOwner{0};         // the process that started the clean-up (not a forked child)

int takeSlot(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (gSlots[i].state.compare_exchange_strong(expected, kFilling)) {
            gSlots[i].folder = folder;
            std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
            gSlots[i].state.store(kLive, std::memory_order_release);
            return i;
        }
    }
    return -1;   // more scratch files at once than slots: still journaled
}

void releaseSlot(int slot) {
    if (slot >= 0) gSlots[slot].state.store(kFree, std::memory_order_release);
}

// Journal lines: "+ <entry> <device> <inode> <path in hex>\n" when a file is
// created ("d ..." alike when a folder for outputs is made), "- <entry>\n"
// when it is committed or removed (the folder forgotten). A line cut short
// by a crash has no newline and is ignored.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> bytesOfHex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// `kind`: '+' for a scratch file, 'd' for a folder made for outputs.
uint64_t journalListed(char kind, const std::string& path, dev_t device, ino_t inode) {
    std::lock_guard lock(gJournalMutex);
    if (gJournalFd < 0) return 0;
    const uint64_t entry = gNextEntry++;
    // Best effort: the signals and the exit still clean up.
    writeAll(gJournalFd, std::string(1, kind) + " " + std::to_string(entry) + " " + std::to_string(device) + " " +
                             std::to_string(inode) + " " + hexOf(path) + "\n");
    // The entry must outlive a power cut as surely as what it names.
    ::fdatasync(gJournalFd);
    return entry;
}

void journalEnded(uint64_t entry) {
    if (entry == 0) return;
    std::lock_guard lock(gJournalMutex);
    if (gJournalFd >= 0) writeAll(gJournalFd, "- " + std::to_string(entry) + "\n");
}

// Async-signal-safe: fstatat and unlinkat only. The files go first: a
// folder made for outputs may hold the scratch files of its exports.
void removeLiveFiles() {
    for (Slot& s : gSlots)
        if (s.state.load(std::memory_order_acquire) == kLive) ::unlinkat(s.folder, s.name, 0);
    for (FolderSlot& f : gFolderSlots) {
        if (f.state.load(std::memory_order_acquire) != kLive) continue;
        struct stat st {};
        const bool beforeMade = f.device == 0 && f.inode == 0;   // its hidden name, listed before it was made
        if (::fstatat(f.holder, f.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (beforeMade ? S_ISDIR(st.st_mode) : sameFolder(st, f.device, f.inode)))
            ::unlinkat(f.holder, f.name, AT_REMOVEDIR);
    }
}

constexpr int kCleanedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gPrevious[NSIG];

void onSignal(int sig) {
    const int savedErrno = errno;
    if (::getpid() == gOwner.load()) {
        removeLiveFiles();
        if (gJournalPath[0]) ::unlink(gJournalPath);
    }
    // The signal takes its usual course once this handler returns: it is
    // blocked while the handler runs, so it is delivered again then, with
    // the action it had before (a fault simply happens again).
    ::sigaction(sig, &gPrevious[sig], nullptr);
    ::raise(sig);
    errno = savedErrno;
}

std::thread* gAbandonedCleanup = nullptr;   // set once by startScratchCleanup

void onExit() {
    if (::getpid() != gOwner.load()) return;   // a forked child leaving
    if (gAbandonedCleanup && gAbandonedCleanup->joinable()) gAbandonedCleanup->join();
    removeLiveFiles();
    std::lock_guard lock(gJournalMutex);
    if (gJournalFd >= 0) {
        ::unlink(gJournalPath);
        ::close(gJournalFd);
        gJournalFd = -1;
    }
}

}  // namespace

ScratchFile::ScratchFile(const fs::path& target, std::string_view label) : target_(target) {
    std::random_device rd;
    std::mt19937_64 rng((uint64_t(rd()) << 32) ^ rd());
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = utf8Prefix(target.stem().string(), kMaxStem);
    const std::string extension = utf8Prefix(target.extension().string(), kMaxExtension);
    // The file is made in this folder and removed from it, whatever
    // becomes of the folder's path meanwhile.
    FolderDescriptor folder = FolderDescriptor::resolve(dir);
    if (!folder) throwErrno(errno, "cannot open the target's folder");
    // The journal names the real folder: a later clean-up removes the file
    // only from there, never through a link.
    fs::path real = folder.currentPath();
    if (real.empty()) real = realFolder(dir);
    const auto freshName = [&] {
        char tag[17];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
        return "." + stem + "." + std::string(label) + "-" + tag + extension;
    };
    const auto keep = [&](int fd, const std::string& name, const struct stat& st, int slot, uint64_t entry) {
        path_ = dir / name;
        name_ = name;
        fd_ = fd;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        slot_ = slot;
        entry_ = entry;
        folder_ = std::move(folder);
    };

    // Where the file system allows it, the file is made without a name and
    // is listed for the signals and in the journal before it gets one: a
    // kill at any point leaves either nothing (an unnamed file vanishes with
    // the process) or a file the next start finds listed.
    const int unnamed = ::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (unnamed >= 0) {
        struct stat st {};
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        if (::fstat(unnamed, &st) == 0) {
            for (int attempt = 0; attempt < 16; ++attempt) {
                const std::string name = freshName();
                const int slot = takeSlot(folder.get(), name);
                const uint64_t entry = journalListed('+', (real / name).string(), st.st_dev, st.st_ino);
                if (::linkat(AT_FDCWD, self.c_str(), folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    keep(unnamed, name, st, slot, entry);
                    return;
                }
                const int e = errno;
                releaseSlot(slot);
                journalEnded(entry);
                if (e != EEXIST) break;   // no way to name it here: made with a name below
            }
        }
        ::close(unnamed);
    }

    // Elsewhere it is created under its name and listed right after.
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 16 && lastError == EEXIST; ++attempt) {
        const std::string name = freshName();
        const int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            lastError = errno;
            ::unlinkat(folder.get(), name.c_str(), 0);
            ::close(fd);
            throwErrno(lastError, "cannot inspect the scratch file");
        }
        const int slot = takeSlot(folder.get(), name);
        keep(fd, name, st, slot, journalListed('+', (real / name).string(), st.st_dev, st.st_ino));
        return;
    }
    throwErrno(lastError, "cannot create a scratch file beside the target");
}

ScratchFile::~ScratchFile() { discard(); }

int ScratchFile::descriptor() const {
    std::lock_guard lock(mutex_);
    return fd_;
}

fs::path ScratchFile::descriptorPath() const {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return {};
    return fs::path("/proc/self/fd") / std::to_string(fd_);
}

bool ScratchFile::committed() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

namespace {

// Moves the entry `from` of the folder `dirFd` to its entry `to` unless
// something stands there: false then. Where the file system cannot rename
// without replacing, a hard link and the removal of the old name do the
// same.
bool moveWithoutReplacing(int dirFd, const std::string& from, const std::string& to, dev_t device, ino_t inode) {
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throwErrno(errno, "cannot move the scratch file onto the target");
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        throwErrno(errno, "cannot move the scratch file onto the target");
    }
    struct stat st {};
    if (::fstatat(dirFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, device, inode))
        ::unlinkat(dirFd, from.c_str(), 0);
    return true;
}

// The path of the entry `name` of `folder`: beside the target as the caller
// named it while that still leads to this folder, else where the folder is
// now (it was moved, and the old path leads elsewhere or nowhere).
fs::path pathIn(const FolderDescriptor& folder, const fs::path& dir, const std::string& name) {
    struct stat there {}, here {};
    if (::stat(dir.c_str(), &there) == 0 && ::fstat(folder.get(), &here) == 0 && there.st_dev == here.st_dev &&
        there.st_ino == here.st_ino)
        return dir / name;
    const fs::path now = folder.currentPath();
    return now.empty() ? dir / name : now / name;
}

}  // namespace

fs::path ScratchFile::commit(Commit mode) {
    std::lock_guard lock(mutex_);
    if (committed_) return target_;
    if (fd_ < 0) throwErrno(ENOENT, "the scratch file was removed");
    int r;
    do r = ::fsync(fd_);
    while (r != 0 && errno == EINTR);
    if (r != 0) throwErrno(errno, "cannot flush the scratch file to disk");
    // Everything goes through the folder the file was made in: a folder
    // moved meanwhile keeps its file, and whatever took its path (a link to
    // another folder, say) never receives it.
    const int dirFd = folder_.get();
    struct stat st {};
    if (::fstatat(dirFd, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, device_, inode_))
        throwErrno(ENOENT, "the scratch file's name no longer names the file written");
    const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const std::string stem = target_.stem().string();
    const std::string extension = target_.extension().string();
    std::string name = target_.filename().string();
    if (mode == Commit::replaceTarget) {
        if (::renameat(dirFd, name_.c_str(), dirFd, name.c_str()) != 0)
            throwErrno(errno, "cannot move the scratch file onto the target");
    } else {
        for (int n = 2; !moveWithoutReplacing(dirFd, name_, name, device_, inode_); ++n) {
            if (uint64_t(n) > kMaxNumberedNames) throwErrno(EEXIST, "no free name for the finished file");
            // The target's name may take all the bytes a name can have: a
            // numbered one gives up some of its stem instead of failing.
            name = numberedFileName(stem, uint64_t(n), extension);
        }
    }
    target_ = pathIn(folder_, dir, name);
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    releaseSlot(slot_);
    journalEnded(entry_);
    // The rename is durable once the folder is: a failure here leaves the
    // new file in place all the same, so it is not reported. The folder is
    // held for lookups only; flushing it takes a descriptor that reads it.
    const int syncFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (syncFd >= 0) {
        ::fsync(syncFd);
        ::close(syncFd);
    }
    folder_ = FolderDescriptor();
    return target_;
}

void ScratchFile::discard() noexcept {
    std::lock_guard lock(mutex_);
    if (committed_ || fd_ < 0) return;
    // Through the folder it was made in, never by its path: the folder may
    // have been moved and its path now lead somewhere else.
    struct stat st {};
    if (::fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, device_, inode_))
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    ::close(fd_);
    fd_ = -1;
    releaseSlot(slot_);
    folder_ = FolderDescriptor();
    journalEnded(entry_);
}

namespace {

struct JournalEntry {
    std::string path;
    dev_t device;
    ino_t inode;
    bool folder;   // a folder made for outputs, not a scratch file
};

// The files a journal's text leaves listed, or nothing when a complete line
// is not one this process writes. A last line without its newline was cut
// short by a crash and is ignored.
std::optional<std::map<unsigned long long, JournalEntry>> openEntries(const std::string& text) {
    std::map<unsigned long long, JournalEntry> open;
    size_t pos = 0;
    while (true) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        unsigned long long entry = 0, device = 0, inode = 0;
        int used = 0;
        if (line.size() > 2 + 3 * 20 + 2 * PATH_MAX + 3) return std::nullopt;
        if (line.rfind("+ ", 0) == 0 || line.rfind("d ", 0) == 0) {
            char hex[2 * PATH_MAX + 1];
            if (std::sscanf(line.c_str() + 2, "%llu %llu %llu %8192[0-9a-f]%n", &entry, &device, &inode, hex, &used) !=
                    4 ||
                static_cast<size_t>(used) + 2 != line.size())
                return std::nullopt;
            auto path = bytesOfHex(hex);
            if (!path) return std::nullopt;
            open[entry] = JournalEntry{*path, dev_t(device), ino_t(inode), line[0] == 'd'};
        } else if (line.rfind("- ", 0) == 0) {
            if (std::sscanf(line.c_str(), "- %llu%n", &entry, &used) != 1 || static_cast<size_t>(used) != line.size())
                return std::nullopt;
            open.erase(entry);
        } else {
            return std::nullopt;
        }
    }
    return open;
}

}  // namespace

int removeAbandonedScratchFiles(const fs::path& journalFolder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(journalFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("scratch-", 0) != 0 || e.path().extension() != ".journal") continue;
        if (gJournalPath[0] && e.path() == fs::path(gJournalPath)) continue;
        // Without blocking: a FIFO or a device under a journal's name is
        // neither waited on nor read.
        const int fd = ::open(e.path().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        // A process that is still running holds its journal locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // A journal holds a few lines per export: one larger than the bound
        // is not one of ours and is dropped unread.
        std::string text;
        bool tooLarge = st.st_size > static_cast<off_t>(kMaxJournalBytes);
        if (!tooLarge) {
            text.resize(kMaxJournalBytes + 1);
            size_t got = 0;
            while (got < text.size()) {
                const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            tooLarge = got > kMaxJournalBytes;
            text.resize(got);
        }
        const auto open = tooLarge ? std::nullopt : openEntries(text);
        if (open) {
            for (const auto& [entry, file] : *open)
                if (!file.folder && removeOwnScratchFile(file.path, file.device, file.inode)) ++removed;
            // The later folders first: one may have been made inside another.
            for (auto it = open->rbegin(); it != open->rend(); ++it)
                if (it->second.folder && removeOwnEmptyFolder(it->second.path, it->second.device, it->second.inode))
                    ++removed;
        }
        ::unlink(e.path().c_str());
        ::close(fd);
    }
    return removed;
}

namespace {

// A slot for the signal handlers naming the folder `name` of `holder` with
// the identity in `st`; -1 when every slot is taken (the journal still has it).
int takeFolderSlot(int holder, const std::string& name, const struct stat& st, uint64_t entry) {
    for (int i = 0; i < kFolderSlots; ++i) {
        FolderSlot& f = gFolderSlots[i];
        int expected = kFree;
        if (!f.state.compare_exchange_strong(expected, kFilling)) continue;
        f.holder = ::fcntl(holder, F_DUPFD_CLOEXEC, 0);
        std::memcpy(f.name, name.c_str(), name.size() + 1);
        f.device = st.st_dev;
        f.inode = st.st_ino;
        {
            std::lock_guard lock(gJournalMutex);
            f.entry = entry;
        }
        f.state.store(f.holder >= 0 ? kLive : kFree, std::memory_order_release);
        return f.holder >= 0 ? i : -1;
    }
    return -1;
}

void releaseFolderSlot(int slot) {
    if (slot < 0) return;
    FolderSlot& f = gFolderSlots[slot];
    int expected = kLive;
    if (!f.state.compare_exchange_strong(expected, kFilling)) return;
    ::close(f.holder);
    f.holder = -1;
    f.state.store(kFree, std::memory_order_release);
}

}  // namespace

void listMadeFolder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    if (name.empty() || name.size() > NAME_MAX) return;
    FolderDescriptor holder = FolderDescriptor::resolve(folder.has_parent_path() ? folder.parent_path() : ".");
    struct stat st {};
    if (!holder || ::fstatat(holder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return;
    fs::path real = holder.currentPath();
    if (real.empty()) return;
    takeFolderSlot(holder.get(), name, st, journalListed('d', (real / name).string(), st.st_dev, st.st_ino));
}

bool makeListedFolder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX)
        throwErrno(EINVAL, "not a name for a folder");
    const FolderDescriptor holder =
        FolderDescriptor::resolve(folder.has_parent_path() ? folder.parent_path() : fs::path("."));
    if (!holder) throwErrno(errno, "cannot open the folder to make a folder in");
    // A name taken is told without making anything.
    struct stat taken {};
    if (::fstatat(holder.get(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return false;
    const fs::path real = holder.currentPath();
    bool journaled = false;
    {
        std::lock_guard lock(gJournalMutex);
        journaled = gJournalFd >= 0;
    }
    const auto madeUnderItsName = [&] {
        if (::mkdirat(holder.get(), name.c_str(), 0755) != 0) {
            if (errno == EEXIST) return false;
            throwErrno(errno, "cannot make the folder");
        }
        listMadeFolder(folder);
        return true;
    };
    if (!journaled || real.empty()) return madeUnderItsName();

    // Made under a hidden name first and listed under both names before it
    // takes its own: a kill at any instant leaves either nothing or a folder
    // the next start finds listed.
    std::random_device rd;
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>((uint64_t(rd()) << 32) ^ rd()));
    const std::string hidden = "." + utf8Prefix(name, kMaxStem) + ".folder-" + tag;
    // The hidden name is listed before the folder is made, without an
    // identity: what stands under such a name, a folder and empty, is ours.
    const struct stat unknown {};
    const uint64_t hiddenEntry = journalListed('d', (real / hidden).string(), 0, 0);
    const int hiddenSlot = takeFolderSlot(holder.get(), hidden, unknown, hiddenEntry);
    const auto dropHidden = [&] {
        releaseFolderSlot(hiddenSlot);
        journalEnded(hiddenEntry);
    };
    if (::mkdirat(holder.get(), hidden.c_str(), 0755) != 0) {
        const int e = errno;
        dropHidden();
        if (e == EEXIST) return madeUnderItsName();
        throwErrno(e, "cannot make the folder");
    }
    struct stat st {};
    if (::fstatat(holder.get(), hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        ::unlinkat(holder.get(), hidden.c_str(), AT_REMOVEDIR);
        dropHidden();
        throwErrno(e, "cannot inspect the folder made");
    }
    const uint64_t entry = journalListed('d', (real / name).string(), st.st_dev, st.st_ino);
    const int slot = takeFolderSlot(holder.get(), name, st, entry);
    const bool moved = ::renameat2(holder.get(), hidden.c_str(), holder.get(), name.c_str(), RENAME_NOREPLACE) == 0;
    const int e = errno;
    if (moved) {
        dropHidden();
        return true;
    }
    releaseFolderSlot(slot);
    journalEnded(entry);
    struct stat still {};
    if (::fstatat(holder.get(), hidden.c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 && sameFolder(still, st.st_dev, st.st_ino))
        ::unlinkat(holder.get(), hidden.c_str(), AT_REMOVEDIR);
    dropHidden();
    if (e == EEXIST) return false;
    // A file system that cannot move without replacing.
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP) return madeUnderItsName();
    throwErrno(e, "cannot give the folder made its name");
}

void forgetMadeFolder(dev_t device, ino_t inode) {
    for (FolderSlot& f : gFolderSlots) {
        if (f.state.load(std::memory_order_acquire) != kLive || f.device != device || f.inode != inode) continue;
        int expected = kLive;
        if (!f.state.compare_exchange_strong(expected, kFilling)) continue;
        uint64_t entry = 0;
        {
            std::lock_guard lock(gJournalMutex);
            entry = f.entry;
        }
        ::close(f.holder);
        f.holder = -1;
        f.state.store(kFree, std::memory_order_release);
        journalEnded(entry);
    }
}

void startScratchCleanup(const fs::path& journalFolder) {
    static std::once_flag once;
    std::call_once(once, [&] {
        std::error_code ec;
        fs::create_directories(journalFolder, ec);
        if (ec) throwErrno(ec.value(), "cannot create the scratch journal folder");

        std::random_device rd;
        const fs::path journal = fs::absolute(journalFolder) / ("scratch-" + std::to_string(::getpid()) + "-" +
                                                                 std::to_string(rd()) + ".journal");
        if (journal.string().size() >= PATH_MAX) throwErrno(ENAMETOOLONG, "the scratch journal's name is too long");
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throwErrno(errno, "cannot create the scratch journal");
        ::flock(fd, LOCK_EX);
        {
            std::lock_guard lock(gJournalMutex);
            std::memcpy(gJournalPath, journal.c_str(), journal.string().size() + 1);
            gJournalFd = fd;
        }
        gOwner.store(::getpid());
        for (int sig : kCleanedSignals) {
            struct sigaction previous {};
            if (::sigaction(sig, nullptr, &previous) != 0) continue;
            if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO)) continue;
            gPrevious[sig] = previous;
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
            ::sigaction(sig, &action, nullptr);
        }
        // What ended processes left is removed beside the caller's work, and
        // the exit waits for it. The thread object is never destroyed, so a
        // forked child that exits never meets it.
        gAbandonedCleanup = new std::thread([folder = journalFolder] { removeAbandonedScratchFiles(folder); });
        std::atexit(onExit);
        std::at_quick_exit(onExit);
    });
}

}  // namespace velmora
