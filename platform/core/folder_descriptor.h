#pragma once
// Working inside a folder through a descriptor opened on it, never by a path
// the system resolves again. A path is looked up anew on every call: a
// folder on it that another process swaps for a symbolic link in between
// sends the next call into the link's target. A descriptor keeps naming the
// folder it was opened on, wherever that folder is moved, so removals made
// through it cannot reach outside it. Folders are opened without following
// a link at their own name, and a removal descends into a subfolder only
// through a descriptor opened the same way, and never into one mounted
// there: a folder of another file system, or a bind mount of any folder,
// which would lead the removal out of the tree it was asked to empty.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class FolderDescriptor {
public:
    FolderDescriptor() = default;
    ~FolderDescriptor();
    FolderDescriptor(FolderDescriptor&& other) noexcept;
    FolderDescriptor& operator=(FolderDescriptor&& other) noexcept;
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;

    // Opens the folder at `path`. The folders on the way to it are resolved
    // as usual; the last one must be a folder itself, not a link to one.
    // An empty object on failure, with errno set (ELOOP or ENOTDIR for a
    // link or a file, ENOENT when nothing is there).
    static FolderDescriptor open(const std::filesystem::path& path);
    // Opens the folder `path` names, following links anywhere on it: the
    // folder a user chose, wherever a link of theirs takes it. What is done
    // through the descriptor afterwards stays in that folder.
    static FolderDescriptor resolve(const std::filesystem::path& path);
    // Opens the entry `name` of this folder, which must be a folder and not
    // a link; failures as open().
    FolderDescriptor openChild(const std::string& name) const;
    // As openChild(), and only when the entry is on the same mount as this
    // folder: EXDEV when something is mounted there (a bind mount of a
    // folder of this very file system included, which the device number
    // alone does not tell).
    FolderDescriptor openChildOnSameMount(const std::string& name) const;

    // Whether `other` is on the same mount as this folder (a bind mount of
    // a folder of this very file system is another mount).
    bool onSameMountAs(const FolderDescriptor& other) const;
    // Which folder of its file system the mount holding this folder shows
    // at its top: "/" for a whole file system mounted (a tmpfs, a disk),
    // the folder's own path within its file system for a bind mount of a
    // folder; none when the system does not tell.
    std::optional<std::string> mountRoot() const;

    int get() const { return fd_; }
    // The folder's path as the system sees it now (it follows the folder
    // when it is moved); empty when it cannot be read.
    std::filesystem::path currentPath() const;
    explicit operator bool() const { return fd_ >= 0; }

    // The names in the folder as it is now ("." and ".." left out); none
    // when it cannot be read.
    std::optional<std::vector<std::string>> entries() const;
    // Whether the entry `name` is a symbolic link (not followed); false when
    // it cannot be read.
    bool isLink(const std::string& name) const;

private:
    explicit FolderDescriptor(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Removes the entry `name` of the open folder `folder` with everything in
// it: a file or a link is unlinked (a link's target is never touched), a
// folder is emptied through a descriptor of its own and then removed. A
// folder on another mount than the one holding it is neither entered nor
// removed, and counts as left. What can be removed is removed even when
// some of it cannot; false when anything is left. An entry that is already
// gone counts as removed.
bool removeTreeAt(const FolderDescriptor& folder, const std::string& name);

// Writes all of `bytes` to the descriptor, again after an interruption;
// false when a write fails or takes nothing.
bool writeAll(int fd, std::string_view bytes);

}  // namespace velmora
