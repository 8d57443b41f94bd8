#pragma once
// Where an export writes: never the source, never a half-written file at the
// target. The file is written under a temporary name beside the target and
// moved onto it only once it has been verified; a failed or cancelled export
// removes only what it created, so a file already at the target survives.

#include <cstdint>
#include <filesystem>

#include "platform/core/scratch_file.h"

namespace velmora {

// Whether the target's whole path, made absolute, is short enough for the
// system to open it by (PATH_MAX bytes with the terminating null).
bool 路径长度可用(const std::filesystem::path& 目标);

// Throws 导出异常(写文件失败) when the target is a folder, has a name longer
// than the file system takes, a whole path longer than the system opens
// (路径长度可用), or resolves to the source itself (the same real path, or
// the same device and inode).
void 检查导出目标(const std::filesystem::path& 目标, const std::filesystem::path& 源);

class 导出暂存文件 {
public:
    // Creates an empty file with a fresh hidden name beside the target, with
    // the target's extension, exclusively (no existing file is ever reused),
    // listed for clean-up should the process end before it is moved.
    // Throws 导出异常: 磁盘空间不足, 权限失败, else 写文件失败.
    explicit 导出暂存文件(const std::filesystem::path& 目标);

    const std::filesystem::path& 路径() const { return 文件_.path(); }
    // The bytes written so far, from the file itself (never by its path,
    // which may be too long to open or lead elsewhere once the folder was
    // moved). Throws 导出异常 as the constructor.
    int64_t 字节数() const;
    // The file itself, for the writer (written through its descriptor).
    ScratchFile& 文件() { return 文件_; }
    // Opens exactly the file written, whatever became of its name.
    std::filesystem::path 读取路径() const { return 文件_.descriptorPath(); }
    // Flushes the file to disk and moves it to the target in one step, then
    // flushes the folder; returns the file's name. A file at the target is
    // replaced only when `可替换目标` (the user agreed to it); otherwise
    // nothing is ever replaced and the file takes the first free name of
    // the target, "<stem>_2<ext>", "_3" ... Throws 导出异常 as the
    // constructor. Unless this succeeded, the file is removed with the object.
    std::filesystem::path 提交(bool 可替换目标);

private:
    ScratchFile 文件_;
};

}  // namespace velmora
