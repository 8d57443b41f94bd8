#include "platform/core/folder_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <utility>

namespace velmora {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Where an item is mounted: its device, and the mount's id where the
// kernel tells it. A bind mount of a folder of the same file system keeps
// the device number; only the mount id tells it apart.
struct MountOf {
    dev_t device = 0;
    uint64_t id = 0;
    bool idKnown = false;
};

std::optional<MountOf> mountOf(int dirFd, const char* name, int flags) {
    struct statx sx {};
    if (::statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
        return MountOf{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_mnt_id, (sx.stx_mask & STATX_MNT_ID) != 0};
    }
    if (errno != ENOSYS) return std::nullopt;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, flags) != 0) return std::nullopt;
    return MountOf{st.st_dev, 0, false};
}

bool sameMount(const MountOf& a, const MountOf& b) {
    return a.device == b.device && (!a.idKnown || !b.idKnown || a.id == b.id);
}


}  // namespace

FolderDescriptor::~FolderDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FolderDescriptor::FolderDescriptor(FolderDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderDescriptor& FolderDescriptor::operator=(FolderDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderDescriptor FolderDescriptor::open(const std::filesystem::path& path) {
    return FolderDescriptor(::open(path.c_str(), kFolderFlags));
}

FolderDescriptor FolderDescriptor::resolve(const std::filesystem::path& path) {
    // O_PATH: a folder the user may write to but not list still serves.
    return FolderDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::filesystem::path FolderDescriptor::currentPath() const {
    if (fd_ < 0) return {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_), ec);
    return ec ? std::filesystem::path() : p;
}

FolderDescriptor FolderDescriptor::openChild(const std::string& name) const {
    if (fd_ < 0) {
        errno = EBADF;
        return {};
    }
    return FolderDescriptor(::openat(fd_, name.c_str(), kFolderFlags));
}

bool FolderDescriptor::onSameMountAs(const FolderDescriptor& other) const {
    const auto here = mountOf(fd_, "", AT_EMPTY_PATH);
    const auto there = mountOf(other.fd_, "", AT_EMPTY_PATH);
    return here && there && sameMount(*here, *there);
}

std::optional<std::string> FolderDescriptor::mountRoot() const {
    const auto mount = mountOf(fd_, "", AT_EMPTY_PATH);
    if (!mount || !mount->idKnown) return std::nullopt;
    // "<id> <parent id> <major:minor> <root> <mount point> ..."; the root is
    // escaped as the mount point is, and only "/" is ever compared.
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        uint64_t id = 0;
        std::string parent, device, root;
        if (fields >> id >> parent >> device >> root && id == mount->id) return root;
    }
    return std::nullopt;
}

FolderDescriptor FolderDescriptor::openChildOnSameMount(const std::string& name) const {
    FolderDescriptor child = openChild(name);
    if (!child) return child;
    // Looked at once it is open: what was checked is what is entered.
    const auto here = mountOf(fd_, "", AT_EMPTY_PATH);
    const auto there = mountOf(child.get(), "", AT_EMPTY_PATH);
    if (!here || !there || !sameMount(*here, *there)) {
        errno = here && there ? EXDEV : EIO;
        return {};
    }
    return child;
}

std::optional<std::vector<std::string>> FolderDescriptor::entries() const {
    // fdopendir takes the descriptor over; this object keeps its own.
    const int listing = fd_ >= 0 ? ::openat(fd_, ".", kFolderFlags) : -1;
    if (listing < 0) return std::nullopt;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return names;
}

bool FolderDescriptor::isLink(const std::string& name) const {
    struct stat st {};
    return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool removeTreeAt(const FolderDescriptor& folder, const std::string& name) {
    if (!folder || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    const int fd = folder.get();
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT;
    // A mount point is left before it is even opened (an automounted one
    // would be mounted by the opening); the check after the opening below
    // covers one mounted in between.
    const auto here = mountOf(fd, "", AT_EMPTY_PATH);
    const auto there = mountOf(fd, name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!there && errno == ENOENT) return true;
    if (!here || !there || !sameMount(*here, *there)) return false;
    const FolderDescriptor child = folder.openChildOnSameMount(name);
    if (!child) {
        if (errno == ENOENT) return true;
        // Swapped for a link or a file since it was looked at: that is what
        // goes, never what a link points to.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT;
        return false;
    }
    bool removedAll = true;
    if (const auto names = child.entries()) {
        for (const auto& entry : *names) removedAll = removeTreeAt(child, entry) && removedAll;
    } else {
        removedAll = false;
    }
    // Only an empty folder is removed: one swapped in meanwhile under the
    // same name and holding anything stays.
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) removedAll = false;
    return removedAll;
}

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace velmora
