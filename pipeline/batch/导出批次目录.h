#pragma once
// The folder a batch writes its exports into: a new folder inside the one the
// user picked, named after the local time of its creation
// ("稳定导出_20260305_070809", then "_2", "_3" ... when taken).

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <sys/types.h>

#include "model/日期.h"

namespace velmora {

enum class 导出批次目录错误 { 无法创建 };

inline constexpr std::string_view 导出批次目录错误消息 = "无法创建导出文件夹，请检查导出位置或文件夹权限。";

class 导出批次目录异常 : public std::runtime_error {
public:
    导出批次目录异常() : std::runtime_error(std::string(导出批次目录错误消息)) {}
    导出批次目录错误 错误() const { return 导出批次目录错误::无法创建; }
};

namespace 导出批次目录 {

// The base name for a date in the local time zone, whatever the user's
// language settings: "稳定导出_yyyyMMdd_HHmmss".
std::string 基础名称(日期 时间);

// Makes the new folder (mode 0755, one level) inside `父目录` and returns its
// path, listed for clean-up (listMadeFolder): a kill before anything lands
// in it leaves no empty folder past the next start. Throws 导出批次目录异常 when the parent is not an existing folder,
// when creation fails for any reason but a taken name, and when the first
// 10,000 names are all taken. Nothing is left behind by a failure.
std::filesystem::path 创建(const std::filesystem::path& 父目录, 日期 时间);

// Which folder a path named when it was looked at, so that a later removal
// takes that very folder and never another one made under its name since.
struct 目录身份 {
    dev_t 设备 = 0;
    ino_t 节点 = 0;
    friend bool operator==(const 目录身份&, const 目录身份&) = default;
};
// The folder at `目录` (not followed when it is a link); none when nothing,
// or no folder, is there.
std::optional<目录身份> 身份(const std::filesystem::path& 目录);

// Removes the folder `目录` when it is still the folder `made` and holds
// nothing at all (hidden entries included): a batch folder that a stopped
// batch, or one whose every export failed, left empty. Never a link, never
// another folder under that name, never one holding anything. True when
// it was removed. Either way the folder is off the clean-up list.
bool 移除留空目录(const std::filesystem::path& 目录, const 目录身份& made);

}  // namespace 导出批次目录
}  // namespace velmora
