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

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Bytes of the target's stem and extension kept in a scratch name: with the
// label and the 16 hex digits the name stays within 255 bytes.
constexpr size_t kMaxStem = 180;
constexpr size_t kMaxExtension = 16;

[[noreturn]] void throwErrno(int e, const char* what) { throw std::system_error(e, std::generic_category(), what); }

// At most `limit` bytes of a UTF-8 text, cut before a character, never inside one.
std::string utf8Prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

bool sameFile(const struct stat& st, dev_t device, ino_t inode) {
    return S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

// ---- The process's list of scratch files in progress ----
//
// Signal handlers may only call async-signal-safe functions and touch
// lock-free state: the live names sit in fixed slots whose state is an
// atomic, and a handler only reads slots marked live.

constexpr int kSlots = 64;
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot gSlots[kSlots];

std::mutex gJournalMutex;
int gJournalFd = -1;                  // under gJournalMutex
uint64_t gNextEntry = 1;              // under gJournalMutex
char gJournalPath[PATH_MAX] = {};     // set once before any handler is installed
std::atomic<pid_t> gOwner{0};         // the process that started the clean-up (not a forked child)

int takeSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (gSlots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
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
// created, "- <entry>\n" when it is committed or removed. A line cut short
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

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // the journal is best effort: the signals and the exit still clean up
        done += static_cast<size_t>(n);
    }
}

uint64_t journalCreated(const std::string& path, dev_t device, ino_t inode) {
    std::lock_guard lock(gJournalMutex);
    if (gJournalFd < 0) return 0;
    const uint64_t entry = gNextEntry++;
    writeAll(gJournalFd, "+ " + std::to_string(entry) + " " + std::to_string(device) + " " + std::to_string(inode) +
                             " " + hexOf(path) + "\n");
    // The entry must outlive a power cut as surely as the file it names.
    ::fdatasync(gJournalFd);
    return entry;
}

void journalEnded(uint64_t entry) {
    if (entry == 0) return;
    std::lock_guard lock(gJournalMutex);
    if (gJournalFd >= 0) writeAll(gJournalFd, "- " + std::to_string(entry) + "\n");
}

// Async-signal-safe: unlink only.
void removeLiveFiles() {
    for (Slot& s : gSlots)
        if (s.state.load(std::memory_order_acquire) == kLive) ::unlink(s.path);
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

void onExit() {
    if (::getpid() != gOwner.load()) return;   // a forked child leaving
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
    int lastError = EEXIST;
    for (int attempt = 0; attempt < 16 && lastError == EEXIST; ++attempt) {
        char tag[17];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
        const fs::path candidate = dir / ("." + stem + "." + std::string(label) + "-" + tag + extension);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            lastError = errno;
            ::unlink(candidate.c_str());
            ::close(fd);
            throwErrno(lastError, "cannot inspect the scratch file");
        }
        path_ = candidate;
        fd_ = fd;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        slot_ = takeSlot(fs::absolute(path_).string());
        entry_ = journalCreated(fs::absolute(path_).string(), device_, inode_);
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

void ScratchFile::commit() {
    std::lock_guard lock(mutex_);
    if (committed_) return;
    if (fd_ < 0) throwErrno(ENOENT, "the scratch file was removed");
    int r;
    do r = ::fsync(fd_);
    while (r != 0 && errno == EINTR);
    if (r != 0) throwErrno(errno, "cannot flush the scratch file to disk");
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !sameFile(st, device_, inode_))
        throwErrno(ENOENT, "the scratch file's name no longer names the file written");
    if (::rename(path_.c_str(), target_.c_str()) != 0) throwErrno(errno, "cannot move the scratch file onto the target");
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    releaseSlot(slot_);
    journalEnded(entry_);
    // The rename is durable once the folder is: a failure here leaves the
    // new file in place all the same, so it is not reported.
    const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void ScratchFile::discard() noexcept {
    std::lock_guard lock(mutex_);
    if (committed_ || fd_ < 0) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && sameFile(st, device_, inode_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    releaseSlot(slot_);
    journalEnded(entry_);
}

int removeAbandonedScratchFiles(const fs::path& journalFolder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(journalFolder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("scratch-", 0) != 0 || e.path().extension() != ".journal") continue;
        if (gJournalPath[0] && e.path() == fs::path(gJournalPath)) continue;
        const int fd = ::open(e.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A process that is still running holds its journal locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string text;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        struct Entry {
            std::string path;
            dev_t device;
            ino_t inode;
        };
        std::map<unsigned long long, Entry> open;
        size_t pos = 0;
        while (true) {
            const size_t end = text.find('\n', pos);
            if (end == std::string::npos) break;
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            char kind = 0;
            unsigned long long entry = 0, device = 0, inode = 0;
            char hex[2 * PATH_MAX + 1];
            if (std::sscanf(line.c_str(), "+ %llu %llu %llu %8192s", &entry, &device, &inode, hex) == 4) {
                if (auto path = bytesOfHex(hex)) open[entry] = Entry{*path, dev_t(device), ino_t(inode)};
            } else if (std::sscanf(line.c_str(), "%c %llu", &kind, &entry) == 2 && kind == '-') {
                open.erase(entry);
            }
        }
        for (const auto& [entry, file] : open) {
            struct stat st {};
            if (::lstat(file.path.c_str(), &st) == 0 && sameFile(st, file.device, file.inode) &&
                ::unlink(file.path.c_str()) == 0)
                ++removed;
        }
        ::unlink(e.path().c_str());
        ::close(fd);
    }
    return removed;
}

void startScratchCleanup(const fs::path& journalFolder) {
    static std::once_flag once;
    std::call_once(once, [&] {
        std::error_code ec;
        fs::create_directories(journalFolder, ec);
        if (ec) throwErrno(ec.value(), "cannot create the scratch journal folder");
        removeAbandonedScratchFiles(journalFolder);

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
        std::atexit(onExit);
        std::at_quick_exit(onExit);
    });
}

}  // namespace velmora
