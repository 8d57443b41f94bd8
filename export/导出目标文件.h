#pragma once
// Where an export writes: never the source, never a half-written file at the
// target. The file is written under a temporary name beside the target and
// moved onto it only once it has been verified; a failed or cancelled export
// removes only what it created, so a file already at the target survives.

#include <filesystem>

namespace velmora {

// Throws 导出异常(写文件失败) when the target is a folder, or resolves to the
// source itself (the same real path, or the same device and inode).
void 检查导出目标(const std::filesystem::path& 目标, const std::filesystem::path& 源);

class 导出暂存文件 {
public:
    // Creates an empty file with a fresh hidden name beside the target, with
    // the target's extension, exclusively (no existing file is ever reused).
    // Throws 导出异常: 磁盘空间不足, 权限失败, else 写文件失败.
    explicit 导出暂存文件(const std::filesystem::path& 目标);
    // Removes the file unless it was moved onto the target.
    ~导出暂存文件();
    导出暂存文件(const 导出暂存文件&) = delete;
    导出暂存文件& operator=(const 导出暂存文件&) = delete;

    const std::filesystem::path& 路径() const { return 路径_; }
    // Moves the file onto the target in one step (a file there is replaced).
    // Throws 导出异常 as the constructor.
    void 提交();

private:
    std::filesystem::path 目标_;
    std::filesystem::path 路径_;
    bool 已提交_ = false;
};

}  // namespace velmora
